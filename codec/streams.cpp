#include "codec/streams.h"

#include <zlib.h>

// zalloc and zfree stay null in every stream: zlib allocates with its defaults.

int deflater_begin(codec_streams* streams) {
  z_stream* s = &streams->deflater;
  if (streams->deflater_started) {
    if (deflateReset(s) == Z_OK) return Z_OK;
    deflateEnd(s);  // a stream zlib no longer recognises is started again
    streams->deflater_started = false;
  }
  *s = z_stream{};
  int status = deflateInit(s, Z_DEFAULT_COMPRESSION);  // what compress() asks for
  streams->deflater_started = status == Z_OK;
  return status;
}

int inflater_begin(codec_streams* streams, int window_bits) {
  z_stream* s = &streams->inflater;
  if (streams->inflater_started) {
    // Both decoders ask for a 32 KiB window, so a window zlib made earlier is kept.
    if (inflateReset2(s, window_bits) == Z_OK) return Z_OK;
    inflateEnd(s);
    streams->inflater_started = false;
  }
  *s = z_stream{};
  int status = inflateInit2(s, window_bits);
  streams->inflater_started = status == Z_OK;
  return status;
}

int inflater_finish(codec_streams* streams) {
  z_stream* s = &streams->inflater;
  // Nothing of the caller's input or output stays pointed at.
  s->next_in = nullptr;
  s->avail_in = 0;
  s->next_out = nullptr;
  s->avail_out = 0;
  int status = inflateReset(s);
  if (status != Z_OK) {
    inflateEnd(s);
    streams->inflater_started = false;
  }
  return status;
}

void codec_streams_end(codec_streams* streams) {
  if (streams->deflater_started) deflateEnd(&streams->deflater);
  if (streams->inflater_started) inflateEnd(&streams->inflater);
  streams->deflater_started = false;
  streams->inflater_started = false;
}
