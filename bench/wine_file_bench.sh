#!/usr/bin/env bash
# The file step of the Windows build under Wine against native tools, on one file of MIB MiB served
# by the native `tavuro-publish serve` over loopback, rounds interleaved:
#   download: native curl -o; a bare WinHTTP read loop, fetchToPart and downloadManifestFile
#             (bench/file_bench.exe); tavuro-publish.exe sync into an empty folder
#   check:    native openssl dgst -sha256; fileMatchesSHA256 and both SHA-256 engines alone
#             (file_bench.exe); tavuro-publish.exe sync --repair
# The file_bench figures are timed inside the program; the tavuro-publish.exe ones include Wine's
# start of the program, shown apart as "tavuro-publish.exe help". "CPU s" is the processor time of
# the program (file_bench: its own; the others: the command's, through /usr/bin/time), never the
# server's nor wineserver's.
#
#   bench/wine_file_bench.sh [LINUX_BUILD]    (default build/linux-release, for the server)
#   env: MIB=256 ROUNDS=5 WINDOWS_BUILD=build/windows, and FILE_BENCH / PUBLISH_EXE to time other
#        builds of bench/file_bench.exe / tavuro-publish.exe than those in WINDOWS_BUILD,
#        WINEPREFIX=<WINDOWS_BUILD>/wineprefix
set -euo pipefail
MIB=${MIB:-256}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

windows_build=${WINDOWS_BUILD:-$repo/build/windows}
file_bench=${FILE_BENCH:-$windows_build/bench/file_bench.exe}
publish_exe=${PUBLISH_EXE:-$windows_build/cmd/tavuro-publish/tavuro-publish.exe}
for exe in "$file_bench" "$publish_exe"; do
  [ -f "$exe" ] || { echo "no $exe: build the windows preset's file_bench and tavuro-publish (see bench/README.md)" >&2; exit 1; }
done
export WINEPREFIX=${WINEPREFIX:-$windows_build/wineprefix} WINEDEBUG=-all
wine=${WINE:-/usr/lib/wine/wine64}
win() { echo "Z:$1"; }  # Wine's drive for the whole Unix file system

mkdir "$scratch/served" "$scratch/fetched"
head -c "${MIB}M" /dev/urandom >"$scratch/served/client.bin"
bytes=$((MIB << 20))
digest=$(openssl dgst -sha256 -r "$scratch/served/client.bin" | cut -d' ' -f1)
quiet "$publish" manifest "$scratch/served" --version bench -o "$scratch/served/manifest.json"
start_server "$scratch/served"

# Appends file_bench's "NAME BYTES WALL CPU" lines to $scratch/NAME.
record() {
  local name size wall cpu
  "$wine" "$file_bench" "$@" >"$scratch/bench.out" 2>"$scratch/bench.err" || {
    cat "$scratch/bench.out" "$scratch/bench.err" >&2
    exit 1
  }
  while read -r name size wall cpu; do
    [ -n "$cpu" ] && echo "$wall $size $cpu" >>"$scratch/$name"
  done <"$scratch/bench.out"
  grep '^chosen ' "$scratch/bench.out" >"$scratch/chosen" || true
}

