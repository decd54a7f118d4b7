#!/bin/sh
# The module must export its loader entry and nothing else of its own. An ELF module must not
# carry a Lua runtime: the host supplies it, or PUC Lua and LuaJIT could not share one build.
# A Windows DLL links the one Lua DLL its host runs on, and needs no C++ runtime DLL.
#   exports.sh MODULE [VERSION]    VERSION: the Lua ABI it was built for, 5.1 unless given
# NM, READELF and OBJDUMP name a cross toolchain's tools. ZLIB_DLL is the zlib DLL a Windows
# build must link, zlib1.dll unless given (zlib's own builds name it z.dll or libz.dll from 1.3.2).
set -eu
so=$1
version=${2:-5.1}
: "${NM:=nm}" "${READELF:=readelf}" "${OBJDUMP:=objdump}" "${ZLIB_DLL:=zlib1.dll}"
fail=0

# Lua's functions it calls, among them those that tell which version's headers it was built
# with: how it registers, pushes a length and makes a userdata.
case $version in
  5.1) wanted="luaL_register lua_pushnumber lua_newuserdata" ;;
  5.2) wanted="luaL_setfuncs lua_pushnumber lua_newuserdata" ;;
  5.3) wanted="luaL_setfuncs lua_pushinteger lua_newuserdata" ;;
  *) wanted="luaL_setfuncs lua_pushinteger lua_newuserdatauv" ;;
esac
wanted="luaL_checklstring lua_pushlstring $wanted"

if "$OBJDUMP" -f "$so" | grep -q 'file format pei-'; then
  table=$("$OBJDUMP" -p "$so")
  exports=$(echo "$table" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p')
  # Each DLL it imports from, then the functions it takes from the Lua DLL.
  needed=$(echo "$table" | sed -n 's/^[[:space:]]*DLL Name: //p')
  lua_dll=$(echo "$needed" | grep -i '^lua' || true)
  if [ "$(echo "$lua_dll" | grep -c .)" -ne 1 ]; then
    echo "links no Lua DLL, or more than one:"; echo "$needed"; fail=1
  fi
  for dll in $needed; do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
      "$(echo "$lua_dll" | tr 'A-Z' 'a-z')" | "$(echo "$ZLIB_DLL" | tr 'A-Z' 'a-z')" | libdeflate.dll | \
        kernel32.dll | msvcrt.dll) ;;
      *) echo "imports $dll, which a Windows host does not have"; fail=1 ;;
    esac
  done
  echo "$needed" | grep -qix "$ZLIB_DLL" || { echo "does not link $ZLIB_DLL:"; echo "$needed"; fail=1; }
  undefined=$(echo "$table" | awk -v dll="$lua_dll" '
    /DLL Name:/ { inside = ($3 == dll) }
    inside && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print $3 }')
else
  exports=$("$NM" -D --defined-only "$so" | awk '{print $3}' | sort)
  needed=$("$READELF" -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if echo "$needed" | grep -qi lua; then
    echo "links a Lua runtime:"; echo "$needed"; fail=1
  fi
  if ! echo "$needed" | grep -q '^libz\.'; then
    echo "does not link zlib:"; echo "$needed"; fail=1
  fi
  undefined=$("$NM" -D --undefined-only "$so" | awk '{print $2}')
fi

if [ "$exports" != "luaopen_qvravelin" ]; then
  echo "exports other than luaopen_qvravelin:"; echo "$exports"; fail=1
fi
for sym in $wanted; do
  echo "$undefined" | grep -qx "$sym" || { echo "expected $sym from the host"; fail=1; }
done

[ $fail -eq 0 ] && echo "exports: luaopen_qvravelin only; links" $needed
exit $fail
