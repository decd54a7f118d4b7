#!/bin/sh
# Installs the module the way a user would, into a scratch place, and loads it from there
# alone under each host:
#   installed.sh cmake BUILD_DIR VERSION HOST...   cmake --install into a scratch prefix
#   installed.sh rock SOURCE_DIR VERSION HOST...   luarocks make into a scratch tree, offline,
#                                                  after another version's from the same checkout
# VERSION is the Lua ABI (5.1 for LuaJIT too). Both must leave qvravelin.so in
# <place>/lib/lua/VERSION/, as tests/exports.sh wants it. LUA_DIR, when set, is the prefix of
# a Lua of VERSION that LuaRocks would not find itself. Exits 77 where LuaRocks cannot build
# for VERSION at all.
set -eu
kind=$1
from=$2
version=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
# LuaRocks and the hosts below see none of the user's LUA_INIT, LUA_PATH and LUA_CPATH, nor
# Lua 5.2 and later's own LUA_CPATH_5_x, which they would read before LUA_CPATH.
for v in "" _5_2 _5_3 _5_4 _5_5; do unset "LUA_INIT$v" "LUA_PATH$v" "LUA_CPATH$v"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $kind in
  cmake)
    cmake --install "$from" --prefix "$work/prefix" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
    place=$work/prefix
    types=$place/share/qvravelin/types
    ;;
  rock)
    # In the checkout itself, as a user does: LuaRocks configures build.luarocks/ there each
    # time, so another version built there first must not stand in the way of this one. One
    # such build at a time, whichever tree's tests start it.
    first=5.1
    [ "$version" = 5.1 ] && first=5.4
    # No rock server at all: the build fails if it tries to fetch anything.
    printf 'rocks_servers = {}\n' >"$work/config.lua"
    for v in $first "$version"; do
      lua_dir=""
      [ "$v" = "$version" ] && lua_dir=${LUA_DIR:-}
      if ! (cd "$from" && HOME=$work LUAROCKS_CONFIG=$work/config.lua flock . \
        "${LUAROCKS:-luarocks}" --lua-version "$v" ${lua_dir:+--lua-dir "$lua_dir"} make \
        --tree "$work/tree" qvravelin-1.0.0-1.rockspec) >"$work/log" 2>&1; then
        # LuaRocks 3.8 looks for a number in lua.h's LUA_VERSION_NUM, which 5.5 works out.
        # Debian unstable's LuaRocks 3.11.1 was tried in its place: the archive does not serve
        # its source (luarocks_3.11.1+dfsg.orig.tar.xz answers 404).
        if [ "$v" = 5.5 ] && grep -q "Failed finding Lua header files" "$work/log"; then
          echo "skipped: LuaRocks $("${LUAROCKS:-luarocks}" --version | awk 'NR == 1 {print $2}')" \
            "cannot find Lua 5.5's headers (it wants a number in LUA_VERSION_NUM), and the" \
            "source of Debian unstable's LuaRocks 3.11.1 is not served; the CMake install" \
            "covers 5.5"
          exit 77
        fi
        echo "luarocks --lua-version $v make:"; cat "$work/log"; exit 1
      fi
    done
    place=$work/tree
    types=$place/lib/luarocks/rocks-$version/qvravelin/1.0.0-1/share/qvravelin/types
    # cmake --install's copy, below the rock's folder, is the only one.
    [ ! -e "$place/lib/luarocks/rocks-$version/qvravelin/1.0.0-1/types" ] ||
      { echo "a second copy of the definitions in the rock's folder"; exit 1; }
    ;;
  *) echo "usage: installed.sh cmake|rock DIR VERSION HOST..." >&2; exit 2 ;;
esac

so=$place/lib/lua/$version/qvravelin.so
[ -f "$so" ] || { echo "no $so"; find "$place" -name '*.so'; exit 1; }
sh "$here/exports.sh" "$so" "$version"
# The language server definitions, for editors, beside the module rather than on Lua's paths.
cmp "$here/../types/qvravelin.lua" "$types/qvravelin.lua"

# The pattern names the installed file alone, so nothing else can answer the require.
for host in "$@"; do
  out=$(LUA_CPATH="$place/lib/lua/$version/?.so" "$host" -e '
    local zlib = require("qvravelin")
    local data = string.rep("installed ", 100)
    assert(zlib.uncompress(zlib.compress(data)) == data)
    print(zlib._VERSION .. " from " .. package.cpath)')
  echo "$host: $out"
done
