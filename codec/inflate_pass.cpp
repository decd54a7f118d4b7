#include "codec/inflate_pass.h"

int inflate_pass(z_stream* stream) {
  uInt in = stream->avail_in;
  uInt out = stream->avail_out;
  int status = inflate(stream, Z_FINISH);
  // With Z_FINISH, Z_BUF_ERROR also stands for the progress that any other flush calls Z_OK;
  // only a pass that moved nothing keeps it.
  bool moved = stream->avail_in != in || stream->avail_out != out;
  return status == Z_BUF_ERROR && moved ? Z_OK : status;
}

int inflate_passes(z_stream* stream, output_block* block, pass_hook after, void* context) {
  for (;;) {
    if (stream->avail_in == 0) return Z_DATA_ERROR;
    auto grow = static_cast<uInt>(output_pass_offer(stream->avail_in));
    if (!output_reserve(block, stream->total_out + grow)) return QV_NO_ROOM;
    unsigned char* start = block->bytes + stream->total_out;
    stream->next_out = start;
    stream->avail_out = grow;
    int status = inflate_pass(stream);
    if (after != nullptr)
      after(context, start, static_cast<size_t>(stream->next_out - start), status);
    if (status != Z_OK) return status;
  }
}
