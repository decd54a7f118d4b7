// The block headers of DEFLATE data, read without decoding the data, for the whole-buffer
// decoder.
#ifndef QVRAVELIN_DEFLATE_BLOCKS_H
#define QVRAVELIN_DEFLATE_BLOCKS_H

#include <cstddef>

// True when the raw DEFLATE data at `data` is stored blocks and then at most one last block
// of codes, a dynamic one whose header is one zlib accepts too. A fixed block can send symbols
// that zlib refuses and libdeflate decodes (literal/length 286 and 287, distances 30 and 31).
// libdeflate accepts some dynamic headers that zlib refuses (a run of code lengths past the count
// the header gives, for one) and decodes the same bytes from them: those streams are zlib's to
// judge. A header after a block of codes is found only by decoding that block, which costs about
// what libdeflate's whole decode does, so such streams are refused here. The rules for a dynamic
// header are narrower than zlib's, never wider: one refused here may still be one zlib takes, which
// then goes to zlib. The data itself is not checked; the decoders do that.
bool blocks_zlib_accepts(const unsigned char* data, size_t len);

#endif
