// Both decoders must give zlib the whole 32 KiB window: a match may reach that far back, past
// the start of the pass it is decoded in, where only the window still holds the bytes.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec.h"
#include "codec/gz_inflate_buffer.h"
#include "codec/inflate_buffer.h"
#include "drive_step.h"
#include "heap_watch.h"
#include "tests/host/lua_host.h"

namespace {

// What tests/fixtures/make_fixtures.sh packed into window/: 20,000 letters from its generator,
// ten times over.
std::string far_text() {
  std::string block;
  for (unsigned x = 1; block.size() < 20000;) {
    x = (x * 75 + 74) % 65537;
    block += static_cast<char>('a' + (x & 0x0F));
  }
  std::string text;
  for (int i = 0; i < 10; ++i) text += block;
  return text;
}

}  // namespace

TEST(Window, MatchesReachingTwentyThousandBytesBackDecode) {
  const std::string text = far_text();
  struct {
    const char* fixture;
    codec_step step;
  } cases[] = {
      {"window/far.zz", inflate_buffer},
      {"window/far.gz", gz_inflate_buffer},
  };
  for (const auto& c : cases) {
    step_result d = drive_step(c.step, fixture(c.fixture));
    EXPECT_EQ(d.status, Z_OK) << c.fixture;
    EXPECT_TRUE(d.bytes == text) << c.fixture << ": " << d.bytes.size() << " bytes";
    // Within one pass zlib copies from the output itself and never needs the window.
    EXPECT_GT(heap_watch_sizes().size(), 1u) << c.fixture << " decoded in one pass";
  }
}
