#include <libdeflate.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "codec/codec.h"
#include "codec/gzip_constants.h"
#include "codec/inflate_pass.h"
#include "codec/streams.h"

// The trace goes to standard output one whole line per stdio call, as it happens. A closed or
// failing standard output only loses the text: stdio's result is of no concern here.

namespace {

// gzip's little-endian fields are summed in 32-bit two's-complement arithmetic, where a
// missing byte (-1) shifted left by 8 is FFFFFF00; unsigned arithmetic keeps that defined.
uint32_t shifted(int byte, int bits) { return static_cast<uint32_t>(byte) << bits; }

// FNAME and FCOMMENT: bytes up to and including a zero byte, or to the end of the input.
void skip_zero_terminated(gz_reader* r) {
  for (int c = getByte(r); c != 0 && c != -1;) c = getByte(r);
}

// "zlib: inflate total out: N (S)", formatted without printf: it is written once per pass,
// and printf's parsing of its format costs more than the rest of a short pass.
void trace_pass(long total_out, int status) {
  static constexpr char head[] = "zlib: inflate total out: ";
  char line[sizeof head + 48];
  char* const end = line + sizeof line - 2;  // room for the two characters after a number
  char* at = std::copy(head, head + sizeof head - 1, line);
  at = std::to_chars(at, end, total_out).ptr;
  *at++ = ' ';
  *at++ = '(';
  at = std::to_chars(at, end, status).ptr;
  *at++ = ')';
  *at++ = '\n';
  std::fwrite(line, 1, static_cast<size_t>(at - line), stdout);
}

// Any other trace line, in one stdio call. MinGW's printf, which its C++ library always picks,
// hands a line to the stream in pieces without holding the stream's lock, so lines of threads
// tracing at once would tear there: it is formatted first and written by one fwrite.
#ifdef __GNUC__  // the compiler checks each line's arguments; MSVC has no such attribute
__attribute__((format(printf, 1, 2)))
#endif
void trace_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
#ifdef __MINGW32__
  char line[96];
  int n = std::vsnprintf(line, sizeof line, format, args);
  if (n > 0) std::fwrite(line, 1, std::min(static_cast<size_t>(n), sizeof line - 1), stdout);
#else
  std::vprintf(format, args);
#endif
  va_end(args);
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
  trace_line("zlib: getLong() == %.4lx (%d)\n", static_cast<unsigned long>(value), r->status);
  return value;
}

int gz_inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                      const unsigned char* data, size_t len) {
  *out = nullptr;
  *out_len = 0;
  if (len >= QV_MAX_INPUT) return QV_TOO_LARGE;

  int status = inflater_begin(streams, GZIP_RAW_WINDOW_BITS);
  if (status != Z_OK) {
    trace_line("zlib: inflateInit2() failed: %d\n", status);
    return status;
  }
  // Status 0 and crc32(0, null, 0), which is 0.
  gz_reader record{&streams->inflater, Z_OK, 0};
  gz_reader* r = &record;
  z_stream& s = streams->inflater;
  s.next_in = const_cast<Bytef*>(data);  // zlib only reads it, but 1.2.3's field is not const
  s.avail_in = static_cast<uInt>(len);

  check_header(r);
  if (r->status != Z_OK) {
    status = r->status;
    inflater_finish(streams);
    trace_line("zlib: check_header() failed: %d\n", status);
    return status;
  }

  // Each pass offers twice the unread input; the block grows to hold all output so far plus
  // that.
  output_block block{nullptr, 0};
  for (;;) {
    if (s.avail_in == 0) {  // used up before the end of the deflate data: a cut member
      r->status = Z_DATA_ERROR;
      trace_line("zlib: inflate() failed: %d\n", r->status);
      break;
    }
    uInt grow = 2 * s.avail_in;
    if (!output_reserve(&block, s.total_out + grow)) {
      r->status = Z_MEM_ERROR;  // no pass line: zlib was not called
      break;
    }
    unsigned char* start = block.bytes + s.total_out;
    s.next_out = start;
    s.avail_out = grow;

    r->status = inflate_pass(&s);
    trace_pass(static_cast<long>(s.total_out), r->status);
    // zlib's crc32 conventions, with folding by carry-less multiplication where the processor
    // has it: several times faster than zlib's tables.
    r->crc = libdeflate_crc32(r->crc, start, static_cast<size_t>(s.next_out - start));

    if (r->status == Z_STREAM_END) {
      r->status = Z_OK;
      uint32_t stored = getLong(r);  // CRC32
      if (stored != r->crc) {
        trace_line("zlib: crc32 check failed (%.4lx)\n", static_cast<unsigned long>(r->crc));
        r->status = Z_DATA_ERROR;
      }
      break;
    }
    if (r->status != Z_OK) {
      trace_line("zlib: inflate() failed: %d\n", r->status);
      break;
    }
  }
  size_t decoded = s.total_out;
  int end = inflater_finish(streams);
  // The one byte more for the zero can be missing only where the last pass filled the block.
  if (r->status == Z_OK && end == Z_OK && !output_finish(&block, decoded)) r->status = Z_MEM_ERROR;
  *out = block.bytes;
  *out_len = decoded;
  trace_line("zlib: inflate %d, inflate end %d\n", r->status, end);
  return r->status != Z_OK ? r->status : end;
}
