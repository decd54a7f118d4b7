// Lua itself may run out of memory inside a call, while the module holds its output block:
// every growing allocation Lua makes during the call is failed in turn, and nothing the
// module allocated may outlive the state. Built with LeakSanitizer, which checks that.
extern "C" {
#include <lauxlib.h>
}

#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <string>

#include "tests/host/lua_host.h"
#include "tests/unit/deflated.h"
#include "tests/unit/stdout_capture.h"

namespace {

struct failing_lua_heap {
  long fail_at = 0;  // from the fail_at-th growing allocation after arming on, all fail; 0 for none
  long count = 0;
};

// Lua's allocator contract: shrinking and freeing never fail. Every later allocation fails
// too, since Lua 5.2 and later collect and ask once more before they raise.
void* failing_alloc(void* ud, void* block, size_t old_size, size_t new_size) {
  auto* heap = static_cast<failing_lua_heap*>(ud);
  if (new_size == 0) {
    std::free(block);
    return nullptr;
  }
  if (new_size > old_size && heap->fail_at != 0 && ++heap->count >= heap->fail_at) return nullptr;
  return std::realloc(block, new_size);
}

// The collector's modes: 5.4's generational one moves the kept states between generations, which
// the incremental one never does.
const char* const collector_modes[] = {
#if LUA_VERSION_NUM >= 504
    "incremental",
    "generational",
#else
    nullptr,  // the only one, as it is
#endif
};

// Sets the collector's mode, when there is a choice.
void set_collector_mode(lua_State* L, const char* mode) {
  if (mode == nullptr) return;
  lua_getglobal(L, "collectgarbage");
  lua_pushstring(L, mode);
  lua_call(L, 1, 0);
}

// Settings that make the collector run as often as it can in a mode.
const char* eager_collector(const char* mode) {
  if (mode == nullptr) return "collectgarbage('setpause', 0) collectgarbage('setstepmul', 1000000)";
  bool generational = std::string(mode) == "generational";
#if LUA_VERSION_NUM >= 505
  if (generational) return "collectgarbage('generational') collectgarbage('param', 'minormul', 1)";
  return "collectgarbage('incremental') collectgarbage('param', 'pause', 0) "
         "collectgarbage('param', 'stepmul', 1000)";
#else
  if (generational) return "collectgarbage('generational', 1, 100)";
  // 5.4 keeps the step multiplier in a byte, in fours.
  return "collectgarbage('incremental') collectgarbage('setpause', 0) "
         "collectgarbage('setstepmul', 1000)";
#endif
}

}  // namespace

TEST(LuaMemoryError, LeavesNoModuleBlockBehind) {
  const std::string plain(100000, 'a');
  const struct {
    const char* function;
    std::string input;
    const char* outcome;  // the message, or null for success
  } cases[] = {
      {"compress", plain, nullptr},
      {"uncompress", deflated(plain), nullptr},
      {"gzuncompress", deflated(plain, 31), nullptr},
      {"uncompress", deflated(plain).substr(0, 100), "input data corrupted"},
      {"gzuncompress", deflated(plain, 31).substr(0, 100), "input data corrupted"},
  };
  for (const char* mode : collector_modes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.function) + " with the collector " + (mode ? mode : "as it is"));
      failing_lua_heap heap;
      lua_State* L = open_host(failing_alloc, &heap);
      ASSERT_NE(L, nullptr);
      set_collector_mode(L, mode);
      long memory_errors = 0;
      for (long n = 1;; ++n) {
        // What earlier calls lost to a memory error is finalized here, while the heap still
        // answers: Lua gives each object one try at its finalizer, and drops one that cannot
        // even start for want of memory (5.4 warns of it) with whatever it held.
        lua_gc(L, LUA_GCCOLLECT, 0);
        push_call(L, c.function, c.input);
        heap.count = 0;
        heap.fail_at = n;
        stdout_capture_start();
        call_result r = finish_call(L);
        stdout_capture_stop();
        heap.fail_at = 0;
        // Lua raises a memory error of its own, or refuses the result string, which the call
        // answers with nil and the message.
        if (r.status == LUA_ERRMEM ||
            (r.status == 0 && r.nil && r.message == "not enough memory")) {
          ++memory_errors;
          continue;
        }
        ASSERT_EQ(r.status, 0) << r.value;
        if (c.outcome == nullptr) {
          EXPECT_FALSE(r.nil) << r.message;
        } else {
          EXPECT_TRUE(r.nil);
          EXPECT_EQ(r.message, c.outcome);
        }
        break;
      }
      EXPECT_GT(memory_errors, 0) << "Lua never ran out of memory inside the call";
      lua_close(L);
      EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
  }
}

