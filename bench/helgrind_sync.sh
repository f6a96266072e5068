#!/usr/bin/env bash
# Races inside libcurl, which ThreadSanitizer cannot see (libcurl is not instrumented): a
# `tavuro-publish sync` of many small files from nginx on loopback (keep-alive, so the transfers
# reuse their connections) runs under valgrind's helgrind, and every report of an access made by
# libcurl's own code (the innermost frame of one of its stacks is in libcurl) counts; an access in
# a callback of ours that curl called does not. Exits 1 when there is one (the first is printed)
# or when the sync fails. helgrind_curl.supp holds the one known false report (curl's spin lock).
#
#   bench/helgrind_sync.sh [LINUX_BUILD]    (default build/linux-release; a -O2 build, no sanitizer)
#   env: FILES=60 KIB=64 KEEP_LOG=FILE (a copy of helgrind's whole log)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
FILES=${FILES:-60} KIB=${KIB:-64}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
nginx=$(PATH=$PATH:/usr/sbin:/sbin command -v nginx) || { echo "nginx is not installed" >&2; exit 1; }

served=$scratch/served
mkdir -p "$served/dados" "$scratch/nginx"
for i in $(seq -w 1 "$FILES"); do head -c "${KIB}K" /dev/urandom >"$served/dados/f$i.pak"; done
quiet "$publish" manifest "$served" --version helgrind -o "$served/manifest.json"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$scratch/nginx/nginx.conf" <<EOF
worker_processes 1;
$([ "$(id -u)" = 0 ] && echo "user $(id -un);")
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $scratch/nginx/body; proxy_temp_path $scratch/nginx/proxy;
  fastcgi_temp_path $scratch/nginx/fastcgi; uwsgi_temp_path $scratch/nginx/uwsgi; scgi_temp_path $scratch/nginx/scgi;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$port; root $served; }
}
EOF
"$nginx" -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" -g 'daemon off;' 2>"$scratch/nginx/start.log" &
children+=($!)
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/manifest.json" && break
  sleep 0.05
done
curl -sSf -o /dev/null "http://127.0.0.1:$port/manifest.json" || { cat "$scratch/nginx/start.log" >&2; exit 1; }

log=$scratch/helgrind.log
echo "helgrind: tavuro-publish sync of $FILES files of $KIB KiB from nginx on 127.0.0.1:$port"
status=0
valgrind --tool=helgrind --log-file="$log" --num-callers=30 --suppressions="$repo/bench/helgrind_curl.supp" \
  "$publish" sync "http://127.0.0.1:$port/manifest.json" "$scratch/out" >"$scratch/sync.out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$scratch/sync.out" >&2
  echo "the sync failed under helgrind (exit $status)" >&2
  exit 1
fi

# helgrind separates its reports with a line of dashes; a block that announces a thread is not a
# report. Each report goes into a file of its own.
mkdir -p "$scratch/reports"
awk -v dir="$scratch/reports" '
  /^==[0-9]+== ---Thread-Announcement/ { inReport = 0; next }
  /^==[0-9]+== -----+$/ { n++; inReport = 1; next }
  /^==[0-9]+== (HEAP SUMMARY|ERROR SUMMARY|For lists of detected)/ { inReport = 0 }
  inReport { print > (dir "/" n) }
' "$log"
if [ -n "${KEEP_LOG:-}" ]; then cp "$log" "$KEEP_LOG"; fi
reports=$(find "$scratch/reports" -type f | wc -l)
# A stack's innermost frame is its "at" line; the others are "by" lines.
inside_curl() { grep -lE '^==[0-9]+== +at 0x[0-9A-Fa-f]+: .*\(in [^)]*/libcurl[^)]*\)$' "$scratch/reports"/* 2>/dev/null || true; }
in_curl=$(inside_curl | wc -l)
echo "helgrind: $(grep -oE 'ERROR SUMMARY: .*' "$log" | head -n 1)"
echo "reports: $reports, of accesses inside libcurl: $in_curl"
if [ "$in_curl" -gt 0 ]; then
  echo "the first of them:"
  cat "$(inside_curl | head -n 1)"
  exit 1
fi
