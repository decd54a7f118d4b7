#include "codec/gz_inflate_buffer.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstring>

#include "codec/deflate_decode.h"
#include "codec/gz_trace.h"
#include "codec/gzip_constants.h"
#include "codec/heap.h"
#include "codec/inflate_pass.h"
#include "codec/output_block.h"
#include "codec/streams.h"

namespace {

// gzip's little-endian fields are summed in 32-bit two's-complement arithmetic, where a
// missing byte (-1) shifted left by 8 is FFFFFF00; unsigned arithmetic keeps that defined.
uint32_t shifted(int byte, int bits) { return static_cast<uint32_t>(byte) << bits; }

// FNAME and FCOMMENT: bytes up to and including a zero byte, or to the end of the input.
void skip_zero_terminated(gz_reader* r) {
  for (int c = getByte(r); c != 0 && c != -1;) c = getByte(r);
}

// After every pass: its line, and its output summed into the CRC-32.
void after_pass(void* context, const unsigned char* output, size_t len, int status) {
  auto* r = static_cast<gz_reader*>(context);
  trace_pass(r->trace, static_cast<long>(r->stream->total_out), status);
  // zlib's crc32 conventions, with folding by carry-less multiplication where the processor
  // has it (see bench/README.md).
  r->crc = libdeflate_crc32(r->crc, output, len);
}

// zlib's passes as the decoder meets their stops: each is offered room for twice the input still
// unread after the header, the rest of the deflate data, the trailer and whatever follows
// (output_pass_offer), and one that runs out of room has made all it was offered. The totals of
// those passes are kept for their lines, written once the member is known to be decoded: a member
// of few passes keeps them here, one of many in a heap block.
constexpr size_t KEPT_TOTALS = 16;

struct zlib_passes {
  pass_stops stops;  // first, so the decoder's pointer to it is one to the whole
  size_t unread;     // the input after the header
  size_t* totals;    // total out after each pass that ran out of room: `kept` or a heap block
  size_t count;
  size_t capacity;
  size_t kept[KEPT_TOTALS];
};

bool zlib_pass_ended(pass_stops* stops, size_t input_taken) {
  auto* p = reinterpret_cast<zlib_passes*>(stops);
  if (p->count == p->capacity) {
    size_t more = 4 * p->capacity;
    void* grown = heap_resize(p->totals == p->kept ? nullptr : p->totals, more * sizeof(size_t));
    if (grown == nullptr) return false;
    if (p->totals == p->kept) std::memcpy(grown, p->kept, sizeof p->kept);
    p->totals = static_cast<size_t*>(grown);
    p->capacity = more;
  }
  p->totals[p->count++] = stops->stop;
  // A member whose trailer is whole leaves it unread here, so each pass is offered 16 bytes at
  // least; one with less is declined at its end, so no stop follows (an offer of nothing would
  // stop the same symbol for ever).
  if (p->unread - input_taken < GZIP_TRAILER_SIZE) {
    stops->stop = SIZE_MAX;
    return true;
  }
  stops->stop += output_pass_offer(p->unread - input_taken);
  return true;
}

void zlib_passes_begin(zlib_passes* p, size_t unread) {
  p->stops = pass_stops{output_pass_offer(unread), zlib_pass_ended};
  p->unread = unread;
  p->totals = p->kept;
  p->count = 0;
  p->capacity = KEPT_TOTALS;
}

void zlib_passes_end(zlib_passes* p) {
  if (p->totals != p->kept) heap_release(p->totals);
}

// The first block: the decoded size the trailer's ISIZE foretells where the input ends in the
// member's trailer, with the fast loop's room to run to its end; else the guess for deflate data
// of unknown size.
size_t first_block(const unsigned char* deflate, size_t len) {
  if (len < GZIP_TRAILER_SIZE) return output_first_guess(deflate, len);
  const unsigned char* isize = deflate + len - 4;
  size_t told = isize[0] | size_t{isize[1]} << 8 | size_t{isize[2]} << 16 | size_t{isize[3]} << 24;
  return output_first_foretold(deflate, len, told, DEFLATE_FAST_ROOM);
}

}  // namespace

int getByte(gz_reader* r) {
  z_stream& s = *r->stream;
  if (s.avail_in == 0) return -1;
  s.avail_in--;
  return *s.next_in++;
}

void check_header(gz_reader* r) {
  const z_stream& s = *r->stream;
  if (s.avail_in < 2 || s.next_in[0] != GZIP_ID1 || s.next_in[1] != GZIP_ID2) {
    r->status = QV_NOT_GZIP;
    return;
  }
  getByte(r);  // ID1
  getByte(r);  // ID2

  int method = getByte(r);  // CM
  int flags = getByte(r);   // FLG; a missing byte reads as -1, whose reserved bits are set
  if (method != GZIP_CM_DEFLATE || (flags & GZIP_FRESERVED) != 0) {
    r->status = Z_DATA_ERROR;
    return;
  }
  for (int i = 0; i < GZIP_FIXED_TAIL; i++) getByte(r);  // MTIME, XFL, OS

  // Running out of input from here on is left to the decoding: every read yields -1 and
  // every loop stops.
  if (flags & GZIP_FEXTRA) {
    int first = getByte(r);  // XLEN
    auto length = static_cast<int32_t>(shifted(first, 0) + shifted(getByte(r), 8));
    while (length != 0) {  // a length read past the end is negative; the first read stops it
      length--;
      if (getByte(r) == -1) break;
    }
  }
  if (flags & GZIP_FNAME) skip_zero_terminated(r);
  if (flags & GZIP_FCOMMENT) skip_zero_terminated(r);
  if (flags & GZIP_FHCRC) {  // CRC16, never verified
    getByte(r);
    getByte(r);
  }
  r->status = Z_OK;
}

