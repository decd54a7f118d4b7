#!/bin/sh
# Runs a command as a reader of the README's Installing section runs it: LUA_CPATH and
# LUA_CPATH_5_x exported and pointing at another place, and a by-hand qvravelin.so in the
# checkout. Whatever the project runs must still load the module it just built. The other place
# holds decoys, LUA_PATH points there too and LUA_INIT raises, and the checkout's qvravelin.so
# is a decoy as well (unless one of the user's is there already): each fails loudly wherever it
# is loaded or run.
#   user_env.sh COMMAND...
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
decoys=$(mktemp -d)
made=""
trap 'rm -rf "$decoys"; [ -z "$made" ] || rm -f "$made"' EXIT
trap 'exit 1' HUP INT TERM
echo "not a module: found through the user's paths, not the build's" >"$decoys/qvravelin.so"
echo 'error("a qvravelin.lua found through LUA_PATH, not the module just built")' \
  >"$decoys/qvravelin.lua"
if [ ! -e "$src/qvravelin.so" ]; then
  made=$src/qvravelin.so
  cp "$decoys/qvravelin.so" "$made"
fi
for v in "" _5_2 _5_3 _5_4 _5_5; do
  export "LUA_CPATH$v=$decoys/?.so;;" "LUA_PATH$v=$decoys/?.lua;;" \
    "LUA_INIT$v=error('LUA_INIT$v ran')"
done
"$@"
