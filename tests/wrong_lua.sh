#!/bin/sh
# A module serves only the Lua it was built for; every other must refuse it cleanly: require
# fails with the loader's or Lua's own error, and package.loaded keeps nothing of it.
#   wrong_lua.sh MODULE_DIR INTERPRETER...
set -eu
dir=$1
shift
fail=0
# Only the paths below: not the user's LUA_PATH, nor a LUA_INIT that would run first.
for v in "" _5_2 _5_3 _5_4 _5_5; do unset "LUA_INIT$v" "LUA_PATH$v" "LUA_CPATH$v"; done
for lua in "$@"; do
  out=$(LUA_CPATH="$dir/?.so" LUA_CPATH_5_2="$dir/?.so" LUA_CPATH_5_3="$dir/?.so" \
    LUA_CPATH_5_4="$dir/?.so" LUA_CPATH_5_5="$dir/?.so" "$lua" -e '
    local ok, err = pcall(require, "qvravelin")
    err = tostring(err)
    local clean = err:find("undefined symbol", 1, true) or err:find("version mismatch", 1, true)
    print(not ok and clean and package.loaded.qvravelin == nil and "refused" or "taken", err)
  ' 2>&1) || true
  case $out in
    refused*) echo "$lua: $out" ;;
    *) echo "$lua did not refuse $dir/qvravelin.so cleanly: $out"; fail=1 ;;
  esac
done
exit $fail
