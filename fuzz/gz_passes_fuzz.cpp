// gzuncompress's decoder path held to zlib's passes, call for call: where the decoder takes a
// member, its status, its bytes and every byte of its trace must be those of zlib's path; where
// it declines, it must have traced and kept nothing. Members are built from the input: its first
// bytes choose how deflate makes one (level, strategy, memory level, window, the flush between
// writes, the size of the writes), its header fields and the bytes after it, and the rest is
// the data; or, when the first byte says so, the input is the member as it stands, so that
// libFuzzer's mutations reach inside the deflate data and the trailer. At exit the run's counts
// are printed: how many calls the decoder took, and why it declined the others.
#include <algorithm>
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "codec/deflate_decode.h"
#include "codec/gz_inflate_buffer.h"
#include "fuzz_support.h"
#include "tests/unit/deflated_in_chunks.h"

namespace {

long executions = 0;
long taken = 0;
long crc_wrong = 0;  // of those taken, with a CRC-32 that does not match
long declined_header = 0;
long declined_data = 0;     // the decoder refused the deflate data, or it ran out
long declined_trailer = 0;  // fewer than eight bytes after the deflate data

void print_counts() {
  std::fprintf(stderr,
               "gz_passes: %ld executions, %ld taken by the decoder (%ld with a wrong CRC-32), "
               "declined: %ld header, %ld deflate data, %ld trailer\n",
               executions, taken, crc_wrong, declined_header, declined_data, declined_trailer);
}

struct call {
  int status;
  output_block out;
  size_t out_len;
  std::string trace;
};

call run(codec_step step, const uint8_t* data, size_t size) {
  call c{0, {nullptr, 0}, 0, ""};
  codec_streams* streams = kept_streams();
  streams->trace = codec_trace{append_line, &c.trace};
  c.status = step(streams, &c.out, &c.out_len, data, size);
  streams->trace = codec_trace{};
  return c;
}

// Why the decoder declined, worked out again from the member's parts.
void count_declined(const uint8_t* data, size_t size) {
  z_stream cursor{};
  cursor.next_in = const_cast<Bytef*>(data);
  cursor.avail_in = static_cast<uInt>(size);
  gz_reader r{&cursor, Z_OK, 0, nullptr};
  check_header(&r);
  if (r.status != Z_OK) {
    declined_header++;
    return;
  }
  output_block block{nullptr, 0};
  size_t decoded = 0;
  size_t used = 0;
  deflate_verdict verdict =
      output_reserve(&block, 1024)
          ? deflate_decode(cursor.next_in, cursor.avail_in, &block, &decoded, &used)
          : deflate_verdict::no_memory;
  heap_release(block.bytes);
  (verdict == deflate_verdict::decoded ? declined_trailer : declined_data)++;
}

// The member the settings in the input's first bytes make of the rest.
std::string built_member(const uint8_t* data, size_t size) {
  static const int flushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
  static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  int level = data[1] % 10;
  int strategy = strategies[data[2] % 5];
  int mem_level = 1 + data[3] % 9;
  int window_bits = 9 + data[4] % 7;
  int flush = flushes[data[5] % 5];
  size_t chunk = 1 + size_t{data[6]} * 16;
  int flags = data[7] & 0x1e;  // FHCRC, FEXTRA, FNAME, FCOMMENT
  size_t after = data[8] % 4 == 0 ? data[8] / 4 : 0;
  const uint8_t* plain = data + 9;
  size_t plain_len = size - 9;

  std::string member("\x1f\x8b\x08", 3);
  member += static_cast<char>(flags);
  member += std::string("\x01\x02\x03\x04\x00\x03", 6);  // MTIME, XFL, OS
  if (flags & 0x04) member += std::string("\x03\x00xyz", 5);
  if (flags & 0x08) member += std::string("name\0", 5);
  if (flags & 0x10) member += std::string("comment\0", 8);
  if (flags & 0x02) member += std::string("\xab\xcd", 2);

  FUZZ_CHECK(deflated_in_chunks(plain, plain_len, level, strategy, window_bits, mem_level, flush,
                                chunk, &member));
  uint32_t crc = crc32(0, plain, static_cast<uInt>(plain_len));
  for (int i = 0; i < 4; i++) member += static_cast<char>(crc >> (8 * i));
  for (int i = 0; i < 4; i++) member += static_cast<char>(plain_len >> (8 * i));
  for (size_t i = 0; i < after; i++) member += static_cast<char>(data[0] + i);
  return member;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(print_counts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  ++executions;
  // An odd first byte: the input after it is the member itself.
  std::string member = data[0] % 2 == 1
                           ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1)
                           : built_member(data, size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(member.data());

  call ours = run(gz_inflate_buffer_whole, bytes, member.size());
  if (ours.status == QV_DECLINED) {
    FUZZ_CHECK(ours.out.bytes == nullptr && ours.out_len == 0 && ours.trace.empty());
    FUZZ_CHECK(data[0] % 2 == 1);  // deflate's own members are always taken
    count_declined(bytes, member.size());
    return 0;
  }
  ++taken;
  call zlib = run(gz_inflate_buffer_zlib, bytes, member.size());
  FUZZ_CHECK(ours.status == zlib.status);
  FUZZ_CHECK(ours.trace == zlib.trace);
  FUZZ_CHECK(ours.out_len == zlib.out_len);
  FUZZ_CHECK((ours.out.bytes == nullptr) == (zlib.out.bytes == nullptr));
  FUZZ_CHECK(ours.out_len == 0 || std::memcmp(ours.out.bytes, zlib.out.bytes, ours.out_len) == 0);
  if (ours.status == Z_OK)
    FUZZ_CHECK(ours.out.capacity > ours.out_len && ours.out.bytes[ours.out_len] == 0);
  if (ours.status == Z_DATA_ERROR) ++crc_wrong;
  output_release(&ours.out);
  output_release(&zlib.out);
  return 0;
}
