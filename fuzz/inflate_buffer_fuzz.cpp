// inflate_buffer over any bytes, the project's decoder first and zlib for whatever it refuses:
// no sanitizer report, nothing left allocated, and the same verdict and bytes as zlib decoding
// the input piece by piece.
#include <cstring>

#include "codec/codec.h"
#include "codec/inflate_buffer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* out = nullptr;
  size_t out_len = 0;
  int status = inflate_buffer(kept_streams(), &out, &out_len, data, size);

  zlib_verdict zlib = zlib_inflate(data, size, MAX_WBITS);
  const std::string& expected = zlib.bytes;
  FUZZ_CHECK(status == zlib.status);
  if (status == Z_OK) {
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(out_len == expected.size());
    FUZZ_CHECK(std::memcmp(out, expected.data(), out_len) == 0);
  } else {
    FUZZ_CHECK(out == nullptr && out_len == 0);
  }
  heap_release(out);
  return 0;
}
