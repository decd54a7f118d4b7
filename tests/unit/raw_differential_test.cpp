// A differential that no checksum blinds: streams of every kind mutated inside their DEFLATE
// data, decoded by the project's decoder and by zlib's raw inflate, which must agree on every
// one the decoder takes: the same bytes from the same input. Then, wrapped with the Adler-32 of
// what libdeflate's raw decoder makes of them (the laxest reading at hand), inflate_buffer must
// still give zlib's status and bytes. Deterministic and short: the libFuzzer target
// fuzz/raw_deflate_fuzz.cpp runs the raw comparison for as long as asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "codec/codec.h"
#include "codec/inflate_buffer.h"
#include "deflated.h"
#include "drive_step.h"
#include "oracles.h"
#include "zlib_reference.h"

namespace {

constexpr size_t ROOM = 1 << 20;

// Words in varied runs: matches near and far, and literals.
std::string words(size_t n, unsigned seed) {
  static const char* const vocabulary[] = {
      "stream ",  "window ", "block ",   "literal ", "length ", "distance ", "adler ",
      "inflate ", "header ", "trailer ", "\n",       "0123 ",   "zz "};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < n) text += vocabulary[rng() % 13];
  return text;
}

std::string raw_deflate(const std::string& plain, int level, int strategy, int mem_level = 8) {
  return deflated_with(plain, level, strategy, -15, mem_level);
}

struct seed {
  std::string raw;
  std::string plain;
  bool many_blocks = false;  // mutated in its later half, past its first blocks
};

std::vector<seed> seeds() {
  std::vector<seed> all;
  const std::string text = words(4000, 1);
  for (int level = 0; level <= 9; ++level)
    all.push_back({raw_deflate(text, level, Z_DEFAULT_STRATEGY), text});
  for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
    all.push_back({raw_deflate(text, 6, strategy), text});
  const std::string one_byte(5000, 'q');
  all.push_back({raw_deflate(one_byte, 6, Z_FIXED), one_byte});
  all.push_back({raw_deflate(one_byte, 9, Z_DEFAULT_STRATEGY), one_byte});
  // A stored block, then zlib's fixed blocks: a stored block ends on a byte boundary, where
  // the next block starts.
  bit_writer stored;
  const std::string front = varied(1100);
  stored_block(&stored, false, front);
  all.push_back({stored.bytes + raw_deflate(text, 6, Z_FIXED), front + text});
  // Several dynamic blocks: 128 KiB at level 6, and blocks of 128 symbols (memLevel 1).
  const std::string many = words(131072, 2);
  all.push_back({raw_deflate(many, 6, Z_DEFAULT_STRATEGY), many, true});
  all.push_back({raw_deflate(text, 6, Z_DEFAULT_STRATEGY, 1), text, true});
  return all;
}

}  // namespace

TEST(RawDifferential, MutatedDeflateDataDecodedAsZlibDecodesIt) {
  const std::vector<seed> all = seeds();
  std::mt19937 rng(21);
  const int cases = 5000;
  int decoded = 0;       // the decoder took the data, and zlib gave the same
  int declined = 0;      // the decoder left the data to zlib, which took it
  int changed_good = 0;  // the decoder took the data, to bytes other than the seed's
  for (int i = 0; i < cases; ++i) {
    const seed& s = all[static_cast<size_t>(i) % all.size()];
    std::string raw = s.raw;
    for (unsigned n = 1 + rng() % 3; n > 0; --n) {
      size_t at = s.many_blocks ? raw.size() / 2 + rng() % (raw.size() / 2) : rng() % raw.size();
      if (rng() % 4 == 0)
        raw[at] = static_cast<char>(rng());
      else
        raw[at] = static_cast<char>(raw[at] ^ (1 << (rng() % 8)));
    }
    SCOPED_TRACE("case " + std::to_string(i));
    decoder_verdict ours = decoder_raw(raw, 2 * raw.size() + 1);
    zlib_verdict zlib_raw = zlib_inflate(raw, -15);
    if (ours.verdict == deflate_verdict::decoded) {
      ++decoded;
      ASSERT_EQ(zlib_raw.status, Z_OK);
      ASSERT_EQ(ours.bytes, zlib_raw.bytes);
      ASSERT_EQ(ours.used, zlib_raw.used);
      if (ours.bytes != s.plain) ++changed_good;
    } else if (zlib_raw.status == Z_OK) {
      ++declined;
    }

    std::string input = wrapped_as_libdeflate_reads(raw, ROOM);
    zlib_verdict zlib = zlib_inflate(input, 15);
    step_result r = drive_step(inflate_buffer, input);
    ASSERT_EQ(r.status, zlib.status);
    if (zlib.status == Z_OK) {
      ASSERT_EQ(r.bytes, zlib.bytes);
      ASSERT_TRUE(r.terminated);
    } else {
      ASSERT_TRUE(r.none);
    }
  }
  std::printf(
      "raw differential: %d cases, %d decoded as zlib decodes them (%d to changed bytes), %d "
      "left to zlib that zlib takes\n",
      cases, decoded, changed_good, declined);
  // A blinded differential would see no changed output that still decodes.
  EXPECT_GT(changed_good, 0);
  EXPECT_GT(decoded, 0);
}
