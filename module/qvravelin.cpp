// The loader entry and the Lua functions of the zlib table: argument checks, the call into
// the codec, and the two results every function returns.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <zlib.h>

#include <cstring>

#include "codec/codec.h"
#include "module/messages.h"

namespace {

// Strings go to Lua with their byte length, as output does.
void push_text(lua_State* L, const char* text) { lua_pushlstring(L, text, std::strlen(text)); }

// Pushes the output and its length on Z_OK, else nil and the status's message; releases the
// output block either way. Always two results.
int push_result(lua_State* L, int status, unsigned char* out, size_t out_len) {
  if (status == Z_OK) {
    lua_pushlstring(L, reinterpret_cast<const char*>(out), out_len);
    lua_pushnumber(L, static_cast<lua_Number>(out_len));
  } else {
    lua_pushnil(L);
    push_text(L, status_message(status));
  }
  heap_release(out);
  return 2;
}

// Each Lua function is one codec step over argument 1.
int run_step(lua_State* L, codec_step step) {
  size_t len = 0;
  const char* data = luaL_checklstring(L, 1, &len);
  unsigned char* out = nullptr;
  size_t out_len = 0;
  int status = step(&out, &out_len, reinterpret_cast<const unsigned char*>(data), len);
  return push_result(L, status, out, out_len);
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

extern "C" __attribute__((visibility("default"))) int luaopen_qvravelin(lua_State* L) {
  luaL_register(L, "zlib", zlib_functions);
  for (const info_field& field : zlib_info) {
    push_text(L, field.key);
    push_text(L, field.value);
    lua_settable(L, -3);
  }
  return 1;
}
