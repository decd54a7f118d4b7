#include "codec/compress_buffer.h"

#include <zlib.h>

#include "codec/output_block.h"
#include "codec/streams.h"

unsigned long compress_capacity(size_t len) {
  // zlib 1.2.3 documents 0.1% + 12 as enough; 10% leaves room for stored blocks too.
  return static_cast<unsigned long>(static_cast<double>(len) * 1.1 + 12);
}

int compress_buffer(codec_streams* streams, output_block* out, size_t* out_len,
                    const unsigned char* data, size_t len) {
  if (int refused = step_begin(out, out_len, len)) return refused;

  // Room for any output zlib makes of len bytes and the zero after it.
  output_block block{nullptr, 0};
  if (!output_reserve(&block, compress_capacity(len))) return QV_NO_OUTPUT_BUFFER;

  // What zlib's compress() does, on a stream kept warm: the same parameters give the same
  // bytes, without making and freeing the stream's state on every call.
  size_t produced = 0;
  int status = deflater_begin(streams);
  if (status == Z_OK) {
    z_stream& s = streams->deflater;
    stream_input(&s, data, len);
    s.next_out = block.bytes;
    s.avail_out = static_cast<uInt>(block.capacity);
    status = deflate(&s, Z_FINISH);
    // compress() reports output that did not fit as Z_BUF_ERROR.
    status = status == Z_STREAM_END ? Z_OK : status == Z_OK ? Z_BUF_ERROR : status;
    produced = s.total_out;
  }
  if (status == Z_OK && !output_finish(&block, produced)) status = Z_MEM_ERROR;
  if (status != Z_OK) {
    output_release(&block);
    return status;
  }
  *out = block;
  *out_len = produced;
  return Z_OK;
}
