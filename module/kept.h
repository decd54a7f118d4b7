// What a Lua state keeps for the module between calls: zlib's streams, and the slot that
// holds a call's output block until its Lua string exists. This is their one owner: a call
// takes them out, its step fills the slot, and handing them back makes the string and frees
// the block.
#ifndef QVRAVELIN_KEPT_H
#define QVRAVELIN_KEPT_H

extern "C" {
#include <lua.h>
}

#include <cstddef>

#include "codec/codec.h"
#include "codec/output_block.h"

struct kept_state {
  codec_streams streams;
  output_block out;  // the call's output block until its string exists, else none
};

// Pushes the one upvalue the module's functions share; the state's kept_state is made by
// the first call.
void kept_push_upvalue(lua_State* L);

// Pushes the state's kept_state, taken out for this call, and returns it, its output slot
// empty and its streams tracing to standard output. A call the collector makes meanwhile, from
// a finalizer run while this one makes its result, finds none kept and is given one of its
// own, so it never touches this call's. Can raise a Lua memory error; nothing is held yet then.
kept_state* kept_take(lua_State* L);

// Hands the kept_state at stack index `index` back to be kept, after the step's `status`. On
// Z_OK its output block, len bytes and a zero, first becomes a Lua string on top of the stack,
// in a protected call, so that whatever comes of it the block is freed at once (unless Lua took
// it as the string itself). Under a host's cap on Lua's memory the string can be refused: a
// block left to the collector then would not count towards the cap, and the collector, seeing
// no debt, would not run to free it. The block of any other status, a failed step's partial
// output, is freed too. Yields lua_pcall's status: 0 with the string pushed (or nothing, for a
// status other than Z_OK), else with the error object pushed. A kept_state lost to a Lua error
// on the way is collected: its finalizer frees the block it held and ends its streams.
int kept_give_back(lua_State* L, int index, int status, size_t len);

#endif
