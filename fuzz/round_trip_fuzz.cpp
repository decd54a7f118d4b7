// compress_buffer then inflate_buffer gives back any input, within the promised capacity.
#include <cstring>

#include "codec/codec.h"
#include "codec/compress_buffer.h"
#include "codec/inflate_buffer.h"
#include "fuzz_support.h"

// Empty input takes the same path: it must still pack to a stream with a header and unpack to zero
// bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  output_block packed{nullptr, 0};
  size_t packed_len = 0;
  FUZZ_CHECK(compress_buffer(kept_streams(), &packed, &packed_len, data, size) == Z_OK);
  FUZZ_CHECK(packed_len <= compress_capacity(size));
  // The two-byte zlib header: deflate with a 32 KiB window, default level, no preset dictionary;
  // 0x789c is 30876, or 31 * 996, as the header's check requires.
  FUZZ_CHECK(packed_len >= 2 && packed.bytes[0] == 0x78 && packed.bytes[1] == 0x9c);

  output_block out{nullptr, 0};
  size_t out_len = 0;
  FUZZ_CHECK(inflate_buffer(kept_streams(), &out, &out_len, packed.bytes, packed_len) == Z_OK);
  FUZZ_CHECK(out_len == size);
  // memcmp needs valid pointers even for zero bytes, which an empty input may not give.
  FUZZ_CHECK(size == 0 || std::memcmp(out.bytes, data, size) == 0);
  output_release(&packed);
  output_release(&out);
  return 0;
}
