#!/usr/bin/env bash
# tavuro-publish against ordinary web servers, as an owner who publishes on a static host would
# use it: the configuration, the manifest and the client files served by nginx, or by a server
# that ignores byte ranges (Python's http.server).
#
#   static_host_test.sh nginx|range-ignored [--windows] PUBLISH_COMMAND...
#
# PUBLISH_COMMAND runs tavuro-publish; with --windows it is the Windows build under Wine, which
# gets its folders as Z: paths. Each server runs from this test's temporary folder on a free
# loopback port and is stopped by its PID. Without nginx the nginx run is skipped (exit 77).
set -uo pipefail
# shellcheck source=tests/support/loopback.sh
source "$(dirname "$0")/../support/loopback.sh"

mode=${1:?mode}
shift
windows=0
if [ "${1:-}" = --windows ]; then
  windows=1
  shift
fi
publish=("$@")
[ ${#publish[@]} -gt 0 ] || { echo "usage: $0 nginx|range-ignored [--windows] PUBLISH_COMMAND..." >&2; exit 2; }

nginx=
if [ "$mode" = nginx ]; then
  nginx=$(PATH=$PATH:/usr/sbin:/sbin command -v nginx) || {
    echo "SKIPPED: nginx is not installed (scripts/setup installs nginx-light)"
    exit 77
  }
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavuro-static-host.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

hostpath() { if [ "$windows" = 1 ]; then echo "Z:$1"; else echo "$1"; fi; }

# Runs tavuro-publish; its status, standard output and standard error (without the carriage
# returns of a Windows program) land in $status, $dir/out and $dir/err.
run_publish() {
  "${publish[@]}" "$@" >"$dir/out.raw" 2>"$dir/err.raw"
  status=$?
  tr -d '\r' <"$dir/out.raw" >"$dir/out"
  tr -d '\r' <"$dir/err.raw" >"$dir/err"
}

# step NAME EXPECTED-STATUS ARGS...: runs one command and reports a wrong exit with its output.
step() {
  local name=$1 want=$2
  shift 2
  echo "--- $name"
  : >"$dir/access.log"
  run_publish "$@"
  if [ "$status" != "$want" ]; then
    fail "$name: exit $status, want $want"
    sed 's/^/  out: /' "$dir/out"
    sed 's/^/  err: /' "$dir/err"
    return 1
  fi
}

expect_line() {  # FILE EXTENDED-REGEX WHAT
  grep -qE -- "$2" "$1" || {
    fail "$3: no line matching '$2' in $(basename "$1"):"
    sed 's/^/  | /' "$1"
  }
}

expect_no_line() {  # FILE EXTENDED-REGEX WHAT
  ! grep -qE -- "$2" "$1" || {
    fail "$3: a line matches '$2' in $(basename "$1"):"
    sed 's/^/  | /' "$1"
  }
}

expect_same() {  # PUBLISHED GOT WHAT
  cmp -s "$1" "$2" || fail "$3: $2 differs from $1"
}

# The publication: a client made by tavuro-publish manifest, with names that need escaping in a
# URL, and the configuration beside it. The served tree is www/.
www=$dir/www
client=$www/cliente/1.4
mkdir -p "$client/data" "$client/mapas" "$client/extras"
head -c 300000 /dev/urandom >"$client/Kelvaran.exe"
head -c 5000 /dev/urandom >"$client/data/um pak.pak"
echo "mapa" >"$client/mapas/ação.dat"
echo "som" >"$client/extras/som+fx.ogg"
cp "$client/Kelvaran.exe" "$dir/Kelvaran.exe.whole"
run_publish manifest "$(hostpath "$client")" --version 1.4 -o "$(hostpath "$client/manifest.json")"
[ "$status" = 0 ] || { fail "manifest: exit $status"; cat "$dir/err"; exit 1; }

game=$dir/jogo
state=$dir/estado
sync_args=(sync "" "$(hostpath "$game")" --state "$(hostpath "$state")")
sync_from() { sync_args[1]=$1; }

# nginx as this user (nobody when the test runs as root), with everything it writes inside $run.
# Its access log line is "METHOD URI STATUS range=RANGE-HEADER".
start_nginx() {
  local run=$dir/nginx attempt as_user=()
  mkdir -p "$run"
  if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    chmod 755 "$dir"
    chown nobody:nogroup "$run" "$dir/access.log"
  fi
  # The port was free a moment ago; another program may take it first, so try a few.
  for attempt in 1 2 3; do
    port=$(free_port)
    sed -e "s|@PORT@|$port|g" -e "s|@WWW@|$www|g" -e "s|@RUN@|$run|g" -e "s|@ACCESS_LOG@|$dir/access.log|g" \
      >"$run/nginx.conf" <<'CONF'
daemon off;
pid @RUN@/nginx.pid;
error_log @RUN@/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
  log_format steps '$request_method $request_uri $status range=$http_range';
  access_log @ACCESS_LOG@ steps;
  client_body_temp_path @RUN@/body;
  proxy_temp_path @RUN@/proxy;
  fastcgi_temp_path @RUN@/fastcgi;
  uwsgi_temp_path @RUN@/uwsgi;
  scgi_temp_path @RUN@/scgi;

  # The server block of the README's worked example, on a loopback port and without TLS.
  server {
    listen 127.0.0.1:@PORT@;
    root @WWW@;

    # Changed in place at every publication: no cache may keep an old copy.
    location = /tavuro.json {
      add_header Cache-Control "no-cache";
    }
    # A folder per client version and a file name per build: never changed once published.
    location /cliente/ {
      add_header Cache-Control "public, max-age=31536000, immutable";
    }
    location /builds/ {
      add_header Cache-Control "public, max-age=31536000, immutable";
    }
  }
}
CONF
    if start_listening "$port" "${as_user[@]}" "$nginx" -p "$run" -e "$run/error.log" -c "$run/nginx.conf" \
      2>>"$dir/nginx.stderr"; then
      server_pid=$started_pid
      return 0
    fi
  done
  echo "nginx did not start:"
  cat "$dir/nginx.stderr" "$run/error.log" 2>/dev/null
  exit 1
}

start_range_ignoring_server() {
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$www" >"$dir/python.out" 2>>"$dir/access.log" &
  server_pid=$!
  local tick
  for ((tick = 0; tick < 100; tick++)); do
    port=$(sed -nE 's/^Serving HTTP on .* port ([0-9]+) .*/\1/p' "$dir/python.out")
    [ -n "$port" ] && wait_for_port "$port" "$server_pid" && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "http.server did not start:"
  cat "$dir/python.out" "$dir/access.log"
  exit 1
}

# A cut download left from an earlier run: the first 100000 bytes of Kelvaran.exe.
leave_part_file() {
  rm -f "$game/Kelvaran.exe"
  head -c 100000 "$dir/Kelvaran.exe.whole" >"$game/Kelvaran.exe.part"
}

: >"$dir/access.log"
if [ "$mode" = nginx ]; then
  start_nginx
  url=http://127.0.0.1:$port
  cat >"$www/tavuro.json" <<JSON
{"server": {"tailscaleIp": "100.64.0.1"}, "tailscale": {"authKey": "tskey-auth-k1"},
 "client": {"manifestUrl": "$url/cliente/1.4/manifest.json"},
 "lintwax": {"PortRewrites": [{"FromPort": 20203, "ToPort": 20203, "ToAddr": "100.64.0.1"}]}}
JSON

  # The configuration is read with the cache-busting query, added after a query of its own.
  step "check-config" 0 check-config "$url/tavuro.json" &&
    expect_line "$dir/out" '^configuração ok \(servidor 100\.64\.0\.1\)$' "check-config" &&
    expect_line "$dir/access.log" '^GET /tavuro\.json\?t=[0-9]+ 200 ' "check-config"
  step "check-config, a URL with a query" 0 check-config "$url/tavuro.json?canal=estavel" &&
    expect_line "$dir/access.log" '^GET /tavuro\.json\?canal=estavel&t=[0-9]+ 200 ' "check-config with a query"
  step "check-config, nothing there" 3 check-config "$url/nada.json" &&
    expect_line "$dir/err" '^HTTP 404$' "check-config of a missing document"
  # --deep: the manifest, and the last byte of its smallest file asked for as a resume would.
  step "check-config --deep" 0 check-config "$url/tavuro.json" --deep &&
    expect_line "$dir/out" '^manifesto ok: 4 arquivo\(s\), 305009 bytes$' "check-config --deep" &&
    expect_line "$dir/out" '^arquivo do cliente extras/som\+fx\.ogg: intervalo de bytes ok \(206\)$' "check-config --deep" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/extras/som\+fx\.ogg 206 range=bytes=3-$' "check-config --deep"

  step "check-manifest" 0 check-manifest "$url/cliente/1.4/manifest.json" &&
    expect_line "$dir/out" '^manifesto ok: 4 arquivo\(s\), 305009 bytes$' "check-manifest" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/manifest\.json 200 range=-?$' "check-manifest"

  # First sync: every file whole, the escaped names found on disk by nginx.
  sync_from "$url/cliente/1.4/manifest.json"
  step "sync, first download" 0 "${sync_args[@]}" &&
    expect_line "$dir/out" '^Baixado\(s\) 4 arquivo\(s\) do cliente\.$' "first sync" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/data/um%20pak\.pak 200 ' "first sync" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/mapas/a%C3%A7%C3%A3o\.dat 200 ' "first sync" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/extras/som\+fx\.ogg 200 ' "first sync"
  for f in Kelvaran.exe "data/um pak.pak" "mapas/ação.dat" "extras/som+fx.ogg"; do
    expect_same "$client/$f" "$game/$f" "first sync"
  done

  # A cut download resumes: nginx answers the range with 206 and the file ends whole.
  leave_part_file
  step "sync, resuming a part file" 0 "${sync_args[@]}" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/Kelvaran\.exe 206 range=bytes=100000-$' "resume" &&
    expect_no_line "$dir/access.log" ' 200 range=bytes' "resume"
  expect_same "$dir/Kelvaran.exe.whole" "$game/Kelvaran.exe" "resume"
  [ ! -e "$game/Kelvaran.exe.part" ] || fail "resume: the part file is still there"

  # The manifest is published before its file finished uploading: the part file reaches past the
  # end of what nginx has, the range is answered 416, and the launcher starts over without a
  # range; what it gets is short, so it keeps that and tries again (the same short answer each
  # time) until the step fails. Once the upload is complete the next run resumes after it.
  head -c 50000 "$dir/Kelvaran.exe.whole" >"$client/Kelvaran.exe"
  leave_part_file
  short='Kelvaran\.exe: a resposta do servidor terminou antes do fim do arquivo'
  step "sync, range past the end of an unfinished upload" 1 "${sync_args[@]}" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/Kelvaran\.exe 416 range=bytes=100000-$' "416" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/Kelvaran\.exe 200 range=-?$' "416" &&
    expect_line "$dir/err" "^$short; tentando de novo em 1 s\$" "416" &&
    expect_line "$dir/err" "^$short\$" "416"
  [ "$(stat -c %s "$game/Kelvaran.exe.part" 2>/dev/null)" = 50000 ] || fail "416: the short download was not kept"
  cp "$dir/Kelvaran.exe.whole" "$client/Kelvaran.exe"
  step "sync, after the upload completed" 0 "${sync_args[@]}" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/Kelvaran\.exe 206 range=bytes=50000-$' "after the upload"
  expect_same "$dir/Kelvaran.exe.whole" "$game/Kelvaran.exe" "after the upload"

  # A file damaged in place keeps its size, so only a repair reads it and fetches it again.
  printf 'XXXX' | dd of="$game/data/um pak.pak" bs=1 seek=100 conv=notrunc status=none
  step "sync, damage not looked for" 0 "${sync_args[@]}" &&
    expect_no_line "$dir/access.log" '/cliente/1\.4/data/' "sync without repair"
  step "sync --repair" 0 "${sync_args[@]}" --repair &&
    expect_line "$dir/out" '^Reparo concluído: 1 arquivo\(s\) reparado\(s\)\.$' "repair" &&
    expect_line "$dir/err" '^reparo: data/um pak\.pak com conteúdo diferente, marcado para baixar$' "repair" &&
    expect_line "$dir/access.log" '^GET /cliente/1\.4/data/um%20pak\.pak 200 ' "repair"
  expect_same "$client/data/um pak.pak" "$game/data/um pak.pak" "repair"
else
  start_range_ignoring_server
  url=http://127.0.0.1:$port
  sync_from "$url/cliente/1.4/manifest.json"
  step "sync, first download" 0 "${sync_args[@]}"

  # The range is ignored: the 200 answer rewrites the part file from its start.
  leave_part_file
  step "sync, resuming against a server without ranges" 0 "${sync_args[@]}" &&
    expect_line "$dir/out" '^Baixado\(s\) 1 arquivo\(s\) do cliente\.$' "no ranges" &&
    expect_line "$dir/access.log" '"GET /cliente/1\.4/Kelvaran\.exe HTTP/1\.1" 200 ' "no ranges"
  expect_same "$dir/Kelvaran.exe.whole" "$game/Kelvaran.exe" "no ranges"
  [ ! -e "$game/Kelvaran.exe.part" ] || fail "no ranges: the part file is still there"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all steps ok"
