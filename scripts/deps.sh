#!/bin/sh
# Installs the Debian packages the build, the tests and the example need, when any is missing.
# Does nothing when all are present; elsewhere than Debian it only says what it looked for.
set -eu

packages="cmake make g++ binutils zlib1g-dev liblua5.1-0-dev lua5.1 luajit lua-busted libgtest-dev"
# The other Lua versions the module is built for and tested under; busted runs under each.
packages="$packages liblua5.2-dev lua5.2 liblua5.3-dev lua5.3 liblua5.4-dev lua5.4"
# The tests build the rock and the example tool gunzips what gzip made.
packages="$packages luarocks gzip"
# The fuzz targets (clang with libFuzzer) and the differential tests (Python's zlib as oracle).
packages="$packages clang libclang-rt-14-dev python3"
# sh scripts/deps.sh bench: also what make bench needs.
[ "${1:-}" = bench ] && packages="$packages gnuplot-nox time"

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps: not a Debian system; make sure these (or their equivalents) are installed: $packages"
  exit 0
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "deps: installing$missing"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "deps: need root or sudo to install$missing" >&2; exit 1; }
  sudo=sudo
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
