/*
 * Pins the contract of heap_resize and heap_release: growth keeps the content, size zero releases,
 * and failure leaves the caller's block alone. The watch beneath them counts live blocks and
 * realloc requests between start and stop.
 */
#include "codec/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "heap_watch.h"

TEST(HeapResize, NoneToNonzeroAllocatesAndGrowingKeepsTheContent) {
  heap_watch_start();
  auto* block = static_cast<char*>(heap_resize(nullptr, 4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcd", 4);
  block = static_cast<char*>(heap_resize(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
  EXPECT_EQ(heap_watch_live(), 1);
  heap_release(block);
  EXPECT_EQ(heap_watch_live(), 0);
  heap_watch_stop();
}

TEST(HeapResize, ZeroReleasesAndYieldsNoneWithoutAllocating) {
  heap_watch_start();
  void* block = heap_resize(nullptr, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(heap_resize(block, 0), nullptr);
  EXPECT_EQ(heap_watch_live(), 0);
  EXPECT_EQ(heap_resize(nullptr, 0), nullptr);
  // Only the 16-byte request may be on record; neither resize to zero may add a second.
  EXPECT_EQ(heap_watch_sizes().size(), 1u) << "a request for zero bytes reached realloc";
  heap_watch_stop();
}

TEST(HeapResize, FailureYieldsNoneAndLeavesTheOldBlockIntact) {
  auto* block = static_cast<char*>(heap_resize(nullptr, 8));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "survives", 8);
  // The watch is not started here, so the refusal comes from the C heap itself. The block still
  // belongs to the test, which must release it.
  EXPECT_EQ(heap_resize(block, SIZE_MAX / 2), nullptr);  // no heap can supply this
  EXPECT_EQ(std::memcmp(block, "survives", 8), 0);
  heap_release(block);
}

TEST(HeapRelease, NoneDoesNothing) {
  heap_watch_start();
  heap_release(nullptr);
  EXPECT_EQ(heap_watch_live(), 0);
  heap_watch_stop();
}
