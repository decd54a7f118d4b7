#include <gtest/gtest.h>

#include <string>

#include "codec/codec.h"
#include "drive_step.h"
#include "heap_watch.h"

namespace {

const std::string text =
    "The decoded size of a zlib stream is stored nowhere, so the buffer grows as it goes.\n";

}  // namespace

TEST(InflateBuffer, StatusesAndWhatIsHandedBack) {
  std::string good = deflated(text);
  std::string bad_header = good;
  bad_header[0] = '\0';
  std::string bad_check = good;
  bad_check[1] ^= 1;  // FCHECK no longer makes the header a multiple of 31
  std::string bad_adler = good;
  bad_adler.back() ^= 0x40;
  std::string bad_block = good;
  bad_block[2] = '\xff';  // BTYPE 11, reserved

  struct {
    const char* name;
    std::string input;
    int status;
    std::string bytes;
  } cases[] = {
      {"complete stream", good, Z_OK, text},
      {"stream of nothing", deflated(""), Z_OK, ""},
      {"zero bytes inside", deflated(std::string("a\0b\0", 4)), Z_OK, std::string("a\0b\0", 4)},
      {"trailing bytes ignored", good + "trailing", Z_OK, text},
      {"empty input", "", Z_DATA_ERROR, ""},
      {"one byte", good.substr(0, 1), Z_DATA_ERROR, ""},
      {"header only", good.substr(0, 2), Z_DATA_ERROR, ""},
      {"cut in the deflate data", good.substr(0, good.size() / 2), Z_DATA_ERROR, ""},
      {"no Adler-32 trailer", good.substr(0, good.size() - 4), Z_DATA_ERROR, ""},
      {"trailer cut short", good.substr(0, good.size() - 1), Z_DATA_ERROR, ""},
      {"first byte 00", bad_header, Z_DATA_ERROR, ""},
      {"header check", bad_check, Z_DATA_ERROR, ""},
      {"reserved block type", bad_block, Z_DATA_ERROR, ""},
      {"Adler-32 altered", bad_adler, Z_DATA_ERROR, ""},
      {"preset dictionary", deflated(text, 15, Z_DEFAULT_COMPRESSION, "zlib stream"), Z_NEED_DICT,
       ""},
  };
  for (const auto& c : cases) {
    step_result d = drive_step(inflate_buffer, c.input);
    EXPECT_EQ(d.status, c.status) << c.name;
    EXPECT_EQ(d.none, c.status != Z_OK) << c.name;
    EXPECT_EQ(d.bytes, c.bytes) << c.name;
    EXPECT_EQ(heap_watch_live(), 0) << c.name << ": a block was left behind";
  }
}

TEST(InflateBuffer, EveryLevelRoundTrips) {
  std::string plain;
  for (int i = 0; i < 3000; ++i) plain += std::to_string(i * 7919 % 1013) + (i % 17 ? " " : "\n");
  for (int level = 0; level <= 9; ++level)
    EXPECT_EQ(drive_step(inflate_buffer, deflated(plain, 15, level)).bytes, plain);
}

TEST(InflateBuffer, OnePassWhenTwiceTheInputHoldsTheOutput) {
  std::string input = deflated(text);
  step_result d = drive_step(inflate_buffer, input);
  EXPECT_EQ(d.status, Z_OK);
  EXPECT_EQ(heap_watch_sizes(), std::vector<size_t>{2 * input.size()});
}

TEST(InflateBuffer, EachPassIsOfferedTwiceTheUnreadInput) {
  const std::string zeros(1 << 20, '\0');
  std::string input = deflated(zeros);
  step_result d = drive_step(inflate_buffer, input);
  ASSERT_EQ(d.status, Z_OK);
  EXPECT_EQ(d.bytes, zeros);

  // A pass that leaves input unread has filled all it was offered, so each resize adds
  // exactly that pass's offer: twice an unread input that only shrinks.
  const auto& sizes = heap_watch_sizes();
  ASSERT_GT(sizes.size(), 100u) << "a highly compressible stream takes many passes";
  EXPECT_EQ(sizes[0], 2 * input.size());
  for (size_t k = 1; k < sizes.size(); ++k) {
    size_t grow = sizes[k] - sizes[k - 1];
    size_t previous = k == 1 ? sizes[0] : sizes[k - 1] - sizes[k - 2];
    ASSERT_GT(grow, 0u) << "pass " << k;
    ASSERT_EQ(grow % 2, 0u) << "pass " << k;
    ASSERT_LE(grow, previous) << "pass " << k;
  }
  EXPECT_LT(sizes[sizes.size() - 2], zeros.size()) << "a pass was made after the output fit";
  EXPECT_GE(sizes.back(), zeros.size());
}

TEST(InflateBuffer, FailedResizeReleasesTheBlockHeldSoFar) {
  std::string input = deflated(std::string(1 << 20, 'z'));
  for (long fail_at : {1L, 2L, 50L}) {
    step_result d = drive_step(inflate_buffer, input, fail_at);
    EXPECT_EQ(d.status, Z_MEM_ERROR) << "resize " << fail_at;
    EXPECT_TRUE(d.none) << "resize " << fail_at;
    EXPECT_EQ(heap_watch_live(), 0) << "resize " << fail_at;
  }
}
