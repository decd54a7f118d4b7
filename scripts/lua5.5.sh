#!/bin/sh
# Builds Lua 5.5, which Debian 12 does not package, into DIR (default build/lua-5.5): its
# headers in DIR/include, the static library DIR/lib/liblua5.5.a and the interpreter
# DIR/bin/lua5.5, linked with -Wl,-E so that C modules bind to its Lua. Does nothing when DIR
# holds a finished build of the same tarball. JOBS sets make's jobs.
#
# The source is the upstream tarball of Debian's unstable lua5.5 package and nothing else of
# it (the archive may not serve the rest). A private apt configuration in DIR/apt turns this
# machine's own deb entries into deb-src ones for unstable; apt-get source --print-uris names
# the tarball's URI and SHA-256, and apt's own downloader fetches it and checks that hash.
set -eu
dir=${1:-build/lua-5.5}
tarball=lua5.5_5.5.1.orig.tar.gz
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

[ "$(cat "$dir/built" 2>/dev/null)" = "$tarball" ] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
apt=$dir/apt

if [ ! -f "$dir/$tarball" ]; then
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  : >"$apt/status"
  cat >"$apt/apt.conf" <<EOF
Dir::Etc::sourcelist "$apt/sources.list";
Dir::Etc::sourceparts "$apt/sources.list.d";
Dir::State "$apt";
Dir::State::lists "$apt/lists/";
Dir::State::status "$apt/status";
Dir::Cache "$apt/cache/";
APT::Sandbox::User "root";
EOF
  # The machine's entries, one-line and deb822 alike. Only those of a release (no suffix such
  # as -security or -updates) have an unstable counterpart.
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  {
    for f in "$list" "$parts"/*.list; do
      [ -f "$f" ] && cat "$f"
    done
  } | awk '$1 == "deb" {
      i = 2
      opts = ""
      if ($2 ~ /^\[/) { while ($i !~ /\]$/) opts = opts $(i++) " "; opts = opts $(i++) " " }
      if ($(i + 1) ~ /[-\/]/) next
      line = "deb-src " opts $i " unstable"
      for (j = i + 2; j <= NF && $j !~ /^#/; j++) line = line " " $j
      print line
    }' >"$apt/sources.list"
  for f in "$parts"/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          release = 0
          n = split(suites, s, " ")
          for (k = 1; k <= n; k++) if (s[k] !~ /[-\/]/) release = 1
          opts = key ~ /^\// ? "[signed-by=" key "] " : ""
          n = split(uris, u, " ")
          if (release) for (k = 1; k <= n; k++) print "deb-src " opts u[k] " unstable " comps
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
      END { flush() }' "$f" >>"$apt/sources.list"
  done
  if [ ! -s "$apt/sources.list" ]; then
    echo "lua5.5: no deb entry of a release in $list or $parts" >&2
    exit 1
  fi

  export APT_CONFIG=$apt/apt.conf
  # Other entries than the one serving unstable may fail; the source lookup below tells.
  apt-get update -qq || echo "lua5.5: apt-get update reported errors; looking on all the same" >&2
  uris=$(apt-get source --print-uris -qq lua5.5) ||
    { echo "lua5.5: no lua5.5 source package in unstable" >&2; exit 1; }
  line=$(echo "$uris" | awk -v name="$tarball" '$2 == name')
  if [ -z "$line" ]; then
    printf 'lua5.5: %s is not in the lua5.5 source package:\n%s\n' "$tarball" "$uris" >&2
    exit 1
  fi
  uri=$(echo "$line" | awk '{print $1}' | tr -d "'")
  sha256=$(echo "$line" | awk '{print $4}')
  case $sha256 in SHA256:?*) ;; *) echo "lua5.5: no SHA-256 for $tarball: $line" >&2; exit 1 ;; esac
  /usr/lib/apt/apt-helper download-file "$uri" "$dir/$tarball.part" "$sha256"
  mv "$dir/$tarball.part" "$dir/$tarball"
fi

rm -rf "$dir/src" "$dir/include" "$dir/lib" "$dir/bin" "$dir/built"
mkdir -p "$dir/src" "$dir/include" "$dir/lib" "$dir/bin"
tar -xzf "$dir/$tarball" -C "$dir/src" --strip-components=1
# Lua's own linux target: -DLUA_USE_LINUX, and -Wl,-E for the interpreter.
make -C "$dir/src" -j "$jobs" linux >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }
(cd "$dir/src/src" && cp lua.h luaconf.h lualib.h lauxlib.h lua.hpp "$dir/include/")
cp "$dir/src/src/liblua.a" "$dir/lib/liblua5.5.a"
cp "$dir/src/src/lua" "$dir/bin/lua5.5"
echo "$tarball" >"$dir/built"
echo "lua5.5: $("$dir/bin/lua5.5" -v) built in $dir"
