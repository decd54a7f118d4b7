/*
 * Drives the gzip reader's byte, header and trailer-word functions directly over small byte
 * arrays, with no inflating. Each case builds its input, points a fresh zlib stream at it, makes
 * the call, then compares the reader's status and the stream's cursor with what the table expects.
 * The stream and the status are the only state carried between calls on one reader, so what a call
 * consumed is read off next_in and avail_in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/gz_inflate_buffer.h"
#include "drive_step.h"

namespace {

using bytes = std::vector<unsigned char>;

// The left operand is taken by value and returned, so the pieces of a case chain without changing
// the shared deflate_data.
bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ID1 ID2 CM FLG, then MTIME XFL OS.
bytes header(unsigned char flags, unsigned char method = 8) {
  // Ten bytes, the fixed part, so optional fields start at offset 10.
  return {0x1f, 0x8b, method, flags, 1, 2, 3, 4, 0, 3};
}

const bytes deflate_data = {0xcb, 0x48, 0xcd};  // anything after the header

// A reader whose stream's cursor runs over input, tracing into `lines`; made in place, since r
// points at stream and trace.
struct reader_over {
  // Members are initialised in this order: trace takes the address of lines, and r those of stream
  // and trace, so r stays last.
  z_stream stream{};
  std::string lines;
  codec_trace trace = trace_into(&lines);
  gz_reader r{&stream, Z_OK, 0, &trace};
  explicit reader_over(const bytes& input) {
    // The input is borrowed, not copied: it must outlive the reader, so a temporary will not do.
    stream.next_in = const_cast<unsigned char*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
  }
};

}  // namespace

TEST(GetByte, ConsumesOneByteAndYieldsMinusOneAtTheEnd) {
  bytes input = {0xff};
  reader_over over(input);
  // Not a zlib status, so finding it unchanged below shows that neither the read nor the end of
  // input writes status.
  over.r.status = 7;
  // The byte has to come back as 255, since a sign-extended 0xff would equal the -1 that marks the
  // end.
  EXPECT_EQ(getByte(&over.r), 0xff);
  EXPECT_EQ(getByte(&over.r), -1);
  EXPECT_EQ(over.stream.next_in, input.data() + 1);
  EXPECT_EQ(over.stream.avail_in, 0u);
  EXPECT_EQ(over.r.status, 7);
}

TEST(CheckHeader, ConsumesTheHeaderOrRefusesIt) {
  struct {
    const char* name;
    bytes input;
    // Bytes taken from the front, also on refusal: 4 when the method or flags are refused, 0 when
    // the magic does not match. With all fields present it is 10 + 4 + 2 + 3 + 2 = 21.
    size_t consumed;
    int status;
  } cases[] = {
      {"flags 0", header(0x00) + deflate_data, 10, Z_OK},
      {"FTEXT is ignored", header(0x01) + deflate_data, 10, Z_OK},
      {"FHCRC, whatever it holds", header(0x02) + bytes{0xde, 0xad} + deflate_data, 12, Z_OK},
      {"FEXTRA of 4", header(0x04) + bytes{4, 0, 'a', 'b', 0, 'd'} + deflate_data, 16, Z_OK},
      {"FEXTRA of 0", header(0x04) + bytes{0, 0} + deflate_data, 12, Z_OK},
      {"FEXTRA of 256", header(0x04) + bytes{0, 1} + bytes(256, 'x') + deflate_data, 268, Z_OK},
      {"FNAME of 5", header(0x08) + bytes{'h', 'e', 'l', 'l', 'o', 0} + deflate_data, 16, Z_OK},
      {"FCOMMENT of 2", header(0x10) + bytes{'h', 'i', 0} + deflate_data, 13, Z_OK},
      {"all together",
       header(0x1f) + bytes{2, 0, 'x', 'y'} + bytes{'n', 0} + bytes{'c', 'c', 0} + bytes{1, 2} +
           deflate_data,
       21, Z_OK},
      {"reserved 20", header(0x20) + deflate_data, 4, Z_DATA_ERROR},
      {"reserved 40", header(0x40) + deflate_data, 4, Z_DATA_ERROR},
      {"reserved 80", header(0x80) + deflate_data, 4, Z_DATA_ERROR},
      {"reserved E0", header(0xe0) + deflate_data, 4, Z_DATA_ERROR},
      {"method 7", header(0x00, 7) + deflate_data, 4, Z_DATA_ERROR},
      {"magic only", {0x1f, 0x8b}, 2, Z_DATA_ERROR},
      {"no flag byte", {0x1f, 0x8b, 0x08}, 3, Z_DATA_ERROR},
      {"empty", {}, 0, QV_NOT_GZIP},
      {"one byte", {0x1f}, 0, QV_NOT_GZIP},
      {"wrong second byte", {0x1f, 0x8c, 0x08, 0x00}, 0, QV_NOT_GZIP},
      {"swapped magic", {0x8b, 0x1f, 0x08, 0x00}, 0, QV_NOT_GZIP},
      {"zlib data", {0x78, 0x9c, 0xcb, 0x48}, 0, QV_NOT_GZIP},
      // Running out after the flag byte is accepted with the input used up.
      {"cut after FLG", {0x1f, 0x8b, 0x08, 0x1e}, 4, Z_OK},
      {"cut in MTIME", {0x1f, 0x8b, 0x08, 0x00, 1, 2}, 6, Z_OK},
      {"cut in XLEN", header(0x04) + bytes{9}, 11, Z_OK},
      {"cut in the extra field", header(0x04) + bytes{9, 0, 'a'}, 13, Z_OK},
      {"FNAME without its zero", header(0x08) + bytes{'a', 'b'}, 12, Z_OK},
  };
  for (const auto& c : cases) {
    reader_over over(c.input);
    check_header(&over.r);
    EXPECT_EQ(over.r.status, c.status) << c.name;
    EXPECT_EQ(over.stream.next_in, c.input.data() + c.consumed) << c.name;
    EXPECT_EQ(over.stream.avail_in, c.input.size() - c.consumed) << c.name;
  }
}

TEST(GetLong, ReadsLittleEndianAndTracesValueAndStatus) {
  struct {
    bytes input;
    int status_before;
    // The bytes are summed, not ORed: with no input, four -1s shifted by 0, 8, 16 and 24 add up to
    // -0x01010101, which is 0xfefefeff.
    uint32_t value;
    int status;
    const char* trace;
  } cases[] = {
      {{0x20, 0x30, 0x3a, 0x36}, 0, 0x363a3020, 0, "zlib: getLong() == 363a3020 (0)\n"},
      {{0x05, 0x00, 0x00, 0x00}, 0, 0x5, 0, "zlib: getLong() == 0005 (0)\n"},
      {{0xff, 0xff, 0xff, 0xff, 0x99}, 0, 0xffffffff, 0, "zlib: getLong() == ffffffff (0)\n"},
      {{0x20, 0x30, 0x3a, 0x36},
       Z_DATA_ERROR,
       0x363a3020,
       Z_DATA_ERROR,
       "zlib: getLong() == 363a3020 (-3)\n"},
      // The missing fourth byte counts as -1 shifted left by 24.
      {{0x01, 0x02, 0x03}, 0, 0xff030201, Z_DATA_ERROR, "zlib: getLong() == ff030201 (-3)\n"},
      {{}, 0, 0xfefefeff, Z_DATA_ERROR, "zlib: getLong() == fefefeff (-3)\n"},
  };
  for (const auto& c : cases) {
    reader_over over(c.input);
    // An error already set must survive a complete read.
    over.r.status = c.status_before;
    uint32_t value = getLong(&over.r);
    EXPECT_EQ(value, c.value) << c.trace;
    EXPECT_EQ(over.r.status, c.status) << c.trace;
    EXPECT_EQ(over.lines, c.trace);
    // The subtraction is unsigned and would wrap for inputs under four bytes, which are used up
    // instead.
    EXPECT_EQ(over.stream.avail_in, c.input.size() > 4 ? c.input.size() - 4 : 0) << c.trace;
  }
}
