// The gzip reader's trace: every kind of line it reports, each built here and handed to the
// sink whole, in one call, '\n' included. The texts are those of the reader the steps follow,
// byte for byte, as scripts read them.
#ifndef QVRAVELIN_TRACE_H
#define QVRAVELIN_TRACE_H

#include <cstddef>
#include <cstring>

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

// The longest line is the pass line with a 64-bit total out and an int status at their most
// negative: 25 bytes of "zlib: inflate total out: ", 20 of -9223372036854775808, 2 of " (",
// 11 of -2147483648, 1 of ")" and the '\n', 60 in all. 64 holds it, so no real line is cut.
constexpr size_t TRACE_LINE_CAPACITY = 64;

// One line, put together without printf or the heap: the pass line is made once per pass, and
// printf's parsing of its format is dearer than the rest of a short pass (see bench/README.md).
// Every put keeps the last byte for the '\n' and cuts what would not fit before it.
struct trace_line {
  size_t len;
  char text[TRACE_LINE_CAPACITY];
};

// The puts are inline so that a text known where it is put is copied by its known length.

// The one bound of every put: `n` bytes of `chars`, or as many as fit before the '\n'.
inline void line_put(trace_line* line, const char* chars, size_t n) {
  size_t room = TRACE_LINE_CAPACITY - 1 - line->len;
  if (n > room) {  // cut; the copy of n bytes below stays one of a known length
    std::memcpy(line->text + line->len, chars, room);
    line->len += room;
    return;
  }
  std::memcpy(line->text + line->len, chars, n);
  line->len += n;
}

inline void line_put_text(trace_line* line, const char* text) {
  line_put(line, text, std::strlen(text));
}

// Starts the line with "zlib: " and `text`.
inline void line_begin(trace_line* line, const char* text) {
  line->len = 0;
  line_put_text(line, "zlib: ");
  line_put_text(line, text);
}

// As printf's %ld.
void line_put_number(trace_line* line, long value);
// As printf's %.4lx: lowercase hexadecimal digits, at least four.
void line_put_hex(trace_line* line, unsigned long value);
// Ends the line with '\n' and hands it to the sink.
void line_send(const codec_trace* trace, trace_line* line);

#endif
