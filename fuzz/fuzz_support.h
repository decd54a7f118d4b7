// What the fuzz targets share: a check that stops the run, the kept streams and a trace sink;
// zlib's reference decode is the unit tests' (tests/unit/zlib_reference.h).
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
#include "tests/unit/zlib_reference.h"

// A broken promise is a crash to libFuzzer, which then keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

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
