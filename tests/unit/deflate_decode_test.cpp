// The project's DEFLATE decoder on its own: the rules it adds to those the judgement tests
// hold, the match copies a word at a time, and the block it writes into, each checked against
// zlib's raw inflate, with the input ending right before an unreadable page.
#include "codec/deflate_decode.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "codec/codec.h"
#include "codec/heap.h"
#include "codec/inflate_buffer.h"
#include "deflated.h"
#include "drive_step.h"
#include "guarded_page.h"
#include "heap_watch.h"
#include "oracles.h"
#include "zlib_reference.h"

namespace {

std::string fixed_match(const std::string& before, int length, int distance,
                        const std::string& after = "") {
  return fixed_block(
      true, before,
      [=](bit_writer* w, const huffman_code& litlen, const huffman_code& dist) {
        send_match(w, litlen, dist, length, distance);
      },
      after);
}

// The decoder over raw placed so that its last byte is the last readable one, from a block of
// `first` bytes, held to zlib's raw inflate: the same bytes and input used where it decodes.
decoder_verdict decoded_before_the_page(const guarded_page& page, const std::string& raw,
                                        size_t first) {
  unsigned char* data = page.start + page.size - raw.size();
  std::memcpy(data, raw.data(), raw.size());
  output_block block{nullptr, 0};
  EXPECT_TRUE(first == 0 || output_reserve(&block, first));
  size_t decoded = 0;
  size_t used = 0;
  deflate_verdict verdict = deflate_decode(data, raw.size(), &block, &decoded, &used);
  decoder_verdict v{verdict, std::string(reinterpret_cast<char*>(block.bytes), decoded), used};
  // Else the step's zero would cost a resize of the whole output by one byte.
  if (verdict == deflate_verdict::decoded) {
    EXPECT_GT(block.capacity, decoded) << "no room for the zero after the output";
  }
  heap_release(block.bytes);
  if (verdict == deflate_verdict::decoded) {
    zlib_verdict zlib = zlib_inflate(raw, -15);
    EXPECT_EQ(zlib.status, Z_OK);
    EXPECT_TRUE(v.bytes == zlib.bytes);
    EXPECT_EQ(v.used, zlib.used);
  }
  return v;
}

}  // namespace

// Each rule the decoder holds besides the dynamic header's, with a stream only it refuses, and
// the stream one step short of it, which it takes.
TEST(DeflateDecode, EachRuleHasAStreamOnlyItRefuses) {
  const std::string front = varied(300);
  bit_writer stored;
  stored_block(&stored, false, front);
  // A distance with 13 extra bits (24,577 and on) cut inside them.
  const std::string far_front = varied(30000, 3);
  bit_writer far_stored;
  stored_block(&far_stored, false, far_front);
  const std::string far_match = fixed_match("", 3, 30000);
  struct rule_case {
    const char* name;
    std::string raw;
    deflate_verdict verdict;
  } cases[] = {
      {"a match as the first symbol", fixed_match("", 3, 1), deflate_verdict::too_far_back},
      {"a literal, then a match of distance 1", fixed_match("a", 3, 1), deflate_verdict::decoded},
      {"a later block's first match one byte too far", stored.bytes + fixed_match("", 3, 301),
       deflate_verdict::too_far_back},
      {"a later block's first match reaching the first byte",
       stored.bytes + fixed_match("", 3, 300), deflate_verdict::decoded},
      {"a match one byte too far after literals", stored.bytes + fixed_match("xy", 258, 303),
       deflate_verdict::too_far_back},
      {"a distance's extra bits cut short",
       far_stored.bytes + far_match.substr(0, far_match.size() - 2), deflate_verdict::input_ended},
      {"a distance's extra bits whole", far_stored.bytes + far_match, deflate_verdict::decoded},
      {"a reserved block type", std::string("\x07", 1), deflate_verdict::block_type},
      {"a stored block's NLEN off by one bit", std::string("\x01\x01\x00\xfe\xfe\x61", 6),
       deflate_verdict::stored_length},
      {"a stored block's NLEN right", std::string("\x01\x01\x00\xfe\xff\x61", 6),
       deflate_verdict::decoded},
      // LEN 5, NLEN the complement of 3: below LEN, where the one above it is refused too.
      {"a stored block's NLEN that of a shorter LEN", std::string("\x01\x05\x00\xfc\xffhello", 10),
       deflate_verdict::stored_length},
      {"a stored block's data cut short", std::string("\x01\x02\x00\xfd\xff\x61", 6),
       deflate_verdict::input_ended},
      {"a stored block's NLEN cut short", std::string("\x01\x01\x00\xfe", 4),
       deflate_verdict::input_ended},
  };
  guarded_page page{};
  ASSERT_TRUE(guard(&page));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoder_verdict v = c.raw.size() < page.size ? decoded_before_the_page(page, c.raw, 64)
                                                 : decoder_raw(c.raw, 64);
    EXPECT_STREQ(deflate_verdict_name(v.verdict), deflate_verdict_name(c.verdict));
    zlib_verdict zlib = zlib_inflate(c.raw, -15);
    EXPECT_EQ(zlib.status == Z_OK, c.verdict == deflate_verdict::decoded) << zlib.message;
  }
  unguard(page);
}

