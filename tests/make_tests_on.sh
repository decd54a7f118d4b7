#!/bin/sh
# A folder configured without tests, as the README's CMake lines configure theirs, and then
# built by make must have its tests again, or make test would pass having run none.
#   make_tests_on.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL
real=$(command -v cmake)

# cmake as make calls it, but building nothing: how make configures the folder is the point.
mkdir "$work/bin"
cat >"$work/bin/cmake" <<END
#!/bin/sh
[ "\$1" = --build ] && exit 0
exec "$real" "\$@"
END
chmod +x "$work/bin/cmake"

"$real" -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQVRAVELIN_TESTS=OFF \
  >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
PATH=$work/bin:$PATH make -C "$src" --no-print-directory BUILD="$work/build" build-5.1 \
  >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
count=$(cd "$work/build" && ctest -N | sed -n 's/^Total Tests: //p')
echo "make_tests_on: $count tests registered after make build-5.1"
[ "${count:-0}" -gt 0 ]
