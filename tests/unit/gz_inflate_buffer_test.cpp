#include "codec/gz_inflate_buffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/deflate_decode.h"
#include "drive_step.h"
#include "heap_watch.h"

namespace {

// "hello\n" as one member: a ten-byte header with flags 0, eight bytes of deflate data at the
// default level, then CRC32 363a3020 and ISIZE 6.
const std::string hello(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
    "\xcb\x48\xcd\xc9\xc9\xe7\x02\x00"
    "\x20\x30\x3a\x36\x06\x00\x00\x00",
    26);

std::string little_endian(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; i++) out += static_cast<char>(value >> (8 * i) & 0xff);
  return out;
}

std::string gzip_member(const std::string& plain) {
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  return hello.substr(0, 10) + deflated(plain, -15) + little_endian(crc) +
         little_endian(plain.size());
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

}  // namespace

TEST(GzInflateBuffer, StatusesTracesAndWhatIsHandedBack) {
  std::string flipped_crc = hello;
  flipped_crc[18] ^= 0x01;
  std::string wrong_isize = hello;
  wrong_isize[22] = 0x07;
  std::string bad_block = hello;
  bad_block[10] = '\x07';  // BFINAL with BTYPE 11, reserved
  std::string reserved_flag = hello;
  reserved_flag[3] = '\x20';
  // The CRC-32 of "c" is 06b9df6f: seven hexadecimal digits in the trace, not eight.
  std::string short_crc = gzip_member("c");
  short_crc[short_crc.size() - 8] ^= 0x01;

  struct {
    const char* name;
    std::string input;
    int status;
    bool none;
    std::string bytes;
    const char* trace;
  } cases[] = {
      {"hello", hello, Z_OK, false, "hello\n",
       "zlib: inflate total out: 6 (1)\n"
       "zlib: getLong() == 363a3020 (0)\n"
       "zlib: inflate 0, inflate end 0\n"},
      {"ISIZE is never read", wrong_isize, Z_OK, false, "hello\n",
       "zlib: inflate total out: 6 (1)\n"
       "zlib: getLong() == 363a3020 (0)\n"
       "zlib: inflate 0, inflate end 0\n"},
      {"second member ignored", hello + hello, Z_OK, false, "hello\n",
       "zlib: inflate total out: 6 (1)\n"
       "zlib: getLong() == 363a3020 (0)\n"
       "zlib: inflate 0, inflate end 0\n"},
      {"a CRC byte flipped", flipped_crc, Z_DATA_ERROR, false, "hello\n",
       "zlib: inflate total out: 6 (1)\n"
       "zlib: getLong() == 363a3021 (0)\n"
       "zlib: crc32 check failed (363a3020)\n"
       "zlib: inflate -3, inflate end 0\n"},
      {"a CRC of seven digits", short_crc, Z_DATA_ERROR, false, "c",
       "zlib: inflate total out: 1 (1)\n"
       "zlib: getLong() == 6b9df6e (0)\n"
       "zlib: crc32 check failed (6b9df6f)\n"
       "zlib: inflate -3, inflate end 0\n"},
      {"no trailer", hello.substr(0, 18), Z_DATA_ERROR, false, "hello\n",
       "zlib: inflate total out: 6 (1)\n"
       "zlib: getLong() == fefefeff (-3)\n"
       "zlib: crc32 check failed (363a3020)\n"
       "zlib: inflate -3, inflate end 0\n"},
      {"CRC cut after two bytes", hello.substr(0, 20), Z_DATA_ERROR, false, "hello\n",
       "zlib: inflate total out: 6 (1)\n"
       "zlib: getLong() == feff3020 (-3)\n"
       "zlib: crc32 check failed (363a3020)\n"
       "zlib: inflate -3, inflate end 0\n"},
      {"cut in the deflate data", hello.substr(0, 15), Z_DATA_ERROR, false, "hell",
       "zlib: inflate total out: 4 (0)\n"
       "zlib: inflate() failed: -3\n"
       "zlib: inflate -3, inflate end 0\n"},
      {"header with nothing after it", hello.substr(0, 10), Z_DATA_ERROR, true, "",
       "zlib: inflate() failed: -3\n"
       "zlib: inflate -3, inflate end 0\n"},
      {"corrupt deflate data", bad_block, Z_DATA_ERROR, false, "",
       "zlib: inflate total out: 0 (-3)\n"
       "zlib: inflate() failed: -3\n"
       "zlib: inflate -3, inflate end 0\n"},
      {"zlib data", std::string("\x78\x9c\xcb\x48\xcd\xc9\xc9\xe7\x02\x00", 10), QV_NOT_GZIP, true,
       "", "zlib: check_header() failed: -1\n"},
      {"empty", "", QV_NOT_GZIP, true, "", "zlib: check_header() failed: -1\n"},
      {"reserved flag bit", reserved_flag, Z_DATA_ERROR, true, "",
       "zlib: check_header() failed: -3\n"},
  };
  for (const auto& c : cases) {
    step_result d = drive_step(gz_inflate_buffer, c.input);
    EXPECT_EQ(d.status, c.status) << c.name;
    EXPECT_EQ(d.none, c.none) << c.name;
    EXPECT_EQ(d.bytes, c.bytes) << c.name;
    EXPECT_EQ(d.trace, c.trace) << c.name;
    EXPECT_EQ(heap_watch_live(), 0) << c.name << ": a block was left behind";
  }
}

