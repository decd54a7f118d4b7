#include <zlib.h>

#include "codec/codec.h"

unsigned long compress_capacity(size_t len) {
  // zlib 1.2.3 documents 0.1% + 12 as enough; 10% leaves room for stored blocks too.
  return static_cast<unsigned long>(static_cast<double>(len) * 1.1 + 12);
}

int compress_buffer(unsigned char** out, size_t* out_len, const unsigned char* data, size_t len) {
  *out = nullptr;
  *out_len = 0;
  if (len >= QV_MAX_INPUT) return QV_TOO_LARGE;

  uLongf capacity = compress_capacity(len);
  auto* block = static_cast<unsigned char*>(heap_resize(nullptr, capacity));
  if (block == nullptr) return QV_NO_OUTPUT_BUFFER;

  int status = compress(block, &capacity, data, static_cast<uLong>(len));
  if (status != Z_OK) {
    heap_release(block);
    return status;
  }
  *out = block;
  *out_len = capacity;
  return Z_OK;
}
