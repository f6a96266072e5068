#!/usr/bin/env bash
# `tavuro-publish serve` started with few descriptors (ulimit -n 20) and flooded with 40 idle
# connections, more than it can hold: once the flood lets go, it answers again.
#
#   serve_descriptors_test.sh PUBLISH_COMMAND...
set -uo pipefail

publish=("$@")
[ ${#publish[@]} -gt 0 ] || { echo "usage: $0 PUBLISH_COMMAND..." >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavuro-serve-descriptors.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir "$dir/pub"
echo "conteúdo" >"$dir/pub/a.txt"
(ulimit -n 20 && exec "${publish[@]}" serve --port 0 "$dir/pub") >"$dir/out" 2>"$dir/err" &
server_pid=$!

port=
for _ in $(seq 300); do
  port=$(sed -n 's|.* em http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$dir/out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: the server never said where it listens"; cat "$dir/err"; exit 1; }

flood=()
for _ in $(seq 40); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port" || { echo "FAIL: could not open the flood"; exit 1; }
  flood+=("$fd")
done
sleep 2
for fd in "${flood[@]}"; do exec {fd}>&-; done

# The released connections end at once; the limit of 10 s for a silent client is only a bound.
status=$(curl -s -o "$dir/got" -w '%{http_code}' --max-time 60 "http://127.0.0.1:$port/a.txt")
if [ "$status" != 200 ] || ! cmp -s "$dir/got" "$dir/pub/a.txt"; then
  echo "FAIL: after the flood the server answered HTTP $status"
  cat "$dir/err"
  exit 1
fi
echo "ok: HTTP 200 after a flood of 40 connections with 20 descriptors"
