// What the codec's steps share: the streams a caller keeps for them, where they trace, the
// shape of a step and the one rule for what it hands back. Nothing here knows of Lua, so every
// step can be driven directly from C++. Each step has a header of its own, named for the step:
// codec/compress_buffer.h, codec/inflate_buffer.h, codec/gz_inflate_buffer.h.
//
// The road of a call, down from Lua and back:
//
//   zlib.compress      module/qvravelin.cpp   compress_buffer ------------------> zlib's deflate
//   zlib.uncompress    (run_step: the kept    inflate_buffer
//                       streams, argument 1)    inflate_buffer_whole ----------> deflate_decode
//                                               inflate_buffer_zlib, where the decoder declines:
//                                                 inflate_passes ---------------> zlib's inflate
//   zlib.gzuncompress                         gz_inflate_buffer
//                                               gz_inflate_buffer_whole: check_header,
//                                                 deflate_decode_watched, getLong; then the
//                                                 lines zlib's passes would write (gz_trace.h)
//                                               gz_inflate_buffer_zlib, where it declines:
//                                                 check_header, inflate_passes, getLong
//
// Back up: a status and a block (codec/output_block.h), which module/kept.cpp makes the Lua
// string of and releases through the block's own functions; module/messages.cpp names the status.
// deflate_decode.cpp is the project's DEFLATE decoder, "the decoder" throughout; zlib's paths are
// zlib's passes.
#ifndef QVRAVELIN_CODEC_H
#define QVRAVELIN_CODEC_H

#include <zlib.h>

#include <cstddef>

#include "codec/output_block.h"
#include "codec/status.h"

// zlib counts unread input in a 32-bit avail_in and the decoders offer twice that in a
// 32-bit avail_out, so inputs must stay below 2^31 bytes.
constexpr size_t QV_MAX_INPUT = size_t{1} << 31;

// Where a step reports its trace: write is called once per line, with the line's text and
// length, its '\n' included, as the line happens. The codec does no I/O itself; without a
// write the lines go nowhere.
struct codec_trace {
  void (*write)(void* context, const char* line, size_t len);
  void* context;
};

// zlib's working memory, kept by the caller from one call to the next: a call then pays for
// resetting a stream rather than for making and freeing one. Zero-initialised, nothing is
// started and nothing is traced; codec_streams_end releases what was started. zlib keeps a
// pointer back to each started stream, so a started record must not move.
struct codec_streams {
  z_stream deflater;  // set up as zlib's compress() sets one up
  bool deflater_started;
  z_stream inflater;  // zlib's passes' for both functions; window bits as its last use left them
  bool inflater_started;
  codec_trace trace;  // where gz_inflate_buffer reports
};

void codec_streams_end(codec_streams* streams);

// Every step takes the streams to work with and the input bytes, and hands back its output
// block through out-parameters. It leaves the streams fit for the next call whatever its
// outcome. On Z_OK *out is a heap block holding *out_len bytes and a zero after them, its
// capacity perhaps larger, which the caller fits or releases through codec/output_block.h; on any
// other status *out is none. The one exception is gz_inflate_buffer: once decoding has begun,
// *out holds the output so far on every status, which the caller releases all the same.
using codec_step = int (*)(codec_streams* streams, output_block* out, size_t* out_len,
                           const unsigned char* data, size_t len);

// Every step's start: no block handed back yet, and QV_TOO_LARGE for an input of QV_MAX_INPUT
// bytes or more, before anything is touched; else Z_OK.
inline int step_begin(output_block* out, size_t* out_len, size_t len) {
  *out = output_block{nullptr, 0};
  *out_len = 0;
  return len >= QV_MAX_INPUT ? QV_TOO_LARGE : Z_OK;
}

#endif
