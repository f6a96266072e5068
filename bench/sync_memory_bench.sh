#!/usr/bin/env bash
# Peak resident memory (ru_maxrss, through /usr/bin/time) of `tavuro-publish sync` fetching one
# client file of MIB MiB from `tavuro-publish serve`, and of `sync --repair` reading it back,
# beside curl -o from the same server and openssl dgst -sha256 over the same file.
#
#   bench/sync_memory_bench.sh [BUILD_DIR]     (default build/linux-release; env MIB, ROUNDS)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

mkdir "$scratch/served"
head -c "${MIB}M" /dev/urandom >"$scratch/served/client.bin"
quiet "$publish" manifest "$scratch/served" --version bench -o "$scratch/served/manifest.json"
start_server "$scratch/served"
manifest_url=${server_url}manifest.json

# Peak resident KiB of a command that must succeed.
peak_kib() {
  quiet /usr/bin/time -f %M -o "$scratch/rss" "$@"
  cat "$scratch/rss"
}

for _ in $(seq "$ROUNDS"); do
  rm -rf "$scratch/game" "$scratch/state" "$scratch/curl.bin"
  peak_kib "$publish" sync "$manifest_url" "$scratch/game" --state "$scratch/state" >>"$scratch/sync"
  cmp -s "$scratch/served/client.bin" "$scratch/game/client.bin" || { echo "sync brought a different file" >&2; exit 1; }
  peak_kib "$publish" sync "$manifest_url" "$scratch/game" --state "$scratch/state" --repair >>"$scratch/repair"
  peak_kib curl -s -S -f -o "$scratch/curl.bin" "${server_url}client.bin" >>"$scratch/curl"
  peak_kib openssl dgst -sha256 "$scratch/game/client.bin" >>"$scratch/openssl"
done

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo "peak resident memory over $MIB MiB, median of $ROUNDS rounds"
printf '%-40s %8s\n' "" "MiB"
printf '%-40s %8s\n' "tavuro-publish sync (download)" "$(mib "$(median <"$scratch/sync")")"
printf '%-40s %8s\n' "tavuro-publish sync --repair (verify)" "$(mib "$(median <"$scratch/repair")")"
printf '%-40s %8s\n' "curl -o" "$(mib "$(median <"$scratch/curl")")"
printf '%-40s %8s\n' "openssl dgst -sha256" "$(mib "$(median <"$scratch/openssl")")"
echo "goal: sync under 32 MiB"
