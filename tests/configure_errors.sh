#!/bin/sh
# A configure that finds no Lua headers must stop with the project's own message naming
# LUA_INCLUDE_DIR, not FindLua's "Could NOT find Lua": Lua 5.5 with no headers named (FindLua
# finds none after 5.4), and a LUA_INCLUDE_DIR that holds no lua.h.
#   configure_errors.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

refused() {
  name=$1
  shift
  if cmake -S "$src" -B "$work/$name" -DQVRAVELIN_TESTS=OFF "$@" >"$work/$name.log" 2>&1; then
    echo "configure_errors: $name: the configure succeeded"
    exit 1
  fi
  # CMake wraps a message's lines: joined, the words are matched whole.
  text=$(tr '\n' ' ' <"$work/$name.log" | tr -s ' ')
  case $text in
  *"Could NOT find Lua"*) problem="FindLua's own message" ;;
  *"LUA_INCLUDE_DIR"*"to the folder of the Lua headers to build for"*) problem="" ;;
  *) problem="no message naming LUA_INCLUDE_DIR" ;;
  esac
  if [ -n "$problem" ]; then
    echo "configure_errors: $name: $problem"
    cat "$work/$name.log"
    exit 1
  fi
  echo "configure_errors: $name refused with the project's message"
}

refused lua-5.5 -DQVRAVELIN_LUA_VERSION=5.5
refused no-lua-h -DLUA_INCLUDE_DIR="$work"
