#include "drive_step.h"

#include <gtest/gtest.h>

#include "heap_watch.h"
#include "stdout_capture.h"

step_result drive_step(codec_step step, const std::string& input, long fail_at,
                       codec_streams* streams) {
  codec_streams own{};
  unsigned char* out = reinterpret_cast<unsigned char*>(1);  // must be overwritten
  size_t out_len = 99;
  step_result r;
  heap_watch_start(fail_at);
  stdout_capture_start();
  r.status = step(streams != nullptr ? streams : &own, &out, &out_len,
                  reinterpret_cast<const unsigned char*>(input.data()), input.size());
  r.trace = stdout_capture_stop();
  r.none = out == nullptr;
  if (out != nullptr) r.bytes.assign(reinterpret_cast<char*>(out), out_len);
  r.terminated = r.status == Z_OK && out[out_len] == 0;
  if (r.none) {
    EXPECT_EQ(out_len, 0u);
  }
  heap_release(out);
  heap_watch_stop();
  codec_streams_end(&own);
  return r;
}
