// The gzip member framing of RFC 1952, as far as the reader knows it.
#ifndef QVRAVELIN_GZIP_CONSTANTS_H
#define QVRAVELIN_GZIP_CONSTANTS_H

#include <cstddef>

constexpr int GZIP_ID1 = 0x1f;      // ID1
constexpr int GZIP_ID2 = 0x8b;      // ID2
constexpr int GZIP_CM_DEFLATE = 8;  // CM

// FLG bits. FTEXT (0x01) is a hint the reader ignores.
constexpr int GZIP_FHCRC = 0x02;
constexpr int GZIP_FEXTRA = 0x04;
constexpr int GZIP_FNAME = 0x08;
constexpr int GZIP_FCOMMENT = 0x10;
constexpr int GZIP_FRESERVED = 0xe0;

// MTIME (4), XFL (1) and OS (1), read and discarded after FLG.
constexpr int GZIP_FIXED_TAIL = 6;

// CRC32 and ISIZE after the deflate data.
constexpr size_t GZIP_TRAILER_SIZE = 8;

// Raw deflate data with a window of up to 32 KiB: no wrapper for zlib to read.
constexpr int GZIP_RAW_WINDOW_BITS = -15;

#endif
