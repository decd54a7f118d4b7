#!/bin/sh
# The module must export its loader entry and nothing else of its own, and must not carry a
# Lua runtime: the host supplies it, or PUC Lua and LuaJIT could not share one build.
#   exports.sh MODULE [VERSION]    VERSION: the Lua ABI it was built for, 5.1 unless given
set -eu
so=$1
version=${2:-5.1}
fail=0

exports=$(nm -D --defined-only "$so" | awk '{print $3}' | sort)
if [ "$exports" != "luaopen_qvravelin" ]; then
  echo "exports other than luaopen_qvravelin:"; echo "$exports"; fail=1
fi

needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if echo "$needed" | grep -qi lua; then
  echo "links a Lua runtime:"; echo "$needed"; fail=1
fi
if ! echo "$needed" | grep -q '^libz\.'; then
  echo "does not link zlib:"; echo "$needed"; fail=1
fi

# Lua's functions it calls, among them those that tell which version's headers it was built
# with: how it registers, pushes a length and makes a userdata.
case $version in
  5.1) wanted="luaL_register lua_pushnumber lua_newuserdata" ;;
  5.2) wanted="luaL_setfuncs lua_pushnumber lua_newuserdata" ;;
  5.3) wanted="luaL_setfuncs lua_pushinteger lua_newuserdata" ;;
  *) wanted="luaL_setfuncs lua_pushinteger lua_newuserdatauv" ;;
esac
undefined=$(nm -D --undefined-only "$so" | awk '{print $2}')
for sym in luaL_checklstring lua_pushlstring $wanted; do
  echo "$undefined" | grep -qx "$sym" || { echo "expected $sym from the host"; fail=1; }
done

[ $fail -eq 0 ] && echo "exports: luaopen_qvravelin only; Lua left to the host"
exit $fail
