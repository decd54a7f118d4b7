// gzuncompress's two paths held to each other: where the decoder takes a member, the call must be
// the one zlib's passes make, its status, its bytes and every byte of its trace, the pass lines
// that only say where zlib stopped above all. Below every checksum: a member whose CRC-32 is
// wrong is compared as closely as one whose CRC-32 is right. fuzz/gz_passes_fuzz.cpp runs the
// same comparison over members built from its input for as long as asked.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "codec/codec.h"
#include "codec/gz_inflate_buffer.h"
#include "deflated.h"
#include "deflated_in_chunks.h"
#include "drive_step.h"
#include "heap_watch.h"

namespace {

const std::string HEADER("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);

std::string little_endian(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; i++) out += static_cast<char>(value >> (8 * i) & 0xff);
  return out;
}

// raw as a member's deflate data, its trailer that of plain, and `after` bytes after it.
std::string member(const std::string& raw, const std::string& plain, size_t after = 0) {
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  return HEADER + raw + little_endian(crc) + little_endian(plain.size()) +
         std::string(after, '\x5a');
}

// Whether the decoder's path took the member, and if so whether the call was zlib's passes' own.
enum class path { decoder, declined };

path same_as_zlibs(const std::string& input, const std::string& name) {
  step_result ours = drive_step(gz_inflate_buffer_whole, input);
  EXPECT_EQ(heap_watch_live(), 0) << name;
  if (ours.status == QV_DECLINED) {
    EXPECT_TRUE(ours.none && ours.trace.empty()) << name << ": a declined member leaves nothing";
    return path::declined;
  }
  step_result zlib = drive_step(gz_inflate_buffer_zlib, input);
  EXPECT_EQ(ours.status, zlib.status) << name;
  EXPECT_EQ(ours.none, zlib.none) << name;
  EXPECT_TRUE(ours.bytes == zlib.bytes) << name;
  EXPECT_EQ(ours.trace, zlib.trace) << name;
  return path::decoder;
}

int pass_lines(const std::string& trace) {
  int n = 0;
  for (size_t at = 0; (at = trace.find("inflate total out", at)) != std::string::npos; at++) n++;
  return n;
}

std::string chunks(const std::string& plain, int level, int strategy, int window_bits,
                   int mem_level, int flush, size_t chunk) {
  std::string raw;
  EXPECT_TRUE(deflated_in_chunks(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                 level, strategy, window_bits, mem_level, flush, chunk, &raw));
  return raw;
}

std::string words(size_t n, unsigned seed) {
  static const char* const vocabulary[] = {"member ", "header ", "pass ", "trailer ", "crc ",
                                           "block ",  "\n",      "0042 ", "zz ",      "gzip "};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < n) text += vocabulary[rng() % 10];
  return text;
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// A fixed block that makes a long run from little input: "a" and matches of 258 at distance 1,
// so that a pass's room, twice the unread input, ends within what follows it.
constexpr int RUN_MATCHES = 3;
constexpr size_t RUN = 1 + 258 * RUN_MATCHES;

void run(bit_writer* w, const huffman_code& litlen, const huffman_code& dist) {
  send(w, litlen, 'a');
  for (int k = 0; k < RUN_MATCHES; k++) send_match(w, litlen, dist, 258, 1);
}

// A member of raw, with as many bytes after it as put the first pass's room, twice the input
// after the header, at `stop`.
std::string first_pass_ending_at(const std::string& raw, const std::string& plain, size_t stop) {
  size_t unread = raw.size() + 8;
  EXPECT_EQ(stop % 2, 0u);
  EXPECT_GE(stop / 2, unread) << "raw is too long for the room to end there";
  return member(raw, plain, stop / 2 - unread);
}

struct shape {
  std::string raw;
  std::string plain;
};

// The shapes a pass's end is placed in, after `lead` literals and the run: symbols ("xy", a
// 258-byte match, "z"); the run's block ended and a dynamic block after it; an empty stored
// block and a fixed one after it; a stored block of 300 bytes after it. With a tail, a last
// block of long matches follows, in which the next pass ends too: its total then tells the input
// the first pass took. Without one, the shape ends the stream.
constexpr int TAIL_MATCHES = 8;

std::vector<shape> shapes(int lead, bool tail) {
  const huffman_code litlen = fixed_litlen();
  const huffman_code dist = fixed_distance();
  const std::string prefix =
      std::string(static_cast<size_t>(lead), 'b') + "a" + std::string(258 * RUN_MATCHES, 'a');
  auto start = [&](bit_writer* w, bool last) {
    block_header(w, last, BTYPE_FIXED);
    literals(w, litlen, std::string(static_cast<size_t>(lead), 'b'));
    run(w, litlen, dist);
  };
  const bool last = !tail;
  std::vector<shape> all;
  auto close = [&](bit_writer* w, std::string plain) {
    if (tail) {
      block_header(w, true, BTYPE_FIXED);
      for (int k = 0; k < TAIL_MATCHES; k++) send_match(w, litlen, dist, 258, 1);
      send(w, litlen, END_OF_BLOCK);
      plain += std::string(258 * TAIL_MATCHES, plain.back());
    }
    all.push_back({w->bytes, plain});
  };
  {
    bit_writer w;
    start(&w, last);
    literals(&w, litlen, "xy");
    send_match(&w, litlen, dist, 258, 2);
    literals(&w, litlen, "z");
    send(&w, litlen, END_OF_BLOCK);
    std::string match;
    for (int i = 0; i < 258; i++) match += "xy"[i % 2];
    close(&w, prefix + "xy" + match + "z");
  }
  {
    bit_writer w;
    start(&w, false);
    send(&w, litlen, END_OF_BLOCK);
    std::vector<int> distances(30, 5);
    distances[0] = distances[1] = 4;  // complete: zlib refuses an incomplete distance code
    dynamic_codes(&w, last, every_litlen(), distances);
    huffman_code dyn = canonical(every_litlen());
    literals(&w, dyn, "qq");
    send(&w, dyn, END_OF_BLOCK);
    close(&w, prefix + "qq");
  }
  {
    bit_writer w;
    start(&w, false);
    send(&w, litlen, END_OF_BLOCK);
    stored_block(&w, false, "");
    block_header(&w, last, BTYPE_FIXED);
    literals(&w, litlen, "qq");
    send(&w, litlen, END_OF_BLOCK);
    close(&w, prefix + "qq");
  }
  {
    bit_writer w;
    start(&w, false);
    send(&w, litlen, END_OF_BLOCK);
    stored_block(&w, last, varied(300));
    close(&w, prefix + varied(300));
  }
  return all;
}

}  // namespace

