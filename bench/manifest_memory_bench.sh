#!/usr/bin/env bash
# Peak resident memory (ru_maxrss, through /usr/bin/time) of the launcher's manifest reading on
# the largest documents it takes: `tavuro-publish sync` given a manifest that never ends (the
# server sends more than the 16 MiB limit, so the body is cut and fails to parse), and
# `tavuro-publish check-manifest` given a valid manifest just under the limit; beside Python's
# json.load of the same valid document and `tavuro-publish help` (the program alone).
#
#   bench/manifest_memory_bench.sh [BUILD_DIR]     (default build/linux-release; env ROUNDS)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

mkdir "$scratch/served"
# Entries of about 100 bytes, as a real client's: 20 MiB without an end, and 15.9 MiB whole.
python3 - "$scratch/served" <<'PY'
import sys
folder = sys.argv[1]
def entry(i):
    return '{"path":"data/pasta%03d/arquivo%07d.pak","size":%d,"sha256":"%064x"}' % (i % 100, i, i * 7, i * 2654435761)
with open(folder + "/endless.json", "w") as out:
    out.write('{"version":"sem fim","files":[')
    i = 0
    while out.tell() < 20 << 20:
        out.write(entry(i) + ",")
        i += 1
with open(folder + "/full.json", "w") as out:
    out.write('{"version":"cheio","files":[')
    i = 0
    while out.tell() < (16 << 20) - (100 << 10):
        out.write(("," if i else "") + entry(i))
        i += 1
    out.write("]}")
PY
start_server "$scratch/served"
full_mib=$(du -m --apparent-size "$scratch/served/full.json" | cut -f1)

# Peak resident KiB of a command, whatever its exit status.
peak_kib() {
  /usr/bin/time -f %M -o "$scratch/rss" "$@" >/dev/null 2>&1 || true
  cat "$scratch/rss"
}

for _ in $(seq "$ROUNDS"); do
  rm -rf "$scratch/game" "$scratch/state"
  peak_kib "$publish" sync "${server_url}endless.json" "$scratch/game" --state "$scratch/state" >>"$scratch/endless"
  peak_kib "$publish" check-manifest "${server_url}full.json" >>"$scratch/full"
  peak_kib python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$scratch/served/full.json" >>"$scratch/python"
  peak_kib "$publish" help >>"$scratch/help"
done
"$publish" check-manifest "${server_url}full.json" || { echo "the full manifest was refused" >&2; exit 1; }

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo "peak resident memory, median of $ROUNDS rounds"
printf '%-58s %8s\n' "" "MiB"
printf '%-58s %8s\n' "tavuro-publish sync, manifest cut at 16 MiB" "$(mib "$(median <"$scratch/endless")")"
printf '%-58s %8s\n' "tavuro-publish check-manifest, valid manifest of $full_mib MiB" "$(mib "$(median <"$scratch/full")")"
printf '%-58s %8s\n' "python3 json.load of the same valid manifest" "$(mib "$(median <"$scratch/python")")"
printf '%-58s %8s\n' "tavuro-publish help (the program alone)" "$(mib "$(median <"$scratch/help")")"
echo "goals: the cut manifest under 64 MB (61 MiB); the valid one at most 3 times its size ($((3 * full_mib)) MiB)"