// Making a result string runs the collector, and with it finalizers that may call the module
// again while the outer call still holds its block: each call needs a kept state of its own. With
// the collector at its most eager, every pending finalizer runs inside the next push.
TEST(LuaMemoryError, FinalizerCallingTheModuleInsideAPushGetsItsOwnGuard) {
  const char* script = R"(
    local plain = string.rep("reentrant ", 2000)
    local packed = zlib.compress(plain)
    local inside, nested, wrong = false, 0, 0
    local function check()
      if inside then nested = nested + 1 end
      if zlib.uncompress(packed) ~= plain then wrong = wrong + 1 end
    end
    for _ = 1, 200 do
      -- 5.1 finalizes only userdata; 5.2 on, a table whose metatable has __gc when it is set.
      local finalized
      if newproxy then
        finalized = newproxy(true)
        getmetatable(finalized).__gc = check
      else
        finalized = setmetatable({}, { __gc = check })
      end
      finalized = nil
      inside = true
      if zlib.uncompress(packed) ~= plain then wrong = wrong + 1 end
      inside = false
    end
    return nested, wrong
  )";
  for (const char* mode : collector_modes) {
    SCOPED_TRACE(mode ? mode : "the collector as it is");
    lua_State* L = open_host();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(luaL_dostring(L, eager_collector(mode)), 0) << lua_tostring(L, -1);
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    EXPECT_GT(lua_tointeger(L, -2), 0) << "no finalizer ran inside a call";
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_close(L);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  }
}

// Before 5.4 an error a finalizer raises goes on from wherever the collector ran it. Here it
// raises only where it runs inside the push of uncompress's result (a C function that uncompress
// called), which a warm state reaches with nothing else allocated: the caller must get that
// error raised, never nil and "not enough memory", nor a wrong result. From 5.4 on Lua turns it
// into a warning, and the call goes on.
TEST(LuaMemoryError, FinalizerRaisingInsideAPushReachesTheCaller) {
  const char* script = R"(
    local plain = string.rep("raising ", 2000)
    local packed = zlib.compress(plain)
    local uncompress = zlib.uncompress
    assert(uncompress(packed) == plain)  -- warm: the kept state exists
    if warn then warn("@off") end  -- 5.4 on: each error is a warning
    local function raise()
      local at, by = debug.getinfo(2, "S"), debug.getinfo(3, "f")
      if at and at.what == "C" and by and by.func == uncompress then
        error("finalizer's own error")
      end
    end
    local raised, wrong = 0, 0
    for _ = 1, 200 do
      -- More than one collector step finalizes, so that some are left for the push.
      for _ = 1, 20 do
        if newproxy then
          getmetatable(newproxy(true)).__gc = raise
        else
          setmetatable({}, { __gc = raise })
        end
      end
      local ok, result = pcall(uncompress, packed)
      if not ok and tostring(result):find("finalizer's own error", 1, true) then
        raised = raised + 1
        -- 5.1 leaves its collector paced for twice the heap after a finalizer raises.
        collectgarbage("collect")
      elseif not ok or result ~= plain then
        wrong = wrong + 1
      end
    end
    return raised, wrong
  )";
  lua_State* L = open_host();
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(luaL_dostring(L, eager_collector(collector_modes[0])), 0) << lua_tostring(L, -1);
  ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
  if (LUA_VERSION_NUM < 504) {
    EXPECT_GT(lua_tointeger(L, -2), 0) << "no finalizer raised inside a call";
  } else {
    EXPECT_EQ(lua_tointeger(L, -2), 0) << "a finalizer's error is a warning from 5.4 on";
  }
  EXPECT_EQ(lua_tointeger(L, -1), 0);
  lua_close(L);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}

// In a warm state a call allocates nothing of Lua's before the protected push: the function that
// makes the string was made at load. So however early Lua's allocator starts failing, no call
// raises a memory error; each answers with its result or nil and "not enough memory".
TEST(LuaMemoryError, AWarmCallNeverRaisesAMemoryError) {
  const std::string plain(100000, 'a');
  const struct {
    const char* function;
    std::string input;
  } cases[] = {
      {"compress", plain},
      {"uncompress", deflated(plain)},
      {"gzuncompress", deflated(plain, 31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    for (long n = 1;; ++n) {
      SCOPED_TRACE("from Lua's allocation " + std::to_string(n) + " on");
      failing_lua_heap heap;
      lua_State* L = open_host(failing_alloc, &heap);
      ASSERT_NE(L, nullptr);
      // Stopped, the collector frees none of the call records that Lua 5.2 on keeps for reuse,
      // which the host's own call would then have to make again.
      lua_gc(L, LUA_GCSTOP, 0);
      push_call(L, c.function, c.input);
      stdout_capture_start();
      call_result warm = finish_call(L);
      push_call(L, c.function, c.input);
      heap.count = 0;
      heap.fail_at = n;
      call_result r = finish_call(L);
      stdout_capture_stop();
      bool failed = heap.count >= n;
      heap.fail_at = 0;
      ASSERT_EQ(warm.status, 0) << warm.value;
      EXPECT_EQ(r.status, 0) << r.value;
      if (r.nil) {
        EXPECT_EQ(r.message, "not enough memory");
      } else {
        EXPECT_TRUE(r.value == warm.value);
      }
      lua_close(L);
      if (!failed) break;
    }
  }
}
