#!/bin/sh
# busted run by hand from the checkout, as CONTRIBUTING shows, by a user who exported the
# README's LUA_CPATH and LUA_CPATH_5_x: .busted finds the tests, support.lua the fixtures and
# the module make built for the interpreter (this tree), and no child interpreter of the tests
# loads anything through the user's paths.
#   busted_by_hand.sh SOURCE_DIR LUA BUSTED MODULE_DIR
set -eu
src=$1 lua=$2 busted=$3 module_dir=$4
# busted itself runs on the user's paths, as by hand; only a LUA_INIT of tests/user_env.sh's,
# which would stop busted itself, is taken away.
for v in "" _5_2 _5_3 _5_4 _5_5; do unset "LUA_INIT$v"; done
unset QV_LUA QV_MODULE_DIR QV_FIXTURES
out=$(cd "$src" && "$busted" --lua="$lua" 2>&1) || { echo "$out"; exit 1; }
echo "$out" | sed -n '1p;$p'
echo "$out" | grep -qx "testing $module_dir/qvravelin.so under $lua" ||
  { echo "busted_by_hand: not $module_dir/qvravelin.so under $lua"; exit 1; }
echo "$out" | grep -Eq '^[1-9][0-9]* successes / 0 failures / 0 errors / 0 pending' ||
  { echo "busted_by_hand: no tests, or not all passed"; exit 1; }
