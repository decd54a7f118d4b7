#include "codec/gz_trace.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every call the sink gets, one string a call.
void record_call(void* context, const char* line, size_t len) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line, len);
}

// printf's text of a format, the reference every line is held to.
template <typename... Values>
std::string printed(const char* format, Values... values) {
  char text[256];
  int n = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<size_t>(n));
}

}  // namespace

// Each kind of line at the extremes of its numbers comes out whole, in one call, as printf
// writes its format; the pass line with the two most negative numbers is the longest.
TEST(TraceLine, EveryKindOfLineIsPrintfsWholeAtItsNumbersExtremes) {
  struct {
    std::function<void(const codec_trace*)> trace;
    std::string expected;
  } cases[] = {
      {[](const codec_trace* t) { trace_init_failed(t, INT_MIN); },
       printed("zlib: inflateInit2() failed: %d\n", INT_MIN)},
      {[](const codec_trace* t) { trace_header_failed(t, INT_MIN); },
       printed("zlib: check_header() failed: %d\n", INT_MIN)},
      {[](const codec_trace* t) { trace_pass(t, LONG_MIN, INT_MIN); },
       printed("zlib: inflate total out: %ld (%d)\n", LONG_MIN, INT_MIN)},
      {[](const codec_trace* t) { trace_pass(t, LONG_MAX, INT_MAX); },
       printed("zlib: inflate total out: %ld (%d)\n", LONG_MAX, INT_MAX)},
      {[](const codec_trace* t) { trace_pass(t, 0, 0); },
       printed("zlib: inflate total out: %ld (%d)\n", 0L, 0)},
      {[](const codec_trace* t) { trace_get_long(t, ULONG_MAX, INT_MIN); },
       printed("zlib: getLong() == %.4lx (%d)\n", ULONG_MAX, INT_MIN)},
      {[](const codec_trace* t) { trace_get_long(t, 0, 0); },
       printed("zlib: getLong() == %.4lx (%d)\n", 0UL, 0)},
      {[](const codec_trace* t) { trace_crc_failed(t, ULONG_MAX); },
       printed("zlib: crc32 check failed (%.4lx)\n", ULONG_MAX)},
      {[](const codec_trace* t) { trace_crc_failed(t, 0xabc); },
       printed("zlib: crc32 check failed (%.4lx)\n", 0xabcUL)},
      {[](const codec_trace* t) { trace_inflate_failed(t, INT_MIN); },
       printed("zlib: inflate() failed: %d\n", INT_MIN)},
      {[](const codec_trace* t) { trace_outcome(t, INT_MIN, INT_MIN); },
       printed("zlib: inflate %d, inflate end %d\n", INT_MIN, INT_MIN)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    codec_trace sink{record_call, &calls};
    c.trace(&sink);
    EXPECT_EQ(calls, std::vector<std::string>{c.expected});
  }
}
