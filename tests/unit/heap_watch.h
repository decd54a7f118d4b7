// Watches the codec's own heap calls: realloc and free are wrapped at link time.
#ifndef QVRAVELIN_HEAP_WATCH_H
#define QVRAVELIN_HEAP_WATCH_H

#include <cstddef>
#include <vector>

// Starts recording every realloc size; the fail_at-th realloc (1-based) fails, 0 for none.
// A negative fail_at fails the -fail_at-th and every one after it.
void heap_watch_start(long fail_at = 0);
void heap_watch_stop();
// The sizes asked of realloc since heap_watch_start, in order.
const std::vector<size_t>& heap_watch_sizes();
// Blocks allocated since heap_watch_start and not yet freed.
long heap_watch_live();

#endif
