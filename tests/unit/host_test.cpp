// The module as a host embedding Lua sees it, for what a script cannot reach cheaply.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_qvravelin(lua_State* L);
}

#include <cstdlib>
#include <string>

#include "codec/codec.h"

TEST(Host, InputOfTwoGibibytesIsRefusedByEveryFunction) {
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
}
