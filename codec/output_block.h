// The block a step's output goes into: every step's block is made, grown, fitted and ended with
// the zero after its last byte here.
//
// The zero is for Lua 5.5, where a large result becomes a Lua string without a copy
// (lua_pushexternalstring, module/kept.cpp): Lua requires such a string's bytes to be followed
// by a zero, as its own strings are, and the C API hands any string to C as a zero-terminated
// one, so without it a script's result passed to a C function expecting a C string would be
// read past its end. Before 5.5 the bytes are copied and the zero is not read; every step keeps
// it all the same, so the rule is one for all versions.
#ifndef QVRAVELIN_OUTPUT_BLOCK_H
#define QVRAVELIN_OUTPUT_BLOCK_H

#include <cstddef>

// A block of output: what it holds, and how many bytes it can.
struct output_block {
  unsigned char* bytes;
  size_t capacity;
};

// Whether `more` bytes can follow `at` bytes of output with room for the zero after them, in a
// size_t: the one bound on the output's size.
inline bool output_fits(size_t at, size_t more) { return more < static_cast<size_t>(-1) - at; }

// The first block for the output of `len` bytes of deflate data whose decoded size is not
// known: what text and binaries decode to at zlib's default level, the data's own size where it
// starts with a stored block (most likely stored throughout), and at least what lets the
// decoder's fast loop run. The block grows from there (bench/README.md, "The first guess").
size_t output_first_guess(const unsigned char* deflate, size_t len);

// Makes the block hold at least `size` bytes: a block of none, {nullptr, 0}, is made of exactly
// `size`. A block grows by half at least, so a stream of many passes moves it a few times only
// and ends at most half as large again as its output (see bench/README.md); where that much
// cannot be had, it takes exactly `size` bytes. False when even that fails, the block then as it
// was.
bool output_reserve(output_block* block, size_t size);

// Writes a zero after the block's `len` bytes of output, growing it by that byte where it is
// full; false when even that cannot be had. The block is not shrunk: its bytes are mostly
// copied into a Lua string and the block freed at once, at its full size, which suits the
// allocator (see bench/README.md).
bool output_finish(output_block* block, size_t len);

// Shrinks a block far larger than its `len` bytes of output and their zero to just those: for a
// block whose size was guessed before its output was known, so that what the Lua string does not
// take is not held until it is freed. A little slack is cheaper to keep. A block that cannot
// shrink stays as it is.
void output_fit(output_block* block, size_t len);

#endif
