// The module keeps no state of its own: eight threads, each with its own Lua state, call all
// three functions at once. Run under ThreadSanitizer by make tsan.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/lua_host.h"
#include "tests/unit/deflated.h"
#include "tests/unit/stdout_capture.h"

namespace {

constexpr int THREADS = 8;
constexpr int ROUNDS = 200;

// Counts the rounds whose three calls all gave what they should.
void work(int id, const std::string& member, const std::string& plain, int* good) {
  lua_State* L = open_host();
  if (L == nullptr) return;
  for (int round = 0; round < ROUNDS; ++round) {
    std::string own = plain + std::to_string(id * ROUNDS + round);
    push_call(L, "compress", own);
    call_result packed = finish_call(L);
    push_call(L, "uncompress", packed.value);
    call_result restored = finish_call(L);
    push_call(L, "gzuncompress", member);
    call_result unzipped = finish_call(L);
    if (!packed.nil && restored.value == own && unzipped.value == plain) ++*good;
  }
  lua_close(L);
}

}  // namespace

// How often each line occurs in a trace.
std::map<std::string, long> line_counts(const std::string& trace, long times = 1) {
  std::map<std::string, long> counts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) counts[line] += times;
  return counts;
}

TEST(Threads, SeparateStatesUseTheModuleAtOnce) {
  const std::string plain = fixture("plain.txt");
  const std::string member = deflated(plain, 31);
  lua_State* L = open_host();
  ASSERT_NE(L, nullptr);
  push_call(L, "gzuncompress", member);
  stdout_capture_start();
  ASSERT_EQ(finish_call(L).value, plain);
  const std::string one_trace = stdout_capture_stop();
  lua_close(L);

  std::vector<int> good(THREADS, 0);
  std::vector<std::thread> threads;
  stdout_capture_start();
  for (int id = 0; id < THREADS; ++id)
    threads.emplace_back(work, id, std::cref(member), std::cref(plain), &good[id]);
  for (std::thread& t : threads) t.join();
  const std::string trace = stdout_capture_stop();
  for (int id = 0; id < THREADS; ++id) EXPECT_EQ(good[id], ROUNDS) << "thread " << id;
  // Lines from different threads interleave, but each stays whole.
  EXPECT_EQ(line_counts(trace), line_counts(one_trace, THREADS * ROUNDS));
}
