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

served=$scratch/served
mkdir -p "$served/dados"
for i in $(seq -w 1 "$FILES"); do head -c "${KIB}K" /dev/urandom >"$served/dados/f$i.pak"; done
quiet "$publish" manifest "$served" --version helgrind -o "$served/manifest.json"

port=$(free_port)
start_nginx "http://127.0.0.1:$port/manifest.json" <<EOF
  access_log off;
  server { listen 127.0.0.1:$port; root $served; }
EOF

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
