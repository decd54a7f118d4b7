#include <zlib.h>

#include "codec/codec.h"
#include "codec/heap.h"
#include "codec/output_block.h"
#include "codec/streams.h"

unsigned long compress_capacity(size_t len) {
  // zlib 1.2.3 documents 0.1% + 12 as enough; 10% leaves room for stored blocks too.
  return static_cast<unsigned long>(static_cast<double>(len) * 1.1 + 12);
}

int compress_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                    const unsigned char* data, size_t len) {
  if (int refused = output_begin(out, out_len, len)) return refused;

  uLongf capacity = compress_capacity(len);
  auto* block = static_cast<unsigned char*>(heap_resize(nullptr, capacity));
  if (block == nullptr) return QV_NO_OUTPUT_BUFFER;

  // What zlib's compress() does, on a stream kept warm: the same parameters give the same
  // bytes, without making and freeing the stream's state on every call.
  int status = deflater_begin(streams);
  if (status == Z_OK) {
    z_stream& s = streams->deflater;
    stream_input(&s, data, len);
    s.next_out = block;
    s.avail_out = static_cast<uInt>(capacity);
    status = deflate(&s, Z_FINISH);
    // compress() reports output that did not fit as Z_BUF_ERROR.
    status = status == Z_STREAM_END ? Z_OK : status == Z_OK ? Z_BUF_ERROR : status;
    capacity = s.total_out;
  }
  if (status != Z_OK) {
    heap_release(block);
    return status;
  }
  // The capacity leaves room for the zero after any output zlib makes of len bytes.
  output_block fitted{block, static_cast<size_t>(compress_capacity(len))};
  if (!output_finish(&fitted, capacity)) {
    heap_release(block);
    return Z_MEM_ERROR;
  }
  *out = fitted.bytes;
  *out_len = capacity;
  return Z_OK;
}
