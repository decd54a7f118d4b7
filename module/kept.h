// What a Lua state keeps for the module between calls: zlib's streams, and the slot that
// holds a call's output block until its Lua string exists. This is its one owner.
#ifndef QVRAVELIN_KEPT_H
#define QVRAVELIN_KEPT_H

extern "C" {
#include <lua.h>
}

#include "codec/codec.h"

struct kept_state {
  codec_streams streams;
  unsigned char* out;  // the call's output block until its string exists, else none
};

// Pushes the one upvalue the module's functions share; the state's kept_state is made by
// the first call.
void kept_push_upvalue(lua_State* L);

// Pushes the state's kept_state, taken out for this call, and returns it, its output slot
// empty. A call the collector makes meanwhile, from a finalizer run while this one makes its
// result, finds none kept and is given one of its own, so it never touches this call's.
// Can raise a Lua memory error; nothing is held yet then.
kept_state* kept_take(lua_State* L);

// Makes kept->out, len bytes and a zero, into a Lua string on top of the stack, in a protected
// call, so that whatever comes of it the caller can free the block at once; kept->out is none
// afterwards when Lua took the block as the string itself (push_result). Yields lua_pcall's
// status: 0 with the string pushed, else with the error object pushed. Under a host's cap on
// Lua's memory the string can be refused: a block left to the collector then would not count
// towards the cap, and the collector, seeing no debt, would not run to free it.
int kept_push_output(lua_State* L, kept_state* kept, size_t len);

// Hands the kept_state at stack index `index` back to be kept; its output slot must be
// empty. A kept_state lost to a Lua error on the way is collected: its finalizer frees the
// block it held and ends its streams.
void kept_give_back(lua_State* L, int index);

#endif
