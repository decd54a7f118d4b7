// CRC-32 of gzip members (RFC 1952), with zlib's crc32 conventions.
#ifndef QVRAVELIN_CRC32_H
#define QVRAVELIN_CRC32_H

#include <cstddef>
#include <cstdint>

// The CRC-32 of crc's data followed by len bytes at data, as zlib's crc32(crc, data, len).
// Folds with carry-less multiplication where the processor has it, several times faster than
// zlib's tables, which take the rest.
uint32_t crc32_update(uint32_t crc, const unsigned char* data, size_t len);

#endif