// The bytes of w up to the byte in which its last `last` bits start, which must leave one out.
std::string cut_in_last_bits(const bit_writer& w, size_t last) {
  const size_t bits = (w.bytes.size() - 1) * 8 + static_cast<size_t>(w.used);
  const size_t kept = (bits - last + 7) / 8;
  EXPECT_LT(kept * 8, bits) << "the cut leaves every bit in";
  return w.bytes.substr(0, kept);
}

// Streams cut inside the bits a rule judges, whose zeros read past the end would break the rule
// (or, for the last two, a later one): the whole stream gets the rule's verdict, or decodes, and
// the cut one is input that ran out, as zlib finds it, never a verdict on the zeros.
TEST(DeflateDecode, ACutStreamRanOutWhateverItsZerosWouldBreak) {
  const huffman_code fixed = fixed_litlen();
  bit_writer dynamic;
  dynamic_codes(&dynamic, true, every_litlen(), {1, 1});
  literals(&dynamic, canonical(every_litlen()), "cut");
  send(&dynamic, canonical(every_litlen()), END_OF_BLOCK);
  // The code length code for a repeat first: 16 of one bit, zero; 0 of two, 1 and 2 of three.
  std::vector<int> repeat_code(19, 0);
  repeat_code[16] = 1;
  repeat_code[0] = 2;
  repeat_code[1] = repeat_code[2] = 3;
  bit_writer repeat_first;
  dynamic_header(&repeat_first, true, 257, 1, repeat_code, {{16, 3}});
  // 250 zeros of 258 lengths, then a run of 138 zeros, whose seven extra bits are ones.
  std::vector<length_op> past(250, {0, 0});
  past.push_back({18, 127});
  bit_writer repeat_past;
  dynamic_header(&repeat_past, true, 257, 1, every_length_code(), past);
  // Six literals of nine bits put 286's eight-bit code 1100011 0 across a byte boundary.
  bit_writer never;
  block_header(&never, true, BTYPE_FIXED);
  literals(&never, fixed, std::string(6, '\xc8'));
  send(&never, fixed, 286);
  // A first match of 131 (281 and five extra bits) ends on a byte; zeros read as distance 1.
  bit_writer distant;
  block_header(&distant, true, BTYPE_FIXED);
  send_match(&distant, fixed, fixed_distance(), 131, 1);
  const struct {
    const char* name;
    std::string whole;
    std::string cut;
    deflate_verdict whole_verdict;
  } cases[] = {
      // 17 bits of fields, then nineteen lengths of three bits: five bytes end in the eighth.
      {"the code length code's lengths", dynamic.bytes, dynamic.bytes.substr(0, 5),
       deflate_verdict::decoded},
      {"a first repeat's extra bits", repeat_first.bytes, cut_in_last_bits(repeat_first, 2),
       deflate_verdict::repeat_first},
      {"a repeat's extra bits near the count", repeat_past.bytes, cut_in_last_bits(repeat_past, 7),
       deflate_verdict::repeat_past_count},
      {"a fixed block's 286", never.bytes, cut_in_last_bits(never, 1), deflate_verdict::never_sent},
      {"a first match's distance", distant.bytes, cut_in_last_bits(distant, 5),
       deflate_verdict::too_far_back},
      // 74 bits of fields, then lengths of four bits: the end of the block's read as zero.
      {"the literal/length code's lengths", dynamic.bytes, dynamic.bytes.substr(0, 40),
       deflate_verdict::decoded},
  };
  guarded_page page{};
  ASSERT_TRUE(guard(&page));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(deflate_verdict_name(decoded_before_the_page(page, c.whole, 64).verdict),
                 deflate_verdict_name(c.whole_verdict));
    EXPECT_STREQ(deflate_verdict_name(decoded_before_the_page(page, c.cut, 64).verdict),
                 "input ended");
    zlib_verdict zlib = zlib_inflate(c.cut, -15);
    EXPECT_EQ(zlib.status, Z_DATA_ERROR);
    EXPECT_EQ(zlib.message, "");  // no verdict on the data: it ran out
  }
  unguard(page);
}

