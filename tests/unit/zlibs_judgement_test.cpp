// DEFLATE data that zlib refuses, class by class, in streams that the whole-buffer decoder is
// offered (a 32 KiB window, no dictionary, 1 KiB or more) and whose Adler-32 is that of what
// libdeflate, the laxest decoder at hand, makes of them: inflate_buffer must give zlib's status
// wherever a decoder as lax would hand back bytes. Each case's zlib message shows that it is the
// class it claims to be. The streams are committed (tests/fixtures/judged/, libdeflate 1.14's
// reading), so the tables hold whatever libdeflate is installed; a test of their own checks
// that the installed one still reads each case as the tables say.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "codec/codec.h"
#include "codec/heap.h"
#include "codec/inflate_buffer.h"
#include "deflated.h"
#include "drive_step.h"
#include "guarded_page.h"
#include "oracles.h"
#include "tests/host/lua_host.h"
#include "zlib_reference.h"

namespace {

// Room for what any case decodes to.
constexpr size_t ROOM = 1 << 20;

// In front of the blocks that do not reach 1 KiB on their own.
const std::string prefix = varied(1100);

std::string stored_prefix() {
  bit_writer w;
  stored_block(&w, false, prefix);
  return w.bytes;
}

// How libdeflate's raw decoder reads a case: it refuses it, takes it, or takes it before 1.16,
// which refuses a run of code lengths past the count.
enum class lax_reading { refused, taken, taken_before_1_16 };

bool taken_by(lax_reading lax, int libdeflate_version) {
  return lax == lax_reading::taken ||
         (lax == lax_reading::taken_before_1_16 && libdeflate_version < 116);
}

// The libdeflate whose reading the committed streams hold: Debian 12's.
constexpr int JUDGED_WITH = 114;

struct judged_case {
  std::string name;
  std::string raw;  // the DEFLATE data
  const char* zlib_says;
  lax_reading lax;
};

// The case's file under tests/fixtures/judged/: its name in lower case, each run of other
// characters a dash, apostrophes dropped.
std::string judged_file(const std::string& name) {
  std::string file;
  for (char ch : name) {
    if (ch == '\'') continue;
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      file += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    } else if (!file.empty() && file.back() != '-') {
      file += '-';
    }
  }
  while (!file.empty() && file.back() == '-') file.pop_back();
  return file + ".zz";
}

std::string judged_input(const judged_case& c) {
  return fixture(("judged/" + judged_file(c.name)).c_str());
}

// The committed stream, which zlib must refuse with the class's message; uncompress must refuse
// it likewise.
void expect_zlibs_refusal(const judged_case& c) {
  SCOPED_TRACE(c.name);
  std::string input = judged_input(c);
  EXPECT_GE(input.size(), 1024u);
  // The case's DEFLATE data whole, behind the zlib header: the file is this case's.
  EXPECT_EQ(input.compare(0, 2 + c.raw.size(), "\x78\x9c" + c.raw), 0) << "remake the file";

  zlib_verdict raw = zlib_inflate(c.raw, -15);
  EXPECT_EQ(raw.status, Z_DATA_ERROR);
  EXPECT_EQ(raw.message, c.zlib_says);
  zlib_verdict zlib = zlib_inflate(input, 15);
  EXPECT_EQ(zlib.status, Z_DATA_ERROR);
  EXPECT_EQ(zlib.message, c.zlib_says);

  step_result r = drive_step(inflate_buffer, input);
  EXPECT_EQ(r.status, zlib.status);
  EXPECT_TRUE(r.none);
}

// A dynamic block with the complete codes of every_litlen and two distances of one bit.
std::string dynamic_block(bool last, const std::string& bytes) {
  bit_writer w;
  dynamic_codes(&w, last, every_litlen(), {1, 1});
  huffman_code litlen = canonical(every_litlen());
  literals(&w, litlen, bytes);
  send(&w, litlen, END_OF_BLOCK);
  return w.bytes;
}

