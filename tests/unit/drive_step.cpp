#include "drive_step.h"

#include <gtest/gtest.h>

#include "heap_watch.h"
#include "stdout_capture.h"

step_result drive_step(codec_step step, const std::string& input, long fail_at) {
  unsigned char* out = reinterpret_cast<unsigned char*>(1);  // must be overwritten
  size_t out_len = 99;
  step_result r;
  heap_watch_start(fail_at);
  stdout_capture_start();
  r.status =
      step(&out, &out_len, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  r.trace = stdout_capture_stop();
  r.none = out == nullptr;
  if (out != nullptr) r.bytes.assign(reinterpret_cast<char*>(out), out_len);
  if (r.none) {
    EXPECT_EQ(out_len, 0u);
  }
  heap_release(out);
  heap_watch_stop();
  return r;
}

std::string deflated(const std::string& plain, int window_bits, int level,
                     const std::string& dictionary) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   dictionary.size()),
              Z_OK);
  }
  std::string out(deflateBound(&s, plain.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = plain.size();
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = out.size();
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}