namespace {

// The start of a last dynamic block of 257 literal/length and 2 distance codes, whose precode
// gives lengths to symbols 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1, in that order.
void dynamic_start(bit_writer* w, const int (&precode)[18]) {
  w->put(1, 1);   // BFINAL
  w->put(2, 2);   // BTYPE dynamic
  w->put(0, 5);   // HLIT: 257 codes
  w->put(1, 5);   // HDIST: 2 codes
  w->put(14, 4);  // HCLEN: 18 precode lengths, up to symbol 1's
  for (int length : precode) w->put(length, 3);
}

// "a" as one dynamic block: codes of one bit for 'a' and the end of the block, the lengths
// sent with a precode of 18 (zeros, long run), 1 and 17 (zeros, short run). The lengths end
// with the two distance codes', or with a run of three zeros that reaches past the 259
// lengths the header counts.
std::string dynamic_a(bool run_past_the_end) {
  // 18 gets 1 bit, 17 and 1 two.
  const int precode[18] = {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  bit_writer w;
  dynamic_start(&w, precode);
  auto zeros = [&w](unsigned count) {
    w.code(0, 1);
    w.put(count - 11, 7);
  };
  zeros(97);
  w.code(2, 2);  // 'a': 1
  zeros(138);
  zeros(20);
  w.code(2, 2);  // end of block: 1
  if (run_past_the_end) {
    w.code(3, 2);  // three zeros where one length is left
    w.put(0, 3);
  } else {
    w.code(2, 2);  // the two distance codes: 1 each
    w.code(2, 2);
  }
  w.code(0, 1);  // 'a'
  w.code(1, 1);  // end of block
  return std::string("\x78\x01", 2) + w.bytes + std::string("\x00\x62\x00\x62", 4);
}

}  // namespace

// libdeflate takes some code lengths that zlib refuses, and decodes the same bytes from them,
// as a decoder without the rule would. zlib's answer stands: the decoder refuses the header.
TEST(DeflateDecode, CodeLengthsZlibRefusesAreRefused) {
  std::string good = dynamic_a(false);
  std::string overrun = dynamic_a(true);
  auto* decompressor = libdeflate_alloc_decompressor();
  char out[8];
  size_t n = 0;
  EXPECT_EQ(libdeflate_zlib_decompress(decompressor, good.data(), good.size(), out, 8, &n),
            LIBDEFLATE_SUCCESS);
  // From 1.16 on libdeflate refuses the overrun too; the decoder must not lean on that.
  if (LIBDEFLATE_VERSION_MAJOR == 1 && LIBDEFLATE_VERSION_MINOR < 16) {
    EXPECT_EQ(libdeflate_zlib_decompress(decompressor, overrun.data(), overrun.size(), out, 8, &n),
              LIBDEFLATE_SUCCESS);
    EXPECT_EQ(std::string(out, n), "a");
  }
  libdeflate_free_decompressor(decompressor);

  // Bytes after the stream, which are ignored, make the input 1 KiB and more.
  const std::string after(2000, 'x');
  auto deflate_data = [](const std::string& stream) { return stream.substr(2, stream.size() - 6); };
  decoder_verdict taken = decoder_raw(deflate_data(good));
  EXPECT_EQ(taken.verdict, deflate_verdict::decoded);
  EXPECT_EQ(taken.bytes, "a");
  EXPECT_EQ(decoder_raw(deflate_data(overrun)).verdict, deflate_verdict::repeat_past_count);
  EXPECT_EQ(drive_step(inflate_buffer_whole, good + after).bytes, "a");
  EXPECT_EQ(drive_step(inflate_buffer_zlib, overrun + after).status, Z_DATA_ERROR);
  EXPECT_EQ(drive_step(inflate_buffer_whole, overrun + after).status, QV_DECLINED);
  step_result d = drive_step(inflate_buffer, overrun + after);
  EXPECT_EQ(d.status, Z_DATA_ERROR);
  EXPECT_TRUE(d.none);
}

// A stream cut inside a block that is not its last: the decoder runs off the input and says so,
// rather than decoding zeros as codes, and zlib's path judges the stream.
TEST(DeflateDecode, ADecoderThatRunsOffTheInputRefusesIt) {
  std::string long_text;
  for (int i = 0; long_text.size() < 400000; ++i)
    long_text += std::to_string(i * 7919 % 100003) + (i % 13 ? " " : ".\n");
  // A fixed block reads zeros as its end, a dynamic one as its commonest literal.
  for (int strategy : {Z_FIXED, Z_DEFAULT_STRATEGY}) {
    const std::string input = deflated_with(long_text, 6, strategy);
    for (size_t cut : {size_t{1100}, input.size() / 3, input.size() / 2}) {
      SCOPED_TRACE(std::to_string(strategy) + ", cut at " + std::to_string(cut));
      EXPECT_EQ(decoder_raw(input.substr(2, cut - 2)).verdict, deflate_verdict::input_ended);
      // Zeros after the cut, which the decoder must not read as more of the block.
      const std::string padded = input.substr(0, cut) + std::string(64, '\0');
      EXPECT_EQ(drive_step(inflate_buffer_whole, padded).status, QV_DECLINED);
      step_result d = drive_step(inflate_buffer, padded);
      EXPECT_EQ(d.status, Z_DATA_ERROR);
    }
  }
}

namespace {

// A last dynamic block of one or two literals whose header and end code end in zero bits, as
// zeros read past the input would give them: a precode of two bits for lengths 1, 2 and the two
// runs of zeros, and literal/length codes for 'a' and the end of the block (end_first: 'a' and
// 'b' of two bits, the end of one bit, so the end code is bit 0, after as many 'a's as put it at
// the start of a byte). *header_end and *end_code are where the header ends and where the end
// code starts, in bits; *literals what the block decodes to, in bytes.
std::string tiny_dynamic(bool end_first, size_t* header_end, size_t* end_code, size_t* literals) {
  // 1, 2, 17 and 18 get two bits, so their codes are 00, 01, 10 and 11.
  const int precode[18] = {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  bit_writer w;
  dynamic_start(&w, precode);
  auto zeros = [&w](unsigned count) {
    w.code(3, 2);
    w.put(count - 11, 7);
  };
  auto length = [&w](unsigned bits) { w.code(bits - 1, 2); };
  zeros(97);
  if (end_first) {
    length(2);  // 'a'
    length(2);  // 'b'
    zeros(138);
    zeros(19);
  } else {
    length(1);  // 'a'
    zeros(138);
    zeros(20);
  }
  length(1);  // end of block
  length(1);  // the two distance codes
  length(1);
  auto at = [&w] { return (w.bytes.size() - 1) * 8 + static_cast<size_t>(w.used); };
  *header_end = at();
  *literals = 0;
  if (end_first) {
    do {
      w.code(2, 2);  // 'a': 10
      ++*literals;
    } while (at() % 8 != 0);
    *end_code = at();
    w.code(0, 1);
  } else {
    w.code(0, 1);  // 'a': 0
    ++*literals;
    *end_code = at();
    w.code(1, 1);
  }
  return w.bytes;
}

}  // namespace

// Where the input ends inside a block, the decoder refuses it even where the zeros it reads past
// the end complete the block as its own bits would: a fixed block's end code is seven zero
// bits, a stored block has only its length to go by, a dynamic header and end code can end in
// zeros. Each block follows a stored block that is not the last.
TEST(DeflateDecode, ADecoderEndingPastTheInputRefusesIt) {
  const size_t stored_size = 1100;
  std::string stored(5, '\0');
  stored[1] = static_cast<char>(stored_size & 0xff);
  stored[2] = static_cast<char>(stored_size >> 8);
  stored[3] = static_cast<char>(~stored_size & 0xff);
  stored[4] = static_cast<char>((~stored_size >> 8) & 0xff);
  stored += std::string(stored_size, 's');
  const size_t first = stored.size() * 8;  // where the last block starts, in bits

  bit_writer fixed;
  fixed.put(1, 1);            // BFINAL
  fixed.put(1, 2);            // BTYPE fixed
  fixed.code(0x30 + 'a', 8);  // 'a'
  fixed.code(0, 7);           // end of block: bits 11 to 17, the third byte's first two
  const std::string stored_last = std::string("\x01\x08\x00\xf7\xff", 5) + "12345678";
  size_t header_end = 0;
  size_t end_code = 0;
  size_t literals = 0;
  const std::string header_zeros = tiny_dynamic(false, &header_end, &end_code, &literals);
  const size_t header_cut = (first + header_end - 6 + 7) / 8;  // its six zero bits lost
  ASSERT_LT(header_cut * 8, first + header_end);
  const std::string end_zero = tiny_dynamic(true, &header_end, &end_code, &literals);
  const size_t end_cut = (first + end_code) / 8;  // the end code's byte lost, and no more
  ASSERT_EQ((first + end_code) % 8, 0u);

  const struct {
    const char* name;
    std::string whole;
    size_t kept;     // bytes of it left
    size_t decoded;  // by the last block
  } cases[] = {
      {"fixed block, its end code's last bits", stored + fixed.bytes, stored.size() + 2, 1},
      {"stored block, its last byte", stored + stored_last, stored.size() + 12, 8},
      {"dynamic header, its last zero bits", stored + header_zeros, header_cut, 1},
      {"dynamic block, its end code", stored + end_zero, end_cut, literals},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoder_verdict whole = decoder_raw(c.whole);
    ASSERT_EQ(whole.verdict, deflate_verdict::decoded);
    EXPECT_EQ(whole.bytes.size(), stored_size + c.decoded);
    ASSERT_LT(c.kept, c.whole.size());
    EXPECT_EQ(decoder_raw(c.whole.substr(0, c.kept)).verdict, deflate_verdict::input_ended);
  }
}

// The zlib stream around the data: its header's check and its Adler-32, which zlib's path
// judges with its own messages.
TEST(DeflateDecode, TheStreamsHeaderCheckAndAdlerAreZlibsToJudge) {
  const std::string plain = varied(3000);
  const std::string good = deflated(plain);
  std::string adler_off = good;
  adler_off.back() ^= 1;
  std::string header_off = good;
  header_off[1] ^= 0x01;  // FCHECK no longer makes the header a multiple of 31
  std::string header_other = good;
  header_other[1] = static_cast<char>(header_other[1] + 31);  // still a multiple, FLEVEL other
  const struct {
    const char* name;
    const std::string& input;
    const char* zlib_says;
  } cases[] = {
      {"the Adler-32 off by one bit", adler_off, "incorrect data check"},
      {"FCHECK off by one bit", header_off, "incorrect header check"},
      {"another FLEVEL, FCHECK right", header_other, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zlib_verdict zlib = zlib_inflate(c.input, 15);
    EXPECT_EQ(zlib.message, c.zlib_says);
    step_result whole = drive_step(inflate_buffer_whole, c.input);
    EXPECT_EQ(whole.status, zlib.status == Z_OK ? Z_OK : QV_DECLINED);
    step_result r = drive_step(inflate_buffer, c.input);
    EXPECT_EQ(r.status, zlib.status);
    if (zlib.status == Z_OK) {
      EXPECT_TRUE(r.bytes == plain);
    }
  }
}

// Every distance from 1 to 40 with every length, overlapping its own output and not: in a block
// with room to spare, where the fast loop copies it (twenty literals follow it, so the input does
// not end before the loop's reads ahead), and on the slow road, in a block the output ends exactly
// at (the zero after it filling the block) and in one it crosses by a byte, so that the block
// grows during the copy; each input ends before an unreadable page.
TEST(DeflateDecode, MatchCopiesOfEveryShortDistanceAndEveryLength) {
  const std::string before = varied(40, 5);
  const std::string after = varied(20, 3);
  guarded_page page{};
  ASSERT_TRUE(guard(&page));
  int cases = 0;
  for (int distance = 1; distance <= 40; ++distance) {
    for (int length = 3; length <= 258; ++length) {
      const std::string raw = fixed_match(before, length, distance, after);
      const size_t size = before.size() + static_cast<size_t>(length) + after.size();
      for (size_t first : {size + 400, size + 1, size}) {
        SCOPED_TRACE("distance " + std::to_string(distance) + ", length " + std::to_string(length) +
                     ", first block " + std::to_string(first));
        decoder_verdict v = decoded_before_the_page(page, raw, first);
        ASSERT_EQ(v.verdict, deflate_verdict::decoded);
        ASSERT_EQ(v.bytes.size(), size);
        ++cases;
      }
    }
  }
  unguard(page);
  EXPECT_EQ(cases, 40 * 256 * 3);
}

// A match after a literal at every place in the input's last bytes, with the input ending right
// before an unreadable page: a round of the fast loop that takes both reads ahead twice, so it
// must not start where less than two reads' worth of input is left.
TEST(DeflateDecode, MatchesNearTheInputsEndReadNothingPastIt) {
  guarded_page page{};
  ASSERT_TRUE(guard(&page));
  // The literals before decide which of its round's literals 'm' is (three a round) and, with
  // those of nine bits, where in a byte the match starts.
  for (size_t before = 200; before < 203; ++before) {
    for (size_t nine_bits = 0; nine_bits < 8; ++nine_bits) {
      const std::string front = varied(before, 9) + std::string(nine_bits, '\xc8');
      for (size_t tail = 0; tail <= 24; ++tail) {
        SCOPED_TRACE(std::to_string(before) + " literals, " + std::to_string(nine_bits) +
                     " of nine bits, " + std::to_string(tail) + " after");
        const std::string raw = fixed_block(
            true, front,
            [](bit_writer* w, const huffman_code& litlen, const huffman_code& dist) {
              send(w, litlen, 'm');
              send_match(w, litlen, dist, 258, 150);
            },
            std::string(tail, 'z'));
        ASSERT_EQ(decoded_before_the_page(page, raw, 4096).verdict, deflate_verdict::decoded);
      }
    }
  }
  unguard(page);
}

// Stored blocks among coded ones: the largest there is after codes, an empty one, and one that
// crosses the block's end.
TEST(DeflateDecode, StoredBlocksAfterCodes) {
  const std::string big = varied(65535, 11);
  // One writer: a stored block starts in the byte where the codes before it end.
  bit_writer w;
  block_header(&w, false, BTYPE_FIXED);
  huffman_code litlen = fixed_litlen();
  literals(&w, litlen, "header");
  send(&w, litlen, END_OF_BLOCK);
  stored_block(&w, false, big);
  stored_block(&w, true, "");
  const std::string raw = w.bytes;
  for (size_t first : {size_t{0}, size_t{10}, size_t{70000}}) {
    SCOPED_TRACE(first);
    decoder_verdict v = decoder_raw(raw, first);
    ASSERT_EQ(v.verdict, deflate_verdict::decoded);
    EXPECT_TRUE(v.bytes == "header" + big);
    zlib_verdict zlib = zlib_inflate(raw, -15);
    EXPECT_TRUE(zlib.bytes == v.bytes);
    EXPECT_EQ(v.used, zlib.used);
  }
}

// Output of the first block's size less its zero, and a byte either side: the block is asked for
// once where the output and its zero fit it, and grows once where they do not.
TEST(DeflateDecode, OutputOfExactlyTheFirstBlock) {
  // What a small stream that starts with a fixed block is given, as the whole-buffer path asks.
  drive_step(inflate_buffer_whole, deflated("q"));
  ASSERT_FALSE(heap_watch_sizes().empty());
  const size_t first = heap_watch_sizes()[0];
  for (size_t size : {first - 2, first - 1, first}) {
    SCOPED_TRACE(size);
    const std::string plain(size, 'q');
    const std::string raw = fixed_block(
        true, "q", [size](bit_writer* w, const huffman_code& litlen, const huffman_code& dist) {
          for (size_t left = size - 1; left > 0;) {
            size_t length = left < 258 ? left : 258;
            if (length < 3) {
              send(w, litlen, 'q');
              --left;
            } else {
              send_match(w, litlen, dist, static_cast<int>(length), 1);
              left -= length;
            }
          }
        });
    const std::string input = zlib_wrapped(raw, plain);
    ASSERT_LT(input.size(), first / 3);
    step_result d = drive_step(inflate_buffer_whole, input);
    ASSERT_EQ(d.status, Z_OK);
    EXPECT_TRUE(d.bytes == plain);
    EXPECT_TRUE(d.terminated);
    const std::vector<size_t>& sizes = heap_watch_sizes();
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes[0], first);
    EXPECT_EQ(sizes.size(), size + 1 <= first ? 1u : 2u) << testing::PrintToString(sizes);
    // Where it grows, by half: the block was full, its zero still to come.
    if (sizes.size() == 2) {
      EXPECT_GE(sizes[1], first + first / 2);
    }
  }
}

// The one bound on the output's size, at the top of a size_t of the target's width (32 bits on
// armhf): a count that would wrap is refused before any block is asked for.
TEST(DeflateDecode, OutputSizesThatWouldWrapAreRefused) {
  const size_t top = SIZE_MAX;
  EXPECT_TRUE(output_fits(0, 258));
  EXPECT_TRUE(output_fits(top - 259, 258));   // the zero takes the last byte
  EXPECT_FALSE(output_fits(top - 258, 258));  // no byte left for the zero
  EXPECT_FALSE(output_fits(top - 1, 1));
  EXPECT_FALSE(output_fits(top, 0));
}

// Where the heap refuses the block's growth by half, the decoder takes exactly what the last
// match needs, and the zero's byte with it: else the step's zero would resize the whole output
// again.
TEST(DeflateDecode, AGrowthToTheExactSizeLeavesRoomForTheZero) {
  bit_writer stored;
  stored_block(&stored, false, varied(999));
  // Read to its end when the match needs room, so the block grows by the match, not a forecast.
  const std::string raw = stored.bytes + fixed_match("", 258, 1);
  output_block block{nullptr, 0};
  ASSERT_TRUE(output_reserve(&block, 1000));
  size_t decoded = 0;
  size_t used = 0;
  heap_watch_start(1);  // the growth by half fails
  deflate_verdict verdict = deflate_decode(reinterpret_cast<const unsigned char*>(raw.data()),
                                           raw.size(), &block, &decoded, &used);
  heap_watch_stop();
  EXPECT_EQ(verdict, deflate_verdict::decoded);
  EXPECT_EQ(decoded, 999u + 258u);
  // The growth by half refused, the block takes the output and its zero, exactly.
  ASSERT_EQ(heap_watch_sizes().size(), 2u);
  EXPECT_GE(heap_watch_sizes()[0], 1000u + 1000u / 2);
  EXPECT_EQ(heap_watch_sizes()[1], decoded + 1);
  EXPECT_GT(block.capacity, decoded);
  heap_release(block.bytes);
}

// A last match that ends exactly at the size the decoder foretells, with each heap call refused
// in turn: where the growth by half is refused, the block grows to the match and the zero's byte,
// never to the foretold size alone, whose zero the step would have to grow the block for.
TEST(DeflateDecode, AGrowthToTheForetoldSizeLeavesRoomForTheZero) {
  // As the whole-buffer path hands it over: its deflate data and Adler-32, in a block of 1 KiB.
  const std::string data = foretold_to_the_byte().substr(2);
  auto decode = [&data](long fail_at, size_t* capacity) {
    output_block block{nullptr, 0};
    EXPECT_TRUE(output_reserve(&block, 1024));
    size_t decoded = 0;
    size_t used = 0;
    heap_watch_start(fail_at);
    deflate_verdict verdict = deflate_decode(reinterpret_cast<const unsigned char*>(data.data()),
                                             data.size(), &block, &decoded, &used);
    heap_watch_stop();
    EXPECT_TRUE(verdict != deflate_verdict::decoded || decoded == FORETOLD_SIZE);
    *capacity = block.capacity;
    heap_release(block.bytes);
    return verdict;
  };
  size_t capacity = 0;
  ASSERT_EQ(decode(0, &capacity), deflate_verdict::decoded);
  const long calls = static_cast<long>(heap_watch_sizes().size());
  for (long fail_at = 1; fail_at <= calls + 1; ++fail_at) {
    SCOPED_TRACE(fail_at);
    deflate_verdict verdict = decode(fail_at, &capacity);
    if (verdict == deflate_verdict::decoded) {
      EXPECT_GT(capacity, FORETOLD_SIZE) << "no room for the zero after the output";
    } else {
      EXPECT_EQ(verdict, deflate_verdict::no_memory);
    }
  }
}

// A dynamic header of all 19 code length codes (HCLEN 15) at every bit of a 64-bit word, after
// a fixed block of eight literals and more: its counts' 14 bits and the lengths' 57 are more
// than one load of bits holds, so one in eight alignments needs the bits loaded again part-way
// through the lengths, and the decoder must decode every one itself, as zlib does.
TEST(DeflateDecode, NineteenCodeLengthCodesAtEveryBitAlignment) {
  const std::string dynamic_literals = "nineteen";
  guarded_page page{};
  ASSERT_TRUE(guard(&page));
  for (int shift = 0; shift < 64; ++shift) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    // Eight bits a literal below 144 and nine from it on, so these start the header at bit
    // 74 + shift.
    const std::string front =
        std::string(8 + shift / 8 - shift % 8, 'a') + std::string(shift % 8, '\xc8');
    bit_writer w;
    block_header(&w, false, BTYPE_FIXED);
    const huffman_code fixed = fixed_litlen();
    literals(&w, fixed, front);
    send(&w, fixed, END_OF_BLOCK);
    ASSERT_EQ((w.bytes.size() - 1) * 8 + static_cast<size_t>(w.used), 74u + shift);
    dynamic_codes(&w, true, every_litlen(), {1, 1});
    const huffman_code litlen = canonical(every_litlen());
    literals(&w, litlen, dynamic_literals);
    send(&w, litlen, END_OF_BLOCK);
    decoder_verdict v = decoded_before_the_page(page, w.bytes, 64);
    EXPECT_STREQ(deflate_verdict_name(v.verdict), "decoded");
    EXPECT_TRUE(v.bytes == front + dynamic_literals);
  }
  unguard(page);
}

// The decoder's fast loop loads a word of input at the top of each round and takes up to three
// literals from it before it loads more. After two literals of 11 bits a match needs a load of
// its own: a length of the first look-up and a distance, with their extra bits, take up to 44
// bits (11 + 5 + 15 + 13), more than the 42 left of the 64 loaded.
TEST(DeflateDecode, AMatchOfFortyFourBitsAfterTwoLiteralsOfEleven) {
  // Complete codes. Literal/length: 'x' of 1 bit, the end of the block 2, length 3 (257) 3, 'd'
  // to 'i' 4 to 9, and 'a', 'b', 'c' and 284 (lengths 227 to 257, five extra bits) 11 each.
  std::vector<int> litlen(285, 0);
  litlen['x'] = 1;
  litlen[END_OF_BLOCK] = 2;
  litlen[257] = 3;
  for (int k = 0; k < 6; ++k) litlen['d' + k] = 4 + k;
  for (int symbol : {int{'a'}, int{'b'}, int{'c'}, 284}) litlen[symbol] = 11;
  // Distance: symbol k of k + 1 bits up to 13, then 28 and 29 (24577 on, 13 extra bits) of 15.
  std::vector<int> distance(30, 0);
  for (int k = 0; k < 14; ++k) distance[k] = k + 1;
  distance[28] = distance[29] = 15;
  const huffman_code lit = canonical(litlen);
  const huffman_code dist = canonical(distance);

  // A stored block for the match to reach back into, then the dynamic block in the same bits.
  bit_writer w;
  stored_block(&w, false, varied(33000));
  dynamic_codes(&w, true, litlen, distance);
  literals(&w, lit, "xxxx");
  send_match(&w, lit, dist, 3, 1);  // the fast loop starts a round after a match
  literals(&w, lit, "ab");
  // 11 + 5 bits, then 15 + 13: distance 32000 sends 7423, whose top extra bits, the last sent,
  // are ones, so reading zeros in their place is a different distance.
  send_match(&w, lit, dist, 250, 32000);
  literals(&w, lit, std::string(400, 'x'));  // input enough after it for the fast loop
  send(&w, lit, END_OF_BLOCK);

  const zlib_verdict zlib = zlib_inflate(w.bytes, -15);
  ASSERT_EQ(zlib.status, Z_OK) << zlib.message;
  const decoder_verdict ours = decoder_raw(w.bytes);
  EXPECT_EQ(ours.verdict, deflate_verdict::decoded);
  EXPECT_TRUE(ours.bytes == zlib.bytes);
  EXPECT_EQ(ours.used, w.bytes.size());
}
