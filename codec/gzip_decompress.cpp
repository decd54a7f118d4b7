#include "codec/gzip_decompress.h"

#include <libdeflate.h>

#include "codec/gzip_constants.h"
#include "codec/inflate_pass.h"
#include "codec/output_block.h"
#include "codec/streams.h"
#include "codec/trace.h"

namespace {

// gzip's little-endian fields are summed in 32-bit two's-complement arithmetic, where a
// missing byte (-1) shifted left by 8 is FFFFFF00; unsigned arithmetic keeps that defined.
uint32_t shifted(int byte, int bits) { return static_cast<uint32_t>(byte) << bits; }

// FNAME and FCOMMENT: bytes up to and including a zero byte, or to the end of the input.
void skip_zero_terminated(gz_reader* r) {
  for (int c = getByte(r); c != 0 && c != -1;) c = getByte(r);
}

// After every pass: its line, and its output summed into the CRC-32.
void after_pass(void* context, const unsigned char* output, size_t len, int status) {
  auto* r = static_cast<gz_reader*>(context);
  trace_pass(r->trace, static_cast<long>(r->stream->total_out), status);
  // zlib's crc32 conventions, with folding by carry-less multiplication where the processor
  // has it (see bench/README.md).
  r->crc = libdeflate_crc32(r->crc, output, len);
}

}  // namespace

int getByte(gz_reader* r) {
  z_stream& s = *r->stream;
  if (s.avail_in == 0) return -1;
  s.avail_in--;
  return *s.next_in++;
}

void check_header(gz_reader* r) {
  const z_stream& s = *r->stream;
  if (s.avail_in < 2 || s.next_in[0] != GZIP_ID1 || s.next_in[1] != GZIP_ID2) {
    r->status = QV_NOT_GZIP;
    return;
  }
  getByte(r);  // ID1
  getByte(r);  // ID2

  int method = getByte(r);  // CM
  int flags = getByte(r);   // FLG; a missing byte reads as -1, whose reserved bits are set
  if (method != GZIP_CM_DEFLATE || (flags & GZIP_FRESERVED) != 0) {
    r->status = Z_DATA_ERROR;
    return;
  }
  for (int i = 0; i < GZIP_FIXED_TAIL; i++) getByte(r);  // MTIME, XFL, OS

  // Running out of input from here on is left to the decoding: every read yields -1 and
  // every loop stops.
  if (flags & GZIP_FEXTRA) {
    int first = getByte(r);  // XLEN
    auto length = static_cast<int32_t>(shifted(first, 0) + shifted(getByte(r), 8));
    while (length != 0) {  // a length read past the end is negative; the first read stops it
      length--;
      if (getByte(r) == -1) break;
    }
  }
  if (flags & GZIP_FNAME) skip_zero_terminated(r);
  if (flags & GZIP_FCOMMENT) skip_zero_terminated(r);
  if (flags & GZIP_FHCRC) {  // CRC16, never verified
    getByte(r);
    getByte(r);
  }
  r->status = Z_OK;
}

uint32_t getLong(gz_reader* r) {
  uint32_t value = shifted(getByte(r), 0);
  value += shifted(getByte(r), 8);
  value += shifted(getByte(r), 16);
  int last = getByte(r);
  if (last == -1) r->status = Z_DATA_ERROR;
  value += shifted(last, 24);
  trace_get_long(r->trace, value, r->status);
  return value;
}

int gz_inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                      const unsigned char* data, size_t len) {
  if (int refused = output_begin(out, out_len, len)) return refused;

  // Status 0 and crc32(0, null, 0), which is 0. Every line goes to the sink through the
  // reader, as getLong's does.
  gz_reader record{&streams->inflater, Z_OK, 0, &streams->trace};
  gz_reader* r = &record;
  int status = inflater_begin(streams, GZIP_RAW_WINDOW_BITS);
  if (status != Z_OK) {
    trace_init_failed(r->trace, status);
    return status;
  }
  z_stream& s = streams->inflater;
  stream_input(&s, data, len);

  check_header(r);
  if (r->status != Z_OK) {
    status = r->status;
    inflater_finish(streams);
    trace_header_failed(r->trace, status);
    return status;
  }

  output_block block{nullptr, 0};
  r->status = inflate_passes(&s, &block, after_pass, r);
  if (r->status == Z_STREAM_END) {
    r->status = Z_OK;
    uint32_t stored = getLong(r);  // CRC32
    if (stored != r->crc) {
      trace_crc_failed(r->trace, r->crc);
      r->status = Z_DATA_ERROR;
    }
  } else if (r->status == QV_NO_ROOM) {
    r->status = Z_MEM_ERROR;  // no line: zlib was not called
  } else {  // a cut member too, the input used up before the end of the deflate data
    trace_inflate_failed(r->trace, r->status);
  }
  size_t decoded = s.total_out;
  int end = inflater_finish(streams);
  // The one byte more for the zero can be missing only where the last pass filled the block.
  if (r->status == Z_OK && end == Z_OK && !output_finish(&block, decoded)) r->status = Z_MEM_ERROR;
  *out = block.bytes;
  *out_len = decoded;
  trace_outcome(r->trace, r->status, end);
  return r->status != Z_OK ? r->status : end;
}
