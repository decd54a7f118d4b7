#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "codec/codec.h"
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
  unsigned char* out = nullptr;
  size_t out_len = 0;
  ASSERT_EQ(compress_buffer(&out, &out_len, nullptr, 0), Z_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), out_len),
            std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  heap_release(out);
}

TEST(CompressBuffer, AsksTheHeapForExactlyTheCapacity) {
  std::string text(5000, 'q');
  unsigned char* out = nullptr;
  size_t out_len = 0;
  heap_watch_start();
  ASSERT_EQ(compress_buffer(&out, &out_len, reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()),
            Z_OK);
  heap_release(out);
  heap_watch_stop();
  EXPECT_EQ(heap_watch_sizes(), std::vector<size_t>{compress_capacity(text.size())});
  EXPECT_EQ(heap_watch_live(), 0);
}

TEST(CompressBuffer, NoOutputBlockIsReportedWithoutCallingZlib) {
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  size_t out_len = 7;
  heap_watch_start(1);
  // zlib would read the bytes; a null pointer with a length shows it never got them.
  EXPECT_EQ(compress_buffer(&out, &out_len, nullptr, 100), QV_NO_OUTPUT_BUFFER);
  heap_watch_stop();
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, 0u);
  EXPECT_EQ(heap_watch_live(), 0);
}