// The decoder's first block is the size the trailer foretells, made once, but only a size the
// deflate data could make (1032 bytes a byte at most): a damaged ISIZE of up to 4 GiB must not
// become a block of that size. A foretold block far larger than the output is fitted.
TEST(GzInflateBuffer, TheFirstBlockIsTheForetoldSizeOnlyWhereTheDataCouldMakeIt) {
  const uint32_t after_header = 16;  // the input after the header: what ISIZE is held to
  const size_t guess = 1024;         // output_first_guess of so little
  const struct {
    uint32_t isize;
    size_t first;
  } cases[] = {
      {6, 6 + 1 + DEFLATE_FAST_ROOM},
      {1032 * after_header, 1032 * after_header + 1 + DEFLATE_FAST_ROOM},
      {1032 * (after_header + 1), guess},
      {0xffffffff, guess},
  };
  ASSERT_EQ(hello.size() - 10, after_header);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.isize);
    const std::string input = hello.substr(0, hello.size() - 4) + little_endian(c.isize);
    step_result r = drive_step(gz_inflate_buffer_whole, input);
    ASSERT_EQ(r.status, Z_OK);
    EXPECT_EQ(r.bytes, "hello\n");
    ASSERT_FALSE(heap_watch_sizes().empty());
    EXPECT_EQ(heap_watch_sizes()[0], c.first);
    EXPECT_LE(r.capacity, 6 + 1 + 4096u) << "within the fit's slack";
  }
}

// The passes show in the trace: the first is offered twice the input after the header, and a
// pass that leaves input unread fills all it was offered, so each adds twice an unread input
// that only shrinks. The block they fill grows by half at least at a time.
TEST(GzInflateBuffer, EachPassIsOfferedTwiceTheUnreadInputAndTraced) {
  const std::string zeros(1 << 20, '\0');
  std::string input = gzip_member(zeros);
  step_result d = drive_step(gz_inflate_buffer, input);
  ASSERT_EQ(d.status, Z_OK);
  EXPECT_EQ(d.bytes, zeros);  // the stored CRC-32 matched what each pass produced
  EXPECT_TRUE(d.terminated);

  std::vector<std::string> trace = lines(d.trace);
  ASSERT_GT(trace.size(), 100u) << "a highly compressible member takes many passes";
  const std::string head = "zlib: inflate total out: ";
  std::vector<size_t> totals;
  for (size_t k = 0; k + 3 < trace.size(); ++k) {
    ASSERT_EQ(trace[k].compare(0, head.size(), head), 0) << trace[k];
    ASSERT_EQ(trace[k].substr(trace[k].size() - 4), " (0)") << trace[k];
    totals.push_back(std::stoul(trace[k].substr(head.size())));
  }
  EXPECT_EQ(totals[0], 2 * (input.size() - 10));
  for (size_t k = 1; k < totals.size(); ++k) {
    size_t grow = totals[k] - totals[k - 1];
    size_t previous = k == 1 ? totals[0] : totals[k - 1] - totals[k - 2];
    ASSERT_GE(grow, 16u) << "pass " << k << ": the trailer alone is eight bytes";
    ASSERT_EQ(grow % 2, 0u) << "pass " << k;
    ASSERT_LE(grow, previous) << "pass " << k;
  }
  EXPECT_EQ(trace[trace.size() - 3], "zlib: inflate total out: 1048576 (1)");
  EXPECT_EQ(trace[trace.size() - 2], "zlib: getLong() == a738ea1c (0)");
  EXPECT_EQ(trace[trace.size() - 1], "zlib: inflate 0, inflate end 0");

  // zlib's passes grow their block by half at least at a time, not once a pass; the decoder's
  // block is made once, of the size the trailer foretells, the zero after it and a little room.
  step_result passes = drive_step(gz_inflate_buffer_zlib, input);
  EXPECT_EQ(passes.trace, d.trace);
  const std::vector<size_t>& sizes = heap_watch_sizes();
  EXPECT_LE(sizes.size(), 24u) << "not one resize per pass";
  for (size_t k = 1; k + 1 < sizes.size(); ++k)
    EXPECT_GE(sizes[k], sizes[k - 1] + sizes[k - 1] / 2);
  drive_step(gz_inflate_buffer_whole, input);
  ASSERT_FALSE(heap_watch_sizes().empty());
  EXPECT_GE(heap_watch_sizes()[0], zeros.size() + 1);
  EXPECT_LE(heap_watch_sizes()[0], zeros.size() + 1 + 4096) << "within the fit's slack";
}

