#!/usr/bin/env bash
# The file step over a long link: a client of FILES small files (KIB KiB each) and one large one
# (BIG_MIB MiB), served by nginx (keep-alive, as a real web server) behind bench/delay_proxy
# (DELAY_MS one way per chunk, a round trip per new connection, MBIT shared), fetched into an
# empty folder, rounds interleaved:
#   curl --parallel --parallel-max 8, one curl for the whole list (the reference);
#   tavuro-publish sync (native), and tavuro-publish.exe sync under Wine when the windows build
#   has it.
# Then the repair of a client of REPAIR_MIB MiB already in place (tavuro-publish sync --repair,
# every file read and hashed), on the machine's cores and pinned to one (taskset -c 0).
#
#   bench/long_link_bench.sh [LINUX_BUILD]    (default build/linux-release)
#   env: FILES=500 KIB=16 BIG_MIB=8 DELAY_MS=25 MBIT=100 ROUNDS=3 REPAIR_MIB=2048 (0: no repair)
#        WINDOWS_BUILD=build/windows WINEPREFIX=<WINDOWS_BUILD>/wineprefix WINE WINESERVER
set -euo pipefail
ROUNDS=${ROUNDS:-3}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
FILES=${FILES:-500} KIB=${KIB:-16} BIG_MIB=${BIG_MIB:-8} DELAY_MS=${DELAY_MS:-25} MBIT=${MBIT:-100}
REPAIR_MIB=${REPAIR_MIB:-2048}
proxy_exe=$build/bench/delay_proxy
[ -x "$proxy_exe" ] || { echo "no $proxy_exe: build the linux-release preset's delay_proxy" >&2; exit 1; }
windows_build=${WINDOWS_BUILD:-$repo/build/windows}
publish_exe=$windows_build/cmd/tavuro-publish/tavuro-publish.exe
export WINEPREFIX=${WINEPREFIX:-$windows_build/wineprefix} WINEDEBUG=-all
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

served=$scratch/served
mkdir -p "$served/dados"
for i in $(seq -w 1 "$FILES"); do head -c "${KIB}K" /dev/urandom >"$served/dados/f$i.pak"; done
head -c "${BIG_MIB}M" /dev/urandom >"$served/grande.pak"
quiet "$publish" manifest "$served" --version bench -o "$served/manifest.json"
# Bytes of the client's files under a folder.
client_bytes() { find "$1" -type f ! -name manifest.json ! -path '*/tavuro-index/*' -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }'; }
total_bytes=$(client_bytes "$served")

port=$(free_port)
start_nginx "http://127.0.0.1:$port/manifest.json" <<EOF
  access_log off;
  server { listen 127.0.0.1:$port; root $served; }
EOF
"$proxy_exe" "$port" --delay-ms "$DELAY_MS" --mbit "$MBIT" >"$scratch/proxy.out" &
children+=($!)
for _ in $(seq 100); do
  proxy_port=$(awk '{ print $2 }' "$scratch/proxy.out")
  [ -n "$proxy_port" ] && break
  sleep 0.05
done
base=http://127.0.0.1:$proxy_port

# curl's list: every file of the manifest, to the same place under the output folder.
paths=$(cd "$served" && find . -type f ! -name manifest.json ! -path './tavuro-index/*' | sed 's|^\./||' | sort)
curl_list() {
  local out=$1 path
  for path in $paths; do printf 'url = "%s/%s"\noutput = "%s/%s"\n' "$base" "$path" "$out" "$path"; done
}

run_round() {
  local out=$scratch/out
  rm -rf "$out" && mkdir -p "$out"
  curl_list "$out" >"$scratch/curl.cfg"
  seconds curl --parallel --parallel-max 8 --create-dirs -s -S -f -K "$scratch/curl.cfg" >>"$scratch/t.curl"
  [ "$(client_bytes "$out")" = "$total_bytes" ] || { echo "curl fetched a wrong byte count" >&2; exit 1; }
  rm -rf "$out"
  seconds "$publish" sync "$base/manifest.json" "$out" >>"$scratch/t.native"
  quiet "$publish" sync "$base/manifest.json" "$out"  # a second run finds everything in place
  rm -rf "$out"
  if [ -f "$publish_exe" ]; then
    seconds "$wine" "$publish_exe" sync "$base/manifest.json" "Z:$out" >>"$scratch/t.wine"
    quiet "$wine" "$publish_exe" sync "$base/manifest.json" "Z:$out"
    rm -rf "$out"
  fi
}

echo "client: $FILES x $KIB KiB + $BIG_MIB MiB = $total_bytes bytes; link: $DELAY_MS ms one way, $MBIT Mbit/s"
# Wine's server stays up between the runs, as it does in the Android host app; started afresh it
# would add about a second to every run. It ends by itself 30 s after the last one.
if [ -f "$publish_exe" ]; then
  "$wineserver" -p30 || true  # fails when a server for the prefix is already up, which serves as well
  seconds "$wine" "$publish_exe" --help >/dev/null  # Wine's first start
fi
for _ in $(seq "$ROUNDS"); do run_round; done
curl_s=$(median <"$scratch/t.curl")
printf '%-34s %8s s\n' "curl --parallel --parallel-max 8" "$curl_s"
for name in native wine; do
  [ -f "$scratch/t.$name" ] || continue
  s=$(median <"$scratch/t.$name")
  printf '%-34s %8s s  %5.2f x curl\n' "tavuro-publish sync ($name)" "$s" "$(awk -v a="$s" -v b="$curl_s" 'BEGIN { print a / b }')"
done

if [ "$REPAIR_MIB" -gt 0 ]; then
  repair=$scratch/repair
  mkdir -p "$repair/pub"
  for i in $(seq 1 $((REPAIR_MIB / 64))); do head -c 64M /dev/urandom >"$repair/pub/r$i.bin"; done
  quiet "$publish" manifest "$repair/pub" --version bench -o "$repair/manifest.json"
  for _ in $(seq "$ROUNDS"); do
    seconds "$publish" sync "$repair/manifest.json" "$repair/pub" --repair >>"$scratch/t.repair"
    seconds taskset -c 0 "$publish" sync "$repair/manifest.json" "$repair/pub" --repair >>"$scratch/t.repair1"
  done
  all=$(median <"$scratch/t.repair")
  one=$(median <"$scratch/t.repair1")
  printf 'repair of %d MiB: %s s on %d cores, %s s on one: %.2f x\n' "$REPAIR_MIB" "$all" "$(nproc)" "$one" \
    "$(awk -v a="$one" -v b="$all" 'BEGIN { print a / b }')"
fi
