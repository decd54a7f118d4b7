#!/bin/sh
# A private apt configuration in DIR, made from this machine's own sources with a deb-src
# entry beside each deb one, so that apt-get source and apt-get download work without
# touching the system's lists or settings:
#   sh scripts/apt-private.sh DIR [ARCH...]   then   APT_CONFIG=DIR/apt.conf apt-get source ...
# Its lists are refreshed when older than a day or when one of the architectures named (added
# with dpkg --add-architecture) has none yet.
set -eu
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d"

: >"$dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n '/^[[:space:]]*deb[[:space:]]/{p; s/deb/deb-src/p}' "$f" >>"$dir/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # deb822 stanzas: Types names both kinds.
  sed 's/^Types:.*/Types: deb deb-src/' "$f" >"$dir/sources.list.d/$(basename "$f")"
done

cat >"$dir/apt.conf" <<CONF
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
// Downloads land in folders of root's own, which apt's sandbox user cannot write.
APT::Sandbox::User "root";
CONF

stale=$([ -z "$(find "$dir/lists" -name '*Sources*' -mtime -1 | head -n 1)" ] && echo yes || true)
for arch in "$@"; do
  ls "$dir/lists/"*"binary-${arch}_Packages"* >/dev/null 2>&1 || stale=yes
done
if [ -n "$stale" ]; then
  APT_CONFIG=$dir/apt.conf apt-get update -qq
fi
