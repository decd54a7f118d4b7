// Watches the codec's own heap calls: the unit tests link this file as the provider of
// codec/system_heap.h in place of the C heap's, so every call of heap_resize and heap_release
// passes through it (zlib's and Lua's own allocations do not).
#ifndef QVRAVELIN_HEAP_WATCH_H
#define QVRAVELIN_HEAP_WATCH_H

#include <cstddef>
#include <vector>

// Starts recording every size asked of the C heap's realloc; the fail_at-th such call (1-based)
// fails, 0 for none. A negative fail_at fails the -fail_at-th and every one after it; and_from,
// when nonzero, fails the and_from-th and every one after it besides the fail_at-th.
void heap_watch_start(long fail_at = 0, long and_from = 0);
void heap_watch_stop();
// The sizes asked of realloc since heap_watch_start, in order.
const std::vector<size_t>& heap_watch_sizes();
// Blocks allocated since heap_watch_start less the releases since: a block released twice makes
// it negative. Outside AddressSanitizer a block released while watching is freed only when the
// watch stops, so that a second release, or a write after the first, is a count the test sees
// rather than a crash of the heap.
long heap_watch_live();
// The size a block was last given while watching, 0 for one the watch did not give or that was
// released since.
size_t heap_watch_block_size(const void* block);

#endif
