#include "module/stdout_trace.h"

#include <cstdio>

namespace {

// One whole line per stdio call, which holds the stream's lock for its length, so the lines of
// threads tracing at once never tear: MinGW's printf, which its C++ library always picks, would
// hand a line to the stream in pieces without the lock. On Windows the C runtime's text mode
// ends each line in CRLF. A closed or failing standard output only loses the text: stdio's
// result is of no concern here.
void write_line(void*, const char* line, size_t len) { std::fwrite(line, 1, len, stdout); }

}  // namespace

codec_trace stdout_trace() { return codec_trace{write_line, nullptr}; }
