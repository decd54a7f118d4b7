// The module's heap rule, which every block the codec and the module allocate themselves goes
// through: output blocks and gzuncompress's pass totals. zlib allocates its streams' state and
// windows with its own defaults, and Lua its strings with the state's allocator.
#ifndef QVRAVELIN_HEAP_H
#define QVRAVELIN_HEAP_H

#include <cstddef>

// Resizing none to a nonzero size allocates; resizing a block or none to zero releases it and
// yields none; a failure yields none and leaves the old block allocated and unchanged.
// Releasing none does nothing. Nothing else calls realloc: the C heap itself is reached
// through codec/system_heap.h.
void* heap_resize(void* block, size_t size);
void heap_release(void* block);

#endif
