/*
 * Passes both calls straight to the C library, keeping no state.
 */
#include "codec/system_heap.h"

#include <cstdlib>

void* system_heap_resize(void* block, size_t size) { return std::realloc(block, size); }

void system_heap_release(void* block) { std::free(block); }
