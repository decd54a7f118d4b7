#!/bin/sh
# make clean removes every build folder and what the README's own commands leave in the
# checkout: each sh block's -B folder, -o file, file written by > and packed rock, the
# notes.txt its C host restores, LuaRocks's build.luarocks/, and the folders make's targets
# build in. Sources stay.
#   clean.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# make hands the BUILD and FUZZ_BUILD of its command line (make check BUILD=dir) to the tests'
# environment, where they would point the make clean below at the caller's own trees.
unset MAKEFLAGS MFLAGS MAKELEVEL BUILD FUZZ_BUILD

outputs=$(awk '/^```sh/ { block = 1; next }
               block && /^```/ { block = 0 }
               block { print }' "$src/README.md" | tr ' ' '\n' |
  awk 'take && !/^\// { print } { take = ($0 == "-B" || $0 == "-o" || $0 == ">") } /^[^\/]*\.rock$/')
[ -n "$outputs" ] || { echo "clean: no outputs found in README.md's sh blocks" >&2; exit 1; }
outputs="$outputs notes.txt build.luarocks build build-5.4 build-libcxx build-asan
  build-asan-5.5 build-tsan build-tsan-5.4 build-fuzz build-windows build-cross build-bench-5.4"
sources="README.md module codec tests"

cp "$src/Makefile" "$work/"
for path in $outputs $sources; do
  mkdir -p "$work/$(dirname "$path")"
  case $path in *.so | *.rock | *.md | *.txt | *.gz) touch "$work/$path" ;; *) mkdir -p "$work/$path" ;; esac
done
make -C "$work" --no-print-directory clean >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
left=""
for path in $outputs; do [ ! -e "$work/$path" ] || left="$left $path"; done
[ -z "$left" ] || { echo "make clean left:$left"; exit 1; }
for path in $sources; do
  [ -e "$work/$path" ] || { echo "make clean removed $path"; exit 1; }
done
echo "clean: removed" $outputs