TEST(GzInflateBuffer, FailedAllocations) {
  const std::string plain(1 << 20, 'z');
  const std::string input = gzip_member(plain);
  step_result whole = drive_step(gz_inflate_buffer, input);
  ASSERT_EQ(whole.status, Z_OK);
  struct {
    const char* name;
    codec_step step;
    long fail_at;
    int status;
    const char* trace;  // null: the whole call's
  } cases[] = {
      // The decoder's block missing sends the call down zlib's path, which then fails too,
      // before any pass: no pass line, and no block to hand back.
      {"every block", gz_inflate_buffer, -1, Z_MEM_ERROR, "zlib: inflate -4, inflate end 0\n"},
      {"the decoder's first block only", gz_inflate_buffer, 1, Z_OK, nullptr},
      {"the passes' totals only", gz_inflate_buffer, 2, Z_OK, nullptr},
      {"zlib's first block", gz_inflate_buffer_zlib, -1, Z_MEM_ERROR,
       "zlib: inflate -4, inflate end 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    step_result d = drive_step(c.step, input, c.fail_at);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.none, c.status != Z_OK);
    EXPECT_EQ(d.trace, c.trace != nullptr ? c.trace : whole.trace);
    if (c.status == Z_OK) {
      EXPECT_TRUE(d.bytes == plain);
    }
    EXPECT_EQ(heap_watch_live(), 0);
  }

  // Any one heap call of the decoder's path failing alone: zlib's path gives the same call.
  drive_step(gz_inflate_buffer_whole, input);
  const long calls = static_cast<long>(heap_watch_sizes().size());
  ASSERT_GE(calls, 2);
  for (long n = 1; n <= calls; ++n) {
    step_result d = drive_step(gz_inflate_buffer, input, n);
    EXPECT_EQ(d.status, Z_OK) << n;
    EXPECT_EQ(d.trace, whole.trace) << n;
    EXPECT_TRUE(d.bytes == plain) << n;
    EXPECT_EQ(heap_watch_live(), 0) << n;
  }

  // zlib's path: a larger block missing, the pass's own size serves, and nothing shows.
  long served = 0;
  for (long n = 2; n <= 12; ++n) {
    step_result larger = drive_step(gz_inflate_buffer_zlib, input, n);
    if (larger.status != Z_OK) continue;
    ++served;
    EXPECT_EQ(larger.trace, whole.trace) << n;
    EXPECT_EQ(heap_watch_live(), 0) << n;
  }
  EXPECT_GT(served, 0);

  // A later pass: the passes before it are traced and their output is handed back.
  step_result later = drive_step(gz_inflate_buffer_zlib, input, -3);
  EXPECT_EQ(later.status, Z_MEM_ERROR);
  EXPECT_FALSE(later.none);
  std::vector<std::string> trace = lines(later.trace);
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2],
            "zlib: inflate total out: " + std::to_string(later.bytes.size()) + " (0)");
  EXPECT_EQ(trace.back(), "zlib: inflate -4, inflate end 0");
  EXPECT_EQ(later.bytes, std::string(later.bytes.size(), 'z'));
  EXPECT_EQ(heap_watch_live(), 0);
}

