// What differs between the Lua APIs the module is built for: PUC Lua 5.1 (and LuaJIT, which
// shares its ABI) through 5.5. Every call that is not the same everywhere goes through here,
// so the rest of module/ is written once, but for what only 5.5 has (its external strings, its
// allocator's name, LUA_GCISRUNNING): module/kept.cpp calls those itself, under the
// QV_EXTERNAL_STRINGS this header defines, since no other version has a call to paper over. None of
// it needs a LUA_COMPAT_* macro, so a Lua built without them serves as well.
#ifndef QVRAVELIN_LUA_VERSIONS_H
#define QVRAVELIN_LUA_VERSIONS_H

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstddef>

// Refuses, with Lua's own error, a Lua other than the one whose headers the module was built
// with. 5.1 and LuaJIT have no such check; a 5.2-and-later build then fails to load in them
// with an undefined symbol rather than misreading their registry.
inline void check_lua_version(lua_State* L) {
#if LUA_VERSION_NUM >= 502
  luaL_checkversion(L);
#else
  (void)L;
#endif
}

// The module's table as Lua 5.1's luaL_register(L, name, ...) finds it, on every version:
// package.loaded[name] when that is a table, else the global `name` (made when absent, and an
// error when it is something else), recorded in package.loaded. It is left on the stack, for
// set_functions to fill.
inline void register_module(lua_State* L, const char* name) {
#if LUA_VERSION_NUM == 501
  const luaL_Reg none[] = {{nullptr, nullptr}};
  luaL_register(L, name, none);
#else
  // package.loaded, which every version keeps in the registry under this name.
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "_LOADED");
  }
  lua_getfield(L, -1, name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    // 5.1 reads the global raw but sets a new one through the globals' metatable.
    lua_pushglobaltable(L);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, name);
      lua_pushvalue(L, -2);
      lua_settable(L, -4);
    } else if (!lua_istable(L, -1)) {
      luaL_error(L, "name conflict for module '%s'", name);
    }
    lua_remove(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, name);
  }
  lua_remove(L, -2);
#endif
}

// luaL_setfuncs as Lua 5.2 on has it, on every version: each function is set in the table below
// the `upvalues` values on top of the stack as a closure sharing them, and the values are popped.
inline void set_functions(lua_State* L, const luaL_Reg* functions, int upvalues) {
#if LUA_VERSION_NUM >= 502
  luaL_setfuncs(L, functions, upvalues);
#else
  luaL_checkstack(L, upvalues, "too many upvalues");
  for (; functions->name != nullptr; ++functions) {
    for (int i = 0; i < upvalues; i++) lua_pushvalue(L, -upvalues);
    lua_pushcclosure(L, functions->func, upvalues);
    lua_setfield(L, -(upvalues + 2), functions->name);
  }
  lua_pop(L, upvalues);
#endif
}

// A length as a result: an integer where the version has them (5.3 on), so it prints as
// 6 and not 6.0; a number before.
inline void push_length(lua_State* L, size_t len) {
#if LUA_VERSION_NUM >= 503
  lua_pushinteger(L, static_cast<lua_Integer>(len));
#else
  lua_pushnumber(L, static_cast<lua_Number>(len));
#endif
}

// A full userdata of size bytes; from 5.4 on, with no user values, which it would otherwise
// be given one of.
inline void* new_userdata(lua_State* L, size_t size) {
#if LUA_VERSION_NUM >= 504
  return lua_newuserdatauv(L, size, 0);
#else
  return lua_newuserdata(L, size);
#endif
}

// Lua 5.5 can make a string whose bytes are a block it is handed (lua_pushexternalstring), and
// names its own allocator (luaL_alloc), which a host may have replaced with one of its own.
#if LUA_VERSION_NUM >= 505
#define QV_EXTERNAL_STRINGS 1
#endif

#endif
