// Every heap call the module and zlib make may fail: each function is driven with the N-th
// of them failing, for every N, until a call runs with none failed.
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
  int module_blocks;  // new blocks of the module's own: the output, and gzip's work record
  bool resizes;       // the output grows in later passes
};

// The message a call must give when the failed heap call was `failed`.
std::string message_for(const alloc_case& c, heap_call failed) {
  if (std::string(c.function) == "compress" && failed == heap_call::module_new)
    return "failed to allocate output buffer";
  return "not enough memory";
}

}  // namespace

TEST(AllocationFailure, EveryHeapCallOfEveryFunctionMayFail) {
  const std::string plain = fixture("plain.txt");
  const std::string zeros(256 * 1024, '\0');  // hundreds of passes
  const alloc_case cases[] = {
      // deflated's defaults are those of zlib's compress, which the module calls.
      {"compress", plain, deflated(plain), 1, false},
      {"compress", zeros, deflated(zeros), 1, false},
      {"uncompress", deflated(plain), plain, 1, true},
      {"uncompress", deflated(zeros), zeros, 1, true},
      {"gzuncompress", deflated(plain, 31), plain, 2, true},
      {"gzuncompress", deflated(zeros, 31), zeros, 2, true},
  };

  lua_State* L = open_host();
  ASSERT_NE(L, nullptr);
  shim_locate();
  for (const alloc_case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(c.input.size()) + " bytes");
    std::multiset<heap_call> failed;
    for (long n = 1;; ++n) {
      SCOPED_TRACE("heap call " + std::to_string(n) + " fails");
      push_call(L, c.function, c.input);
      stdout_capture_start();  // gzuncompress's trace
      shim_arm(n);
      call_result r = finish_call(L);
      shim_report report = shim_disarm();
      stdout_capture_stop();

      ASSERT_EQ(r.status, 0) << r.value;
      ASSERT_EQ(r.results, 2);
      EXPECT_EQ(report.held, 0);
      if (!report.failed) {
        EXPECT_FALSE(r.nil) << r.message;
        EXPECT_TRUE(r.value == c.expected);
        EXPECT_GT(n, 1) << "the shim counted no heap call";
        break;
      }
      ASSERT_TRUE(r.nil) << "a call whose heap call " << n << " failed succeeded";
      EXPECT_EQ(r.message, message_for(c, report.calls.back()));
      failed.insert(report.calls.back());
    }
    // Every row of the failure tables was reached: the module's blocks, zlib's state (and
    // window), and a resize in a later pass.
    EXPECT_EQ(failed.count(heap_call::module_new), size_t(c.module_blocks));
    EXPECT_GT(failed.count(heap_call::zlib_new), 0u);
    EXPECT_EQ(failed.count(heap_call::module_resize) > 0, c.resizes);
  }
  lua_close(L);
}
