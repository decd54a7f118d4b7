#!/bin/sh
# make test-cross: the module and its tests cross-built for Linux on arm64, 32-bit armhf and
# big-endian s390x, and run under qemu-user. Each target's libraries and interpreters come from
# its own Debian packages, unpacked into a tree of their own (nothing of the target is
# installed); everything lands in $BUILD-cross/. ARCHES narrows the run ("arm64 armhf s390x").
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=${BUILD:-build}-cross
case $work in /*) ;; *) work=$root/$work ;; esac
jobs=${JOBS:-6}
arches=${ARCHES:-arm64 armhf s390x}

# What the module, the tests and the interpreters need at build and at run time, busted's C
# modules among them (its Lua files are the build machine's, which qemu finds where the tree
# has none).
packages="libc6 libgcc-s1 libstdc++6 zlib1g zlib1g-dev libdeflate0 libdeflate-dev libgtest-dev
  libreadline8 libtinfo6 liblua5.1-0 liblua5.1-0-dev lua5.1 liblua5.4-0 liblua5.4-dev lua5.4
  lua-filesystem lua-term lua-system"

for arch in $arches; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
done
# shellcheck disable=SC2086
sh "$root/scripts/apt-private.sh" "$work/apt" $arches

# The target's packages, unpacked; absolute links are made to point into the tree.
sysroot_for() {
  arch=$1 sysroot=$work/$1/sysroot
  [ -f "$sysroot/.done" ] && return 0
  rm -rf "${work:?}/$arch/debs" "$sysroot"
  mkdir -p "$work/$arch/debs" "$sysroot"
  # Debian's LuaJIT has no s390x interpreter; OpenResty's (luajit2) has one.
  case $arch in
    s390x) jit="libluajit2-5.1-2 luajit2" common=libluajit2-5.1-common ;;
    *) jit="libluajit-5.1-2 luajit" common=libluajit-5.1-common ;;
  esac
  wanted=$common
  for p in $packages $jit; do wanted="$wanted $p:$arch"; done
  # shellcheck disable=SC2086
  (cd "$work/$arch/debs" && APT_CONFIG=$work/apt/apt.conf apt-get download -qq $wanted)
  for deb in "$work/$arch/debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  find "$sysroot" -type l | while read -r link; do
    to=$(readlink "$link")
    case $to in /*) ln -sfn "$sysroot$to" "$link" ;; esac
  done
  touch "$sysroot/.done"
}

# One tree per target and Lua ABI; ctest runs every program under qemu-user.
test_tree() {
  arch=$1 triplet=$2 version=$3 hosts=$4
  sysroot=$work/$arch/sysroot tree=$work/$arch/$version
  cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triplet.cmake" \
    -DQVRAVELIN_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQVRAVELIN_LUA_VERSION="$version" -DLUA_INCLUDE_DIR="$sysroot/usr/include/lua$version" \
    -DQVRAVELIN_LUA_HOSTS="$hosts"
  cmake --build "$tree" -j"$jobs"
  (cd "$tree" && ctest --output-on-failure -j"$jobs")
}

for arch in $arches; do
  # On s390x, OpenResty's LuaJIT runs zfile.lua; its % operator executes an instruction that
  # qemu 7.2 cannot emulate (SIGILL), which busted, left out of every cross run, would hit.
  case $arch in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    s390x) triplet=s390x-linux-gnu ;;
    *) echo "test-cross: no toolchain file for $arch" >&2; exit 2 ;;
  esac
  sysroot_for "$arch"
  s=$work/$arch/sysroot
  test_tree "$arch" "$triplet" 5.1 "$s/usr/bin/lua5.1;$s/usr/bin/luajit"
  test_tree "$arch" "$triplet" 5.4 "$s/usr/bin/lua5.4"
done
echo "test-cross: the module passed its tests on $arches under qemu-user"
