/*
 * Builds each trace line in a fixed buffer on the stack and hands it to the sink in a single
 * write. A trace function starts its line with line_begin, which resets the length, appends text
 * and numbers through the puts, and ends with line_send. Nothing is kept from one line to the
 * next. A line is put together even when there is no sink, since only line_send looks at the
 * trace.
 */
#include "codec/trace.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace {

// "zlib: <text><status>", as most outcomes are traced.
void trace_status(const codec_trace* trace, const char* text, int status) {
  trace_line line;
  line_begin(&line, text);
  line_put_number(&line, status);
  line_send(trace, &line);
}

// " (S)": the status after the value of a pass line or getLong's.
void put_status(trace_line* line, int status) {
  line_put_text(line, " (");
  line_put_number(line, status);
  line_put_text(line, ")");
}

}  // namespace

void line_put_number(trace_line* line, long value) {
  // With a 64-bit long digits10 is 18, so this is 20: the sign and 19 digits of
  // -9223372036854775808.
  constexpr size_t LONGEST = std::numeric_limits<long>::digits10 + 2;  // a sign and every digit
  // Written in place where the longest fits, which is every real line; else written aside and
  // cut, as every put is.
  if (TRACE_LINE_CAPACITY - 1 - line->len >= LONGEST) {
    char* at = line->text + line->len;
    line->len = static_cast<size_t>(std::to_chars(at, at + LONGEST, value).ptr - line->text);
    return;
  }
  char digits[LONGEST];
  char* end = std::to_chars(digits, digits + LONGEST, value).ptr;
  line_put(line, digits, static_cast<size_t>(end - digits));
}

void line_put_hex(trace_line* line, unsigned long value) {
  char digits[std::numeric_limits<unsigned long>::digits / 4];
  char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  auto n = static_cast<size_t>(end - digits);
  // to_chars pads nothing: 0x1f gives two digits, so two zeros go in first and the line reads
  // 001f.
  if (n < 4) line_put(line, "0000", 4 - n);
  line_put(line, digits, n);
}

void line_send(const codec_trace* trace, trace_line* line) {
  // There is room because the puts stop at 63 bytes; no zero follows, so the sink must go by the
  // length.
  line->text[line->len++] = '\n';
  if (trace != nullptr && trace->write != nullptr)
    trace->write(trace->context, line->text, line->len);
}

void trace_init_failed(const codec_trace* trace, int status) {
  trace_status(trace, "inflateInit2() failed: ", status);
}

void trace_header_failed(const codec_trace* trace, int status) {
  trace_status(trace, "check_header() failed: ", status);
}

void trace_pass(const codec_trace* trace, long total_out, int status) {
  trace_line line;
  line_begin(&line, "inflate total out: ");
  line_put_number(&line, total_out);
  put_status(&line, status);
  line_send(trace, &line);
}

void trace_get_long(const codec_trace* trace, unsigned long value, int status) {
  trace_line line;
  line_begin(&line, "getLong() == ");
  line_put_hex(&line, value);
  put_status(&line, status);
  line_send(trace, &line);
}

void trace_crc_failed(const codec_trace* trace, unsigned long crc) {
  trace_line line;
  line_begin(&line, "crc32 check failed (");
  line_put_hex(&line, crc);
  line_put_text(&line, ")");
  line_send(trace, &line);
}

void trace_inflate_failed(const codec_trace* trace, int status) {
  trace_status(trace, "inflate() failed: ", status);
}

void trace_outcome(const codec_trace* trace, int status, int end) {
  trace_line line;
  line_begin(&line, "inflate ");
  line_put_number(&line, status);
  line_put_text(&line, ", inflate end ");
  line_put_number(&line, end);
  line_send(trace, &line);
}
