#include "codec/output_block.h"

#include "codec/codec.h"
#include "codec/heap.h"

int output_begin(unsigned char** out, size_t* out_len, size_t len) {
  *out = nullptr;
  *out_len = 0;
  return len >= QV_MAX_INPUT ? QV_TOO_LARGE : Z_OK;
}

bool output_reserve(output_block* block, size_t size) {
  if (size <= block->capacity) return true;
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
