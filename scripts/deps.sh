#!/bin/sh
# Installs the Debian packages the build, the tests and the example need, when any is missing.
# Does nothing when all are present; elsewhere than Debian it only says what it looked for.
set -eu

packages="cmake make g++ binutils pkg-config zlib1g-dev libdeflate-dev liblua5.1-0-dev lua5.1 luajit"
packages="$packages lua-busted libgtest-dev"
# The other Lua versions the module is built for and tested under; busted runs under each.
packages="$packages liblua5.2-dev lua5.2 liblua5.3-dev lua5.3 liblua5.4-dev lua5.4"
# The tests build the rock and the example tool gunzips what gzip made. The 5.5 rock's LuaRocks
# comes from Debian unstable, unpacked by scripts/luarocks-unstable.sh with apt-get download and
# dpkg-deb (there on any Debian), and runs under lua5.4 above.
packages="$packages luarocks gzip"
# The fuzz targets (clang with libFuzzer) and the differential tests (Python's zlib as oracle).
packages="$packages clang libclang-rt-14-dev python3"
# make test-libcxx's tree, clang++ with libc++, whose GoogleTest scripts/googletest-libcxx.sh
# builds from Debian's googletest source package.
packages="$packages libc++-dev libc++abi-dev"
# make test's format check and its lint run.
packages="$packages clang-format clang-tidy cppcheck"
# sh scripts/deps.sh bench: also what make bench needs, Lua 5.4 among its hosts.
[ "${1:-}" = bench ] && packages="$packages gnuplot-nox time lua5.4 liblua5.4-dev"
# sh scripts/deps.sh windows, cross: the build and test list, plus MinGW-w64 with zlib for it
# and Wine for make test-windows, or the cross compilers and qemu-user for make test-cross.
[ "${1:-}" = windows ] && packages="$packages g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64"
cross="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user-static"
[ "${1:-}" = cross ] && packages="$packages $cross"
# sh scripts/deps.sh nginx: nginx and its Lua module alone, for make test-nginx, which then runs
# the whole list, whose LuaJIT follows the one the module brought.
[ "${1:-}" = nginx ] && packages="nginx libnginx-mod-http-lua curl"

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps: not a Debian system; make sure these (or their equivalents) are installed: $packages"
  exit 0
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# OpenResty's LuaJIT, which nginx's Lua module runs on, conflicts with Debian's: installing
# either removes the other and what depends on it. Where OpenResty's is in, its luajit2 gives
# the luajit command.
if installed libluajit2-5.1-2; then
  chosen=""
  for p in $packages; do
    [ "$p" = luajit ] && p=luajit2
    chosen="$chosen $p"
  done
  packages=$chosen
fi

missing=""
for p in $packages; do
  installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "deps: installing$missing"
case " $missing " in
*" libnginx-mod-http-lua "*)
  if installed luajit; then
    echo "deps: nginx's Lua module replaces Debian's luajit; luajit2 will give the luajit command"
  fi
  ;;
esac
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "deps: need root or sudo to install$missing" >&2; exit 1; }
  sudo=sudo
fi
# Another apt on the machine holds the lock for a while: wait for it rather than fail.
wait_lock="-o DPkg::Lock::Timeout=600"
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get $wait_lock update -qq
# -qq quiets apt but not dpkg, which reports every package it unpacks and sets up: that goes to
# a log, shown only when the install fails. apt's and dpkg's errors reach standard error as ever.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# shellcheck disable=SC2086
if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get $wait_lock install -y -qq \
  --no-install-recommends -o Dpkg::Use-Pty=0 $missing >"$log"; then
  cat "$log" >&2
  echo "deps: installing$missing failed" >&2
  exit 1
fi
