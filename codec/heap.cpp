#include "codec/heap.h"

#include <cstdlib>

void* heap_resize(void* block, size_t size) {
  // realloc's own behaviour for size 0 differs between platforms; the module's rule does not.
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);  // on failure the old block stays as it was
}

void heap_release(void* block) { std::free(block); }
