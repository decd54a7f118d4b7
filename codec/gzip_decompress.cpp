#include "codec/gzip_decompress.h"

#include <libdeflate.h>

#include <charconv>
#include <cstring>

#include "codec/gzip_constants.h"
#include "codec/inflate_pass.h"
#include "codec/output_block.h"
#include "codec/streams.h"

namespace {

// gzip's little-endian fields are summed in 32-bit two's-complement arithmetic, where a
// missing byte (-1) shifted left by 8 is FFFFFF00; unsigned arithmetic keeps that defined.
uint32_t shifted(int byte, int bits) { return static_cast<uint32_t>(byte) << bits; }

// FNAME and FCOMMENT: bytes up to and including a zero byte, or to the end of the input.
void skip_zero_terminated(gz_reader* r) {
  for (int c = getByte(r); c != 0 && c != -1;) c = getByte(r);
}

// One trace line, put together without printf: the pass line is made once per pass, and
// printf's parsing of its format is dearer than the rest of a short pass (see bench/README.md).
// Each line goes to the sink whole, in one call.
struct trace_line {
  char text[96];
  size_t len;
};

void put_text(trace_line* line, const char* text) {
  size_t n = std::strlen(text);
  std::memcpy(line->text + line->len, text, n);
  line->len += n;
}

// As printf's %d.
void put_number(trace_line* line, long value) {
  char* at = line->text + line->len;
  line->len = static_cast<size_t>(std::to_chars(at, at + 24, value).ptr - line->text);
}

// As printf's %.4lx: lowercase hexadecimal digits, at least four.
void put_hex(trace_line* line, unsigned long value) {
  char digits[16] = {};
  char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  for (auto n = end - digits; n < 4; ++n) line->text[line->len++] = '0';
  for (const char* d = digits; d != end; ++d) line->text[line->len++] = *d;
}

// "zlib: " and `text`: every line's start.
trace_line begin_line(const char* text) {
  trace_line line{};
  put_text(&line, "zlib: ");
  put_text(&line, text);
  return line;
}

void send(const codec_trace* trace, trace_line* line) {
  line->text[line->len++] = '\n';
  if (trace != nullptr && trace->write != nullptr)
    trace->write(trace->context, line->text, line->len);
}

// "zlib: <text><status>", as most outcomes are traced.
void trace_status(const codec_trace* trace, const char* text, int status) {
  trace_line line = begin_line(text);
  put_number(&line, status);
  send(trace, &line);
}

// "zlib: inflate total out: N (S)" after every pass, and the pass's output summed into the
// CRC-32.
void after_pass(void* context, const unsigned char* output, size_t len, int status) {
  auto* r = static_cast<gz_reader*>(context);
  trace_line line = begin_line("inflate total out: ");
  put_number(&line, static_cast<long>(r->stream->total_out));
  put_text(&line, " (");
  put_number(&line, status);
  put_text(&line, ")");
  send(r->trace, &line);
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
  trace_line line = begin_line("getLong() == ");
  put_hex(&line, value);
  put_text(&line, " (");
  put_number(&line, r->status);
  put_text(&line, ")");
  send(r->trace, &line);
  return value;
}

int gz_inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                      const unsigned char* data, size_t len) {
  if (int refused = output_begin(out, out_len, len)) return refused;

  const codec_trace* trace = &streams->trace;
  int status = inflater_begin(streams, GZIP_RAW_WINDOW_BITS);
  if (status != Z_OK) {
    trace_status(trace, "inflateInit2() failed: ", status);
    return status;
  }
  // Status 0 and crc32(0, null, 0), which is 0.
  gz_reader record{&streams->inflater, Z_OK, 0, trace};
  gz_reader* r = &record;
  z_stream& s = streams->inflater;
  stream_input(&s, data, len);

  check_header(r);
  if (r->status != Z_OK) {
    status = r->status;
    inflater_finish(streams);
    trace_status(trace, "check_header() failed: ", status);
    return status;
  }

  output_block block{nullptr, 0};
  r->status = inflate_passes(&s, &block, after_pass, r);
  if (r->status == Z_STREAM_END) {
    r->status = Z_OK;
    uint32_t stored = getLong(r);  // CRC32
    if (stored != r->crc) {
      trace_line line = begin_line("crc32 check failed (");
      put_hex(&line, r->crc);
      put_text(&line, ")");
      send(trace, &line);
      r->status = Z_DATA_ERROR;
    }
  } else if (r->status == QV_NO_ROOM) {
    r->status = Z_MEM_ERROR;  // no line: zlib was not called
  } else {  // a cut member too, the input used up before the end of the deflate data
    trace_status(trace, "inflate() failed: ", r->status);
  }
  size_t decoded = s.total_out;
  int end = inflater_finish(streams);
  // The one byte more for the zero can be missing only where the last pass filled the block.
  if (r->status == Z_OK && end == Z_OK && !output_finish(&block, decoded)) r->status = Z_MEM_ERROR;
  *out = block.bytes;
  *out_len = decoded;
  trace_line line = begin_line("inflate ");
  put_number(&line, r->status);
  put_text(&line, ", inflate end ");
  put_number(&line, end);
  send(trace, &line);
  return r->status != Z_OK ? r->status : end;
}