// Each place a pass can end, placed there by the bytes after the member: the first pass is
// offered twice all the input after the header, an even room, so a place at an odd offset is
// reached with one literal more before the run. Each is checked against zlib's own lines.
TEST(GzPasses, WhereAPassCanEnd) {
  enum { SYMBOLS, DYNAMIC_AFTER, EMPTY_STORED_AFTER, STORED_AFTER };
  struct {
    const char* name;
    int shape;
    size_t at;  // the first pass's room, from the run's end
    bool tail;
  } cases[] = {
      {"just after a match, the next symbol a literal", SYMBOLS, 0, true},
      {"just after a literal, the next a literal", SYMBOLS, 1, true},
      {"just after a literal, the next a match", SYMBOLS, 2, true},
      {"inside a match, split over two passes", SYMBOLS, 2 + 100, true},
      {"exactly at a match's end", SYMBOLS, 2 + 258, true},
      {"the stream ending one byte past the pass's room", SYMBOLS, 2 + 258, false},
      {"the stream ending exactly at the pass's room", SYMBOLS, 2 + 258 + 1, false},
      {"before an end-of-block code and a dynamic header", DYNAMIC_AFTER, 0, true},
      {"before an empty stored block", EMPTY_STORED_AFTER, 0, true},
      {"at a stored block's first byte", STORED_AFTER, 0, true},
      {"inside a stored block", STORED_AFTER, 151, true},
  };
  for (const auto& c : cases) {
    int lead = (RUN + c.at) % 2 == 0 ? 0 : 1;
    const shape s = shapes(lead, c.tail)[static_cast<size_t>(c.shape)];
    size_t stop = lead + RUN + c.at;
    std::string input = first_pass_ending_at(s.raw, s.plain, stop);
    EXPECT_EQ(same_as_zlibs(input, c.name), path::decoder) << c.name;
    step_result d = drive_step(gz_inflate_buffer, input);
    EXPECT_EQ(d.status, Z_OK) << c.name;
    EXPECT_TRUE(d.bytes == s.plain) << c.name;
    // The first pass fills its room, unless the stream ends in it; in a tail the next fills its
    // own, so its line shows what the first took.
    const bool ends = stop >= s.plain.size();
    const std::string first = "zlib: inflate total out: " + std::to_string(stop) + " (";
    EXPECT_EQ(d.trace.find(first + (ends ? "1)\n" : "0)\n")), 0u) << c.name << "\n" << d.trace;
    EXPECT_EQ(pass_lines(d.trace) >= 3, c.tail) << c.name << "\n" << d.trace;
    if (!c.tail) {
      EXPECT_EQ(pass_lines(d.trace), ends ? 1 : 2) << c.name;
    }
  }

  // Every room from before the run's end to past the stream's end, through each symbol and
  // stored byte, at both parities, with a tail and without: each is zlib's to the byte.
  for (int lead = 0; lead < 2; lead++) {
    for (bool tail : {false, true}) {
      for (const shape& s : shapes(lead, tail)) {
        for (size_t stop = (RUN - 40) & ~size_t{1}; stop < s.plain.size() + 4; stop += 2)
          ASSERT_EQ(same_as_zlibs(first_pass_ending_at(s.raw, s.plain, stop), "sweep"),
                    path::decoder)
              << stop;
      }
    }
  }
}

