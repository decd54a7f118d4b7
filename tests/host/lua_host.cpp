/*
 * Opens Lua states and calls the module in two halves that share the state's stack: push_call
 * leaves a function and its argument on top, and finish_call counts on exactly those two being
 * there.
 */
#include "tests/host/lua_host.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

lua_State* open_host(lua_Alloc alloc, void* alloc_data) {
#if LUA_VERSION_NUM >= 505
  // Lua 5.5 takes a third argument, the seed for its string hashes.
  lua_State* L = alloc == nullptr ? luaL_newstate() : lua_newstate(alloc, alloc_data, 0);
#else
  lua_State* L = alloc == nullptr ? luaL_newstate() : lua_newstate(alloc, alloc_data);
#endif
  if (L == nullptr) {
    ADD_FAILURE() << "no Lua state";
    return nullptr;
  }
  luaL_openlibs(L);
  // The built module alone answers: no qvravelin.lua on the user's LUA_PATH comes first.
  const char* load =
      "package.path = ''\npackage.cpath = '" QV_MODULE_PATTERN "'\nrequire('qvravelin')";
  if (luaL_dostring(L, load) != 0) {
    ADD_FAILURE() << lua_tostring(L, -1);
    lua_close(L);
    return nullptr;
  }
  lua_settop(L, 0);
  return L;
}

void push_call(lua_State* L, const char* name, const std::string& input) {
  lua_getglobal(L, "zlib");
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
  lua_pushlstring(L, input.data(), input.size());
}

call_result finish_call(lua_State* L) {
  // The stack's height below the function and its argument: with nothing else pushed, 2 - 2 = 0. A
  // returned nil and message then make results 2, a raised error 1.
  int base = lua_gettop(L) - 2;
  call_result r{};
  r.status = lua_pcall(L, 1, LUA_MULTRET, 0);
  r.results = lua_gettop(L) - base;
  if (r.results >= 1) {
    r.nil = lua_isnil(L, base + 1);
    size_t n = 0;
    // Taking the length keeps zero bytes inside the result; nil gives null, leaving value empty.
    const char* s = lua_tolstring(L, base + 1, &n);
    if (s != nullptr) r.value.assign(s, n);
  }
  if (r.results >= 2 && r.nil && lua_isstring(L, base + 2)) r.message = lua_tostring(L, base + 2);
  lua_settop(L, base);
  return r;
}

std::string fixture(const char* name) {
  std::ifstream in(std::string(QV_FIXTURES "/") + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