// The lengths of every_litlen and then four distances of two bits, the last two sent as a
// "repeat previous" of three: one past the count. libdeflate before 1.16 drops the extra one.
void overrun_block(bit_writer* w, const std::string& bytes) {
  std::vector<length_op> ops = as_lengths(every_litlen());
  ops.push_back({2, 0});
  ops.push_back({2, 0});
  ops.push_back({16, 0});  // three times
  dynamic_header(w, true, 286, 4, every_length_code(), ops);
  huffman_code litlen = canonical(every_litlen());
  huffman_code distance = canonical({2, 2, 2, 2});
  literals(w, litlen, bytes);
  send_match(w, litlen, distance, 3, 4);
  send(w, litlen, END_OF_BLOCK);
}

std::string overrun_block(const std::string& bytes) {
  bit_writer w;
  overrun_block(&w, bytes);
  return w.bytes;
}

// "abc" and the end of the block in litlen's code, for a header that leaves one.
void abc(bit_writer* w, const std::vector<int>& litlen) {
  huffman_code code = canonical(litlen);
  literals(w, code, "abc");
  send(w, code, END_OF_BLOCK);
}

// A last dynamic block of the codes given, sent one length at a time with the code length code
// given.
std::string header_with(const std::vector<int>& length_code, const std::vector<int>& litlen,
                        const std::vector<int>& distance) {
  std::vector<int> all = litlen;
  all.insert(all.end(), distance.begin(), distance.end());
  bit_writer w;
  dynamic_header(&w, true, static_cast<int>(litlen.size()), static_cast<int>(distance.size()),
                 length_code, as_lengths(all));
  abc(&w, litlen);
  return w.bytes;
}

// A last dynamic block of the lengths of every_litlen, then distances sent by ops.
std::string distances_by(int ndist, const std::vector<length_op>& distance_ops) {
  std::vector<length_op> ops = as_lengths(every_litlen());
  ops.insert(ops.end(), distance_ops.begin(), distance_ops.end());
  bit_writer w;
  dynamic_header(&w, true, 286, ndist, every_length_code(), ops);
  abc(&w, every_litlen());
  return w.bytes;
}

std::vector<int> with(std::vector<int> lengths, int symbol, int length) {
  lengths[symbol] = length;
  return lengths;
}

