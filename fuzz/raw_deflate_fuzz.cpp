// deflate_decode held to zlib's raw inflate where no checksum can hide a difference: each input
// is raw DEFLATE data, decoded by both. Whatever the decoder decodes, zlib must decode to the
// same bytes and end at the same byte of input; what it refuses, zlib may take only where the
// decoder is the narrower of the two (a code that is not complete); and the bytes both wrote
// agree as far as both went. At exit the run's counts are printed: inputs, those both decoded,
// and the decoder's refusals by verdict with how zlib judged the same data.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/deflate_decode.h"
#include "codec/heap.h"
#include "codec/output_block.h"
#include "fuzz_support.h"

namespace {

// zlib is followed this far, or one byte past what the decoder made where that is more: past
// it, zlib's verdict is unknown, which only matters where the decoder refused.
constexpr size_t ZLIB_CAP = size_t{1} << 20;

enum class zlib_end { stream_end, refused, past_cap };

long executions = 0;
long both_decoded = 0;
long refused[DEFLATE_VERDICTS] = {};
long zlib_refused[DEFLATE_VERDICTS] = {};  // of those, refused by zlib too
long zlib_past[DEFLATE_VERDICTS] = {};     // of those, zlib still going at its cap

void print_counts() {
  long all = 0;
  for (long n : refused) all += n;
  std::fprintf(stderr, "raw_deflate: %ld executions, %ld decoded by both, %ld refused\n",
               executions, both_decoded, all);
  for (int v = 1; v < DEFLATE_VERDICTS; v++) {
    std::fprintf(stderr, "raw_deflate:   %-20s %ld refused, zlib refused %ld, past its cap %ld\n",
                 deflate_verdict_name(static_cast<deflate_verdict>(v)), refused[v], zlib_refused[v],
                 zlib_past[v]);
  }
}

// Refusals zlib may not share: it takes an empty distance code and a lone code of one bit,
// which the decoder leaves to it. The heap failing is no judgement of the data.
bool zlib_may_decode(deflate_verdict verdict) {
  return verdict == deflate_verdict::literal_length_code ||
         verdict == deflate_verdict::distance_code || verdict == deflate_verdict::no_memory;
}

// One raw inflate stream for the run; inflateReset gives each input a fresh one.
z_stream* raw_inflater() {
  static z_stream stream{};
  static const bool started = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
  FUZZ_CHECK(started && inflateReset(&stream) == Z_OK);
  return &stream;
}

// zlib's raw inflate with all the input offered at once and the output doubled as it fills, up
// to `cap` bytes. *out gets what zlib wrote, on a refusal too; *used the input zlib took.
zlib_end zlib_raw(const uint8_t* data, size_t size, size_t cap, std::string* out, size_t* used) {
  z_stream* s = raw_inflater();
  s->next_in = const_cast<Bytef*>(data);
  s->avail_in = static_cast<uInt>(size);
  out->resize(std::min(cap, 2 * size + 64));
  s->next_out = reinterpret_cast<Bytef*>(&(*out)[0]);
  s->avail_out = static_cast<uInt>(out->size());
  zlib_end end = zlib_end::refused;
  for (;;) {
    int status = inflate(s, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      end = zlib_end::stream_end;
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) break;  // zlib's refusal
    if (s->avail_out != 0) {
      FUZZ_CHECK(s->avail_in == 0);  // zlib stops short of the end only for want of input
      break;
    }
    if (out->size() == cap) {
      end = zlib_end::past_cap;
      break;
    }
    size_t grown = std::min(cap, 2 * out->size());
    out->resize(grown);
    s->next_out = reinterpret_cast<Bytef*>(&(*out)[s->total_out]);
    s->avail_out = static_cast<uInt>(grown - s->total_out);
  }
  out->resize(s->total_out);
  *used = s->total_in;
  return end;
}

// The block's first size, chosen by the input's length so that each kind of start is met: twice
// the input, the input's size (uncompress's guess for stored data), and nothing at all, every
// byte's room then of the decoder's own asking.
size_t first_guess(size_t size) {
  switch (size % 3) {
    case 0: return 2 * size + 1;
    case 1: return size;
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(print_counts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ++executions;
  output_block block{nullptr, 0};
  FUZZ_CHECK(output_reserve(&block, first_guess(size)));
  size_t decoded = 0;
  size_t used = 0;
  deflate_verdict verdict = deflate_decode(data, size, &block, &decoded, &used);
  const int v = static_cast<int>(verdict);
  FUZZ_CHECK(v >= 0 && v < DEFLATE_VERDICTS);
  FUZZ_CHECK(decoded <= block.capacity);
  FUZZ_CHECK(decoded == 0 || block.bytes != nullptr);

  std::string zlib;
  size_t zlib_used = 0;
  zlib_end end = zlib_raw(data, size, std::max(ZLIB_CAP, decoded + 1), &zlib, &zlib_used);
  if (verdict == deflate_verdict::decoded) {
    ++both_decoded;
    FUZZ_CHECK(end == zlib_end::stream_end);
    FUZZ_CHECK(zlib.size() == decoded);
    FUZZ_CHECK(decoded == 0 || std::memcmp(block.bytes, zlib.data(), decoded) == 0);
    // zlib drops the rest of the last byte at the stream's end, so both count it as taken.
    FUZZ_CHECK(used == zlib_used);
  } else {
    ++refused[v];
    if (end == zlib_end::refused) ++zlib_refused[v];
    if (end == zlib_end::past_cap) ++zlib_past[v];
    if (end == zlib_end::stream_end) FUZZ_CHECK(zlib_may_decode(verdict));
    // The output so far is the data's, a refusal stopping it where zlib goes on or stops too.
    size_t common = std::min(decoded, zlib.size());
    FUZZ_CHECK(common == 0 || std::memcmp(block.bytes, zlib.data(), common) == 0);
  }
  heap_release(block.bytes);
  return 0;
}
