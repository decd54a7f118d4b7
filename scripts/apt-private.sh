#!/bin/sh
# A private apt configuration in DIR, made from this machine's own sources, so that apt-get
# source and apt-get download work without touching the system's lists or settings:
#   sh scripts/apt-private.sh DIR [ARCH...]   then   APT_CONFIG=DIR/apt.conf apt-get source ...
# Each deb entry gains a deb-src one beside it. With SUITE=name in the environment there are
# only deb-src entries, for that suite, one for each entry of a release (bookworm, not
# bookworm-updates or bookworm/updates): for a source package of another suite. With BINARY=1
# beside SUITE they are deb entries instead, for this machine's own architecture alone: for
# apt-get download of a binary package of that suite. Its lists are refreshed when older than a day or when one of the architectures named (added with dpkg
# --add-architecture) has none yet; a refresh that reports errors only warns, since an entry
# other than the one serving a package may fail.
set -eu
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
suite=${SUITE:-}
binary=${BINARY:-}
if [ -n "$binary" ] && [ -z "$suite" ]; then
  echo "apt-private: BINARY=1 needs SUITE=name" >&2
  exit 2
fi
mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d"

eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
# One-line entries as they are, deb822 stanzas turned into one-line entries first.
{
  for f in "$list" "$parts"/*.list; do
    [ -f "$f" ] && cat "$f"
  done
  for f in "$parts"/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush(   n, u, s, k, j, opts) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          opts = key ~ /^\// ? "[signed-by=" key "] " : ""
          n = split(uris, u, " ")
          m = split(suites, s, " ")
          for (k = 1; k <= n; k++) for (j = 1; j <= m; j++) print "deb " opts u[k] " " s[j] " " comps
        }
        types = uris = suites = comps = key = enabled = ""
      }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }
      {
        name = tolower($1)
        sub(/^[^:]*:[ \t]*/, "")
        if (name == "types:") types = $0
        else if (name == "uris:") uris = $0
        else if (name == "suites:") suites = $0
        else if (name == "components:") comps = $0
        else if (name == "signed-by:") key = $0
        else if (name == "enabled:") enabled = tolower($0)
      }
      END { flush() }' "$f"
  done
} | awk -v suite="$suite" -v kind="${binary:+deb}" '$1 == "deb" {
    i = 2
    opts = ""
    if ($2 ~ /^\[/) { while ($i !~ /\]$/) opts = opts $(i++) " "; opts = opts $(i++) " " }
    rest = ""
    for (j = i + 2; j <= NF && $j !~ /^#/; j++) rest = rest " " $j
    if (suite == "") {
      print "deb " opts $i " " $(i + 1) rest
      print "deb-src " opts $i " " $(i + 1) rest
    } else if ($(i + 1) !~ /[-\/]/) {
      print (kind == "deb" ? "deb " : "deb-src ") opts $i " " suite rest
    }
  }' | sort -u >"$dir/sources.list"
if [ ! -s "$dir/sources.list" ]; then
  echo "apt-private: no deb entry${suite:+ of a release} in $list or $parts" >&2
  exit 1
fi

cat >"$dir/apt.conf" <<CONF
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
// Downloads land in folders of root's own, which apt's sandbox user cannot write.
APT::Sandbox::User "root";
CONF
if [ -n "$binary" ]; then
  # One architecture's package lists and no translations: all that apt-get download reads.
  cat >>"$dir/apt.conf" <<CONF
APT::Architectures { "$(dpkg --print-architecture)"; };
Acquire::Languages "none";
CONF
fi

lists=$([ -n "$binary" ] && echo '*_Packages*' || echo '*Sources*')
stale=$([ -z "$(find "$dir/lists" -name "$lists" -mtime -1 | head -n 1)" ] && echo yes || true)
for arch in "$@"; do
  ls "$dir/lists/"*"binary-${arch}_Packages"* >/dev/null 2>&1 || stale=yes
done
if [ -n "$stale" ]; then
  APT_CONFIG=$dir/apt.conf apt-get update -qq ||
    echo "apt-private: apt-get update reported errors; going on with what it fetched" >&2
fi