uint32_t getLong(gz_reader* r) {
  uint32_t value = shifted(getByte(r), 0);
  value += shifted(getByte(r), 8);
  value += shifted(getByte(r), 16);
  int last = getByte(r);
  if (last == -1) r->status = Z_DATA_ERROR;
  value += shifted(last, 24);
  trace_get_long(r->trace, value, r->status);
  return value;
}

int gz_inflate_buffer_whole(codec_streams* streams, output_block* out, size_t* out_len,
                            const unsigned char* data, size_t len) {
  if (int refused = step_begin(out, out_len, len)) return refused;
  z_stream cursor{};  // only the reader's cursor: zlib never sees it
  stream_input(&cursor, data, len);
  gz_reader record{&cursor, Z_OK, 0, &streams->trace};
  gz_reader* r = &record;
  check_header(r);
  if (r->status != Z_OK) return QV_DECLINED;

  const unsigned char* deflate = cursor.next_in;
  const size_t unread = cursor.avail_in;
  zlib_passes passes;
  zlib_passes_begin(&passes, unread);
  output_block block{nullptr, 0};
  size_t decoded = 0;
  size_t used = 0;
  bool good = output_reserve(&block, first_block(deflate, unread)) &&
              deflate_decode_watched(deflate, unread, &block, &decoded, &used, &passes.stops) ==
                  deflate_verdict::decoded &&
              unread - used >= GZIP_TRAILER_SIZE;
  if (!good) {
    zlib_passes_end(&passes);
    output_release(&block);
    return QV_DECLINED;
  }
  // zlib counts its total out in a uLong, which the line shows as a long.
  for (size_t k = 0; k < passes.count; k++)
    trace_pass(r->trace, static_cast<long>(static_cast<uLong>(passes.totals[k])), Z_OK);
  zlib_passes_end(&passes);
  trace_pass(r->trace, static_cast<long>(static_cast<uLong>(decoded)), Z_STREAM_END);

  r->crc = libdeflate_crc32(0, block.bytes, decoded);
  stream_input(&cursor, deflate + used, unread - used);
  uint32_t stored = getLong(r);  // CRC32
  if (stored != r->crc) {
    trace_crc_failed(r->trace, r->crc);
    r->status = Z_DATA_ERROR;
  }
  // The decoder left room for the zero, so finishing cannot fail.
  output_fit(&block, decoded);
  output_finish(&block, decoded);
  *out = block;
  *out_len = decoded;
  trace_outcome(r->trace, r->status, Z_OK);  // no stream to end: zlib's would end with Z_OK
  return r->status;
}

int gz_inflate_buffer_zlib(codec_streams* streams, output_block* out, size_t* out_len,
                           const unsigned char* data, size_t len) {
  if (int refused = step_begin(out, out_len, len)) return refused;

  // Status 0 and crc32(0, null, 0), which is 0. Every line goes to the sink through the
  // reader, as getLong's does.
  gz_reader record{&streams->inflater, Z_OK, 0, &streams->trace};
  gz_reader* r = &record;
  int status = inflater_begin(streams, GZIP_RAW_WINDOW_BITS);
  if (status != Z_OK) {
    trace_init_failed(r->trace, status);
    return status;
  }
  z_stream& s = streams->inflater;
  stream_input(&s, data, len);

  check_header(r);
  if (r->status != Z_OK) {
    status = r->status;
    inflater_finish(streams);
    trace_header_failed(r->trace, status);
    return status;
  }

  output_block block{nullptr, 0};
  r->status = inflate_passes(&s, &block, after_pass, r);
  if (r->status == Z_STREAM_END) {
    r->status = Z_OK;
    uint32_t stored = getLong(r);  // CRC32
    if (stored != r->crc) {
      trace_crc_failed(r->trace, r->crc);
      r->status = Z_DATA_ERROR;
    }
  } else if (r->status == QV_NO_ROOM) {
    r->status = Z_MEM_ERROR;  // no line: zlib was not called
  } else {  // a cut member too, the input used up before the end of the deflate data
    trace_inflate_failed(r->trace, r->status);
  }
  size_t decoded = s.total_out;
  int end = inflater_finish(streams);
  // The one byte more for the zero can be missing only where the last pass filled the block.
  if (r->status == Z_OK && end == Z_OK && !output_finish(&block, decoded)) r->status = Z_MEM_ERROR;
  *out = block;
  *out_len = decoded;
  trace_outcome(r->trace, r->status, end);
  return r->status != Z_OK ? r->status : end;
}

int gz_inflate_buffer(codec_streams* streams, output_block* out, size_t* out_len,
                      const unsigned char* data, size_t len) {
  int status = gz_inflate_buffer_whole(streams, out, out_len, data, len);
  if (status != QV_DECLINED) return status;
  // Nothing was traced: zlib's passes decide from the start, every line, status and byte theirs.
  return gz_inflate_buffer_zlib(streams, out, out_len, data, len);
}
