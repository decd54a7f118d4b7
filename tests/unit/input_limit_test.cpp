#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/compress_buffer.h"
#include "codec/gz_inflate_buffer.h"
#include "codec/inflate_buffer.h"
#include "drive_step.h"
#include "heap_watch.h"

// zlib's 32-bit counters could not hold such inputs; a null pointer shows none is read.
TEST(InputLimit, EveryStepRefusesTwoGibibytesBeforeTouchingAnything) {
  for (codec_step run : {compress_buffer, inflate_buffer, gz_inflate_buffer}) {
    std::string trace;
    codec_streams streams{};
    streams.trace = trace_into(&trace);
    output_block out{reinterpret_cast<unsigned char*>(1), 99};  // must be overwritten
    size_t out_len = 99;
    heap_watch_start();
    EXPECT_EQ(run(&streams, &out, &out_len, nullptr, QV_MAX_INPUT), QV_TOO_LARGE);
    EXPECT_EQ(trace, "");
    heap_watch_stop();
    EXPECT_EQ(out.bytes, nullptr);
    EXPECT_EQ(out.capacity, 0u);
    EXPECT_EQ(out_len, 0u);
    EXPECT_TRUE(heap_watch_sizes().empty());
    EXPECT_FALSE(streams.deflater_started || streams.inflater_started);
  }
}
