// Every heap call the module and zlib make may fail: each function is driven with the N-th
// of them failing, for every N, until a call runs with none failed.
#include <gtest/gtest.h>
#include <zlib.h>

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

std::string zlib_compressed(const std::string& plain) {
  uLongf n = compressBound(plain.size());
  std::string out(n, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(&out[0]), &n,
                     reinterpret_cast<const Bytef*>(plain.data()), plain.size()),
            Z_OK);
  out.resize(n);
  return out;
}

struct alloc_case {
  const char* function;
  std::string input;
  std::string expected;
  std::set<heap_call> must_fail;  // kinds of heap call the sweep must have failed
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
  const std::set<heap_call> no_resize{heap_call::module_new, heap_call::zlib_new};
  const std::set<heap_call> every_call{heap_call::module_new, heap_call::zlib_new,
                                       heap_call::module_resize};
  const alloc_case cases[] = {
      {"compress", plain, zlib_compressed(plain), no_resize},
      {"compress", zeros, zlib_compressed(zeros), no_resize},
      {"uncompress", deflated(plain), plain, every_call},
      {"uncompress", deflated(zeros), zeros, every_call},
      {"gzuncompress", deflated(plain, 31), plain, every_call},
      {"gzuncompress", deflated(zeros, 31), zeros, every_call},
  };

  lua_State* L = open_host();
  ASSERT_NE(L, nullptr);
  shim_locate();
  for (const alloc_case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(c.input.size()) + " bytes");
    std::set<heap_call> failed_kinds;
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
      failed_kinds.insert(report.calls.back());
    }
    EXPECT_EQ(failed_kinds, c.must_fail);
  }
  lua_close(L);
}
