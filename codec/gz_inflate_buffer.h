// gzuncompress: the first gzip member of the input, read by a gzip reader of the project's
// own around the project's DEFLATE decoder where it can, and zlib's raw inflate pass by pass
// where it declines, tracing zlib's passes and every outcome either way.
#ifndef QVRAVELIN_GZ_INFLATE_BUFFER_H
#define QVRAVELIN_GZ_INFLATE_BUFFER_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "codec/codec.h"

// A codec_step, the one whose failures hand back the output so far (see codec_step). Bytes after
// the member's CRC-32 are ignored, ISIZE and the header CRC are not checked. Succeeds only at the
// end of the deflate data with a matching CRC-32. Traces to streams->trace.
int gz_inflate_buffer(codec_streams* streams, output_block* out, size_t* out_len,
                      const unsigned char* data, size_t len);

// The two paths on their own, with the step's contract, which the tests and fuzz targets drive
// apart. The whole-buffer one decodes with the project's decoder and writes the lines zlib's
// passes would write; it answers QV_DECLINED, having traced nothing, for every member it cannot
// give exactly as they would: a refused header, whatever its decoder refuses, a trailer cut short.
int gz_inflate_buffer_whole(codec_streams* streams, output_block* out, size_t* out_len,
                            const unsigned char* data, size_t len);
int gz_inflate_buffer_zlib(codec_streams* streams, output_block* out, size_t* out_len,
                           const unsigned char* data, size_t len);

// The reader's steps, which the tests and fuzz targets also drive on their own. They keep the
// names of the reader they follow.

// The work record of one gzip member. The stream's next_in and avail_in are the reader's
// cursor, so what the reader steps consume zlib never sees, and zlib goes on where they stop.
struct gz_reader {
  z_stream* stream;          // the caller's raw inflate stream
  int32_t status;            // last status; 0 while all is well
  uint32_t crc;              // CRC-32 of the output so far
  const codec_trace* trace;  // where every line of the reader goes; null for nowhere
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
