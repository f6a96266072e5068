#!/usr/bin/env bash
# The file step on a bad link (not a test): a client of FILES small files (KIB KiB each) and BIGS
# large ones (BIG_MIB MiB each), served by nginx (keep-alive, as a real web server) behind
# bench/chaos_proxy, which spoils PERCENT % of the connections (reset, cut, stall, drip, garbled
# head; see chaos_proxy.cpp). `tavuro-publish sync` fetches it into an empty folder ROUNDS times
# natively, and WINE_ROUNDS times with the windows build's tavuro-publish.exe under Wine when it
# is there. The manifest is read from disk and only the files go through the proxy (--base): the
# file step is what is measured.
#
# For each build: the runs that completed at once (every file right), the faults that struck, the
# new tries the sync logged, and the bytes the proxy sent to the client over the client's size
# (median and worst run); goal: every run complete, at most 1.2x the bytes.
#
#   bench/chaos_bench.sh [LINUX_BUILD]    (default build/linux-release)
#   env: FILES=300 KIB=16 BIGS=3 BIG_MIB=24 PERCENT=10 ROUNDS=20 WINE_ROUNDS=10 SEED=1
#        WINDOWS_BUILD=build/windows WINEPREFIX=<WINDOWS_BUILD>/wineprefix WINE WINESERVER
set -euo pipefail
ROUNDS=${ROUNDS:-20}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
FILES=${FILES:-300} KIB=${KIB:-16} BIGS=${BIGS:-3} BIG_MIB=${BIG_MIB:-24} PERCENT=${PERCENT:-10}
WINE_ROUNDS=${WINE_ROUNDS:-10} SEED=${SEED:-1}
proxy_exe=$build/bench/chaos_proxy
[ -x "$proxy_exe" ] || { echo "no $proxy_exe: build the linux-release preset's chaos_proxy" >&2; exit 1; }
windows_build=${WINDOWS_BUILD:-$repo/build/windows}
publish_exe=$windows_build/cmd/tavuro-publish/tavuro-publish.exe
export WINEPREFIX=${WINEPREFIX:-$windows_build/wineprefix} WINEDEBUG=-all
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

served=$scratch/served
mkdir -p "$served/dados"
for i in $(seq -w 1 "$FILES"); do head -c "${KIB}K" /dev/urandom >"$served/dados/f$i.pak"; done
for i in $(seq 1 "$BIGS"); do head -c "${BIG_MIB}M" /dev/urandom >"$served/grande$i.pak"; done
manifest=$scratch/manifest.json
quiet "$publish" manifest "$served" --version bench -o "$manifest"
(cd "$served" && find . -type f ! -path './tavuro-index/*' -printf '%P\n' | sort | xargs sha256sum) >"$scratch/expected"
total_bytes=$(find "$served" -type f ! -path '*/tavuro-index/*' -printf '%s\n' | awk '{ n += $1 } END { print n }')

port=$(free_port)
start_nginx "http://127.0.0.1:$port/grande1.pak" <<EOF
  access_log off;
  server { listen 127.0.0.1:$port; root $served; }
EOF
"$proxy_exe" "$port" --percent "$PERCENT" --seed "$SEED" >"$scratch/proxy.out" &
children+=($!)
for _ in $(seq 100); do
  proxy_port=$(awk '/^porta/ { print $2 }' "$scratch/proxy.out")
  [ -n "$proxy_port" ] && break
  sleep 0.05
done
base=http://127.0.0.1:$proxy_port/

# One run of a sync command into an empty folder; shows and appends "status seconds bytes faults
# retries" to $scratch/runs.NAME, where faults lists the kinds that struck during the run.
one_run() {
  local name=$1 out=$scratch/out lines_before lines_after start end status=0
  shift
  rm -rf "$out"
  lines_before=$(wc -l <"$scratch/proxy.out")
  start=$(date +%s%N)
  "$@" >"$scratch/sync.out" 2>"$scratch/sync.err" || status=$?
  end=$(date +%s%N)
  sleep 0.5  # the proxy writes a connection's line once the client's side has closed
  lines_after=$(wc -l <"$scratch/proxy.out")
  local bytes faults retries
  bytes=$(sed -n "$((lines_before + 1)),${lines_after}p" "$scratch/proxy.out" | awk '{ n += $3 } END { print n + 0 }')
  faults=$(sed -n "$((lines_before + 1)),${lines_after}p" "$scratch/proxy.out" |
    awk '$NF != "nenhuma" { print $NF }' | sort | uniq -c | awk '{ printf "%s%s=%s", sep, $2, $1; sep = "," }')
  retries=$(grep -c 'tentando de novo' "$scratch/sync.err" || true)
  if [ "$status" = 0 ] && ! (cd "$out" && sha256sum --quiet -c "$scratch/expected") >/dev/null 2>&1; then
    status=wrong
  fi
  [ "$status" = 0 ] || { echo "$name: run failed ($status):" >&2; tail -n 3 "$scratch/sync.err" >&2; }
  grep 'tentando de novo' "$scratch/sync.err" | sed "s/^/$name:   /" || true
  local line
  line="$status $(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') $bytes ${faults:--} $retries"
  echo "$line" >>"$scratch/runs.$name"
  echo "$name: $line"
}

# The summary of one build's runs.
summary() {
  local name=$1 file=$scratch/runs.$1
  [ -f "$file" ] || return 0
  local runs ok retries struck kinds
  runs=$(wc -l <"$file")
  ok=$(awk '$1 == "0"' "$file" | wc -l)
  retries=$(awk '{ n += $5 } END { print n + 0 }' "$file")
  struck=$(awk '{ print $4 }' "$file" | tr ',' '\n' | awk -F= 'NF == 2 { n += $2 } END { print n + 0 }')
  kinds=$(awk '{ print $4 }' "$file" | tr ',' '\n' | awk -F= 'NF == 2 { n[$1] += $2 } END { for (k in n) print k, n[k] }' |
    sort | paste -sd, - | sed 's/,/, /g')
  awk -v total="$total_bytes" '{ printf "%.3f\n", $3 / total }' "$file" | sort -g >"$scratch/ratios"
  awk '{ print $2 }' "$file" | sort -g >"$scratch/times"
  echo "$name: $ok of $runs runs complete at once; $struck faults struck ($kinds); $retries new tries logged"
  echo "$name: bytes sent / client size: median $(median <"$scratch/ratios"), worst $(tail -n 1 "$scratch/ratios");" \
    "time per run: median $(median <"$scratch/times") s, longest $(tail -n 1 "$scratch/times") s"
}

echo "client: $FILES x $KIB KiB + $BIGS x $BIG_MIB MiB = $total_bytes bytes; $PERCENT % of connections spoilt"
for _ in $(seq "$ROUNDS"); do one_run native "$publish" sync "$manifest" "$scratch/out" --base "$base"; done
if [ -f "$publish_exe" ] && [ "$WINE_ROUNDS" -gt 0 ]; then
  "$wineserver" -p30 || true  # fails when a server for the prefix is already up, which serves as well
  "$wine" "$publish_exe" --help >/dev/null 2>&1 || true  # Wine's first start
  for _ in $(seq "$WINE_ROUNDS"); do
    one_run wine "$wine" "$publish_exe" sync "Z:$manifest" "Z:$scratch/out" --base "$base"
  done
fi
summary native
summary wine
