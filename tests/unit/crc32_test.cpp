#include "codec/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

// The folded CRC must agree with zlib's tables for every length, alignment and split, since
// the gzip reader sums a member pass by pass.
TEST(Crc32, AgreesWithZlibOverLengthsAlignmentsAndSplits) {
  std::mt19937 random(1952);
  std::vector<unsigned char> data(70000);
  for (auto& byte : data) byte = static_cast<unsigned char>(random());

  for (size_t len : {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 1000, 4096, 65537, 69000}) {
    for (size_t offset : {0, 1, 7, 8, 15}) {
      const unsigned char* p = data.data() + offset;
      auto expected = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(len)));
      ASSERT_EQ(crc32_update(0, p, len), expected) << len << " bytes at " << offset;
      size_t cut = len / 3;
      ASSERT_EQ(crc32_update(crc32_update(0, p, cut), p + cut, len - cut), expected)
          << len << " bytes at " << offset << ", cut at " << cut;
    }
  }
  EXPECT_EQ(crc32_update(0, reinterpret_cast<const unsigned char*>("hello\n"), 6), 0x363a3020u);
}
