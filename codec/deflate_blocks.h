// The block headers of DEFLATE data, read without decoding the data, for the whole-buffer
// decoder.
#ifndef QVRAVELIN_DEFLATE_BLOCKS_H
#define QVRAVELIN_DEFLATE_BLOCKS_H

#include <cstddef>

// What a walk over DEFLATE data found out of its size.
struct deflate_walk {
  size_t decoded;     // what the blocks walked decode to, in bytes
  bool sized;         // every block was walked, so `decoded` is the whole data's
  size_t last_block;  // where the last block starts, in bytes from `data`
};

// True when every block of the raw DEFLATE data at `data` is one that zlib and libdeflate read
// alike. Each block's symbols are stepped over without decoding them into bytes, so the next
// header is found and every header checked: a dynamic header within rules narrower than zlib's
// (libdeflate takes some that zlib refuses, a run of code lengths past the count the header
// gives among them, and decodes bytes from them), and no symbol that never occurs (literal/
// length 286 and 287, distances 30 and 31, which a fixed block can send and libdeflate decodes
// as matches). The symbols of a last dynamic block can only be ones zlib reads too, so unless
// `size_last` asks for its size they are not walked. A stream refused here may still be one zlib
// takes: it then goes to zlib. Distances are not checked against what came before them, nor the
// Adler-32: libdeflate refuses those as zlib does.
bool blocks_zlib_accepts(const unsigned char* data, size_t len, bool size_last, deflate_walk* walk);

#endif
