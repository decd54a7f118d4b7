#include "heap_watch.h"

extern "C" void* __real_realloc(void* block, size_t size);
extern "C" void __real_free(void* block);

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

extern "C" void* __wrap_realloc(void* block, size_t size) {
  if (!armed) return __real_realloc(block, size);
  armed = false;  // the bookkeeping below may allocate
  sizes.push_back(size);
  armed = true;
  ++calls;
  if (calls == fail_at || (fail_at < 0 && calls >= -fail_at)) return nullptr;
  void* moved = __real_realloc(block, size);
  if (moved != nullptr && block == nullptr) ++live;
  return moved;
}

extern "C" void __wrap_free(void* block) {
  if (armed && block != nullptr) --live;
  __real_free(block);
}