// The classes of zlib's test/infcover.c and of libdeflate's test_invalid_streams.c and
// test_incomplete_codes.c, the data written here.
// The classes of zlib's test/infcover.c and of libdeflate's test_invalid_streams.c and
// test_incomplete_codes.c, the data written here.
std::vector<judged_case> known_invalid_streams() {
  const std::string in_front = stored_prefix();
  std::vector<judged_case> cases;
  {
    bit_writer w;  // LEN 5 and NLEN 5
    block_header(&w, true, BTYPE_STORED);
    w.align();
    w.put(5, 16);
    w.put(5, 16);
    w.bytes += "hello";
    cases.push_back({"stored block, NLEN not LEN's complement", in_front + w.bytes,
                     "invalid stored block lengths", lax_reading::refused});
  }
  {
    bit_writer w;
    block_header(&w, true, 3);
    w.put(0, 16);
    cases.push_back(
        {"block type 3", in_front + w.bytes, "invalid block type", lax_reading::refused});
  }
  std::vector<int> one_code_length(19, 0);
  one_code_length[8] = 1;
  cases.push_back({"code length code of one codeword",
                   in_front + header_with(one_code_length, every_litlen(), {1, 1}),
                   "invalid code lengths set", lax_reading::refused});
  std::vector<int> oversubscribed_lengths(19, 3);
  cases.push_back({"code length code over-subscribed",
                   in_front + header_with(oversubscribed_lengths, every_litlen(), {1, 1}),
                   "invalid code lengths set", lax_reading::refused});
  cases.push_back({"zeros (17) one past the count",
                   in_front + distances_by(4, {{1, 0}, {1, 0}, {17, 0}}),
                   "invalid bit length repeat", lax_reading::taken_before_1_16});
  cases.push_back({"zeros (18) one past the count",
                   in_front + distances_by(30, {{1, 0}, {1, 0}, {18, 29 - 11}}),
                   "invalid bit length repeat", lax_reading::taken_before_1_16});
  cases.push_back({"repeat previous past the count, far past",
                   in_front + distances_by(2, {{1, 0}, {16, 3}}), "invalid bit length repeat",
                   lax_reading::taken_before_1_16});
  cases.push_back(
      {"no code for the end of the block",
       in_front + header_with(every_length_code(), with(every_litlen(), 256, 0), {1, 1}),
       "invalid code -- missing end-of-block", lax_reading::refused});
  cases.push_back(
      {"literal/length code over-subscribed",
       in_front + header_with(every_length_code(), with(every_litlen(), 'a', 1), {1, 1}),
       "invalid literal/lengths set", lax_reading::refused});
  {
    std::vector<int> two(257, 0);
    two['a'] = 1;
    two[256] = 2;
    cases.push_back({"literal/length code incomplete, of two codewords",
                     in_front + header_with(every_length_code(), two, {1, 1}),
                     "invalid literal/lengths set", lax_reading::refused});
  }
  cases.push_back({"distance code over-subscribed",
                   in_front + header_with(every_length_code(), every_litlen(), {1, 1, 1}),
                   "invalid distances set", lax_reading::refused});
  cases.push_back({"distance code incomplete, of two codewords",
                   in_front + header_with(every_length_code(), every_litlen(), {1, 2}),
                   "invalid distances set", lax_reading::refused});
  {
    // zlib takes a code of no distances for a block without matches; libdeflate reads a match
    // in one as distance 1.
    bit_writer w;
    dynamic_codes(&w, true, every_litlen(), {0});
    huffman_code litlen = canonical(every_litlen());
    literals(&w, litlen, "abc");
    send(&w, litlen, 257);  // length 3
    w.put(0, 1);            // the one bit both decoders read for the distance
    send(&w, litlen, END_OF_BLOCK);
    cases.push_back({"no distance codes, a match sent", in_front + w.bytes, "invalid distance code",
                     lax_reading::taken});
  }
  for (int symbol : {286, 287}) {
    cases.push_back({"fixed block, literal/length " + std::to_string(symbol),
                     in_front + fixed_block(true, "abc",
                                            [symbol](bit_writer* w, const huffman_code& litlen,
                                                     const huffman_code& distance) {
                                              send(w, litlen, symbol);
                                              send(w, distance, 0);
                                            }),
                     "invalid literal/length code", lax_reading::taken});
  }
  // Far enough back for libdeflate 1.14, which reads 30 and 31 as distance 24,577 and more.
  bit_writer stored_far;
  stored_block(&stored_far, false, varied(25000));
  for (int symbol : {30, 31}) {
    cases.push_back(
        {"fixed block, distance " + std::to_string(symbol),
         stored_far.bytes + fixed_block(true, "abc",
                                        [symbol](bit_writer* w, const huffman_code& litlen,
                                                 const huffman_code& distance) {
                                          send(w, litlen, 257);
                                          send(w, distance, symbol);
                                          w->put(0, 13);
                                        }),
         "invalid distance code", lax_reading::taken});
  }
  cases.push_back({"distance past the start of the output",
                   in_front + fixed_block(true, "abc",
                                          [](bit_writer* w, const huffman_code& litlen,
                                             const huffman_code& distance) {
                                            send_match(w, litlen, distance, 3, 1200);
                                          }),
                   "invalid distance too far back", lax_reading::refused});
  return cases;
}

struct rule_case {
  judged_case judged;
  deflate_verdict refused_by;
};

