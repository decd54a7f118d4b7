#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>

#include "codec/codec.h"
#include "codec/deflate_blocks.h"
#include "codec/heap.h"
#include "codec/inflate_pass.h"
#include "codec/output_block.h"
#include "codec/streams.h"
#include "codec/test_hooks.h"

namespace {

// DEFLATE's densest code spends two bits on a match of 258 bytes, so no stream decodes to more
// than this many bytes per input byte.
constexpr size_t MAX_RATIO = 1032;
// The first block holds this many bytes per input byte, enough for text and binaries at every
// level; a block too small is given up for one this many times larger. Each failed attempt
// costs a decode of the block's size, so with these the work stays within twice one decode
// at every ratio (see bench/README.md).
constexpr size_t FIRST_RATIO = 8;
constexpr size_t GROWTH = 16;
// Below this much input, reading the header twice (here, then libdeflate) and libdeflate's
// setting up cost more than zlib's whole decode: 256 B and 1 KiB of text, 60 and 560 bytes
// of input, took 1.5 and 1.15 times zlib's time; 2 KiB, about 1,000 bytes, 0.93.
constexpr size_t WHOLE_MIN_INPUT = 1024;

// RFC 1950's CMF of deflate with a 32 KiB window, its FLG bit for a preset dictionary and the
// header's size; RFC 1951's BTYPE of a stored block.
constexpr unsigned char CMF_DEFLATE_32K = 0x78;
constexpr unsigned char FLG_FDICT = 0x20;
constexpr size_t ZLIB_HEADER = 2;
constexpr unsigned BTYPE_MASK = 0x06;

// a * b, or SIZE_MAX when that does not fit.
size_t saturating_product(size_t a, size_t b) {
  return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

// The first block for len bytes of input: a stream that starts with a stored block, as zlib
// makes of incompressible data, decodes to about its own size.
size_t first_capacity(const unsigned char* data, size_t len) {
  if ((data[2] & BTYPE_MASK) == 0) return len;
  return saturating_product(len, FIRST_RATIO);
}

}  // namespace

int inflate_buffer_whole(codec_streams* streams, unsigned char** out, size_t* out_len,
                         const unsigned char* data, size_t len) {
  *out = nullptr;
  *out_len = 0;
  if (len >= QV_MAX_INPUT) return QV_TOO_LARGE;
  // zlib holds a stream of a smaller window to that window across its passes, which a
  // whole-buffer decoder cannot see.
  if (len < WHOLE_MIN_INPUT || data[0] != CMF_DEFLATE_32K || (data[1] & FLG_FDICT) != 0)
    return QV_DECLINED;
  if (!blocks_zlib_accepts(data + ZLIB_HEADER, len - ZLIB_HEADER)) return QV_DECLINED;
  if (streams->decompressor == nullptr) {
    streams->decompressor = libdeflate_alloc_decompressor();
    if (streams->decompressor == nullptr) return QV_DECLINED;
  }

  size_t limit = saturating_product(len, MAX_RATIO);
  size_t room = first_capacity(data, len);
  for (;;) {
    // The block is new for every attempt: what a failed one wrote is of no use.
    auto* block = static_cast<unsigned char*>(heap_resize(nullptr, room + 1));
    if (block == nullptr) return QV_DECLINED;
    size_t used = 0;
    size_t decoded = 0;
    libdeflate_result result = libdeflate_zlib_decompress_ex(streams->decompressor, data, len,
                                                             block, room, &used, &decoded);
    if (result == LIBDEFLATE_SUCCESS) {
      block[decoded] = 0;  // the byte kept for it past the room offered
      *out = block;
      *out_len = decoded;
      return Z_OK;  // bytes after the stream's `used` are ignored, as zlib's path ignores them
    }
    heap_release(block);
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room >= limit) return QV_DECLINED;
    room = saturating_product(room, GROWTH);
    if (room > limit) room = limit;
  }
}

int inflate_buffer_zlib(codec_streams* streams, unsigned char** out, size_t* out_len,
                        const unsigned char* data, size_t len) {
  if (int refused = output_begin(out, out_len, len)) return refused;

  int status = inflater_begin(streams, MAX_WBITS);  // zlib wrapper, window up to 32 KiB
  if (status != Z_OK) return status;
  z_stream& stream = streams->inflater;
  stream_input(&stream, data, len);

  output_block block{nullptr, 0};
  status = inflate_passes(&stream, &block, nullptr, nullptr);
  if (status == PASS_NO_ROOM) status = Z_MEM_ERROR;

  size_t decoded = stream.total_out;
  int end = inflater_finish(streams);
  if (status == Z_STREAM_END && end == Z_OK) {
    if (output_finish(&block, decoded)) {
      *out = block.bytes;
      *out_len = decoded;
      return Z_OK;
    }
    end = Z_MEM_ERROR;
  }
  heap_release(block.bytes);
  return status == Z_STREAM_END ? end : status;
}

int inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                   const unsigned char* data, size_t len) {
  int status = inflate_buffer_whole(streams, out, out_len, data, len);
  if (status == Z_OK || status == QV_TOO_LARGE) return status;
  // Every other outcome is zlib's to judge, from the start: its status and message stand.
  return inflate_buffer_zlib(streams, out, out_len, data, len);
}
