// One pass of the decoders' loop, shared by the zlib and gzip readers, and the output block
// the passes fill.
#ifndef QVRAVELIN_INFLATE_PASS_H
#define QVRAVELIN_INFLATE_PASS_H

#include <zlib.h>

#include <cstddef>

// Runs inflate over what the stream is offered, with the statuses of Z_NO_FLUSH. It asks for
// Z_FINISH, which only the gzip decoder's raw stream gains by: when the member ends within
// this pass, zlib (1.2.13) then neither copies the output into its window nor allocates the
// 32 KiB window if the stream has none yet. A zlib stream gains nothing, since zlib skips the
// window once it has checked the Adler-32, whatever the flush. Under Z_FINISH a pass that
// only fills its offer reports Z_BUF_ERROR, which is turned back into the Z_OK of any other
// flush.
int inflate_pass(z_stream* stream);

// The decoders' output block: what it holds, and how many bytes it can.
struct output_block {
  unsigned char* bytes;
  size_t capacity;
};

// Makes the block hold at least `size` bytes. Its capacity grows by half at least, so a
// stream of many passes moves it a few times only, and ends at most half as large again as
// its output (twofold steps took 16 MiB of text past 32 MiB, where glibc maps every block
// afresh); where that much cannot be had, it takes exactly `size` bytes. False when even that
// fails, the block then as it was.
bool output_reserve(output_block* block, size_t size);

// Writes a zero after the block's `len` bytes of output, growing it by that byte where it is
// full; false when even that cannot be had. The block is not shrunk: where its bytes are
// copied into a Lua string it is freed at once, and a block freed at its full size is what
// lets glibc raise its mmap threshold, so that the next call's block comes from the heap.
bool output_finish(output_block* block, size_t len);

#endif
