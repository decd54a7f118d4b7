/*
 * Runs one codec step under the heap watch with its trace captured, then copies what it handed
 * back into a result the test owns.
 */
#include "drive_step.h"

#include <gtest/gtest.h>

#include "heap_watch.h"

namespace {

void append_line(void* context, const char* line, size_t len) {
  static_cast<std::string*>(context)->append(line, len);
}

}  // namespace

codec_trace trace_into(std::string* lines) { return codec_trace{append_line, lines}; }

step_result drive_step(codec_step step, const std::string& input, long fail_at,
                       codec_streams* streams) {
  codec_streams own{};
  codec_streams* used = streams != nullptr ? streams : &own;
  unsigned char* out = reinterpret_cast<unsigned char*>(1);  // must be overwritten
  size_t out_len = 99;
  step_result r;
  // The temporary sink points into r, so a caller's streams get their own trace back once the step
  // returns.
  codec_trace kept_trace = used->trace;
  used->trace = trace_into(&r.trace);
  heap_watch_start(fail_at);
  r.status = step(used, &out, &out_len, reinterpret_cast<const unsigned char*>(input.data()),
                  input.size());
  used->trace = kept_trace;
  r.none = out == nullptr;
  if (out != nullptr) r.bytes.assign(reinterpret_cast<char*>(out), out_len);
  r.terminated = r.status == Z_OK && out[out_len] == 0;
  if (r.none) {
    EXPECT_EQ(out_len, 0u);
  }
  // Freed before the watch stops, so the handed-back block is not counted as left behind.
  heap_release(out);
  heap_watch_stop();
  codec_streams_end(&own);
  return r;
}
