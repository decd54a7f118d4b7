// The module as a host embedding Lua sees it, for what a script cannot reach cheaply.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_qvravelin(lua_State* L);
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "codec/gz_inflate_buffer.h"
#include "deflated.h"
#include "heap_watch.h"
#include "stdout_capture.h"

TEST(Host, InputOfTwoGibibytesIsRefusedByEveryFunction) {
#if SIZE_MAX <= UINT32_MAX
  GTEST_SKIP() << "a 32-bit process cannot hold a string of 2 GiB";
#else
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  lua_pushcfunction(L, luaopen_qvravelin);
  lua_call(L, 0, 1);

  // calloc maps untouched zero pages: only Lua's copy costs memory.
  char* big = static_cast<char*>(std::calloc(QV_MAX_INPUT, 1));
  ASSERT_NE(big, nullptr);
  lua_pushlstring(L, big, QV_MAX_INPUT);
  std::free(big);
  int data = lua_gettop(L);
  for (const char* name : {"compress", "uncompress", "gzuncompress"}) {
    lua_getfield(L, 1, name);
    lua_pushvalue(L, data);
    ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0) << name;
    ASSERT_EQ(lua_gettop(L), data + 2) << name;
    EXPECT_TRUE(lua_isnil(L, -2)) << name;
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "input too large") << name;
    lua_settop(L, data);
  }
  lua_close(L);
#endif
}

// From Lua 5.5 on, a result of 32 MiB or more is handed to Lua as the block it was decoded into,
// which must keep the zero Lua reads after a string's bytes (under AddressSanitizer, reading it
// from a block fitted without its byte is an overflow) and be fitted to just that: the decoder
// leaves text's block up to a quarter larger than its output, so the last size the heap is asked
// for must be the string's and its zero. Before 5.5 the string is Lua's own copy.
TEST(Host, ALargeResultEndsInItsZeroAndHoldsLittleMore) {
  static const char* const words[] = {"block ",  "window ",  "the ",      "of ",
                                      "a ",      "length\n", "distance ", "zlib ",
                                      "stream ", "and ",     "code ",     "bits "};
  std::string text;
  for (uint32_t x = 1; text.size() < (40u << 20);) {
    x = x * 1103515245 + 12345;
    text += words[(x >> 16) % 12];
  }
  const std::string input = deflated(text, 15, 1);  // the fastest level: 40 MiB take a while
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  lua_pushcfunction(L, luaopen_qvravelin);
  lua_call(L, 0, 1);
  lua_getfield(L, 1, "uncompress");
  lua_pushlstring(L, input.data(), input.size());
  heap_watch_start();
  int called = lua_pcall(L, 1, 1, 0);
  heap_watch_stop();
  ASSERT_EQ(called, 0) << lua_tostring(L, -1);
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(len, text.size());
  EXPECT_EQ(std::memcmp(s, text.data(), len), 0);
  EXPECT_EQ(s[len], '\0');
#if LUA_VERSION_NUM >= 505
  ASSERT_FALSE(heap_watch_sizes().empty());
  EXPECT_EQ(heap_watch_sizes().back(), len + 1);
#endif
  lua_close(L);
}

// A host that guards or proxies its globals (tests/fixtures/guarded_globals.lua, which the
// busted tests run too): the module must read the global zlib raw and set it through the
// metatable, as Lua 5.1's luaL_register does.
TEST(Host, LoadsUnderGlobalsThatRaiseOnReadAndRecordWrites) {
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_qvravelin);
  lua_setfield(L, -2, "qvravelin");
  lua_settop(L, 0);

  ASSERT_EQ(luaL_loadfile(L, QV_SOURCE_DIR "/tests/fixtures/guarded_globals.lua"), 0)
      << lua_tostring(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, 3, 0), 0) << lua_tostring(L, -1);
  EXPECT_EQ(std::string(lua_tostring(L, 1)), "zlib") << "the globals written";
  EXPECT_TRUE(lua_toboolean(L, 2)) << "the global zlib is the module";
  EXPECT_TRUE(lua_toboolean(L, 3)) << "package.loaded.zlib is the module";
  lua_close(L);
}

// The trace of gzuncompress reaches the process's standard output through the module's own
// writer, whole lines in order, as scripts and their hosts read it.
TEST(Host, GzuncompressTracesToStandardOutput) {
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  lua_pushcfunction(L, luaopen_qvravelin);
  lua_call(L, 0, 1);
  // "hello\n" as one gzip member, then a copy with its CRC32 damaged.
  const std::string hello(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xe7\x02\x00"
      "\x20\x30\x3a\x36\x06\x00\x00\x00",
      26);
  std::string damaged = hello;
  damaged[18] ^= 0x01;
  stdout_capture_start();
  for (const std::string& member : {hello, damaged, std::string("not gzip")}) {
    lua_getfield(L, 1, "gzuncompress");
    lua_pushlstring(L, member.data(), member.size());
    lua_call(L, 1, 2);
    lua_pop(L, 2);
  }
  std::string trace = stdout_capture_stop();
  lua_close(L);
  EXPECT_EQ(trace,
            "zlib: inflate total out: 6 (1)\n"
            "zlib: getLong() == 363a3020 (0)\n"
            "zlib: inflate 0, inflate end 0\n"
            "zlib: inflate total out: 6 (1)\n"
            "zlib: getLong() == 363a3021 (0)\n"
            "zlib: crc32 check failed (363a3020)\n"
            "zlib: inflate -3, inflate end 0\n"
            "zlib: check_header() failed: -1\n");
}
