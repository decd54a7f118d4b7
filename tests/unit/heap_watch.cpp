/*
 * Sits between the codec and the C heap, recording sizes and counting live blocks while armed and
 * passing calls straight through otherwise. Stopping keeps the records; the next start clears
 * them.
 */
#include "heap_watch.h"

#include <cstdlib>

#include "codec/system_heap.h"

namespace {
bool armed = false;
long calls = 0;
long fail_at = 0;
long live = 0;
std::vector<size_t> sizes;
}  // namespace

void heap_watch_start(long fail) {
  sizes.clear();
  calls = 0;
  live = 0;
  fail_at = fail;
  armed = true;
}

void heap_watch_stop() { armed = false; }

const std::vector<size_t>& heap_watch_sizes() { return sizes; }

long heap_watch_live() { return live; }

// The unit tests' provider of the C heap beneath heap_resize, in place of system_heap.cpp's.
void* system_heap_resize(void* block, size_t size) {
  if (!armed) return std::realloc(block, size);
  sizes.push_back(size);
  ++calls;
  // The size is already recorded, so a refused call counts too, and block stays untouched. With
  // fail_at -3, calls 1 and 2 go through.
  if (calls == fail_at || (fail_at < 0 && calls >= -fail_at)) return nullptr;
  void* moved = std::realloc(block, size);
  if (moved != nullptr && block == nullptr) ++live;
  return moved;
}

void system_heap_release(void* block) {
  if (armed && block != nullptr) --live;
  std::free(block);
}