std::vector<rule_case> decoder_rule_cases() {
  const std::string text = varied(1200, 11);
  std::vector<rule_case> cases;
  for (int nlen : {287, 288}) {
    bit_writer w;
    dynamic_codes(&w, true, padded(every_litlen(), static_cast<size_t>(nlen)), {1, 1});
    huffman_code litlen = canonical(every_litlen());
    literals(&w, litlen, text);
    send(&w, litlen, END_OF_BLOCK);
    cases.push_back({{nlen == 287 ? "HLIT 30: 287 literal/length codes" : "HLIT 31: 288 codes",
                      w.bytes, "too many length or distance symbols", lax_reading::taken},
                     deflate_verdict::too_many_codes});
  }
  for (int ndist : {31, 32}) {
    bit_writer w;
    dynamic_codes(&w, true, every_litlen(), padded({1, 1}, static_cast<size_t>(ndist)));
    huffman_code litlen = canonical(every_litlen());
    literals(&w, litlen, text);
    send_match(&w, litlen, canonical({1, 1}), 3, 2);
    send(&w, litlen, END_OF_BLOCK);
    cases.push_back({{ndist == 31 ? "HDIST 30: 31 distance codes" : "HDIST 31: 32 codes", w.bytes,
                      "too many length or distance symbols", lax_reading::taken},
                     deflate_verdict::too_many_codes});
  }
  cases.push_back(
      {{"a header ending in repeat previous x3 with 2 lengths left", overrun_block(text),
        "invalid bit length repeat", lax_reading::taken_before_1_16},
       deflate_verdict::repeat_past_count});
  {
    // zlib gives a lone codeword of one bit the code 0 and refuses 1; libdeflate reads both.
    bit_writer w;
    dynamic_codes(&w, true, with(std::vector<int>(257, 0), END_OF_BLOCK, 1), {1, 1});
    w.put(1, 1);
    cases.push_back({{"a literal/length code of end-of-block alone, sent as bit 1",
                      stored_prefix() + w.bytes, "invalid literal/length code", lax_reading::taken},
                     deflate_verdict::literal_length_code});
  }
  {
    bit_writer w;
    dynamic_codes(&w, true, every_litlen(), {1});
    huffman_code litlen = canonical(every_litlen());
    literals(&w, litlen, text);
    send(&w, litlen, 257);  // length 3
    w.put(1, 1);            // distance codeword 1
    send(&w, litlen, END_OF_BLOCK);
    cases.push_back({{"a distance code of one codeword, a match sent as codeword 1", w.bytes,
                      "invalid distance code", lax_reading::taken},
                     deflate_verdict::distance_code});
  }
  {
    bit_writer w;
    block_header(&w, false, BTYPE_FIXED);
    huffman_code litlen = fixed_litlen();
    literals(&w, litlen, text);
    send(&w, litlen, END_OF_BLOCK);
    overrun_block(&w, "abc");
    cases.push_back({{"a non-last fixed block, then an overrun header", w.bytes,
                      "invalid bit length repeat", lax_reading::taken_before_1_16},
                     deflate_verdict::repeat_past_count});
  }
  cases.push_back(
      {{"a non-last stored block, then an overrun header", stored_prefix() + overrun_block("abc"),
        "invalid bit length repeat", lax_reading::taken_before_1_16},
       deflate_verdict::repeat_past_count});
  // Complete without a code for the end of the block, which would make the block run to the end
  // of the input; the rule says so at the header.
  cases.push_back(
      {{"a complete literal/length code without end-of-block",
        stored_prefix() +
            header_with(every_length_code(), with(with(every_litlen(), 256, 0), 257, 4), {1, 1}),
        "invalid code -- missing end-of-block", lax_reading::refused},
       deflate_verdict::no_end_of_block});
  {
    // Nothing before it to repeat: a walk that reads the length before the first one reads
    // outside its table, which the sanitizer trees report. libdeflate refuses it too.
    std::vector<length_op> ops = {{16, 0}};
    std::vector<int> rest = every_litlen();
    for (size_t i = 3; i < rest.size(); ++i) ops.push_back({rest[i], 0});
    ops.push_back({1, 0});
    ops.push_back({1, 0});
    bit_writer w;
    dynamic_header(&w, true, 286, 2, every_length_code(), ops);
    cases.push_back({{"repeat previous as the first length", stored_prefix() + w.bytes,
                      "invalid bit length repeat", lax_reading::refused},
                     deflate_verdict::repeat_first});
  }
  return cases;
}

