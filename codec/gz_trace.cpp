#include "codec/gz_trace.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

// One line, put together without printf or the heap: the pass line is made once per pass, and
// printf's parsing of its format is dearer than the rest of a short pass (see bench/README.md).
// Each kind of line asserts below that its longest fits, so no put needs a bound of its own.
constexpr size_t TRACE_LINE_CAPACITY = 64;

struct trace_line {
  size_t len;
  char text[TRACE_LINE_CAPACITY];
};

// The most characters each number can take: a sign and every digit, or every hexadecimal digit.
constexpr size_t INT_CHARS = std::numeric_limits<int>::digits10 + 2;    // -2147483648
constexpr size_t LONG_CHARS = std::numeric_limits<long>::digits10 + 2;  // 20 where it has 64 bits
constexpr size_t HEX_CHARS = std::numeric_limits<unsigned long>::digits / 4;

constexpr char PREFIX[] = "zlib: ";

// The characters of a text, as a literal's size tells them at compile time.
template <size_t N>
constexpr size_t chars(const char (&)[N]) {
  return N - 1;
}

// Whether a line of these parts and its '\n' fits.
constexpr bool fits(size_t parts) { return chars(PREFIX) + parts + 1 <= TRACE_LINE_CAPACITY; }

template <size_t N>
void put_text(trace_line* line, const char (&text)[N]) {
  std::memcpy(line->text + line->len, text, N - 1);
  line->len += N - 1;
}

template <size_t N>
void begin(trace_line* line, const char (&text)[N]) {
  line->len = 0;
  put_text(line, PREFIX);
  put_text(line, text);
}

// As printf's %d for an int, %ld for a long.
template <typename Number>
void put_number(trace_line* line, Number value) {
  constexpr size_t most = std::numeric_limits<Number>::digits10 + 2;  // a sign and every digit
  char* at = line->text + line->len;
  line->len = static_cast<size_t>(std::to_chars(at, at + most, value).ptr - line->text);
}

// As printf's %.4lx: lowercase hexadecimal digits, at least four.
void put_hex(trace_line* line, unsigned long value) {
  char digits[HEX_CHARS];
  char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  auto n = static_cast<size_t>(end - digits);
  if (n < 4) {
    std::memcpy(line->text + line->len, "0000", 4 - n);
    line->len += 4 - n;
  }
  std::memcpy(line->text + line->len, digits, n);
  line->len += n;
}

void send(const codec_trace* trace, trace_line* line) {
  line->text[line->len++] = '\n';
  if (trace != nullptr && trace->write != nullptr)
    trace->write(trace->context, line->text, line->len);
}

// "zlib: <text><status>", as most outcomes are traced.
template <size_t N>
void trace_status(const codec_trace* trace, const char (&text)[N], int status) {
  static_assert(fits(N - 1 + INT_CHARS));
  trace_line line;
  begin(&line, text);
  put_number(&line, status);
  send(trace, &line);
}

}  // namespace

void trace_init_failed(const codec_trace* trace, int status) {
  trace_status(trace, "inflateInit2() failed: ", status);
}

void trace_header_failed(const codec_trace* trace, int status) {
  trace_status(trace, "check_header() failed: ", status);
}

void trace_pass(const codec_trace* trace, long total_out, int status) {
  // The longest line of all, at 64-bit and int minimums: 60 bytes.
  static_assert(fits(chars("inflate total out: ") + LONG_CHARS + chars(" (") + INT_CHARS + 1));
  trace_line line;
  begin(&line, "inflate total out: ");
  put_number(&line, total_out);
  put_text(&line, " (");
  put_number(&line, status);
  put_text(&line, ")");
  send(trace, &line);
}

void trace_get_long(const codec_trace* trace, unsigned long value, int status) {
  static_assert(fits(chars("getLong() == ") + HEX_CHARS + chars(" (") + INT_CHARS + 1));
  trace_line line;
  begin(&line, "getLong() == ");
  put_hex(&line, value);
  put_text(&line, " (");
  put_number(&line, status);
  put_text(&line, ")");
  send(trace, &line);
}

void trace_crc_failed(const codec_trace* trace, unsigned long crc) {
  static_assert(fits(chars("crc32 check failed (") + HEX_CHARS + 1));
  trace_line line;
  begin(&line, "crc32 check failed (");
  put_hex(&line, crc);
  put_text(&line, ")");
  send(trace, &line);
}

void trace_inflate_failed(const codec_trace* trace, int status) {
  trace_status(trace, "inflate() failed: ", status);
}

void trace_outcome(const codec_trace* trace, int status, int end) {
  static_assert(fits(chars("inflate ") + INT_CHARS + chars(", inflate end ") + INT_CHARS));
  trace_line line;
  begin(&line, "inflate ");
  put_number(&line, status);
  put_text(&line, ", inflate end ");
  put_number(&line, end);
  send(trace, &line);
}
