// The gzip reader's trace: every kind of line gzuncompress reports, each built in
// codec/gz_trace.cpp and handed to the sink whole, in one call, '\n' included. The texts are
// those of the reader the steps follow, byte for byte, as scripts read them.
#ifndef QVRAVELIN_GZ_TRACE_H
#define QVRAVELIN_GZ_TRACE_H

#include "codec/codec.h"

// Each line goes to trace's write; a null trace, or one without a write, takes it nowhere.

// "zlib: inflateInit2() failed: S"
void trace_init_failed(const codec_trace* trace, int status);
// "zlib: check_header() failed: S"
void trace_header_failed(const codec_trace* trace, int status);
// "zlib: inflate total out: N (S)", after every pass.
void trace_pass(const codec_trace* trace, long total_out, int status);
// "zlib: getLong() == X (S)", X the value read as printf's %.4lx.
void trace_get_long(const codec_trace* trace, unsigned long value, int status);
// "zlib: crc32 check failed (X)", X the CRC-32 of the output as printf's %.4lx.
void trace_crc_failed(const codec_trace* trace, unsigned long crc);
// "zlib: inflate() failed: S"
void trace_inflate_failed(const codec_trace* trace, int status);
// "zlib: inflate S, inflate end E": the member's status and the stream's end.
void trace_outcome(const codec_trace* trace, int status, int end);

#endif
