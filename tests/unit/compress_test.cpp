#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "codec/codec.h"
#include "codec/compress_buffer.h"
#include "codec/inflate_buffer.h"
#include "drive_step.h"
#include "heap_watch.h"

TEST(CompressCapacity, IsATenthMoreThanTheInputPlusTwelve) {
  struct {
    size_t len;
    unsigned long capacity;
  } cases[] = {
      {0, 12},
      {1, 13},
      {9, 21},
      {10, 23},
      {100, 122},
      {1000, 1112},
      // Large lengths, where the double product strays furthest from the exact one.
      {2147483647, 2147483647UL + 214748364 + 12},
      {1717986919, 1717986919UL + 171798691 + 12},
  };
  for (const auto& c : cases) EXPECT_EQ(compress_capacity(c.len), c.capacity) << c.len;
}

TEST(CompressBuffer, EmptyInputGivesTheEightByteStream) {
  step_result r = drive_step(compress_buffer, "");
  ASSERT_EQ(r.status, Z_OK);
  EXPECT_EQ(r.bytes, std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
}

// One kept stream, reset between calls and lent to the decoders in between, must give what
// zlib's own compress() gives for every input.
TEST(CompressBuffer, AKeptStreamGivesZlibsCompressBytes) {
  std::string text;
  for (int i = 0; text.size() < 300000; i++)
    text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  std::string noise;
  for (uint32_t x = 1; noise.size() < 70000;)
    noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string inputs[] = {
      "",
      "a",
      "hello hello hello",
      std::string(256, '\0'),
      text.substr(0, 4096),
      noise,
      text,
      std::string("a\0b\0", 4),
      "",
      text.substr(100, 65536),
  };
  codec_streams streams{};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(std::to_string(input.size()) + " bytes");
    uLongf bound = compressBound(static_cast<uLong>(input.size()));
    std::string expected(bound, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&expected[0]), &bound,
                       reinterpret_cast<const Bytef*>(input.data()), input.size()),
              Z_OK);
    expected.resize(bound);
    step_result r = drive_step(compress_buffer, input, 0, &streams);
    ASSERT_EQ(r.status, Z_OK);
    EXPECT_TRUE(r.bytes == expected);
    // The inflate stream in between must not disturb the deflate one.
    EXPECT_TRUE(drive_step(inflate_buffer, r.bytes, 0, &streams).bytes == input);
  }
  codec_streams_end(&streams);
}

TEST(CompressBuffer, AsksTheHeapForExactlyTheCapacity) {
  std::string text(5000, 'q');
  step_result r = drive_step(compress_buffer, text);
  ASSERT_EQ(r.status, Z_OK);
  EXPECT_TRUE(r.terminated);
  EXPECT_EQ(heap_watch_sizes(), std::vector<size_t>{compress_capacity(text.size())});
  EXPECT_EQ(heap_watch_live(), 0);
}

TEST(CompressBuffer, NoOutputBlockIsReportedWithoutCallingZlib) {
  codec_streams streams{};
  output_block out{reinterpret_cast<unsigned char*>(1), 7};
  size_t out_len = 7;
  heap_watch_start(1);
  // zlib would read the bytes; a null pointer with a length shows it never got them.
  EXPECT_EQ(compress_buffer(&streams, &out, &out_len, nullptr, 100), QV_NO_OUTPUT_BUFFER);
  heap_watch_stop();
  EXPECT_EQ(out.bytes, nullptr);
  EXPECT_EQ(out.capacity, 0u);
  EXPECT_EQ(out_len, 0u);
  EXPECT_EQ(heap_watch_live(), 0);
  EXPECT_FALSE(streams.deflater_started);
}
