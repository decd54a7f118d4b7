// The block a step's output goes into, and every rule of its size: how big it is first made,
// how it grows, how zlib's passes are offered room in it, how it is fitted, and the zero after
// its last byte. A step hands back the block itself, capacity and all, so its caller fits it
// through here too.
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

// A block of output: what it holds, and how many bytes it can. {nullptr, 0} is none.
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

// The first block for `len` bytes of deflate data and what follows it, whose decoded size a
// trailer foretells as `told` (gzip's ISIZE: the size modulo 2^32, and a damaged member's may be
// anything): that size, the zero and `room` more, where the data could hold it (a byte of
// deflate data makes at most 1032); else output_first_guess. A wrong size is grown or fitted
// like any guess.
size_t output_first_foretold(const unsigned char* deflate, size_t len, size_t told, size_t room);

// What zlib's passes are offered: twice the input still unread, so that a pass that stops for
// want of room has made that much, a rule the gzip reader's trace shows in every pass's total.
// The block grows to hold the output so far and the offer.
inline size_t output_pass_offer(size_t unread) { return 2 * unread; }

// Makes the block hold at least `size` bytes: a block of none is made of exactly `size`. A
// block grows by half at least, so a stream of many passes moves it a few times only and ends
// at most half as large again as its output (see bench/README.md); where that much cannot be
// had, it takes exactly `size` bytes. False when even that fails, the block then as it was.
bool output_reserve(output_block* block, size_t size);

// For the decoder, out of room: makes room for `more` bytes after `at` of output and the zero
// after them (output_fits must hold), having read `read` bytes of its input with `left` to
// read. It reserves what the output will come to if the rest decodes as what was read did, an
// eighth more and at most eight times the block, so a stream of zeros moves its block a few
// times, not a dozen, and a guess gone wrong is fitted at the end (bench/README.md, "The first
// guess"); where that cannot be had, just the room asked. False when even that fails.
bool output_make_room(output_block* block, size_t at, size_t more, size_t read, size_t left);

// Writes a zero after the block's `len` bytes of output, growing it by that byte where it is
// full; false when even that cannot be had. The block is not shrunk: its bytes are mostly
// copied into a Lua string and the block freed at once, at its full size, which suits the
// allocator (see bench/README.md).
bool output_finish(output_block* block, size_t len);

// Shrinks a block far larger than its `len` bytes of output and their zero to just those: for a
// block whose size was guessed before its output was known, so that what the Lua string does not
// take is not held until it is freed. A little slack is cheaper to keep.
void output_fit(output_block* block, size_t len);

// Shrinks the block to its `len` bytes of output and their zero, for a block that becomes the
// Lua string itself and lives as long. Either fit leaves a block that cannot shrink as it is.
void output_fit_exactly(output_block* block, size_t len);

// Frees the block, which is none after.
void output_release(output_block* block);

#endif
