// gz_inflate_buffer over any bytes: no sanitizer report, nothing left allocated, and the
// verdict of the member rules rebuilt from check_header and zlib's own raw inflate.
#include <cstring>

#include "codec/codec.h"
#include "codec/gz_inflate_buffer.h"
#include "codec/gzip_constants.h"
#include "fuzz_support.h"

namespace {

std::string trace;  // the lines of the input being decoded

// The first member's verdict: header, deflate data to its end, then a CRC-32 that matches.
// *bytes gets all that zlib decodes of the member, on a failure too.
int expected_member(const uint8_t* data, size_t size, std::string* bytes) {
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  gz_reader r{&stream, Z_OK, 0, nullptr};
  check_header(&r);
  if (r.status != Z_OK) return r.status;

  size_t start = size - stream.avail_in;
  zlib_verdict zlib = zlib_inflate(data + start, size - start, GZIP_RAW_WINDOW_BITS);
  *bytes = zlib.bytes;
  if (zlib.status != Z_OK) return zlib.status;
  size_t trailer = start + zlib.used;
  if (size - trailer < 4) return Z_DATA_ERROR;  // CRC32 cut short
  uint32_t crc =
      crc32(0, reinterpret_cast<const Bytef*>(bytes->data()), static_cast<uInt>(bytes->size()));
  return little_endian32(data + trailer) == crc ? Z_OK : Z_DATA_ERROR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  output_block out{nullptr, 0};
  size_t out_len = 0;
  codec_streams* streams = kept_streams();
  streams->trace = codec_trace{append_line, &trace};
  trace.clear();
  int status = gz_inflate_buffer(streams, &out, &out_len, data, size);

  // Every outcome ends in a line of its own that names the status: the header's refusal, or
  // the decoding's end with zlib's status for ending the stream.
  FUZZ_CHECK(!trace.empty() && trace.back() == '\n');
  std::string end = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);  // npos + 1 is 0
  int decoded = 0;
  int ended = 0;
  if (std::sscanf(end.c_str(), "zlib: inflate %d, inflate end %d\n", &decoded, &ended) == 2) {
    FUZZ_CHECK(status == (decoded != Z_OK ? decoded : ended));
  } else {
    FUZZ_CHECK(end == "zlib: check_header() failed: " + std::to_string(status) + "\n");
  }

  std::string expected;
  FUZZ_CHECK(status == expected_member(data, size, &expected));
  if (status == Z_OK) {
    FUZZ_CHECK(out.bytes != nullptr && out.capacity > out_len);
    FUZZ_CHECK(out_len == expected.size());
  }
  // On a failure the output so far is what the member decodes to, up to where it stopped.
  FUZZ_CHECK(out_len <= expected.size());
  FUZZ_CHECK(out_len == 0 || std::memcmp(out.bytes, expected.data(), out_len) == 0);
  if (out.bytes == nullptr) FUZZ_CHECK(out_len == 0);
  output_release(&out);  // output so far is handed back on failures too
  return 0;
}
