// The loader entry and the Lua functions of the zlib table: argument checks, the call into
// the codec, and the two results every function returns.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <zlib.h>

#include "codec/codec.h"
#include "codec/compress_buffer.h"
#include "codec/gz_inflate_buffer.h"
#include "codec/inflate_buffer.h"
#include "module/export.h"
#include "module/kept.h"
#include "module/lua_versions.h"
#include "module/messages.h"

namespace {

// Each Lua function is one codec step over argument 1, with the streams this state keeps.
// The block is held in the kept_state, which the call has taken out, until handing it back
// has made its string and freed it. A result Lua has no memory for is the message table's
// "not enough memory", as the steps' own failures are; any other error raised meanwhile (a
// finalizer's, before 5.4) goes on to the caller.
int run_step(lua_State* L, codec_step step) {
  size_t len = 0;
  const char* data = luaL_checklstring(L, 1, &len);
  kept_state* kept = kept_take(L);
  int kept_index = lua_gettop(L);

  size_t out_len = 0;
  int status =
      step(&kept->streams, &kept->out, &out_len, reinterpret_cast<const unsigned char*>(data), len);
  int pushed = kept_give_back(L, kept_index, status, out_len);
  if (pushed == LUA_ERRMEM) {
    lua_pop(L, 1);
    status = Z_MEM_ERROR;
  } else if (pushed != 0) {
    lua_error(L);
  }
  if (status == Z_OK) {
    push_length(L, out_len);
  } else {
    lua_pushnil(L);
    lua_pushstring(L, status_message(status));
  }
  return 2;
}

int zlib_compress(lua_State* L) { return run_step(L, compress_buffer); }
int zlib_uncompress(lua_State* L) { return run_step(L, inflate_buffer); }
int zlib_gzuncompress(lua_State* L) { return run_step(L, gz_inflate_buffer); }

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

extern "C" QV_EXPORT int luaopen_qvravelin(lua_State* L) {
  check_lua_version(L);
  register_module(L, "zlib");
  // What the state keeps lives in the functions' upvalue, so zlib gains no key for it.
  kept_push_upvalue(L);
  set_functions(L, zlib_functions, 1);
  for (const info_field& field : zlib_info) {
    lua_pushstring(L, field.key);
    lua_pushstring(L, field.value);
    lua_settable(L, -3);
  }
  return 1;
}
