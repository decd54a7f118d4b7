#!/bin/sh
# Puts Debian unstable's LuaRocks, which knows Lua 5.5's headers where Debian 12's 3.8 does not,
# into DIR (default build/luarocks-unstable), and leaves DIR/bin/luarocks to run it. Does
# nothing when DIR holds it already.
#
# Only its binary package is used, unpacked and never installed (the archive may not serve its
# source): a private apt configuration in DIR/apt (scripts/apt-private.sh) turns this
# machine's own deb entries into deb ones for unstable; apt-get download fetches the package
# and checks it against the hash in the signed lists, and the file must be the package and
# version apt names. LuaRocks is written in Lua: Debian 12's lua5.4 runs it, from DIR alone.
set -eu
dir=${1:-build/luarocks-unstable}

[ -f "$dir/unpacked" ] && [ -x "$dir/bin/luarocks" ] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
apt=$dir/apt

BINARY=1 SUITE=unstable sh "$(dirname "$0")/apt-private.sh" "$apt"
export APT_CONFIG=$apt/apt.conf
line=$(apt-get download --print-uris -qq luarocks) ||
  { echo "luarocks-unstable: no luarocks package in unstable" >&2; exit 1; }
deb=$(echo "$line" | awk '{print $2}')
sha256=$(echo "$line" | awk '{print $4}')
case $deb:$sha256 in
  luarocks_*_all.deb:SHA256:?*) ;;
  *) echo "luarocks-unstable: not the package and SHA-256 of one .deb: $line" >&2; exit 1 ;;
esac
version=$(apt-cache show --no-all-versions luarocks | awk '$1 == "Version:" {print $2}')
rm -f "$dir"/*.deb
(cd "$dir" && apt-get download -qq luarocks)
# apt-get download checked it; this checks that it checked the file named above.
echo "${sha256#SHA256:}  $dir/$deb" | sha256sum -c --quiet - ||
  { echo "luarocks-unstable: $deb is not what apt names" >&2; exit 1; }
[ "$(dpkg-deb -f "$dir/$deb" Package Version)" = "$(printf 'Package: luarocks\nVersion: %s' "$version")" ] ||
  { echo "luarocks-unstable: $deb is not luarocks $version" >&2; exit 1; }

rm -rf "$dir/root" "$dir/bin" "$dir/unpacked"
dpkg-deb -x "$dir/$deb" "$dir/root"
modules=$dir/root/usr/share/lua/5.4
[ -f "$modules/luarocks/core/cfg.lua" ] && [ -f "$dir/root/usr/bin/luarocks" ] ||
  { echo "luarocks-unstable: no luarocks script or modules for Lua 5.4 in $deb" >&2; exit 1; }
mkdir -p "$dir/bin"
# Its own modules and nothing else, whatever Lua paths the user exported: none of Debian 12's
# LuaRocks 3.8, nor a C module of the machine's. The builds it starts see no Lua paths either.
cat >"$dir/bin/luarocks" <<WRAPPER
#!/bin/sh
# Debian unstable's LuaRocks $version, unpacked by scripts/luarocks-unstable.sh.
for v in "" _5_2 _5_3 _5_4 _5_5; do unset "LUA_INIT\$v" "LUA_PATH\$v" "LUA_CPATH\$v"; done
exec lua5.4 -e 'package.path = "$modules/?.lua;$modules/?/init.lua" package.cpath = ""' \\
  "$dir/root/usr/bin/luarocks" "\$@"
WRAPPER
chmod +x "$dir/bin/luarocks"
"$dir/bin/luarocks" --version >/dev/null
echo "$deb" >"$dir/unpacked"
echo "luarocks-unstable: $("$dir/bin/luarocks" --version | head -n 1) in $dir"
