#include "codec/output_block.h"

#include <cstdint>

#include "codec/heap.h"

namespace {

// What a fitted block may keep beyond its output and zero: a quarter of the output and a page.
constexpr size_t FIT_SLACK = 4096;

// BTYPE in the first byte of deflate data, and its value for a stored block.
constexpr unsigned char BTYPE_BITS = 0x06;
constexpr unsigned char BTYPE_STORED = 0x00;

// The first guess, in bytes of output per byte of input, and its least.
constexpr size_t FIRST_GUESS_RATIO = 3;
constexpr size_t FIRST_GUESS_MIN = 1024;

// The most output a byte of deflate data can make: a 258-byte match in a code of one bit and a
// distance of none, less what a block's header and end take.
constexpr size_t DEFLATE_MAX_RATIO = 1032;

// How far the decoder's expectation may reach beyond the block it has.
constexpr uint64_t EXPECTED_MOST = 8;

}  // namespace

size_t output_first_guess(const unsigned char* deflate, size_t len) {
  bool stored = len > 0 && (deflate[0] & BTYPE_BITS) == BTYPE_STORED;
  size_t guess = stored ? len : len * FIRST_GUESS_RATIO;
  return guess < FIRST_GUESS_MIN ? FIRST_GUESS_MIN : guess;
}

size_t output_first_foretold(const unsigned char* deflate, size_t len, size_t told, size_t room) {
  if (told / DEFLATE_MAX_RATIO <= len) return told + 1 + room;
  return output_first_guess(deflate, len);
}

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

bool output_make_room(output_block* block, size_t at, size_t more, size_t read, size_t left) {
  uint64_t expected = at + at / (uint64_t{read} + 1) * left;
  expected += expected / 8;
  uint64_t most = uint64_t{block->capacity} * EXPECTED_MOST;
  if (expected > most) expected = most;
  if (expected >= SIZE_MAX) expected = SIZE_MAX - 1;
  if (expected > at + more + 1 && output_reserve(block, static_cast<size_t>(expected))) return true;
  return output_reserve(block, at + more + 1);
}

bool output_finish(output_block* block, size_t len) {
  if (!output_reserve(block, len + 1) || block->bytes == nullptr) return false;
  block->bytes[len] = 0;
  return true;
}

void output_fit(output_block* block, size_t len) {
  if (block->capacity <= len + 1 + len / 4 + FIT_SLACK) return;
  output_fit_exactly(block, len);
}

void output_fit_exactly(output_block* block, size_t len) {
  if (block->capacity <= len + 1) return;
  if (void* fitted = heap_resize(block->bytes, len + 1)) {
    block->bytes = static_cast<unsigned char*>(fitted);
    block->capacity = len + 1;
  }
}

void output_release(output_block* block) {
  heap_release(block->bytes);
  *block = output_block{nullptr, 0};
}