// A match cut over many passes, each offered 16 bytes with only the trailer unread: the last
// match and the end code take the deflate data's last byte, whatever the bits before them.
TEST(GzPasses, AMatchOverManyPassesOfSixteenBytes) {
  const huffman_code litlen = fixed_litlen();
  const huffman_code dist = fixed_distance();
  int sixteen = 0;
  for (int lead = 0; lead < 8; lead++) {
    bit_writer w;
    block_header(&w, true, BTYPE_FIXED);
    // Literals of nine bits each move what follows by one bit.
    std::string plain(static_cast<size_t>(lead) + 1, '\xf0');
    literals(&w, litlen, plain);
    for (int k = 0; k < 4; k++) send_match(&w, litlen, dist, 258, 1);
    send(&w, litlen, END_OF_BLOCK);
    plain += std::string(4 * 258, '\xf0');
    std::string input = member(w.bytes, plain);
    ASSERT_EQ(same_as_zlibs(input, "lead " + std::to_string(lead)), path::decoder);
    std::string trace = drive_step(gz_inflate_buffer, input).trace;
    size_t previous = 0;
    int run = 0;
    for (size_t at = 0; (at = trace.find("total out: ", at)) != std::string::npos; at++) {
      size_t total = std::stoul(trace.substr(at + 11));
      run = total - previous == 16 ? run + 1 : 0;
      if (run >= 3) sixteen++;
      previous = total;
    }
  }
  EXPECT_GT(sixteen, 0) << "some alignment leaves only the trailer unread";
}