# Appends "WALL BYTES CPU" of a command that must succeed to $scratch/NAME: run NAME BYTES CMD...
run() {
  local name=$1 size=$2
  shift 2
  quiet /usr/bin/time -f '%e %U %S' -o "$scratch/time" "$@"
  awk -v b="$size" '{ printf "%s %s %.2f\n", $1, b, $2 + $3 }' "$scratch/time" >>"$scratch/$name"
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS" >&2
  run curl "$bytes" curl -s -S -f -o "$scratch/curl.bin" "${server_url}client.bin"
  cmp -s "$scratch/served/client.bin" "$scratch/curl.bin" || { echo "curl brought a different file" >&2; exit 1; }
  run openssl "$bytes" openssl dgst -sha256 "$scratch/curl.bin"
  rm -f "$scratch/curl.bin"

  record download "$server_url" client.bin "$bytes" "$digest" "$(win "$scratch/fetched")"
  record hash "$(win "$scratch/served/client.bin")" "$digest"

  run start 0 "$wine" "$publish_exe" help
  rm -rf "$scratch/game" "$scratch/state"
  sync=("$wine" "$publish_exe" sync "${server_url}manifest.json" "$(win "$scratch/game")" --state "$(win "$scratch/state")")
  run sync "$bytes" "${sync[@]}"
  cmp -s "$scratch/served/client.bin" "$scratch/game/client.bin" || { echo "sync brought a different file" >&2; exit 1; }
  run repair "$bytes" "${sync[@]}" --repair
done

# The medians of a contender's rounds: "SECONDS MIB_PER_S CPU_SECONDS".
figure() {
  local wall size cpu
  wall=$(cut -d' ' -f1 "$scratch/$1" | median)
  size=$(head -n 1 "$scratch/$1" | cut -d' ' -f2)
  cpu=$(cut -d' ' -f3 "$scratch/$1" | median)
  awk -v w="$wall" -v b="$size" -v c="$cpu" 'BEGIN { printf "%.3f %.0f %.2f\n", w, (w > 0 ? b / 1048576 / w : 0), c }'
}
rate() { figure "$1" | cut -d' ' -f2; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# Two native tools one after the other, as one rate over the same bytes.
sum_rate() {
  awk -v a="$(figure "$1" | cut -d' ' -f1)" -v b="$(figure "$2" | cut -d' ' -f1)" -v m="$MIB" \
    'BEGIN { printf "%.0f", m / (a + b) }'
}

echo "$MIB MiB from tavuro-publish serve over loopback, median of $ROUNDS rounds"
printf '%-52s %8s %8s %8s\n' "" "s" "MiB/s" "CPU s"
show() {
  local wall rate cpu
  read -r wall rate cpu <<<"$(figure "$2")"
  printf '%-52s %8s %8s %8s\n' "$1" "$wall" "$rate" "$cpu"
}
show "curl -o (native)" curl
show "bare WinHTTP loop, 1 MiB reads (Wine)" bare-winhttp
show "fetchToPart (Wine)" fetchToPart
show "downloadManifestFile (Wine)" downloadManifestFile
show "tavuro-publish.exe sync, empty folder (Wine)" sync
show "openssl dgst -sha256 (native)" openssl
show "fileMatchesSHA256 (Wine)" fileMatchesSHA256
show "SHA-256 by CNG, 64 MiB in memory (Wine)" engine-system
show "SHA-256 by libgcrypt, 64 MiB in memory (Wine)" engine-library
show "tavuro-publish.exe sync --repair (Wine)" repair
printf '%-52s %8s %8s %8s\n' "tavuro-publish.exe help (Wine's start)" "$(figure start | cut -d' ' -f1)" "" "$(figure start | cut -d' ' -f3)"
echo "SHA-256 engine chosen by sys::Sha256: $(cut -d' ' -f2 "$scratch/chosen")"
echo "fetchToPart / bare WinHTTP loop: $(ratio "$(rate fetchToPart)" "$(rate bare-winhttp)") (goal: at least 0.90)"
echo "fetchToPart / curl -o: $(ratio "$(rate fetchToPart)" "$(rate curl)")"
echo "downloadManifestFile / (curl -o, then openssl): $(ratio "$(rate downloadManifestFile)" "$(sum_rate curl openssl)")"
echo "fileMatchesSHA256 / openssl: $(ratio "$(rate fileMatchesSHA256)" "$(rate openssl)") (goal: at least 0.80)"
echo "sync / (curl -o, then openssl): $(ratio "$(rate sync)" "$(sum_rate curl openssl)")"
echo "sync --repair / openssl: $(ratio "$(rate repair)" "$(rate openssl)")"
