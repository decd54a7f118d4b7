#!/bin/sh
# Prints the shared libraries a program loads, one a line with the path each resolves to, for
# make's checks of which libdeflate or C++ runtime a tree linked: ldd's list on ELF systems,
# otool -L's on macOS, whose C library has no ldd.
#   sh scripts/linked-libs.sh PROGRAM
set -eu
case $(uname -s) in
Darwin) otool -L "$1" | tail -n +2 ;;
*) ldd "$1" ;;
esac
