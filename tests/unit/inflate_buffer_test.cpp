#include "codec/inflate_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "codec/codec.h"
#include "codec/deflate_decode.h"
#include "deflated.h"
#include "drive_step.h"
#include "heap_watch.h"
#include "oracles.h"

namespace {

// About 12 KB that deflate makes into one dynamic block of about 4 KB: enough input for the
// whole-buffer decoder to take it.
std::string numbers() {
  std::string plain;
  for (int i = 0; plain.size() < 12000; ++i) plain += std::to_string(i * 7919 % 1013) + " ";
  return plain;
}

const std::string text = numbers();

// A stream the whole-buffer decoder takes, made of plain.
std::string one_block(const std::string& plain) {
  std::string input = deflated(plain);
  EXPECT_EQ(drive_step(inflate_buffer_whole, input).status, Z_OK) << "1 KiB or more";
  return input;
}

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
      // "hello" in a stored block of LEN 5 whose NLEN is the complement of 3, with its Adler-32.
      {"stored block, NLEN not LEN's complement",
       std::string("\x78\x9c\x01\x05\x00\xfc\xffhello\x06\x2c\x02\x15", 16), Z_DATA_ERROR, ""},
      {"Adler-32 altered", bad_adler, Z_DATA_ERROR, ""},
      {"preset dictionary", deflated(text, 15, Z_DEFAULT_COMPRESSION, "zlib stream"), Z_NEED_DICT,
       ""},
  };
  // Both paths, and the two together, give the same; the whole-buffer one declines what fails
  // (small ones too).
  const struct {
    const char* name;
    codec_step step;
  } paths[] = {{"inflate_buffer", inflate_buffer},
               {"zlib's path", inflate_buffer_zlib},
               {"the decoder's path", inflate_buffer_whole}};
  for (const auto& path : paths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      step_result d = drive_step(path.step, c.input);
      int status = c.status;
      if (path.step == inflate_buffer_whole && c.status != Z_OK) status = QV_DECLINED;
      EXPECT_EQ(d.status, status);
      EXPECT_EQ(d.none, status != Z_OK);
      EXPECT_EQ(d.bytes, status == Z_OK ? c.bytes : "");
      EXPECT_EQ(d.terminated, status == Z_OK);
      EXPECT_EQ(heap_watch_live(), 0) << "a block was left behind";
    }
  }
}

TEST(InflateBuffer, EveryLevelRoundTrips) {
  std::string plain;
  for (int i = 0; i < 3000; ++i) plain += std::to_string(i * 7919 % 1013) + (i % 17 ? " " : "\n");
  for (int level = 0; level <= 9; ++level)
    EXPECT_EQ(drive_step(inflate_buffer, deflated(plain, 15, level)).bytes, plain);
}

// The output and its zero in twice the input: one block, even where the zero takes its last byte
// (21 zeros in 11 bytes), which a block of exactly the size asked must not grow for.
TEST(InflateBuffer, OnePassWhenTwiceTheInputHoldsTheOutput) {
  const std::string sentence = "The decoded size of a zlib stream is stored nowhere.\n";
  const std::string zeros(21, '\0');
  ASSERT_EQ(2 * deflated(zeros).size(), zeros.size() + 1);
  for (const std::string& plain : {sentence, zeros}) {
    SCOPED_TRACE(plain.size());
    std::string input = deflated(plain);
    step_result d = drive_step(inflate_buffer_zlib, input);
    EXPECT_EQ(d.status, Z_OK);
    EXPECT_EQ(d.bytes, plain);
    EXPECT_EQ(heap_watch_sizes(), std::vector<size_t>{2 * input.size()});
  }
}

// zlib's own pass rule for every ratio up to DEFLATE's largest: the block grows by half at least
// while it grows, so a million bytes of zeros take a few resizes, not thousands.
TEST(InflateBuffer, TheBlockGrowsGeometrically) {
  for (size_t size : {size_t{1} << 10, size_t{1} << 16, size_t{1} << 20}) {
    const std::string zeros(size, '\0');
    step_result d = drive_step(inflate_buffer_zlib, deflated(zeros));
    ASSERT_EQ(d.status, Z_OK) << size;
    EXPECT_TRUE(d.bytes == zeros) << size;
    EXPECT_TRUE(d.terminated) << size;
    const std::vector<size_t>& sizes = heap_watch_sizes();
    EXPECT_LE(sizes.size(), 24u) << size;
    for (size_t k = 1; k + 1 < sizes.size(); ++k)
      EXPECT_GE(sizes[k], sizes[k - 1] + sizes[k - 1] / 2) << size;
  }
}

