// Every heap call the module and zlib make may fail: each function is driven with the N-th
// of them failing, for every N, until a call runs with none failed. A state keeps zlib's
// streams between calls, so each N loads the module anew, which drops what the functions kept
// before, cold or warmed by one good call first. After a failed call the next one must be
// right, and the collector must give back everything the dropped functions kept.
extern "C" {
#include <lauxlib.h>
}

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include "tests/host/alloc_shim.h"
#include "tests/host/lua_host.h"
#include "tests/unit/deflated.h"
#include "tests/unit/stdout_capture.h"

std::ostream& operator<<(std::ostream& os, heap_call call) {
  const char* names[] = {"module_new", "module_resize", "zlib_new", "libdeflate_new"};
  return os << names[static_cast<int>(call)];
}

namespace {

struct alloc_case {
  const char* function;
  std::string input;
  std::string expected;
  bool resizes;  // the output outgrows its first block
  bool whole;    // the project's decoder: any failed heap call sends it down zlib's path
  size_t blocks =
      1;  // blocks the call makes: the output's, and gzuncompress's passes' beyond a few
};

// The message a call must give when the failed heap call was `failed`.
std::string message_for(const alloc_case& c, heap_call failed) {
  if (std::string(c.function) == "compress" && failed == heap_call::module_new)
    return "failed to allocate output buffer";
  return "not enough memory";
}

call_result call(lua_State* L, const alloc_case& c, std::string* trace) {
  push_call(L, c.function, c.input);
  stdout_capture_start();  // gzuncompress's trace
  call_result r = finish_call(L);
  *trace = stdout_capture_stop();
  return r;
}

// Loads the module again: its functions and what they keep are new, and the collector frees
// what the old ones kept.
void reload(lua_State* L) {
  ASSERT_EQ(luaL_dostring(L,
                          "package.loaded.qvravelin = nil\n"
                          "require('qvravelin')\n"
                          "collectgarbage('collect')"),
            0)
      << lua_tostring(L, -1);
}

struct capped_lua_heap {
  size_t cap;
  size_t used;
};

// A host's cap on Lua's memory (HAProxy's tune.lua.maxmem, for one): what would pass it is
// refused.
void* capped_alloc(void* ud, void* block, size_t old_size, size_t new_size) {
  auto* heap = static_cast<capped_lua_heap*>(ud);
  size_t had = block == nullptr ? 0 : old_size;  // without a block, old_size tells its kind
  if (new_size == 0) {
    std::free(block);
    heap->used -= had;
    return nullptr;
  }
  if (new_size > had && heap->used - had + new_size > heap->cap) return nullptr;
  void* moved = std::realloc(block, new_size);
  if (moved != nullptr) heap->used = heap->used - had + new_size;
  return moved;
}

}  // namespace

// A result larger than the cap is refused while its string is made. Its block, which Lua does
// not count, must go at once: left to a collector that sees no debt, blocks pile up call after
// call while Lua's own count stays under the cap.
TEST(AllocationFailure, RefusedResultsUnderALuaMemoryCapHoldNothing) {
  const std::string zeros(1500000, '\0');
  const alloc_case cases[] = {
      {"uncompress", deflated(zeros), "", true, true},
      {"gzuncompress", deflated(zeros, 31), "", true, false},
  };
  for (const alloc_case& c : cases) {
    SCOPED_TRACE(c.function);
    capped_lua_heap heap{1 << 20, 0};
    lua_State* L = open_host(capped_alloc, &heap);
    ASSERT_NE(L, nullptr);
    shim_locate();
    long held_after_first = 0;
    for (int n = 1; n <= 40; ++n) {
      std::string trace;
      call_result r = call(L, c, &trace);
      ASSERT_EQ(r.status, 0) << r.value;
      ASSERT_EQ(r.results, 2);
      ASSERT_TRUE(r.nil);
      ASSERT_EQ(r.message, "not enough memory");
      if (n == 1) held_after_first = shim_held();
    }
    // What the first call left is the state's streams; 39 more refused results add nothing.
    EXPECT_EQ(shim_held(), held_after_first);
    lua_close(L);
    EXPECT_EQ(shim_held(), 0);
  }
}