namespace {

// What gz_inflate_buffer traced before its block grew geometrically: a block of exactly the
// output so far plus each pass's offer, twice the unread input. The lines are rebuilt here from
// zlib, with the header and trailer read by the reader steps, which did not change.
std::string trace_of_exact_blocks(const std::string& input) {
  std::string lines_out;
  codec_trace trace = trace_into(&lines_out);  // getLong's line
  auto line = [&lines_out](const std::string& text) { lines_out += "zlib: " + text + "\n"; };
  z_stream s{};
  inflateInit2(&s, -MAX_WBITS);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  s.avail_in = static_cast<uInt>(input.size());
  gz_reader r{&s, Z_OK, 0, &trace};
  check_header(&r);
  if (r.status != Z_OK) {
    inflateEnd(&s);
    return "zlib: check_header() failed: " + std::to_string(r.status) + "\n";
  }
  std::string out;
  for (;;) {
    if (s.avail_in == 0) {
      r.status = Z_DATA_ERROR;
      line("inflate() failed: -3");
      break;
    }
    size_t had = out.size();
    out.resize(had + 2 * size_t{s.avail_in});
    s.next_out = reinterpret_cast<Bytef*>(&out[had]);
    s.avail_out = static_cast<uInt>(out.size() - had);
    uInt in = s.avail_in;
    uInt room = s.avail_out;
    r.status = inflate(&s, Z_FINISH);
    if (r.status == Z_BUF_ERROR && (s.avail_in != in || s.avail_out != room)) r.status = Z_OK;
    out.resize(s.total_out);
    line("inflate total out: " + std::to_string(s.total_out) + " (" + std::to_string(r.status) +
         ")");
    if (r.status == Z_STREAM_END) {
      r.status = Z_OK;
      uint32_t stored = getLong(&r);
      uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(out.data()), out.size());
      if (stored != crc) {
        char text[64];
        std::snprintf(text, sizeof text, "crc32 check failed (%.4lx)",
                      static_cast<unsigned long>(crc));
        line(text);
        r.status = Z_DATA_ERROR;
      }
      break;
    }
    if (r.status != Z_OK) {
      line("inflate() failed: " + std::to_string(r.status));
      break;
    }
  }
  int end = inflateEnd(&s);
  line("inflate " + std::to_string(r.status) + ", inflate end " + std::to_string(end));
  return lines_out;
}

}  // namespace

// The trace is the passes' record, so it must not change with the block's growth: every
// fixture, and each damaged as the differential test damages streams (cut, bits flipped,
// bytes added), traces what blocks of exactly each pass's size gave.
TEST(GzInflateBuffer, TheTraceIsThatOfExactBlocks) {
  std::vector<std::string> inputs;
  for (const auto& entry :
       std::filesystem::directory_iterator(QV_SOURCE_DIR "/tests/fixtures/gzip")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string member((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    inputs.push_back(member);
    uint32_t x = static_cast<uint32_t>(member.size());
    for (int k = 0; k < 24; ++k) {
      x = x * 1103515245 + 12345;
      size_t at = member.empty() ? 0 : (x >> 8) % member.size();
      inputs.push_back(member.substr(0, at));
      std::string flipped = member;
      if (!flipped.empty()) flipped[at] = static_cast<char>(flipped[at] ^ (1 << (x % 8)));
      inputs.push_back(flipped);
      inputs.push_back(member + std::string(k, static_cast<char>(x)));
    }
  }
  ASSERT_GT(inputs.size(), 600u);
  long passes = 0;
  for (const std::string& input : inputs) {
    step_result d = drive_step(gz_inflate_buffer, input);
    std::string expected = trace_of_exact_blocks(input);
    ASSERT_EQ(d.trace, expected) << input.size() << " bytes";
    passes += static_cast<long>(lines(d.trace).size());
  }
  EXPECT_GT(passes, 5000) << "the fixtures of many passes were among them";
}
