/*
 * Grows, terminates and trims an output block through heap_resize, storing the new pointer and
 * capacity only on success, so a failed resize leaves the block usable.
 */
#include "codec/output_block.h"

#include "codec/heap.h"

namespace {

// What a fitted block may keep beyond its output and zero: a quarter of the output and a page.
constexpr size_t FIT_SLACK = 4096;

}  // namespace

bool output_reserve(output_block* block, size_t size) {
  if (size <= block->capacity) return true;
  // A capacity of 1000 asked for 1200 tries 1500 first; asked for 1600, it goes straight to the
  // exact size.
  size_t grown = block->capacity + block->capacity / 2;
  if (grown > size) {
    if (void* bytes = heap_resize(block->bytes, grown)) {
      block->bytes = static_cast<unsigned char*>(bytes);
      block->capacity = grown;
      return true;
    }
  }
  void* exact = heap_resize(block->bytes, size);
  if (exact == nullptr) return false;
  block->bytes = static_cast<unsigned char*>(exact);
  block->capacity = size;
  return true;
}

bool output_finish(output_block* block, size_t len) {
  if (!output_reserve(block, len + 1) || block->bytes == nullptr) return false;
  block->bytes[len] = 0;
  return true;
}

void output_fit(output_block* block, size_t len) {
  // For 4000 bytes of output, a capacity up to 9097 is left alone.
  if (block->capacity <= len + 1 + len / 4 + FIT_SLACK) return;
  if (void* fitted = heap_resize(block->bytes, len + 1)) {
    block->bytes = static_cast<unsigned char*>(fitted);
    block->capacity = len + 1;
  }
}
