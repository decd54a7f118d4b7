// The parts of the decoding steps that the unit tests and the fuzz targets drive on their own;
// the module calls none of them.
#ifndef QVRAVELIN_TEST_HOOKS_H
#define QVRAVELIN_TEST_HOOKS_H

#include <cstddef>
#include <cstdint>

#include "codec/codec.h"

// The two paths of inflate_buffer on their own, with its contract, for the tests. The
// whole-buffer one answers only Z_OK, QV_TOO_LARGE or QV_DECLINED: it declines streams of a
// window under 32 KiB or a preset dictionary, whatever its decoder refuses, an Adler-32 that
// differs, and a block it could not have.
int inflate_buffer_whole(codec_streams* streams, unsigned char** out, size_t* out_len,
                         const unsigned char* data, size_t len);
int inflate_buffer_zlib(codec_streams* streams, unsigned char** out, size_t* out_len,
                        const unsigned char* data, size_t len);

// The work record of one gzip member. The stream's next_in and avail_in are the reader's
// cursor, so what the reader steps consume zlib never sees, and zlib goes on where they stop.
// The steps keep the names of the reader they follow.
struct gz_reader {
  z_stream* stream;          // the caller's raw inflate stream
  int32_t status;            // last status; 0 while all is well
  uint32_t crc;              // CRC-32 of the output so far
  const codec_trace* trace;  // where getLong reports; null for nowhere
};

// The next input byte (0..255), consumed; -1 when the input is used up, changing nothing.
int getByte(gz_reader* r);

// Steps over one member header. status: 0 accepted, QV_NOT_GZIP when the input is shorter
// than two bytes or lacks the magic (nothing consumed), Z_DATA_ERROR for a method other than
// deflate or a reserved flag bit. Input ending after the flag byte is accepted.
void check_header(gz_reader* r);

// The next four bytes as a little-endian value; status Z_DATA_ERROR when they run out before
// the fourth, and the value is then meaningless. Traces the value and the status.
uint32_t getLong(gz_reader* r);

#endif
