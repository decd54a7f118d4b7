// zlib's inflate driven directly, as the reference the codec's steps are held against by the
// unit tests and the fuzz targets alike: nothing like the codec's growing block.
#ifndef QVRAVELIN_ZLIB_REFERENCE_H
#define QVRAVELIN_ZLIB_REFERENCE_H

#include <zlib.h>

#include <cstddef>
#include <string>

// What zlib's inflate makes of input with window_bits (15 a zlib stream, -15 raw data, -15 with
// a gzip member's data too), fed in one piece and drained in 4 KiB: Z_OK at the end of the
// stream, Z_DATA_ERROR when the input runs out before it, else zlib's status; its message, and
// the input it took.
struct zlib_verdict {
  int status;
  std::string bytes;
  std::string message;
  size_t used;
};

inline zlib_verdict zlib_inflate(const void* input, size_t size, int window_bits) {
  zlib_verdict v{Z_OK, "", "", 0};
  z_stream s{};
  if (inflateInit2(&s, window_bits) != Z_OK) return {Z_MEM_ERROR, "", "", 0};
  s.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  s.avail_in = static_cast<uInt>(size);
  unsigned char piece[4096];
  int status = Z_OK;
  while (status == Z_OK) {
    s.next_out = piece;
    s.avail_out = sizeof piece;
    status = inflate(&s, Z_NO_FLUSH);
    v.bytes.append(reinterpret_cast<char*>(piece), sizeof piece - s.avail_out);
  }
  if (s.msg != nullptr) v.message = s.msg;
  v.used = size - s.avail_in;
  inflateEnd(&s);
  // Z_BUF_ERROR is a pass that moved nothing: the input ran out.
  v.status = status == Z_STREAM_END ? Z_OK : status == Z_BUF_ERROR ? Z_DATA_ERROR : status;
  return v;
}

inline zlib_verdict zlib_inflate(const std::string& input, int window_bits) {
  return zlib_inflate(input.data(), input.size(), window_bits);
}

#endif
