/* c_host: a C program with Lua 5.1 linked in statically, as a game engine or a tool embeds it,
 * that runs one script with its arguments; the script's require loads qvravelin.so.
 *
 *   cc -O2 -I/usr/include/lua5.1 examples/c_host.c /usr/lib/x86_64-linux-gnu/liblua5.1.a \
 *      -Wl,-E -lm -ldl -o build/c_host
 *   LUA_CPATH="build/?.so;;" build/c_host examples/zfile.lua gunzip notes.txt.gz notes.txt
 *
 * The module links no Lua: it binds to the program's own. -Wl,-E puts Lua's functions in the
 * program's dynamic symbol table, where the module can find them; without it require fails
 * with "undefined symbol: lua_gettop", the first of them the module asks for. */
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <stdio.h>

int main(int argc, char** argv) {
  lua_State* L;
  int status;
  int i;

  if (argc < 2) {
    fprintf(stderr, "usage: c_host SCRIPT [ARG...]\n");
    return 2;
  }
  L = luaL_newstate();
  if (L == NULL) {
    fprintf(stderr, "c_host: not enough memory\n");
    return 1;
  }
  luaL_openlibs(L);
  status = luaL_loadfile(L, argv[1]);
  if (status == 0) {
    for (i = 2; i < argc; i++) lua_pushstring(L, argv[i]);
    status = lua_pcall(L, argc - 2, 0, 0);
  }
  if (status != 0) fprintf(stderr, "c_host: %s\n", lua_tostring(L, -1));
  lua_close(L);
  return status == 0 ? 0 : 1;
}
