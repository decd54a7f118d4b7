// Raw deflate data made by zlib's deflate with flushes between its writes, for the tests and
// fuzz targets that hold gzuncompress to zlib's passes. Header-only: the fuzz targets link no
// test library.
#ifndef QVRAVELIN_DEFLATED_IN_CHUNKS_H
#define QVRAVELIN_DEFLATED_IN_CHUNKS_H

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <string>

// deflate's raw output for `len` bytes at `plain`, written `chunk` bytes at a time, each write
// but the last ending in `flush` (sync and full flushes leave empty stored blocks, partial
// flushes empty fixed blocks, block flushes cut blocks anywhere), appended to *out. False when
// deflate refuses the settings.
inline bool deflated_in_chunks(const unsigned char* plain, size_t len, int level, int strategy,
                               int window_bits, int mem_level, int flush, size_t chunk,
                               std::string* out) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, -window_bits, mem_level, strategy) != Z_OK) return false;
  unsigned char buffer[1 << 14];
  for (size_t at = 0;;) {
    size_t n = std::min(chunk, len - at);
    bool last = at + n == len;
    s.next_in = const_cast<Bytef*>(plain + at);
    s.avail_in = static_cast<uInt>(n);
    at += n;
    int status;
    do {
      s.next_out = buffer;
      s.avail_out = sizeof buffer;
      status = deflate(&s, last ? Z_FINISH : flush);
      out->append(reinterpret_cast<char*>(buffer), sizeof buffer - s.avail_out);
    } while (s.avail_out == 0 || (last && status != Z_STREAM_END));
    if (last) break;
  }
  deflateEnd(&s);
  return true;
}

#endif
