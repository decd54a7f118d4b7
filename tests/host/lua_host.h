// A Lua state that loads the built qvravelin.so the way a script does, for the test
// hosts that need what a script cannot do: their own allocators, heaps and threads.
#ifndef QVRAVELIN_LUA_HOST_H
#define QVRAVELIN_LUA_HOST_H

extern "C" {
#include <lua.h>
}

#include <string>

// A state with the standard libraries and the module required; Lua's own allocator unless
// one is given. Fails the running test and yields null when the module does not load.
lua_State* open_host(lua_Alloc alloc = nullptr, void* alloc_data = nullptr);

// One call of zlib.<name>(input), split so the caller can act between pushing the
// arguments and the call itself.
void push_call(lua_State* L, const char* name, const std::string& input);

struct call_result {
  int status;           // lua_pcall's: 0 when the call returned
  int results;          // how many values it returned
  bool nil;             // the first is nil
  std::string value;    // the first as a string, or the error when the call raised
  std::string message;  // the second when the first is nil
};

// Makes the call pushed by push_call and pops what it left.
call_result finish_call(lua_State* L);

// Reads a file of tests/fixtures.
std::string fixture(const char* name);

#endif
