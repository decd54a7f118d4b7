#include "heap_watch.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "codec/system_heap.h"

// AddressSanitizer keeps freed blocks aside itself and reports any use of one, a second free
// included; the plain tree has only the watch's own quarantine below.
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_WATCH_QUARANTINE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_WATCH_QUARANTINE 0
#endif
#endif
#ifndef HEAP_WATCH_QUARANTINE
#define HEAP_WATCH_QUARANTINE 1
#endif

namespace {
bool armed = false;
long calls = 0;
long fail_at = 0;
long fail_from = 0;
long live = 0;
std::vector<size_t> sizes;
std::unordered_map<const void*, size_t> held;  // each block given while watching, by its size
// Blocks released while watching, freed only when the watch ends: the heap cannot hand their
// addresses out again meanwhile, so a second release of one is not taken for the release of a
// new block, and a write into one corrupts nothing the heap keeps.
std::vector<void*> released;

void free_released() {
  for (void* block : released) std::free(block);
  released.clear();
}
}  // namespace

void heap_watch_start(long fail, long and_from) {
  free_released();
  sizes.clear();
  held.clear();
  calls = 0;
  live = 0;
  fail_at = fail;
  fail_from = fail < 0 ? -fail : and_from;
  armed = true;
}

void heap_watch_stop() {
  armed = false;
  free_released();
}

const std::vector<size_t>& heap_watch_sizes() { return sizes; }

long heap_watch_live() { return live; }

size_t heap_watch_block_size(const void* block) {
  auto found = held.find(block);
  return found == held.end() ? 0 : found->second;
}

// The unit tests' provider of the C heap beneath heap_resize, in place of system_heap.cpp's.
void* system_heap_resize(void* block, size_t size) {
  if (!armed) return std::realloc(block, size);
  sizes.push_back(size);
  ++calls;
  if (calls == fail_at || (fail_from > 0 && calls >= fail_from)) return nullptr;
  void* moved = std::realloc(block, size);
  if (moved == nullptr) return nullptr;
  if (block == nullptr) ++live;
  held.erase(block);
  held[moved] = size;
  return moved;
}

void system_heap_release(void* block) {
  if (!armed || block == nullptr || !HEAP_WATCH_QUARANTINE) {
    if (armed && block != nullptr) --live;
    held.erase(block);
    std::free(block);
    return;
  }
  held.erase(block);
  --live;  // released twice, a block counts twice and is freed once
  if (std::find(released.begin(), released.end(), block) == released.end())
    released.push_back(block);
}
