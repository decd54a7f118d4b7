#include "module/kept.h"

extern "C" {
#include <lauxlib.h>
}

#include "codec/codec.h"
#include "module/lua_versions.h"

namespace {

// The three functions share one upvalue, the kept_states' metatable, which also keeps the
// spare at [SPARE] (nil until the first call, and while a call holds it) and the function that
// makes a result string at [PUSH_OUTPUT], made at load so that calling it allocates nothing
// before the protected call begins.
constexpr int METATABLE = 1;
constexpr int SPARE = 1;
constexpr int PUSH_OUTPUT = 2;

struct pending_output {
  kept_state* kept;
  size_t len;
};

int push_output(lua_State* L) {
  const auto* pending = static_cast<const pending_output*>(lua_touserdata(L, 1));
  push_result(L, &pending->kept->out, pending->len);
  return 1;
}

int end_kept_state(lua_State* L) {
  auto* kept = static_cast<kept_state*>(lua_touserdata(L, 1));
  heap_release(kept->out);
  kept->out = nullptr;
  codec_streams_end(&kept->streams);
  return 0;
}

}  // namespace

void kept_push_upvalue(lua_State* L) {
  lua_createtable(L, 2, 1);
  lua_pushcfunction(L, end_kept_state);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, push_output);
  lua_rawseti(L, -2, PUSH_OUTPUT);
}

kept_state* kept_take(lua_State* L) {
  lua_rawgeti(L, lua_upvalueindex(METATABLE), SPARE);
  auto* kept = static_cast<kept_state*>(lua_touserdata(L, -1));
  if (kept == nullptr) {
    lua_pop(L, 1);
    kept = static_cast<kept_state*>(new_userdata(L, sizeof(kept_state)));
    *kept = kept_state{};  // no stream started, no block held
    lua_pushvalue(L, lua_upvalueindex(METATABLE));
    lua_setmetatable(L, -2);
  } else {
    lua_pushnil(L);
    lua_rawseti(L, lua_upvalueindex(METATABLE), SPARE);
  }
  return kept;
}

int kept_push_output(lua_State* L, kept_state* kept, size_t len) {
  pending_output pending{kept, len};
  lua_rawgeti(L, lua_upvalueindex(METATABLE), PUSH_OUTPUT);
  lua_pushlightuserdata(L, &pending);
  return lua_pcall(L, 1, 1, 0);
}

void kept_give_back(lua_State* L, int index) {
  lua_pushvalue(L, index);
  lua_rawseti(L, lua_upvalueindex(METATABLE), SPARE);
}
