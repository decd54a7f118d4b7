// inflate_buffer's two paths over any bytes: zlib's path must give the verdict and bytes of zlib
// decoding the input piece by piece; where the whole-buffer path answers (the project's decoder
// decoded the stream, and its Adler-32, which libdeflate computes, matched), zlib's path must
// give the same bytes; where it declines, inflate_buffer must give zlib's answer. No sanitizer
// report, nothing left allocated. At exit
// the run's counts are printed: inputs the whole-buffer path decoded, and those it declined that
// zlib decodes (refused by the decoder, or a stream it is not offered) or rejects.
#include <cstdlib>
#include <cstring>

#include "codec/codec.h"
#include "codec/inflate_buffer.h"
#include "fuzz_support.h"

namespace {

long decoded = 0;
long declined_decoded = 0;
long declined_rejected = 0;

void print_counts() {
  std::fprintf(stderr,
               "whole_buffer: %ld decoded by both, %ld declined and decoded by zlib, "
               "%ld declined and rejected by zlib\n",
               decoded, declined_decoded, declined_rejected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(print_counts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  output_block whole{nullptr, 0};
  size_t whole_len = 0;
  int whole_status = inflate_buffer_whole(kept_streams(), &whole, &whole_len, data, size);
  FUZZ_CHECK(whole_status == Z_OK || whole_status == QV_DECLINED);

  output_block zlib{nullptr, 0};
  size_t zlib_len = 0;
  int zlib_status = inflate_buffer_zlib(kept_streams(), &zlib, &zlib_len, data, size);
  zlib_verdict reference = zlib_inflate(data, size, MAX_WBITS);
  FUZZ_CHECK(zlib_status == reference.status);
  if (zlib_status == Z_OK) {
    FUZZ_CHECK(zlib_len == reference.bytes.size());
    FUZZ_CHECK(std::memcmp(zlib.bytes, reference.bytes.data(), zlib_len) == 0);
  } else {
    FUZZ_CHECK(zlib.bytes == nullptr && zlib_len == 0);
  }
  if (whole_status == Z_OK)
    ++decoded;
  else if (zlib_status == Z_OK)
    ++declined_decoded;
  else
    ++declined_rejected;
  if (whole_status == Z_OK) {
    // A stream the decoder takes and zlib rejects would be a result zlib never gives.
    FUZZ_CHECK(zlib_status == Z_OK);
    FUZZ_CHECK(whole_len == zlib_len);
    FUZZ_CHECK(std::memcmp(whole.bytes, zlib.bytes, whole_len) == 0);
    FUZZ_CHECK(whole.capacity > whole_len && whole.bytes[whole_len] == 0);
  }

  output_block out{nullptr, 0};
  size_t out_len = 0;
  int status = inflate_buffer(kept_streams(), &out, &out_len, data, size);
  FUZZ_CHECK(status == zlib_status);
  FUZZ_CHECK(out_len == zlib_len);
  FUZZ_CHECK(out_len == 0 || std::memcmp(out.bytes, zlib.bytes, out_len) == 0);
  output_release(&whole);
  output_release(&zlib);
  output_release(&out);
  return 0;
}
