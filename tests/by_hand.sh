#!/bin/sh
# Runs the README's by-hand build line as it is written there, from a folder that holds the
# source tree's module/ and codec/ as the line expects, and checks what it built.
#   by_hand.sh SOURCE_DIR WORK
set -eu
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
# The first sh block under "### By hand", its continued lines joined.
line=$(awk '/^### By hand/ { section = 1; next }
            section && /^```sh/ { block = 1; next }
            block && /^```/ { exit }
            block { sub(/\\$/, ""); printf "%s", $0 }' "$src/README.md")
[ -n "$line" ] || { echo "by_hand: no build line under '### By hand' in README.md" >&2; exit 1; }
echo "by_hand: $line"
ln -s "$src/module" "$src/codec" "$work/"
(cd "$work" && sh -c "$line")
# The headers the line names tell the ABI; LuaJIT's are 5.1's.
case $line in
  *lua5.2*) version=5.2 ;; *lua5.3*) version=5.3 ;; *lua5.4*) version=5.4 ;; *lua5.5*) version=5.5 ;;
  *) version=5.1 ;;
esac
sh "$(dirname "$0")/exports.sh" "$work/qvravelin.so" "$version"
