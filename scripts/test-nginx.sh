#!/bin/sh
# make test-nginx: starts examples/nginx/nginx.conf from a prefix in $BUILD/nginx, posts real
# and damaged bodies to it over loopback, checks every answer and the trace, and stops nginx.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
prefix=$(pwd)/$build/nginx
work=$prefix/work
conf=examples/nginx/nginx.conf
port=$(sed -n 's/^ *listen 127\.0\.0\.1:\([0-9]*\);.*/\1/p' "$conf")
base=http://127.0.0.1:$port
nginx=$(command -v nginx || echo /usr/sbin/nginx)

rm -rf "$prefix"
mkdir -p "$prefix/conf" "$prefix/lib" "$prefix/logs" "$prefix/temp" "$work"
cp "$conf" "$prefix/conf/nginx.conf"
cp "$build/qvravelin.so" "$prefix/lib/"

# The workers run as whoever starts nginx; root's would otherwise become nobody.
user=""
[ "$(id -u)" -eq 0 ] && user="user root;"

fail() {
  echo "test-nginx: $*" >&2
  echo "--- $prefix/logs/error.log" >&2
  cat "$prefix/logs/error.log" >&2 || true
  exit 1
}

pid=""
stop() {
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  tries=0
  while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

if curl -s --noproxy '*' --max-time 2 -o /dev/null "$base/compress"; then
  fail "something already answers on 127.0.0.1:$port"
fi
"$nginx" -p "$prefix/" -c conf/nginx.conf -e logs/error.log -g "daemon off; $user" \
  >"$prefix/logs/stdout.log" 2>"$prefix/logs/stderr.log" &
pid=$!
tries=0
until curl -s --noproxy '*' --max-time 2 -o /dev/null "$base/compress"; do
  kill -0 "$pid" 2>/dev/null || fail "nginx exited: $(cat "$prefix/logs/stderr.log")"
  [ $tries -lt 100 ] || fail "nginx did not answer on 127.0.0.1:$port within 10 s"
  sleep 0.1
  tries=$((tries + 1))
done

# post LOCATION FILE: the answer's status in $status, its body in $work/answer.
post() {
  status=$(curl -sS --noproxy '*' --max-time 20 -o "$work/answer" -w '%{http_code}' \
    -H 'Content-Type: application/octet-stream' --data-binary "@$2" "$base/$1") ||
    status="no answer"
}

# answers LOCATION IN EXPECTED: 200 and exactly the bytes of EXPECTED.
answers() {
  post "$1" "$2"
  [ "$status" = 200 ] || fail "/$1 $2: status $status: $(cat "$work/answer")"
  cmp -s "$work/answer" "$3" || fail "/$1 $2: the answer is not $3"
}

# refuses LOCATION IN MESSAGE: 422 and the module's message.
refuses() {
  post "$1" "$2"
  [ "$status" = 422 ] || fail "/$1 $2: status $status, not 422"
  [ "$(cat "$work/answer")" = "$3" ] || fail "/$1 $2: '$(cat "$work/answer")', not '$3'"
}

# Real files: one small enough for nginx to keep in memory, one it writes to a file (over
# client_body_buffer_size, 16 KiB, compressed or not).
text=/usr/share/common-licenses/GPL-3
[ -r "$text" ] || text=README.md
binary=$prefix/lib/qvravelin.so
gzip -9 -c "$text" >"$work/text.gz"
gzip -1 -c "$binary" >"$work/binary.gz"
[ "$(wc -c <"$work/text.gz")" -lt 16384 ] || fail "$work/text.gz is not below 16 KiB"
[ "$(wc -c <"$work/binary.gz")" -gt 16384 ] || fail "$work/binary.gz is not above 16 KiB"
# Every body posted, the module itself the largest, must be within the example's body limit.
limit=$(sed -n 's/^ *client_max_body_size \([0-9]*\)k;.*/\1/p' "$conf")
[ -n "$limit" ] || fail "no client_max_body_size in KiB in $conf"
[ "$(wc -c <"$binary")" -le $((limit * 1024)) ] || fail "$binary is over the body limit, ${limit}k"

answers gunzip "$work/text.gz" "$text"
answers gunzip "$work/binary.gz" "$binary"
answers gunzip tests/fixtures/gzip/pigz-11.gz tests/fixtures/plain.txt
gunzipped=3

for f in "$text" "$binary"; do
  post compress "$f"
  [ "$status" = 200 ] || fail "/compress $f: status $status"
  [ "$(head -c 2 "$work/answer" | od -An -tx1 | tr -d ' ')" = 789c ] ||
    fail "/compress $f: the answer does not start with 78 9C"
  mv "$work/answer" "$work/compressed"
  answers uncompress "$work/compressed" "$f"
done

# Damaged and wrong bodies, each refused with the module's own message.
head -c 6000 "$work/text.gz" >"$work/cut.gz"
head -c 1000 "$work/compressed" >"$work/cut.zz"
: >"$work/empty"
refuses gunzip "$work/cut.gz" "input data corrupted"
refuses gunzip tests/fixtures/gzip/damaged.gz "input data corrupted"
refuses gunzip "$text" "not in gzip format"
refuses gunzip "$work/empty" "not in gzip format"
refuses uncompress "$work/cut.zz" "input data corrupted"
refuses uncompress "$work/text.gz" "input data corrupted"
refuses uncompress "$work/empty" "input data corrupted"
refuses uncompress tests/fixtures/zlib/dictionary.zz "preset dictionary required"
# The two damaged members got past the header, so their trace ends as a call's does.
gunzipped=$((gunzipped + 2))

status=$(curl -s --noproxy '*' --max-time 10 -o /dev/null -w '%{http_code}' "$base/compress") ||
  true
[ "$status" = 405 ] || fail "GET /compress: status $status, not 405"

# The workers' standard output is nginx's, here a file. Line-buffered, the trace is there
# already, in whole lines, with one last line for every call that got past the header.
trace=$prefix/logs/stdout.log
if grep -v '^zlib: ' "$trace" >/dev/null; then
  fail "stdout.log holds more than whole trace lines: $(grep -v '^zlib: ' "$trace" | head -3)"
fi
ends=$(grep -c '^zlib: inflate -\{0,1\}[0-9]*, inflate end 0$' "$trace" || true)
[ "$ends" -eq "$gunzipped" ] || fail "$ends calls ended in the trace, not $gunzipped"
[ "$(grep -c '^zlib: inflate 0, inflate end 0$' "$trace")" -eq 3 ] ||
  fail "the trace does not show 3 calls that succeeded"
stop
if grep -E '\[(emerg|alert|crit|error)\]|writing a global Lua variable' \
  "$prefix/logs/error.log"; then
  fail "nginx logged the lines above"
fi
echo "test-nginx: nginx $("$nginx" -v 2>&1 | sed 's/.*nginx\///'), every answer right"