TEST(AllocationFailure, EveryHeapCallOfEveryFunctionMayFail) {
  const std::string plain = fixture("plain.txt");
  const std::string zeros(64 * 1024, '\0');  // hundreds of passes
  // One block of deflate data each, and of 1 KiB or more: the project's decoder's to decode.
  std::string numbers;
  for (int i = 0; numbers.size() < 12000; ++i) numbers += std::to_string(i * 7919 % 1013) + " ";
  const std::string many_zeros(2 << 20, '\0');
  const alloc_case cases[] = {
      // deflated's defaults are those of zlib's compress, which the module calls.
      {"compress", plain, deflated(plain), false, false},
      {"compress", zeros, deflated(zeros), false, false},
      {"uncompress", deflated(numbers), numbers, true, true},
      {"uncompress", deflated(many_zeros), many_zeros, true, true},
      {"uncompress", deflated(plain), plain, true, true},  // under 1 KiB too
      // A window under 32 KiB takes zlib's path alone.
      {"uncompress", deflated(plain, 9), plain, true, false},
      {"uncompress", deflated(zeros, 9), zeros, true, false},
      // The trailer foretells the output's size: its block never grows.
      {"gzuncompress", deflated(plain, 31), plain, false, true},
      {"gzuncompress", deflated(zeros, 31), zeros, true, true, 2},
  };

  lua_State* L = open_host();
  ASSERT_NE(L, nullptr);
  shim_locate();
  for (const alloc_case& c : cases) {
    for (int mode = 0; mode < 4; ++mode) {
      bool warm = mode & 1;
      bool onward = mode & 2;  // every heap call from the N-th on fails: each fallback too
      SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(c.input.size()) + " bytes, " +
                   (warm ? "warm" : "cold") + (onward ? ", failing onward" : ""));
      std::multiset<heap_call> failed;
      for (long n = 1;; ++n) {
        SCOPED_TRACE("heap call " + std::to_string(n) + " fails");
        reload(L);
        ASSERT_EQ(shim_held(), 0) << "the collector gives back what a state kept";
        std::string trace;
        if (warm) {
          ASSERT_TRUE(call(L, c, &trace).value == c.expected);
        }

        shim_arm(n, onward);
        call_result first = call(L, c, &trace);
        bool first_failed = shim_failed();
        shim_report report = shim_disarm();
        std::string after_trace;
        call_result after = first_failed ? call(L, c, &after_trace) : call_result{};

        ASSERT_EQ(first.status, 0) << first.value;
        ASSERT_EQ(first.results, 2);
        if (!first_failed) {
          EXPECT_FALSE(first.nil) << first.message;
          EXPECT_TRUE(first.value == c.expected);
          EXPECT_GT(n, 1) << "the shim counted no heap call";
          break;
        }
        heap_call which = report.calls[n - 1];
        failed.insert(which);
        EXPECT_FALSE(after.nil) << "the call after a failed one: " << after.message;
        EXPECT_TRUE(after.value == c.expected) << "the call after a failed one";
        // A whole-buffer decode that fails to get memory is left to zlib, which then has it.
        if (c.whole && !onward) {
          EXPECT_FALSE(first.nil) << first.message;
          EXPECT_TRUE(first.value == c.expected);
          continue;
        }
        // A larger block that cannot be had: the pass's own size serves.
        if (!first.nil && which == heap_call::module_resize && !onward) {
          EXPECT_TRUE(first.value == c.expected);
          continue;
        }
        ASSERT_TRUE(first.nil) << "a call whose heap call " << n << " failed succeeded";
        EXPECT_EQ(first.message, message_for(c, which));
        // zlib refusing to start the raw stream is traced, and nothing else is.
        if (std::string(c.function) == "gzuncompress" && !warm && n == 1) {
          EXPECT_EQ(trace, "zlib: inflateInit2() failed: -4\n");
        }
      }
      // Every row of the failure tables was reached: the decoder's block and its growth, or
      // zlib's state (and window) and the block's growth. A warm state starts nothing, and
      // libdeflate, there for its checksums, allocates nothing.
      EXPECT_EQ(failed.count(heap_call::libdeflate_new), 0u);
      EXPECT_EQ(failed.count(heap_call::zlib_new) > 0, !warm && !c.whole);
      EXPECT_EQ(failed.count(heap_call::module_new), c.blocks);
      EXPECT_EQ(failed.count(heap_call::module_resize) > 0, c.resizes);
    }
  }
  lua_close(L);
  EXPECT_EQ(shim_held(), 0) << "closing the state gives back every block";
}

