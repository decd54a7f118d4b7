#include <zlib.h>

#include "codec/codec.h"
#include "codec/inflate_pass.h"
#include "codec/streams.h"

int inflate_pass(z_stream* stream) {
  uInt in = stream->avail_in;
  uInt out = stream->avail_out;
  int status = inflate(stream, Z_FINISH);
  // With Z_FINISH, Z_BUF_ERROR also stands for the progress that any other flush calls Z_OK;
  // only a pass that moved nothing keeps it.
  bool moved = stream->avail_in != in || stream->avail_out != out;
  return status == Z_BUF_ERROR && moved ? Z_OK : status;
}

int inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                   const unsigned char* data, size_t len) {
  *out = nullptr;
  *out_len = 0;
  if (len >= QV_MAX_INPUT) return QV_TOO_LARGE;

  int status = inflater_begin(streams, MAX_WBITS);  // zlib wrapper, window up to 32 KiB
  if (status != Z_OK) return status;
  z_stream& stream = streams->inflater;
  stream.next_in = const_cast<Bytef*>(data);  // zlib only reads it, but 1.2.3's field is not const
  stream.avail_in = static_cast<uInt>(len);

  // The decoded size is stored nowhere: before every pass the block is resized to hold all
  // output so far plus twice the unread input, which is what the pass is offered.
  unsigned char* buffer = nullptr;
  while (stream.avail_in != 0) {
    uInt grow = 2 * stream.avail_in;
    auto* block = static_cast<unsigned char*>(heap_resize(buffer, stream.total_out + grow));
    if (block == nullptr) {
      status = Z_MEM_ERROR;
      break;
    }
    buffer = block;
    stream.next_out = buffer + stream.total_out;
    stream.avail_out = grow;
    status = inflate_pass(&stream);
    if (status != Z_OK) break;
  }
  // zlib verifies the Adler-32 trailer before it reports the end, so input used up without
  // Z_STREAM_END is a cut stream, never a complete one.
  if (status == Z_OK) status = Z_DATA_ERROR;

  size_t decoded = stream.total_out;
  int end = inflater_finish(streams);
  if (status == Z_STREAM_END && end == Z_OK) {
    *out = buffer;
    *out_len = decoded;
    return Z_OK;
  }
  heap_release(buffer);
  return status == Z_STREAM_END ? end : status;
}
