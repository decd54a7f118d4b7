#include "codec/heap.h"

#include "codec/system_heap.h"

void* heap_resize(void* block, size_t size) {
  // realloc's own behaviour for size 0 differs between platforms; the module's rule does not.
  if (size == 0) {
    system_heap_release(block);
    return nullptr;
  }
  return system_heap_resize(block, size);  // on failure the old block stays as it was
}

void heap_release(void* block) { system_heap_release(block); }
