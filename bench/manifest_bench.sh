#!/usr/bin/env bash
# `tavuro-publish manifest` over a client folder of many files (FILES of 1 KiB to 1 MiB, about
# FILES/2 MiB in all) on both cores, against itself pinned to one core with `taskset -c 0`, and
# against sha256sum over the same files, alone and as two parallel runs. Rounds are interleaved so
# that a busy moment of the machine hits every command alike.
#
#   bench/manifest_bench.sh [BUILD_DIR]     (default build/linux-release; env FILES, ROUNDS)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
FILES=${FILES:-2048}

client=$scratch/client
for i in $(seq 0 $((FILES - 1))); do
  dir=$client/data$((i % 32))
  mkdir -p "$dir"
  # Sizes spread evenly over 1..1024 KiB in a scrambled order.
  head -c "$(((i * 7919) % 1024 + 1))K" /dev/urandom >"$dir/file$i.bin"
done
(cd "$client" && find . -type f -print0 | sort -z) >"$scratch/files"
total_mib=$(du -sm --apparent-size "$client" | cut -f1)

manifest() { "$publish" manifest "$client" --version bench -o "$client/manifest.json"; }
manifest_one_core() { taskset -c 0 "$publish" manifest "$client" --version bench -o "$client/manifest.json"; }
sha256sum_all() { (cd "$client" && xargs -0 sha256sum <"$scratch/files"); }
sha256sum_two() { (cd "$client" && xargs -0 -P 2 -n $(((FILES + 1) / 2)) sha256sum <"$scratch/files"); }

# Both agree on every digest before anything is timed; this also brings the files into the cache.
quiet manifest
grep -o '"sha256": "[0-9a-f]*"' "$client/manifest.json" | cut -d'"' -f4 | sort >"$scratch/ours"
sha256sum_all | cut -d' ' -f1 | sort >"$scratch/theirs"
cmp -s "$scratch/ours" "$scratch/theirs" || { echo "the manifest and sha256sum disagree" >&2; exit 1; }

commands=(manifest manifest_one_core sha256sum_all sha256sum_two)
for _ in $(seq "$ROUNDS"); do
  for command in "${commands[@]}"; do seconds "$command" >>"$scratch/$command"; done
done

declare -A label=(
  [manifest]="tavuro-publish manifest (2 cores)"
  [manifest_one_core]="taskset -c 0 tavuro-publish manifest"
  [sha256sum_all]="sha256sum"
  [sha256sum_two]="sha256sum, two in parallel"
)
declare -A median_of
echo "$FILES files, $total_mib MiB (page cache), median of $ROUNDS rounds"
printf '%-40s %9s %9s\n' "" "seconds" "MiB/s"
for command in "${commands[@]}"; do
  median_of[$command]=$(median <"$scratch/$command")
  printf '%-40s %9s %9.0f\n' "${label[$command]}" "${median_of[$command]}" \
    "$(awk -v m="$total_mib" -v s="${median_of[$command]}" 'BEGIN { print m / s }')"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "2 cores / 1 core: $(ratio "${median_of[manifest_one_core]}" "${median_of[manifest]}")x (goal: at least 1.7x)"
echo "manifest (2 cores) against sha256sum: $(ratio "${median_of[sha256sum_all]}" "${median_of[manifest]}")x," \
  "against two sha256sum: $(ratio "${median_of[sha256sum_two]}" "${median_of[manifest]}")x"
