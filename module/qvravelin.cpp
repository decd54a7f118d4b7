// The loader entry and the Lua functions of the zlib table: argument checks, the call into
// the codec, and the two results every function returns.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <zlib.h>

#include <cstring>

#include "codec/codec.h"
#include "module/lua_versions.h"
#include "module/messages.h"

namespace {

// Strings go to Lua with their byte length, as output does.
void push_text(lua_State* L, const char* text) { lua_pushlstring(L, text, std::strlen(text)); }

// Frees a block that a Lua error left behind in its guard.
int release_guarded(lua_State* L) {
  auto** slot = static_cast<unsigned char**>(lua_touserdata(L, 1));
  heap_release(*slot);
  *slot = nullptr;
  return 0;
}

// Upvalues of every Lua function: the guards' metatable, and a spare guard, nil while a call
// holds it.
constexpr int GUARD_METATABLE = 1;
constexpr int SPARE_GUARD = 2;

// Pushes a guard for this call and returns its slot, empty. The spare is taken when there is
// one; a finalizer run by the collector while a call pushes its result may call the module
// again, and then finds none and makes its own.
unsigned char** take_guard(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(SPARE_GUARD));
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    new_userdata(L, sizeof(unsigned char*));
    lua_pushvalue(L, lua_upvalueindex(GUARD_METATABLE));
    lua_setmetatable(L, -2);
  } else {
    lua_pushnil(L);
    lua_replace(L, lua_upvalueindex(SPARE_GUARD));
  }
  auto** slot = static_cast<unsigned char**>(lua_touserdata(L, -1));
  *slot = nullptr;
  return slot;
}

// Each Lua function is one codec step over argument 1. Pushing the result can raise a memory
// error, which longjmps past this function: until the string exists the block is held by a
// guard, a userdata whose __gc frees it, so a failed push leaves nothing behind for long. A
// guard lost that way is collected; an emptied one becomes the spare again.
int run_step(lua_State* L, codec_step step) {
  size_t len = 0;
  const char* data = luaL_checklstring(L, 1, &len);
  unsigned char** guard = take_guard(L);
  int guard_index = lua_gettop(L);

  size_t out_len = 0;
  int status = step(guard, &out_len, reinterpret_cast<const unsigned char*>(data), len);
  if (status == Z_OK) lua_pushlstring(L, reinterpret_cast<const char*>(*guard), out_len);
  // The partial output of a failed step is not needed for its message.
  heap_release(*guard);
  *guard = nullptr;
  lua_pushvalue(L, guard_index);
  lua_replace(L, lua_upvalueindex(SPARE_GUARD));
  if (status == Z_OK) {
    push_length(L, out_len);
  } else {
    lua_pushnil(L);
    push_text(L, status_message(status));
  }
  return 2;
}

int zlib_compress(lua_State* L) { return run_step(L, compress_buffer); }
int zlib_uncompress(lua_State* L) { return run_step(L, inflate_buffer); }
int zlib_gzuncompress(lua_State* L) { return run_step(L, gz_inflate_buffer); }

const luaL_Reg no_functions[] = {{nullptr, nullptr}};

const luaL_Reg zlib_functions[] = {
    {"compress", zlib_compress},
    {"uncompress", zlib_uncompress},
    {"gzuncompress", zlib_gzuncompress},
    {nullptr, nullptr},
};

struct info_field {
  const char* key;
  const char* value;
};

const info_field zlib_info[] = {
    {"_COPYRIGHT", "Copyright (C) 2026 the qvravelin authors"},
    {"_DESCRIPTION", "Binding to the zlib library"},
    {"_VERSION", "Ravelin 1.0.0"},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_qvravelin(lua_State* L) {
  register_module(L, "zlib", no_functions);
  // The guards live in the functions' upvalues, so zlib gains no key for them.
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, release_guarded);
  lua_setfield(L, -2, "__gc");
  for (const luaL_Reg* f = zlib_functions; f->name != nullptr; ++f) {
    lua_pushvalue(L, -1);  // GUARD_METATABLE
    lua_pushnil(L);        // SPARE_GUARD: made by the first call
    lua_pushcclosure(L, f->func, 2);
    lua_setfield(L, -3, f->name);
  }
  lua_pop(L, 1);
  for (const info_field& field : zlib_info) {
    push_text(L, field.key);
    push_text(L, field.value);
    lua_settable(L, -3);
  }
  return 1;
}
