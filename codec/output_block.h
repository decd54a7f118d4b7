// The block a step's output goes into, from the first check of its input to the zero after
// its last byte.
#ifndef QVRAVELIN_OUTPUT_BLOCK_H
#define QVRAVELIN_OUTPUT_BLOCK_H

#include <cstddef>

// Every step's start: no block handed back yet, and QV_TOO_LARGE for an input of QV_MAX_INPUT
// bytes or more, before anything is touched; else Z_OK.
int output_begin(unsigned char** out, size_t* out_len, size_t len);

// A block of output: what it holds, and how many bytes it can.
struct output_block {
  unsigned char* bytes;
  size_t capacity;
};

// Makes the block hold at least `size` bytes. Its capacity grows by half at least, so a
// stream of many passes moves it a few times only and ends at most half as large again as its
// output (see bench/README.md); where that much cannot be had, it takes exactly `size` bytes.
// False when even that fails, the block then as it was.
bool output_reserve(output_block* block, size_t size);

// Writes a zero after the block's `len` bytes of output, growing it by that byte where it is
// full; false when even that cannot be had. The block is not shrunk: its bytes are mostly
// copied into a Lua string and the block freed at once, at its full size, which suits the
// allocator (see bench/README.md).
bool output_finish(output_block* block, size_t len);

#endif
