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
  output_block out{reinterpret_cast<unsigned char*>(1), 99};  // must be overwritten
  size_t out_len = 99;
  step_result r;
  codec_trace kept_trace = used->trace;
  used->trace = trace_into(&r.trace);
  heap_watch_start(fail_at);
  r.status = step(used, &out, &out_len, reinterpret_cast<const unsigned char*>(input.data()),
                  input.size());
  used->trace = kept_trace;
  r.none = out.bytes == nullptr;
  r.capacity = out.capacity;
  if (!r.none) r.bytes.assign(reinterpret_cast<char*>(out.bytes), out_len);
  r.terminated = r.status == Z_OK && out.bytes[out_len] == 0;
  if (r.none) {
    EXPECT_EQ(out_len, 0u);
    EXPECT_EQ(out.capacity, 0u);
  } else {
    // The capacity handed back is the block's own: the caller fits it by that. Output so far,
    // handed back on a failure, has no zero after it.
    EXPECT_GE(out.capacity, out_len + (r.status == Z_OK ? 1 : 0)) << "no room for the zero";
    EXPECT_EQ(out.capacity, heap_watch_block_size(out.bytes)) << "the capacity is not the block's";
  }
  output_release(&out);
  heap_watch_stop();
  codec_streams_end(&own);
  return r;
}