// Both tables' cases, each with a file of its own.
std::vector<judged_case> every_judged_case() {
  std::vector<judged_case> cases = known_invalid_streams();
  for (const rule_case& c : decoder_rule_cases()) cases.push_back(c.judged);
  return cases;
}

}  // namespace

TEST(ZlibsJudgement, KnownInvalidStreams) {
  for (const judged_case& c : known_invalid_streams()) expect_zlibs_refusal(c);
}

// Each stream here is refused by one rule of the decoder, and libdeflate decodes it (where its
// version does: some refuse a repeat past the count themselves), as a decoder without that rule
// would, handing back bytes where zlib reports an error.
TEST(ZlibsJudgement, EachRuleOfTheDecoderHasAStreamOnlyItRefuses) {
  // Each is a stream of blocks that the decoder reads up to the rule, except for the rule's
  // own refusal: every one of them without it is well-formed.
  for (const rule_case& c : decoder_rule_cases()) {
    SCOPED_TRACE(c.judged.name);
    EXPECT_STREQ(deflate_verdict_name(decoder_raw(c.judged.raw).verdict),
                 deflate_verdict_name(c.refused_by));
    expect_zlibs_refusal(c.judged);
  }
}

// The installed libdeflate reads each case as the tables say, taking it or not. Where it reads a
// case as 1.14 did, its reading is the committed stream byte for byte, so the file still holds
// what the laxest reading at hand vouches for; where it does not (1.16 on refuses a run past the
// count), the file stays 1.14's.
TEST(ZlibsJudgement, LibdeflateReadsEachCaseAsTheTablesSay) {
  std::set<std::string> files;
  for (const judged_case& c : every_judged_case()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(files.insert(judged_file(c.name)).second) << "a file shared by two cases";
    const bool takes = libdeflate_raw(c.raw, ROOM).result == LIBDEFLATE_SUCCESS;
    EXPECT_EQ(takes, taken_by(c.lax, INSTALLED_LIBDEFLATE))
        << "libdeflate " LIBDEFLATE_VERSION_STRING;
    if (takes == taken_by(c.lax, JUDGED_WITH)) {
      EXPECT_TRUE(wrapped_as_libdeflate_reads(c.raw, ROOM) == judged_input(c));
    }
  }
}

