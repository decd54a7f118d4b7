#!/bin/sh
# Fetches the upstream tarball of a Debian source package of another suite, and nothing else of
# it (the archive may not serve the rest), into DIR/TARBALL:
#   sh scripts/apt-tarball.sh SUITE PACKAGE TARBALL DIR
# A private apt configuration in DIR/apt (scripts/apt-private.sh) turns this machine's own deb
# entries into deb-src ones for SUITE; apt-get source --print-uris names the tarball's URI and
# SHA-256, and apt's own downloader fetches it and checks that hash. Does nothing when the
# tarball is there.
set -eu
suite=$1 package=$2 tarball=$3 dir=$4
[ -f "$dir/$tarball" ] && exit 0
mkdir -p "$dir"
SUITE=$suite sh "$(dirname "$0")/apt-private.sh" "$dir/apt"
export APT_CONFIG=$dir/apt/apt.conf
uris=$(apt-get source --print-uris -qq "$package") ||
  { echo "$package: no $package source package in $suite" >&2; exit 1; }
line=$(echo "$uris" | awk -v name="$tarball" '$2 == name')
if [ -z "$line" ]; then
  printf '%s: %s is not in the %s source package:\n%s\n' "$package" "$tarball" "$package" \
    "$uris" >&2
  exit 1
fi
uri=$(echo "$line" | awk '{print $1}' | tr -d "'")
sha256=$(echo "$line" | awk '{print $4}')
case $sha256 in SHA256:?*) ;; *) echo "$package: no SHA-256 for $tarball: $line" >&2; exit 1 ;; esac
/usr/lib/apt/apt-helper download-file "$uri" "$dir/$tarball.part" "$sha256"
mv "$dir/$tarball.part" "$dir/$tarball"
