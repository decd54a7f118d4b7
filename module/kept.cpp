#include "module/kept.h"

extern "C" {
#include <lauxlib.h>
}

#include "codec/heap.h"
#include "module/lua_versions.h"
#include "module/stdout_trace.h"

namespace {

// The one upvalue the three functions share: a table that is the kept_states' metatable and
// keeps, in the slots below, what the functions share.
int kept_table() { return lua_upvalueindex(1); }

enum kept_slot : int {
  SPARE = 1,        // the kept_state; nil until the first call, and while a call holds it
  PUSH_OUTPUT = 2,  // push_output, made at load so that calling it allocates nothing before
                    // the protected call begins
};

#ifdef QV_EXTERNAL_STRINGS
// Results of this many bytes or more are handed to Lua as the string itself, which halves the
// call's peak memory and saves the copy; smaller blocks are copied and freed at once, which
// suits the allocator better (see bench/README.md).
constexpr size_t EXTERNAL_MIN = size_t{32} << 20;

// Lua's allocator signature, called with new_size 0 when an external string dies or could not
// be made.
void* release_external(void*, void* block, size_t, size_t) {
  heap_release(block);
  return nullptr;
}
#endif

// Pushes kept->out's len bytes, a zero after them, as a string. Where Lua can (5.5 on), a
// result of EXTERNAL_MIN bytes or more becomes the string itself, fitted exactly to its length
// (a block already so is not moved): kept->out is Lua's from then on and set to none, and the
// collector is told of the bytes, which it would not count, so it paces itself as for a string it
// made. Only in a state on Lua's own allocator: a host's allocator of its own (a cap on Lua's
// memory, an account of it) would never see the block. Otherwise the bytes are copied and kept->out
// stays. Can raise a memory error.
void push_result(lua_State* L, kept_state* kept, size_t len) {
#ifdef QV_EXTERNAL_STRINGS
  if (len >= EXTERNAL_MIN && lua_getallocf(L, nullptr) == luaL_alloc) {
    output_fit_exactly(&kept->out, len);
    char* bytes = reinterpret_cast<char*>(kept->out.bytes);
    kept->out = output_block{nullptr, 0};  // Lua frees it even when it fails to make the string
    lua_pushexternalstring(L, bytes, len, release_external, nullptr);
    // A collector the script has stopped stays stopped.
    if (lua_gc(L, LUA_GCISRUNNING)) lua_gc(L, LUA_GCSTEP, len);
    return;
  }
#endif
  lua_pushlstring(L, reinterpret_cast<const char*>(kept->out.bytes), len);
}

struct pending_output {
  kept_state* kept;
  size_t len;
};

int push_output(lua_State* L) {
  const auto* pending = static_cast<const pending_output*>(lua_touserdata(L, 1));
  push_result(L, pending->kept, pending->len);
  return 1;
}

int end_kept_state(lua_State* L) {
  auto* kept = static_cast<kept_state*>(lua_touserdata(L, 1));
  output_release(&kept->out);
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
  lua_rawgeti(L, kept_table(), SPARE);
  auto* kept = static_cast<kept_state*>(lua_touserdata(L, -1));
  if (kept == nullptr) {
    lua_pop(L, 1);
    kept = static_cast<kept_state*>(new_userdata(L, sizeof(kept_state)));
    *kept = kept_state{};  // no stream started, no block held
    kept->streams.trace = stdout_trace();
    lua_pushvalue(L, kept_table());
    lua_setmetatable(L, -2);
  } else {
    lua_pushnil(L);
    lua_rawseti(L, kept_table(), SPARE);
  }
  return kept;
}

int kept_give_back(lua_State* L, int index, int status, size_t len) {
  auto* kept = static_cast<kept_state*>(lua_touserdata(L, index));
  int pushed = 0;
  if (status == Z_OK) {
    pending_output pending{kept, len};
    lua_rawgeti(L, kept_table(), PUSH_OUTPUT);
    lua_pushlightuserdata(L, &pending);
    pushed = lua_pcall(L, 1, 1, 0);
  }
  output_release(&kept->out);
  lua_pushvalue(L, index);
  lua_rawseti(L, kept_table(), SPARE);
  return pushed;
}
