// The judges of DEFLATE data: zlib's and libdeflate's verdicts on it, and the zlib stream that
// vouches for libdeflate's reading; and the project's decoder run alike, to be held to them.
#ifndef QVRAVELIN_ORACLES_H
#define QVRAVELIN_ORACLES_H

#include <libdeflate.h>

#include <cstddef>
#include <memory>
#include <string>

#include "codec/deflate_decode.h"
#include "codec/heap.h"
#include "codec/output_block.h"
#include "tests/unit/bit_writer.h"
#include "tests/unit/zlib_reference.h"

// What libdeflate's raw decoder makes of raw, given room for `room` bytes.
struct libdeflate_verdict {
  libdeflate_result result;
  std::string bytes;
  size_t used;
};

inline libdeflate_verdict libdeflate_raw(const std::string& raw, size_t room) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::unique_ptr<char[]> out(new char[room]);  // left as it is: a differential asks for much
  size_t used = 0;
  size_t made = 0;
  libdeflate_result result =
      libdeflate_deflate_decompress_ex(d, raw.data(), raw.size(), out.get(), room, &used, &made);
  libdeflate_free_decompressor(d);
  if (result != LIBDEFLATE_SUCCESS) return {result, "", 0};
  return {result, std::string(out.get(), made), used};
}

// What the project's decoder makes of raw, its block starting at `first` bytes (none for 0).
struct decoder_verdict {
  deflate_verdict verdict;
  std::string bytes;  // what it wrote, whatever its verdict
  size_t used;
};

inline decoder_verdict decoder_raw(const std::string& raw, size_t first = 0) {
  output_block block{nullptr, 0};
  if (first != 0 && !output_reserve(&block, first)) return {deflate_verdict::no_memory, "", 0};
  size_t decoded = 0;
  size_t used = 0;
  deflate_verdict verdict = deflate_decode(reinterpret_cast<const unsigned char*>(raw.data()),
                                           raw.size(), &block, &decoded, &used);
  decoder_verdict v{verdict, std::string(reinterpret_cast<char*>(block.bytes), decoded), used};
  heap_release(block.bytes);
  return v;
}

// libdeflate's version as one number: 114 for 1.14.
constexpr int INSTALLED_LIBDEFLATE = LIBDEFLATE_VERSION_MAJOR * 100 + LIBDEFLATE_VERSION_MINOR;

// raw wrapped for the whole-buffer decoder: the DEFLATE data libdeflate took and the Adler-32
// of what it made, or all of raw and the Adler-32 of zlib's output where libdeflate fails; zero
// bytes after the trailer, which zlib ignores, bring it to 1 KiB.
inline std::string wrapped_as_libdeflate_reads(const std::string& raw, size_t room) {
  libdeflate_verdict lib = libdeflate_raw(raw, room);
  std::string stream = lib.result == LIBDEFLATE_SUCCESS
                           ? zlib_wrapped(raw.substr(0, lib.used), lib.bytes)
                           : zlib_wrapped(raw, zlib_inflate(raw, -15).bytes);
  if (stream.size() < 1024) stream.resize(1024, '\0');
  return stream;
}

#endif