// Members deflate makes at every level, strategy, memory level and window, with flushes of every
// kind between its writes (sync and full flushes leave empty stored blocks, partial flushes
// empty fixed blocks, block flushes cut blocks anywhere), header fields and bytes after them:
// the decoder takes every one, and each call is zlib's passes' own.
TEST(GzPasses, EveryMemberDeflateMakes) {
  const std::vector<std::string> plains = {
      words(20000, 1),
      random_bytes(9000, 2),
      std::string(70000, '\0'),
      words(3000, 3) + random_bytes(3000, 4) + std::string(5000, 'e'),
      "",
      "x"};
  const int flushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
  const std::string headers[] = {
      HEADER, std::string("\x1f\x8b\x08\x1e\0\0\0\0\0\x03\x04\0abcdname\0comment\0\x12\x34", 31)};
  std::mt19937 rng(5);
  int members = 0;
  for (const std::string& plain : plains) {
    for (int level = 0; level <= 9; level++) {
      for (int flush : flushes) {
        int strategy = static_cast<int>(rng() % 5);  // default, filtered, Huffman only, RLE, fixed
        int window_bits = 9 + static_cast<int>(rng() % 7);
        int mem_level = 1 + static_cast<int>(rng() % 9);
        size_t chunk = 1 + rng() % 3000;
        std::string raw = chunks(plain, level, strategy, window_bits, mem_level, flush, chunk);
        const std::string& header = headers[rng() % 2];
        std::string input = header + member(raw, plain, rng() % 3 == 0 ? rng() % 40 : 0).substr(10);
        std::string name = "level " + std::to_string(level) + " flush " + std::to_string(flush) +
                           " strategy " + std::to_string(strategy) + " window " +
                           std::to_string(window_bits) + " of " + std::to_string(plain.size());
        EXPECT_EQ(same_as_zlibs(input, name), path::decoder) << name;
        members++;
      }
    }
  }
  EXPECT_EQ(members, 6 * 10 * 5);
}

// Damaged members: bytes flipped, cut, the trailer wrong or short. Where the decoder takes one,
// its call is zlib's passes' own, a wrong CRC-32 and the bytes handed back included; every
// member it declines leaves nothing and goes to zlib's path whole.
TEST(GzPasses, DamagedMembers) {
  const std::string plain = words(6000, 7) + std::string(3000, 'r');
  const std::string good = member(deflated(plain, -15), plain);
  std::mt19937 rng(11);
  int taken = 0;
  int declined = 0;
  auto count = [&](path p) { (p == path::decoder ? taken : declined)++; };
  for (size_t at = 0; at < good.size(); at += 1 + rng() % 7) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ (1 << (rng() % 8)));
    count(same_as_zlibs(flipped, "flipped at " + std::to_string(at)));
    count(same_as_zlibs(good.substr(0, at), "cut at " + std::to_string(at)));
  }
  // A trailer cut short is zlib's path's; with its CRC-32 whole, ISIZE is not missed.
  for (size_t trailer = 0; trailer < 8; trailer++) {
    std::string cut = good.substr(0, good.size() - 8 + trailer);
    EXPECT_EQ(same_as_zlibs(cut, "trailer of " + std::to_string(trailer)), path::declined);
    step_result d = drive_step(gz_inflate_buffer, cut);
    EXPECT_EQ(d.status, trailer < 4 ? Z_DATA_ERROR : Z_OK);
  }
  EXPECT_GT(taken, 20) << "wrong CRC-32s among them";
  EXPECT_GT(declined, 20);
}

// Ten megabytes of zeros: thousands of passes, each line where zlib's would be.
TEST(GzPasses, TenMegabytesOfZeros) {
  const std::string zeros(10 << 20, '\0');
  std::string input = member(deflated(zeros, -15, 9), zeros);
  ASSERT_EQ(same_as_zlibs(input, "zeros"), path::decoder);
  EXPECT_GT(pass_lines(drive_step(gz_inflate_buffer, input).trace), 1000);
}
