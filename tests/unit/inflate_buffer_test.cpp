#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "codec/codec.h"
#include "heap_watch.h"

namespace {

std::string deflated(const std::string& plain, int level = Z_DEFAULT_COMPRESSION) {
  uLongf size = compressBound(plain.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                      reinterpret_cast<const Bytef*>(plain.data()), plain.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// A zlib stream whose header asks for a preset dictionary.
std::string deflated_with_dictionary(const std::string& plain, const std::string& dictionary) {
  z_stream s{};
  EXPECT_EQ(deflateInit(&s, Z_DEFAULT_COMPRESSION), Z_OK);
  EXPECT_EQ(deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                                 dictionary.size()),
            Z_OK);
  std::string out(deflateBound(&s, plain.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = plain.size();
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = out.size();
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

struct decoded {
  int status;
  bool none;  // the out-parameter came back as none
  std::string bytes;
};

decoded decode(const std::string& input) {
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  size_t out_len = 99;
  decoded d;
  d.status = inflate_buffer(&out, &out_len, reinterpret_cast<const unsigned char*>(input.data()),
                            input.size());
  d.none = out == nullptr;
  if (out != nullptr) d.bytes.assign(reinterpret_cast<char*>(out), out_len);
  if (d.none) {
    EXPECT_EQ(out_len, 0u);
  }
  heap_release(out);
  return d;
}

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
      {"preset dictionary", deflated_with_dictionary(text, "zlib stream"), Z_NEED_DICT, ""},
  };
  for (const auto& c : cases) {
    heap_watch_start();
    decoded d = decode(c.input);
    heap_watch_stop();
    EXPECT_EQ(d.status, c.status) << c.name;
    EXPECT_EQ(d.none, c.status != Z_OK) << c.name;
    EXPECT_EQ(d.bytes, c.bytes) << c.name;
    EXPECT_EQ(heap_watch_live(), 0) << c.name << ": a block was left behind";
  }
}

TEST(InflateBuffer, EveryLevelRoundTrips) {
  std::string plain;
  for (int i = 0; i < 3000; ++i) plain += std::to_string(i * 7919 % 1013) + (i % 17 ? " " : "\n");
  for (int level = 0; level <= 9; ++level) EXPECT_EQ(decode(deflated(plain, level)).bytes, plain);
}

TEST(InflateBuffer, OnePassWhenTwiceTheInputHoldsTheOutput) {
  std::string input = deflated(text);
  heap_watch_start();
  decoded d = decode(input);
  heap_watch_stop();
  EXPECT_EQ(d.status, Z_OK);
  EXPECT_EQ(heap_watch_sizes(), std::vector<size_t>{2 * input.size()});
}

TEST(InflateBuffer, EachPassIsOfferedTwiceTheUnreadInput) {
  const std::string zeros(1 << 20, '\0');
  std::string input = deflated(zeros);
  heap_watch_start();
  decoded d = decode(input);
  heap_watch_stop();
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
    heap_watch_start(fail_at);
    decoded d = decode(input);
    heap_watch_stop();
    EXPECT_EQ(d.status, Z_MEM_ERROR) << "resize " << fail_at;
    EXPECT_TRUE(d.none) << "resize " << fail_at;
    EXPECT_EQ(heap_watch_live(), 0) << "resize " << fail_at;
  }
}
