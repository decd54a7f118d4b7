#include "codec/inflate_buffer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>

#include "codec/deflate_decode.h"
#include "codec/inflate_pass.h"
#include "codec/output_block.h"
#include "codec/streams.h"

namespace {

// RFC 1950's CMF of deflate with a 32 KiB window, its FLG bit for a preset dictionary, FCHECK's
// divisor, and the sizes of the header and of the Adler-32 after the data.
constexpr unsigned char CMF_DEFLATE_32K = 0x78;
constexpr unsigned char FLG_FDICT = 0x20;
constexpr unsigned FCHECK_DIVISOR = 31;
constexpr size_t ZLIB_HEADER = 2;
constexpr size_t ADLER32_SIZE = 4;

uint32_t big_endian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

int inflate_buffer_whole(codec_streams*, output_block* out, size_t* out_len,
                         const unsigned char* data, size_t len) {
  if (int refused = step_begin(out, out_len, len)) return refused;
  // zlib holds a stream of a smaller window to that window across its passes, which a
  // whole-buffer decoder cannot see.
  if (len <= ZLIB_HEADER || data[0] != CMF_DEFLATE_32K || (data[1] & FLG_FDICT) != 0 ||
      (unsigned{data[0]} << 8 | data[1]) % FCHECK_DIVISOR != 0)
    return QV_DECLINED;
  const unsigned char* deflate = data + ZLIB_HEADER;
  const size_t deflate_len = len - ZLIB_HEADER;
  output_block block{nullptr, 0};
  size_t decoded = 0;
  size_t used = 0;
  bool good =
      output_reserve(&block, output_first_guess(deflate, deflate_len)) &&
      deflate_decode(deflate, deflate_len, &block, &decoded, &used) == deflate_verdict::decoded &&
      deflate_len - used >= ADLER32_SIZE &&
      big_endian32(deflate + used) == libdeflate_adler32(1, block.bytes, decoded);
  if (!good) {
    output_release(&block);
    return QV_DECLINED;
  }
  output_fit(&block, decoded);
  // The decoder leaves room for the zero, so this grows nothing; where it would have to and
  // cannot, the block is one the path could not have.
  if (!output_finish(&block, decoded)) {
    output_release(&block);
    return QV_DECLINED;
  }
  *out = block;
  *out_len = decoded;
  return Z_OK;  // bytes after the Adler-32 are ignored, as zlib's path ignores them
}

int inflate_buffer_zlib(codec_streams* streams, output_block* out, size_t* out_len,
                        const unsigned char* data, size_t len) {
  if (int refused = step_begin(out, out_len, len)) return refused;

  int status = inflater_begin(streams, MAX_WBITS);  // zlib wrapper, window up to 32 KiB
  if (status != Z_OK) return status;
  z_stream& stream = streams->inflater;
  stream_input(&stream, data, len);

  output_block block{nullptr, 0};
  status = inflate_passes(&stream, &block, nullptr, nullptr);
  if (status == QV_NO_ROOM) status = Z_MEM_ERROR;

  size_t decoded = stream.total_out;
  int end = inflater_finish(streams);
  if (status == Z_STREAM_END && end == Z_OK) {
    if (output_finish(&block, decoded)) {
      *out = block;
      *out_len = decoded;
      return Z_OK;
    }
    end = Z_MEM_ERROR;
  }
  output_release(&block);
  return status == Z_STREAM_END ? end : status;
}

int inflate_buffer(codec_streams* streams, output_block* out, size_t* out_len,
                   const unsigned char* data, size_t len) {
  int status = inflate_buffer_whole(streams, out, out_len, data, len);
  if (status == Z_OK || status == QV_TOO_LARGE) return status;
  // Every other outcome is zlib's to judge, from the start: its status and message stand.
  return inflate_buffer_zlib(streams, out, out_len, data, len);
}
