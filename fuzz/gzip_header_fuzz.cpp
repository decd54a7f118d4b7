// check_header and getLong over any bytes: the cursor stays inside the input and moves as
// far as RFC 1952's header fields say, and getLong reads what is there.
#include "codec/codec.h"
#include "codec/gz_inflate_buffer.h"
#include "codec/gzip_constants.h"
#include "fuzz_support.h"

namespace {

// The header's length, walked field by field, capped at the input's end.
size_t header_length(const uint8_t* data, size_t size) {
  size_t at = 4 + GZIP_FIXED_TAIL;
  int flags = data[3];
  if (flags & GZIP_FEXTRA) at = at + 2 <= size ? at + 2 + (data[at] | data[at + 1] << 8) : size;
  for (int field : {GZIP_FNAME, GZIP_FCOMMENT}) {
    if (!(flags & field)) continue;
    while (at < size && data[at] != 0) at++;
    at++;  // the zero
  }
  if (flags & GZIP_FHCRC) at += 2;
  return at < size ? at : size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  std::string lines;
  codec_trace trace{append_line, &lines};
  gz_reader r{&stream, Z_OK, 0, &trace};
  check_header(&r);

  size_t consumed = size - stream.avail_in;
  FUZZ_CHECK(stream.next_in == data + consumed);
  bool magic = size >= 2 && data[0] == GZIP_ID1 && data[1] == GZIP_ID2;
  if (!magic) {
    FUZZ_CHECK(r.status == QV_NOT_GZIP && consumed == 0);
    return 0;
  }
  if (size < 4 || data[2] != GZIP_CM_DEFLATE || (data[3] & GZIP_FRESERVED) != 0) {
    FUZZ_CHECK(r.status == Z_DATA_ERROR && consumed == (size < 4 ? size : 4));
    return 0;
  }
  FUZZ_CHECK(r.status == Z_OK);
  FUZZ_CHECK(consumed == header_length(data, size));

  // getLong reads what follows; a missing byte counts as -1 in its place.
  const uint8_t* at = data + consumed;
  size_t left = size - consumed;
  uint32_t expected = 0;
  for (size_t k = 0; k < 4; k++) expected += static_cast<uint32_t>(k < left ? at[k] : -1) << 8 * k;
  uint32_t value = getLong(&r);
  FUZZ_CHECK(value == expected);
  FUZZ_CHECK(r.status == (left >= 4 ? Z_OK : Z_DATA_ERROR));
  FUZZ_CHECK(stream.avail_in == (left >= 4 ? left - 4 : 0));
  // Its one line, as printf formats it.
  char line[64];
  std::snprintf(line, sizeof line, "zlib: getLong() == %.4lx (%d)\n",
                static_cast<unsigned long>(expected), r.status);
  FUZZ_CHECK(lines == line);
  return 0;
}