// Writes the committed streams into the folder QV_WRITE_JUDGED names, with libdeflate 1.14
// (tests/fixtures/make_fixtures.sh runs it); skipped without it.
TEST(ZlibsJudgement, WriteTheJudgedInputs) {
  const char* dir = std::getenv("QV_WRITE_JUDGED");
  if (dir == nullptr) GTEST_SKIP() << "QV_WRITE_JUDGED names no folder";
  ASSERT_EQ(INSTALLED_LIBDEFLATE, JUDGED_WITH) << "libdeflate " LIBDEFLATE_VERSION_STRING;
  for (const judged_case& c : every_judged_case()) {
    const std::string input = wrapped_as_libdeflate_reads(c.raw, ROOM);
    std::ofstream out(std::string(dir) + "/" + judged_file(c.name), std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    ASSERT_TRUE(out.good()) << dir << "/" << judged_file(c.name);
  }
}

// Symbols RFC 1951 says never occur, sent in a fixed-Huffman last block after a stored block,
// with the Adler-32 of what libdeflate 1.14 makes of them (tests/fixtures/make_fixtures.sh).
// zlib refuses each, so uncompress must too, whatever the installed libdeflate takes.
TEST(ZlibsJudgement, FixedBlockSymbolsThatNeverOccurAreZlibsToJudge) {
  const struct {
    const char* fixture;
    const char* zlib_says;
  } cases[] = {
      {"fixed/litlen-286.zz", "invalid literal/length code"},
      {"fixed/litlen-287.zz", "invalid literal/length code"},
      {"fixed/distance-30.zz", "invalid distance code"},
      {"fixed/distance-31.zz", "invalid distance code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string input = fixture(c.fixture);
    z_stream s{};
    ASSERT_EQ(inflateInit(&s), Z_OK);
    std::string out(input.size() + 300, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_DATA_ERROR);
    EXPECT_STREQ(s.msg, c.zlib_says);
    inflateEnd(&s);

    step_result d = drive_step(inflate_buffer, input);
    EXPECT_EQ(d.status, Z_DATA_ERROR);
    EXPECT_TRUE(d.none);
    EXPECT_EQ(drive_step(inflate_buffer_whole, input).status, QV_DECLINED);
  }
}

// Input ending right before a page that cannot be read: a decoder that reads one byte past the
// end of its input crashes here. Lua's strings end in a zero byte, so no call from Lua shows it.
TEST(ZlibsJudgement, InputEndingBeforeAnInaccessiblePage) {
  bit_writer not_last;
  stored_block(&not_last, false, prefix);
  bit_writer last;
  stored_block(&last, true, prefix);
  struct guarded_case {
    std::string name;
    std::string input;
  };
  std::vector<guarded_case> cases = {
      {"a non-last stored block whose data ends the input",
       std::string("\x78\x9c", 2) + not_last.bytes},
      {"a whole stream of one stored block", zlib_wrapped(last.bytes, prefix)},
      {"a dynamic header cut after two bytes",
       std::string("\x78\x9c", 2) + not_last.bytes + dynamic_block(true, "abc").substr(0, 2)},
  };
  // Symbols up to the input's end, or cut short of it: the decoder reads ahead of its symbols, so
  // some cut leaves it each count of bytes short of a full read ahead.
  const std::string symbols = varied(40, 3);
  const std::string fixed_stream = zlib_wrapped(
      not_last.bytes +
          fixed_block(true, symbols, [](bit_writer*, const huffman_code&, const huffman_code&) {}),
      prefix + symbols);
  for (size_t cut = 0; cut <= 40; ++cut)
    cases.push_back({"a fixed block, " + std::to_string(cut) + " bytes cut",
                     fixed_stream.substr(0, fixed_stream.size() - cut)});
  guarded_page page{};
  ASSERT_TRUE(guard(&page));
  unsigned char* end = page.start + page.size;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.input.size(), page.size);
    ASSERT_GE(c.input.size(), 1024u);
    unsigned char* data = end - c.input.size();
    std::memcpy(data, c.input.data(), c.input.size());
    zlib_verdict zlib = zlib_inflate(c.input, 15);

    codec_streams streams{};
    output_block out{nullptr, 0};
    size_t out_len = 0;
    int status = inflate_buffer(&streams, &out, &out_len, data, c.input.size());
    EXPECT_EQ(status, zlib.status);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.bytes), out.bytes == nullptr ? 0 : out_len),
              zlib.bytes.substr(0, status == Z_OK ? std::string::npos : 0));
    output_release(&out);
    codec_streams_end(&streams);
  }
  unguard(page);
}

// 22 zeros in 11 bytes of input: zlib's path offers twice the input, which the output fills
// exactly, so the zero after it needs a byte more than the block holds (an overrun ASan sees).
TEST(ZlibsJudgement, OutputFillingItsFirstOfferExactly) {
  const std::string zeros(22, '\0');
  std::string input = deflated(zeros);
  ASSERT_EQ(input.size(), 11u);
  step_result r = drive_step(inflate_buffer, input);
  EXPECT_EQ(r.status, Z_OK);
  EXPECT_EQ(r.bytes, zeros);
  EXPECT_TRUE(r.terminated);
}
