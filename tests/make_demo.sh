#!/bin/sh
# make demo as a reader of the README's Installing section runs it (tests/user_env.sh: the
# README's exports and a by-hand qvravelin.so in the checkout): it must load the modules it
# built all the same, and build those two modules alone, none of the tests.
#   make_demo.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL

sh "$src/tests/user_env.sh" make -C "$src" --no-print-directory BUILD="$work/build" JOBS=2 demo \
  >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
grep '^demo: ' "$work/log"
for tree in "$work/build" "$work/build-5.4"; do
  [ -f "$tree/qvravelin.so" ] || { echo "make demo left no $tree/qvravelin.so"; exit 1; }
  built=$(find "$tree/tests" -name '*.o' | head -3)
  [ -z "$built" ] || { echo "make demo built tests in $tree:"; echo "$built"; exit 1; }
done