// Results made in a state on Lua's own allocator. From Lua 5.5 on, one of 32 MiB or more is its
// block itself, fitted to its length, which lives as long as the string does and goes with it,
// and which Lua does not count as its own memory; a smaller one, and any before 5.5, is a copy
// that Lua counts, and the block goes at once.
TEST(AllocationFailure, ALargeResultsBlockGoesWithItsString) {
  const long handed_over = LUA_VERSION_NUM >= 505 ? 1 : 0;
  const struct {
    size_t size;
    long held;  // the result's blocks alive beside its string
  } cases[] = {
      {20 << 20, 0},
      {32 << 20, handed_over},  // the threshold itself
      {40 << 20, handed_over},
  };
  auto lua_counted = [](lua_State* L) {
    return long{lua_gc(L, LUA_GCCOUNT, 0)} * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    const std::string zeros(c.size, '\0');
    const std::string input = deflated(zeros);
    lua_State* L = open_host();
    ASSERT_NE(L, nullptr);
    shim_locate();
    std::string trace;
    ASSERT_EQ(call(L, {"uncompress", input, "", false, false}, &trace).value.size(), zeros.size());
    lua_gc(L, LUA_GCCOLLECT, 0);
    long before = shim_held();  // the streams the first call started
    push_call(L, "uncompress", input);
    const long counted = lua_counted(L);
    ASSERT_EQ(lua_pcall(L, 1, 2, 0), 0);
    EXPECT_EQ(lua_counted(L) - counted >= static_cast<long>(c.size), c.held == 0)
        << "Lua's count grew by " << lua_counted(L) - counted;
    size_t len = 0;
    const char* s = lua_tolstring(L, -2, &len);
    ASSERT_EQ(len, zeros.size());
    EXPECT_EQ(std::memcmp(s, zeros.data(), len), 0);
    EXPECT_EQ(s[len], '\0');
    EXPECT_EQ(shim_held() - before, c.held);
    // The block the decoder filled is larger than its output; the string's is not.
    if (c.held != 0) {
      EXPECT_LT(malloc_usable_size(const_cast<char*>(s)), len + 1 + 4096);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(shim_held(), before) << "the collector frees the string's block";
    lua_close(L);
    EXPECT_EQ(shim_held(), 0);
  }
}

namespace {

// A host's allocator of its own, which only passes on what Lua asks for and notes the largest.
struct plain_lua_heap {
  size_t largest = 0;
};

void* plain_alloc(void* ud, void* block, size_t, size_t new_size) {
  auto* heap = static_cast<plain_lua_heap*>(ud);
  if (new_size == 0) {
    std::free(block);
    return nullptr;
  }
  if (new_size > heap->largest) heap->largest = new_size;
  return std::realloc(block, new_size);
}

// Calls uncompress `calls` times over the global `input`, with each result dropped as soon as it
// is made, and yields the most of the module's blocks alive at once beyond `before`. The calls
// make nothing of Lua's but the results' strings, so only what the module tells the collector
// can set it going.
long most_blocks_held(lua_State* L, int calls, long before) {
  long most = 0;
  for (int n = 0; n < calls; ++n) {
    lua_getglobal(L, "zlib");
    lua_getfield(L, -1, "uncompress");
    lua_getglobal(L, "input");
    EXPECT_EQ(lua_pcall(L, 1, 2, 0), 0);
    most = std::max(most, shim_held() - before);
    lua_settop(L, 0);
  }
  return most;
}

// Sets the global `input`.
void set_input(lua_State* L, const std::string& input) {
  lua_pushlstring(L, input.data(), input.size());
  lua_setglobal(L, "input");
}

}  // namespace

// An allocator of the host's own (a cap on Lua's memory, an account of it) must see every byte
// of a result: the string is always its copy.
TEST(AllocationFailure, AHostsOwnAllocatorGetsACopy) {
  const std::string zeros(40 << 20, '\0');
  const std::string input = deflated(zeros);
  plain_lua_heap heap;
  lua_State* L = open_host(plain_alloc, &heap);
  ASSERT_NE(L, nullptr);
  shim_locate();
  set_input(L, input);
  most_blocks_held(L, 1, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);  // 5.1 would find the dropped string again rather than make one
  long before = shim_held();    // the streams the first call started
  heap.largest = 0;
  push_call(L, "uncompress", input);
  ASSERT_EQ(lua_pcall(L, 1, 2, 0), 0);
  size_t len = 0;
  lua_tolstring(L, -2, &len);
  EXPECT_EQ(len, zeros.size());
  EXPECT_EQ(shim_held(), before) << "the result's block went at once";
  EXPECT_GT(heap.largest, zeros.size()) << "Lua's allocator made the string";
  lua_close(L);
  EXPECT_EQ(shim_held(), 0);
}

// The collector is told of the bytes of a result that is its block, which it does not count
// itself: results dropped call after call are collected as they pile up, unless the script has
// stopped the collector, which then stays stopped.
TEST(AllocationFailure, DroppedLargeResultsAreCollectedUnlessTheCollectorIsStopped) {
  const std::string zeros(40 << 20, '\0');
  const std::string input = deflated(zeros);
  lua_State* L = open_host();
  ASSERT_NE(L, nullptr);
  shim_locate();
  set_input(L, input);
  most_blocks_held(L, 1, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  long before = shim_held();  // the streams the first call started
  bool external = LUA_VERSION_NUM >= 505;
  long most = most_blocks_held(L, 12, before);
  EXPECT_LE(most, 3);
  EXPECT_EQ(most > 0, external);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(shim_held(), before);

  lua_gc(L, LUA_GCSTOP, 0);
  EXPECT_EQ(most_blocks_held(L, 6, before), external ? 6 : 0) << "none collected";
  lua_gc(L, LUA_GCRESTART, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(shim_held(), before);
  lua_close(L);
  EXPECT_EQ(shim_held(), 0);
}
