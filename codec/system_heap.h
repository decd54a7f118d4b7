// The C heap beneath heap_resize and heap_release: the one place that calls realloc and free.
// It is no part of the qvcodec library: each program links one provider of these two, the
// module and the fuzz targets the C heap's (system_heap.cpp), the unit tests one that watches
// and fails the codec's calls (tests/unit/heap_watch.cpp), by an ordinary link on any toolchain.
#ifndef QVRAVELIN_SYSTEM_HEAP_H
#define QVRAVELIN_SYSTEM_HEAP_H

#include <cstddef>

// realloc and free as the C library has them; heap_resize never asks for size 0.
void* system_heap_resize(void* block, size_t size);
void system_heap_release(void* block);

#endif