// The whole-buffer decoder's block: a first guess of three times the deflate data (the data
// itself where it starts with a stored block, 1 KiB at least), grown by half at least, by what
// the input read so far says the rest will decode to where that is more (at most eight times the
// block), and fitted to the output where it holds a quarter more and 4 KiB.
TEST(InflateBuffer, WholeBufferBlocks) {
  std::string random;
  std::string letters;
  for (uint32_t x = 1; random.size() < 100000;) {
    x = x * 1103515245 + 12345;
    random += static_cast<char>(x >> 24);
    letters += static_cast<char>('a' + (x >> 28));
  }
  // Octal digits at random in words: a guess of about a third over the output, between a quarter
  // and a half more.
  std::string octal;
  for (uint32_t x = 5; octal.size() < 200000;) {
    x = x * 1103515245 + 12345;
    octal += static_cast<char>('0' + (x >> 16) % 8);
    if ((x >> 24) % 4 == 0) octal += ' ';
  }
  // Nothing at all from 2 KB: an empty fixed block, then empty stored blocks, whose guess the fit
  // must shrink to the zero's one byte.
  bit_writer empty;
  block_header(&empty, false, BTYPE_FIXED);
  send(&empty, fixed_litlen(), END_OF_BLOCK);
  for (int i = 0; i < 400; ++i) stored_block(&empty, i == 399, "");
  const struct {
    const char* name;
    std::string input;
    std::string plain;
    size_t most_resizes;  // the first block included, and the fitting
  } cases[] = {
      {"text whose last bytes decode to half of it", one_block(text), text, 3},
      {"random bytes, stored", one_block(random), random, 2},
      {"2 MiB of zeros, ratio 1,000", one_block(std::string(2 << 20, '\0')),
       std::string(2 << 20, '\0'), 6},
      {"sixteen letters at random, ratio 2: the guess fitted", one_block(letters), letters, 2},
      {"octal digits at random, ratio 2.25: the guess fitted", one_block(octal), octal, 2},
      {"no output from 2 KB: the guess fitted to the zero", zlib_wrapped(empty.bytes, ""), "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    step_result d = drive_step(inflate_buffer_whole, c.input);
    ASSERT_EQ(d.status, Z_OK);
    EXPECT_TRUE(d.bytes == c.plain);
    EXPECT_TRUE(d.terminated);
    EXPECT_EQ(heap_watch_live(), 0) << "the block handed back was released, or one left behind";
    const std::vector<size_t>& sizes = heap_watch_sizes();
    ASSERT_FALSE(sizes.empty());
    EXPECT_LE(sizes.size(), c.most_resizes) << testing::PrintToString(sizes);
    for (size_t k = 1; k < sizes.size(); ++k) {
      if (sizes[k] == c.plain.size() + 1) continue;  // fitted
      EXPECT_GE(sizes[k], sizes[k - 1] + sizes[k - 1] / 2);
      EXPECT_LE(sizes[k], 8 * sizes[k - 1]);
    }
    // The block the call ends with holds the output, its zero and a quarter at most more.
    EXPECT_LE(sizes.back(), c.plain.size() + 1 + c.plain.size() / 4 + 4096);
  }
}

// The first guess, the one test of its tuning: a stream that starts with a stored block is given
// its own size, others three times it, and none less than 1 KiB (bench/README.md, "The first
// guess").
TEST(InflateBuffer, TheFirstGuess) {
  std::mt19937 rng(3);
  std::string random(100000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  const std::string text = varied(100000, 3) + std::string(50000, 't');
  const struct {
    const char* name;
    std::string input;
    size_t first;  // of the deflate data's size
  } cases[] = {
      {"stored", deflated(random, 15, 0), 1},
      {"compressed", deflated(text), 3},
      {"small", deflated("x"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive_step(inflate_buffer_whole, c.input);
    ASSERT_FALSE(heap_watch_sizes().empty());
    EXPECT_EQ(heap_watch_sizes()[0], std::max<size_t>(c.first * (c.input.size() - 2), 1024));
  }
}

// A stream whose header names a window under 32 KiB is held to it by older zlib releases only
// across their passes (a match reaching back past the window and the pass is refused), which
// a whole-buffer decoder cannot mimic. So those streams take zlib's path, whose passes are
// offered what they always were, twice the unread input, and each outcome is the one that
// a block of exactly that size gives.
TEST(InflateBuffer, SmallWindowsAreJudgedByZlibsPasses) {
  std::string plain;
  for (int i = 0; plain.size() < 300000; ++i) plain += std::to_string(i % 5000) + ",";
  for (int window_bits = 9; window_bits <= 15; ++window_bits) {
    std::string input = deflated(plain, 15, 9);  // matches reach back up to 32 KiB
    // CINFO of the smaller window, and FCHECK to make the header a multiple of 31 again.
    input[0] = static_cast<char>((window_bits - 8) << 4 | Z_DEFLATED);
    input[1] = static_cast<char>(31 - (static_cast<unsigned char>(input[0]) << 8) % 31);
    SCOPED_TRACE(window_bits);

    // What zlib makes of it, offered exactly twice the unread input each pass.
    z_stream s{};
    ASSERT_EQ(inflateInit(&s), Z_OK);
    s.next_in = reinterpret_cast<Bytef*>(&input[0]);
    s.avail_in = static_cast<uInt>(input.size());
    std::string expected;
    int status = Z_OK;
    while (status == Z_OK && s.avail_in != 0) {
      std::string pass(2 * s.avail_in, '\0');
      s.next_out = reinterpret_cast<Bytef*>(&pass[0]);
      s.avail_out = static_cast<uInt>(pass.size());
      status = inflate(&s, Z_FINISH);
      if (status == Z_BUF_ERROR) status = Z_OK;
      expected.append(pass, 0, pass.size() - s.avail_out);
    }
    inflateEnd(&s);
    step_result d = drive_step(inflate_buffer, input);
    if (status == Z_STREAM_END) {
      EXPECT_EQ(d.status, Z_OK);
      EXPECT_TRUE(d.bytes == expected);
    } else {
      EXPECT_EQ(d.status, status);
    }
    EXPECT_EQ(drive_step(inflate_buffer_whole, input).status,
              window_bits == 15 ? Z_OK : QV_DECLINED);
  }
}

TEST(InflateBuffer, FailedAllocations) {
  const std::string input = one_block(std::string(1 << 20, 'z'));
  // 22 zeros in 11 bytes: zlib's one pass fills its offer of twice the input, so only the zero
  // after the output needs the block to grow.
  const std::string filled = deflated(std::string(22, '\0'));
  struct {
    const char* name;
    codec_step step;
    const std::string& input;
    long fail_at;
    int status;
  } cases[] = {
      // The decoder's block missing sends the call down zlib's path, which then fails too.
      {"every block", inflate_buffer, input, -1, Z_MEM_ERROR},
      {"the decoder's first block only", inflate_buffer, input, 1, Z_OK},
      {"zlib's first block", inflate_buffer_zlib, input, -1, Z_MEM_ERROR},
      {"a later resize", inflate_buffer_zlib, input, -3, Z_MEM_ERROR},
      {"the zero's byte", inflate_buffer_zlib, filled, -2, Z_MEM_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    step_result d = drive_step(c.step, c.input, c.fail_at);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.none, c.status != Z_OK);
    if (c.status == Z_OK) {
      EXPECT_TRUE(d.bytes == std::string(1 << 20, 'z'));
    }
    EXPECT_EQ(heap_watch_live(), 0);
  }
}

// Each resize that fails alone: a larger block missing, the pass's own size serves; the pass's
// own size missing is "not enough memory".
TEST(InflateBuffer, ALargerBlockMissingFallsBackToThePassesOwnSize) {
  const std::string plain(1 << 20, 'z');
  const std::string input = deflated(plain);
  drive_step(inflate_buffer_zlib, input);
  const long calls = static_cast<long>(heap_watch_sizes().size());
  long served = 0;
  for (long n = 2; n <= calls; ++n) {
    step_result d = drive_step(inflate_buffer_zlib, input, n);
    if (d.status == Z_OK) {
      ++served;
      EXPECT_TRUE(d.bytes == plain) << n;
    } else {
      EXPECT_EQ(d.status, Z_MEM_ERROR) << n;
    }
    EXPECT_EQ(heap_watch_live(), 0) << n;
  }
  EXPECT_GT(served, 0);
}

// The whole-buffer path with the n-th heap call refused, and every one from the m-th: whatever
// the heap refuses, it hands back a block with the output and the zero inside it, or declines
// with none, and leaves nothing behind. The first stream's last match ends at the size the
// decoder foretells, so a decoder that grew to it alone would leave the zero's byte to the
// path's own growth.
TEST(InflateBuffer, TheWholeBufferPathUnderEveryPairOfHeapRefusals) {
  const struct {
    std::string input;
    std::string plain;
  } cases[] = {
      {foretold_to_the_byte(), std::string(FORETOLD_SIZE, 'x')},
      {one_block(text), text},
  };
  for (const auto& c : cases) {
    drive_step(inflate_buffer_whole, c.input);
    const long calls = static_cast<long>(heap_watch_sizes().size());
    for (long n = 1; n <= calls + 1; ++n) {
      for (long m = n + 1; m <= calls + 3; ++m) {
        SCOPED_TRACE(std::to_string(c.plain.size()) + " bytes, call " + std::to_string(n) +
                     " and from call " + std::to_string(m) + " refused");
        codec_streams streams{};
        output_block out{nullptr, 0};
        size_t out_len = 0;
        heap_watch_start(n, m);
        int status = inflate_buffer_whole(&streams, &out, &out_len,
                                          reinterpret_cast<const unsigned char*>(c.input.data()),
                                          c.input.size());
        if (status == Z_OK) {
          EXPECT_TRUE(std::string(reinterpret_cast<char*>(out.bytes), out_len) == c.plain);
          EXPECT_EQ(out.capacity, heap_watch_block_size(out.bytes));
          const bool room = heap_watch_block_size(out.bytes) > out_len;
          EXPECT_TRUE(room) << "no byte for the zero in the block";
          EXPECT_TRUE(room && out.bytes[out_len] == 0);
        } else {
          EXPECT_EQ(status, QV_DECLINED);
          EXPECT_EQ(out.bytes, nullptr);
        }
        output_release(&out);
        EXPECT_EQ(heap_watch_live(), 0);
        heap_watch_stop();
        codec_streams_end(&streams);
      }
    }
  }
}

namespace {

// Bytes whose values fall off geometrically, so that the rarest get codes of 12 bits and more,
// longer than the decoder's first look-up; with runs, for matches of every length.
std::string skewed_bytes(size_t size) {
  std::string plain;
  for (uint32_t x = 7; plain.size() < size;) {
    x = x * 1103515245 + 12345;
    int value = __builtin_ctz((x >> 8) | 0x800000) * 9 + static_cast<int>(x >> 29);
    plain.append((x >> 26) == 0 ? 1 + (x >> 16) % 200 : 1, static_cast<char>(value));
  }
  return plain;
}

}  // namespace

// Every kind and number of blocks decodes in the whole-buffer path, to zlib's bytes.
TEST(InflateBuffer, EveryKindAndNumberOfBlocksTakesTheWholeBufferPath) {
  std::string long_text;
  for (int i = 0; long_text.size() < 400000; ++i)
    long_text += std::to_string(i * 7919 % 100003) + (i % 13 ? " " : ".\n");
  const std::string skewed = skewed_bytes(300000);
  const struct {
    const char* name;
    std::string input;
    const std::string& plain;
  } cases[] = {
      {"several dynamic blocks", deflated(long_text), long_text},
      {"fixed blocks", deflated_with(long_text, 6, Z_FIXED), long_text},
      {"Huffman codes only", deflated_with(long_text, 6, Z_HUFFMAN_ONLY), long_text},
      {"runs only", deflated_with(skewed, 6, Z_RLE), skewed},
      {"codes longer than the first look-up", deflated_with(skewed, 9, Z_DEFAULT_STRATEGY), skewed},
      {"stored blocks", deflated(long_text, 15, 0), long_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoder_verdict raw = decoder_raw(c.input.substr(2, c.input.size() - 6));
    EXPECT_EQ(raw.verdict, deflate_verdict::decoded);
    EXPECT_EQ(raw.used, c.input.size() - 6);
    step_result d = drive_step(inflate_buffer_whole, c.input);
    ASSERT_EQ(d.status, Z_OK);
    EXPECT_TRUE(d.bytes == c.plain);
    EXPECT_TRUE(d.terminated);
  }
}
