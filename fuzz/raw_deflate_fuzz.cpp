// The DEFLATE data itself, fuzzed where no checksum can hide a disagreement: each input is raw
// DEFLATE data, decoded by libdeflate's raw decoder and wrapped in a zlib stream (78 9C, a 32 KiB
// window and no dictionary) with the Adler-32 of what libdeflate made of it, or of what zlib's
// raw inflate made where libdeflate failed, and zero bytes after the trailer up to 1 KiB, so the
// whole-buffer decoder is offered it. inflate_buffer must give zlib's status and bytes on it, and
// where libdeflate and zlib's raw inflate both decode the data they must agree. At exit the run's
// counts are printed: inputs libdeflate's path decoded, and those on which libdeflate and zlib
// differ (each of which that path must have declined).
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/codec.h"
#include "fuzz_support.h"

namespace {

// Room for libdeflate's output: a mutated stream can claim far more than it holds.
constexpr size_t ROOM = size_t{4} << 20;
// What the whole-buffer decoder asks for before it is offered a stream.
constexpr size_t WHOLE_MIN_INPUT = 1024;

long inputs = 0;
long reached = 0;          // inflate_buffer_whole decoded the wrapped stream
long libdeflate_only = 0;  // libdeflate decodes the data, zlib refuses it
long zlib_only = 0;        // zlib decodes it, libdeflate does not

void print_counts() {
  std::fprintf(stderr,
               "raw_deflate: %ld inputs, %ld decoded by libdeflate's path; libdeflate and zlib "
               "differ on %ld (%ld only libdeflate decodes, %ld only zlib)\n",
               inputs, reached, libdeflate_only + zlib_only, libdeflate_only, zlib_only);
}

libdeflate_decompressor* decompressor() {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  return d;
}

unsigned char* room() {
  static std::unique_ptr<unsigned char[]> bytes(new unsigned char[ROOM]);
  return bytes.get();
}

void append_big_endian32(std::string* s, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) *s += static_cast<char>(value >> shift);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(print_counts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ++inputs;
  size_t lib_used = 0;
  size_t lib_len = 0;
  libdeflate_result result = libdeflate_deflate_decompress_ex(decompressor(), data, size, room(),
                                                              ROOM, &lib_used, &lib_len);
  bool lib_ok = result == LIBDEFLATE_SUCCESS;
  std::string raw;
  size_t raw_used = 0;
  bool raw_ok = reference_inflate(data, size, -15, &raw, &raw_used) == Z_OK;
  if (lib_ok && raw_ok) {
    FUZZ_CHECK(lib_len == raw.size());
    FUZZ_CHECK(std::memcmp(room(), raw.data(), lib_len) == 0);
    FUZZ_CHECK(lib_used == raw_used);
  }
  // Output past the room is no verdict of libdeflate's.
  bool differ = lib_ok ? !raw_ok : raw_ok && result != LIBDEFLATE_INSUFFICIENT_SPACE;
  if (differ) ++(lib_ok ? libdeflate_only : zlib_only);

  std::string stream("\x78\x9c", 2);
  stream.append(reinterpret_cast<const char*>(data), lib_ok ? lib_used : size);
  uLong adler = adler32(0, nullptr, 0);
  if (lib_ok)
    adler = adler32(adler, room(), static_cast<uInt>(lib_len));
  else
    adler =
        adler32(adler, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
  append_big_endian32(&stream, static_cast<uint32_t>(adler));
  if (stream.size() < WHOLE_MIN_INPUT) stream.resize(WHOLE_MIN_INPUT, '\0');
  const auto* input = reinterpret_cast<const unsigned char*>(stream.data());

  std::string zlib;
  size_t zlib_used = 0;
  int zlib_status = reference_inflate(input, stream.size(), MAX_WBITS, &zlib, &zlib_used);

  unsigned char* whole = nullptr;
  size_t whole_len = 0;
  int whole_status = inflate_buffer_whole(kept_streams(), &whole, &whole_len, input, stream.size());
  FUZZ_CHECK(whole_status == Z_OK || whole_status == QV_DECLINED);
  if (whole_status == Z_OK) ++reached;
  // A stream the two decoders differ on is zlib's to judge.
  if (differ) FUZZ_CHECK(whole_status == QV_DECLINED);
  heap_release(whole);

  unsigned char* out = nullptr;
  size_t out_len = 0;
  int status = inflate_buffer(kept_streams(), &out, &out_len, input, stream.size());
  FUZZ_CHECK(status == zlib_status);
  if (status == Z_OK) {
    FUZZ_CHECK(out_len == zlib.size());
    FUZZ_CHECK(std::memcmp(out, zlib.data(), out_len) == 0);
    FUZZ_CHECK(out[out_len] == 0);
  } else {
    FUZZ_CHECK(out == nullptr);
  }
  heap_release(out);
  return 0;
}
