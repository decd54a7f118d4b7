// Every heap call the module and zlib make may fail: each function is driven with the N-th
// of them failing, for every N, until a call runs with none failed. A state keeps zlib's
// streams between calls, so each N loads the module anew, which drops what the functions kept
// before, cold or warmed by one good call first. After a failed call the next one must be
// right, and the collector must give back everything the dropped functions kept.
extern "C" {
#include <lauxlib.h>
}

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "tests/host/alloc_shim.h"
#include "tests/host/lua_host.h"
#include "tests/unit/deflated.h"
#include "tests/unit/stdout_capture.h"

std::ostream& operator<<(std::ostream& os, heap_call call) {
  const char* names[] = {"module_new", "module_resize", "zlib_new"};
  return os << names[static_cast<int>(call)];
}

namespace {

struct alloc_case {
  const char* function;
  std::string input;
  std::string expected;
  bool resizes;  // the output grows in later passes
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

}  // namespace

TEST(AllocationFailure, EveryHeapCallOfEveryFunctionMayFail) {
  const std::string plain = fixture("plain.txt");
  const std::string zeros(64 * 1024, '\0');  // hundreds of passes
  const alloc_case cases[] = {
      // deflated's defaults are those of zlib's compress, which the module calls.
      {"compress", plain, deflated(plain), false},
      {"compress", zeros, deflated(zeros), false},
      {"uncompress", deflated(plain), plain, true},
      {"uncompress", deflated(zeros), zeros, true},
      {"gzuncompress", deflated(plain, 31), plain, true},
      {"gzuncompress", deflated(zeros, 31), zeros, true},
  };

  lua_State* L = open_host();
  ASSERT_NE(L, nullptr);
  shim_locate();
  for (const alloc_case& c : cases) {
    for (bool warm : {false, true}) {
      SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(c.input.size()) + " bytes, " +
                   (warm ? "warm" : "cold"));
      std::multiset<heap_call> failed;
      for (long n = 1;; ++n) {
        SCOPED_TRACE("heap call " + std::to_string(n) + " fails");
        reload(L);
        ASSERT_EQ(shim_held(), 0) << "the collector gives back what a state kept";
        std::string trace;
        if (warm) {
          ASSERT_TRUE(call(L, c, &trace).value == c.expected);
        }

        shim_arm(n);
        call_result first = call(L, c, &trace);
        bool first_failed = shim_failed();
        std::string after_trace;
        call_result after = first_failed ? call(L, c, &after_trace) : call_result{};
        shim_report report = shim_disarm();

        ASSERT_EQ(first.status, 0) << first.value;
        ASSERT_EQ(first.results, 2);
        if (!first_failed) {
          EXPECT_FALSE(first.nil) << first.message;
          EXPECT_TRUE(first.value == c.expected);
          EXPECT_GT(n, 1) << "the shim counted no heap call";
          break;
        }
        heap_call which = report.calls.back();
        ASSERT_TRUE(first.nil) << "a call whose heap call " << n << " failed succeeded";
        EXPECT_EQ(first.message, message_for(c, which));
        // zlib refusing to start the raw stream is traced, and nothing else is.
        if (std::string(c.function) == "gzuncompress" && !warm && n == 1) {
          EXPECT_EQ(trace, "zlib: inflateInit2() failed: -4\n");
        }
        EXPECT_FALSE(after.nil) << "the call after a failed one: " << after.message;
        EXPECT_TRUE(after.value == c.expected) << "the call after a failed one";
        failed.insert(which);
      }
      // Every row of the failure tables was reached: the output block, zlib's state (and
      // window), and a resize in a later pass. A warm state starts no stream.
      EXPECT_EQ(failed.count(heap_call::module_new), 1u);
      EXPECT_EQ(failed.count(heap_call::zlib_new) > 0, !warm);
      EXPECT_EQ(failed.count(heap_call::module_resize) > 0, c.resizes);
    }
  }
  lua_close(L);
  EXPECT_EQ(shim_held(), 0) << "closing the state gives back every block";
}
