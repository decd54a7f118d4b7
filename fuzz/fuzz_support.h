// What the fuzz targets share: a check that stops the run, and zlib driven directly as the
// second opinion the codec's steps are held against.
#ifndef QVRAVELIN_FUZZ_SUPPORT_H
#define QVRAVELIN_FUZZ_SUPPORT_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/codec.h"
#include "codec/heap.h"
#include "codec/test_hooks.h"

// A broken promise is a crash to libFuzzer, which then keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// Decodes with zlib in fixed 4 KiB pieces, nothing like the codec's growing buffer. Z_OK
// only at the end of the stream, with *used the input bytes it took; input used up before
// the end is Z_DATA_ERROR; other statuses are zlib's.
inline int reference_inflate(const uint8_t* data, size_t size, int window_bits, std::string* out,
                             size_t* used) {
  z_stream s{};
  if (inflateInit2(&s, window_bits) != Z_OK) return Z_MEM_ERROR;
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(size);
  unsigned char piece[4096];
  int status = Z_OK;
  while (status == Z_OK) {
    s.next_out = piece;
    s.avail_out = sizeof piece;
    status = inflate(&s, Z_NO_FLUSH);
    out->append(reinterpret_cast<char*>(piece), sizeof piece - s.avail_out);
  }
  *used = size - s.avail_in;
  inflateEnd(&s);
  if (status == Z_STREAM_END) return Z_OK;
  return status == Z_BUF_ERROR ? Z_DATA_ERROR : status;  // no progress: the input ran out
}

// The streams every input of a run is decoded with, as a Lua state keeps them from call to
// call: each input also tests that whatever the one before left in them does not matter.
inline codec_streams* kept_streams() {
  static codec_streams streams{};
  return &streams;
}

// A trace sink that appends every line to *lines.
inline void append_line(void* lines, const char* line, size_t len) {
  static_cast<std::string*>(lines)->append(line, len);
}

inline uint32_t little_endian32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

#endif
