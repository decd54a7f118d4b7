// The project's own DEFLATE decoder, for uncompress's and gzuncompress's whole-buffer paths: it
// writes what it decodes and holds zlib's rules as it goes, so that a stream it decodes is one zlib
// decodes to the same bytes, and one it refuses goes to zlib, whose verdict and message then stand.
// It refuses some streams zlib takes (incomplete codes, a lone one-bit code): declining is never
// wrong, only slower.
#ifndef QVRAVELIN_DEFLATE_DECODE_H
#define QVRAVELIN_DEFLATE_DECODE_H

#include <cstddef>

#include "codec/output_block.h"

// What the decoder made of the data: all of it decoded, or the rule that refused it.
enum class deflate_verdict {
  decoded,
  input_ended,          // the data runs out before its last block ends
  block_type,           // BTYPE 11, reserved
  stored_length,        // NLEN is not the complement of LEN
  too_many_codes,       // HLIT over 286 or HDIST over 30, which zlib refuses
  code_lengths_code,    // the code length code is not complete
  repeat_first,         // a repeat of the previous length before any length
  repeat_past_count,    // a repeat past the number of lengths the header gives
  no_end_of_block,      // the literal/length code has no code for the end of the block
  literal_length_code,  // the literal/length code is not complete
  distance_code,        // the distance code is not complete
  never_sent,           // a fixed block's literal/length 286 or 287, or distance 30 or 31
  too_far_back,         // a distance reaching before the first byte written
  no_memory,            // the block could not grow
  too_large,            // the output would not fit a size_t
};
constexpr int DEFLATE_VERDICTS = static_cast<int>(deflate_verdict::too_large) + 1;

// A short name for each verdict, for the fuzz targets' and benchmarks' counts.
const char* deflate_verdict_name(deflate_verdict verdict);

// Decodes the raw DEFLATE data of `len` bytes at `data` into `block`, after whatever it holds
// already up to *decoded, which grows as the data does; *decoded then holds the size of the
// output. *used is the bytes of input the data took, to the end of its last block's last byte.
// The block grows as output_reserve grows it, ends with room for a zero after the output (and
// may be larger still), and stays the caller's to release on every verdict.
deflate_verdict deflate_decode(const unsigned char* data, size_t len, output_block* block,
                               size_t* decoded, size_t* used);

// For gzuncompress, whose trace shows zlib's passes: where a pass offered output up to `stop`
// would end. zlib takes input a byte at a time as its bits are needed and does first all that
// writes nothing, so a pass that runs out of room has taken the input up to the end of the
// symbol that makes the byte at `stop` (its last bit rounded up to a byte; for a stored byte,
// the bytes before it). The decoder calls `reached` with that input once the byte is made, as
// many times as `reached` sets a stop the same symbol passes again; false, for a watcher that
// could not keep what it learnt, stops the decoding with no_memory.
struct pass_stops {
  size_t stop;  // the output offset of the next stop's byte; SIZE_MAX for none
  bool (*reached)(pass_stops* stops, size_t input_taken);
};

// deflate_decode, telling `stops` where each stop falls. deflate_decode itself watches for none
// and pays nothing for them.
deflate_verdict deflate_decode_watched(const unsigned char* data, size_t len, output_block* block,
                                       size_t* decoded, size_t* used, pass_stops* stops);

// Room past a known output's end that lets the fast loop run to that end: a block of a foretold
// size and this much more is decoded without the slow road's per-symbol bounds at its end.
constexpr size_t DEFLATE_FAST_ROOM = 2 + 258 + 32;

#endif
