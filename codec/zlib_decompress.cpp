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

// Below this much input, reading the headers twice and libdeflate's setting up cost more than
// zlib's whole decode (bench/README.md, "The threshold").
constexpr size_t WHOLE_MIN_INPUT = 1024;

// RFC 1950's CMF of deflate with a 32 KiB window, its FLG bit for a preset dictionary and the
// header's size.
constexpr unsigned char CMF_DEFLATE_32K = 0x78;
constexpr unsigned char FLG_FDICT = 0x20;
constexpr size_t ZLIB_HEADER = 2;

// The room for a last block of codes that is not walked, in bytes per byte of its input: text
// and binaries fit it at every level (bench/README.md, "The block's size").
constexpr size_t FIRST_RATIO = 8;
// decode_whole's answer when libdeflate needs more room than it was offered.
constexpr int QV_TOO_SMALL = QV_DECLINED - 1;

// libdeflate over the whole stream into a new block of `room` bytes and a zero after them:
// Z_OK with the block handed over, QV_TOO_SMALL, or QV_DECLINED for every other failure.
int decode_whole(libdeflate_decompressor* decompressor, const unsigned char* data, size_t len,
                 size_t room, unsigned char** out, size_t* out_len) {
  auto* block = static_cast<unsigned char*>(heap_resize(nullptr, room + 1));
  if (block == nullptr) return QV_DECLINED;
  size_t used = 0;
  size_t decoded = 0;
  libdeflate_result result =
      libdeflate_zlib_decompress_ex(decompressor, data, len, block, room, &used, &decoded);
  if (result != LIBDEFLATE_SUCCESS) {
    heap_release(block);
    return result == LIBDEFLATE_INSUFFICIENT_SPACE ? QV_TOO_SMALL : QV_DECLINED;
  }
  block[decoded] = 0;  // the byte kept for it past the room offered
  *out = block;
  *out_len = decoded;
  return Z_OK;  // bytes after the stream's `used` are ignored, as zlib's path ignores them
}

}  // namespace

int inflate_buffer_whole(codec_streams* streams, unsigned char** out, size_t* out_len,
                         const unsigned char* data, size_t len) {
  if (int refused = output_begin(out, out_len, len)) return refused;
  // zlib holds a stream of a smaller window to that window across its passes, which a
  // whole-buffer decoder cannot see.
  if (len < WHOLE_MIN_INPUT || data[0] != CMF_DEFLATE_32K || (data[1] & FLG_FDICT) != 0)
    return QV_DECLINED;
  deflate_walk walk{};
  if (!blocks_zlib_accepts(data + ZLIB_HEADER, len - ZLIB_HEADER, false, &walk)) return QV_DECLINED;
  if (streams->decompressor == nullptr) {
    streams->decompressor = libdeflate_alloc_decompressor();
    if (streams->decompressor == nullptr) return QV_DECLINED;
  }
  // A last dynamic block is not walked unless it must be: the room for it is a guess from its
  // share of the input that fits text and binaries at every level, and a stream it does not fit
  // is walked to its end and offered exactly its size.
  size_t room = walk.decoded;
  if (!walk.sized) {
    size_t last = len - ZLIB_HEADER - walk.last_block;
    room = last > (SIZE_MAX - 1 - room) / FIRST_RATIO ? SIZE_MAX - 1 : room + last * FIRST_RATIO;
  }
  int status = decode_whole(streams->decompressor, data, len, room, out, out_len);
  if (status != QV_TOO_SMALL) return status;
  if (walk.sized || !blocks_zlib_accepts(data + ZLIB_HEADER, len - ZLIB_HEADER, true, &walk))
    return QV_DECLINED;
  status = decode_whole(streams->decompressor, data, len, walk.decoded, out, out_len);
  return status == QV_TOO_SMALL ? QV_DECLINED : status;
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
