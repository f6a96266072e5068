#!/usr/bin/env bash
# Kill-and-resume soak of the client file step (not a test): a client of 20 files, four of them
# 20 to 100 MiB, served by `tavuro-publish serve`; `tavuro-publish sync` is killed (SIGKILL) at a
# random moment KILLS times and started again. After every kill each file under its real name must
# have the manifest's content, and a part file left by one run must never be shorter after the
# next (a resumed transfer that started again from zero). A last run must finish with every file
# right.
#
# With WINE=1 the killed program is the windows build's tavuro-publish.exe under Wine (the server
# and the checks stay native).
#
#   bench/kill_resume_soak.sh [BUILD_DIR]     (default build/linux-release; env KILLS, MAX_MS, WINE,
#                                              WINDOWS_BUILD=build/windows, WINEPREFIX)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
KILLS=${KILLS:-40}
MAX_MS=${MAX_MS:-1500}  # kills fall uniformly in 20 ms .. MAX_MS after the start

# The program under test, and what its paths start with.
sync_command=("$publish" sync)
drive=
if [ "${WINE:-}" = 1 ]; then
  windows_build=${WINDOWS_BUILD:-$repo/build/windows}
  export WINEPREFIX=${WINEPREFIX:-$windows_build/wineprefix} WINEDEBUG=-all
  sync_command=(/usr/lib/wine/wine64 "$windows_build/cmd/tavuro-publish/tavuro-publish.exe" sync)
  drive=Z:
  "${sync_command[@]}" --help >/dev/null 2>&1 || true  # Wine's first start is not a run to kill
fi

served=$scratch/served
mkdir -p "$served/data"
for mib in 20 45 70 100; do head -c "${mib}M" /dev/urandom >"$served/data/big-$mib.pak"; done
for i in $(seq 1 16); do head -c $((i * 37 * 1024)) /dev/urandom >"$served/small-$i.dat"; done
quiet "$publish" manifest "$served" --version soak -o "$served/manifest.json"
(cd "$served" && find . -type f ! -name manifest.json ! -path './tavuro-index/*' -printf '%P\n' | sort | xargs sha256sum) >"$scratch/expected"
start_server "$served"
manifest_url=${server_url}manifest.json
game=$scratch/game
state=$scratch/state

# Every file present under its real name has the manifest's content.
check_real_names() {
  local bad=0 sum path
  while read -r sum path; do
    [ -e "$game/$path" ] || continue
    [ "$(sha256sum <"$game/$path" | cut -d' ' -f1)" = "$sum" ] || { echo "WRONG CONTENT: $path" >&2; bad=1; }
  done <"$scratch/expected"
  return $bad
}

# "path size" of every part file in the game folder.
part_sizes() { (cd "$game" 2>/dev/null && find . -name '*.part' -printf '%P %s\n' | sort) || true; }

resumed=0
shrunk=0
wrong=0
finished_early=0
failed=0
: >"$scratch/parts.before"
for round in $(seq "$KILLS"); do
  part_sizes >"$scratch/parts.before"
  "${sync_command[@]}" "$manifest_url" "$drive$game" --state "$drive$state" >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v r="$RANDOM" -v max="$MAX_MS" 'BEGIN { printf "%.3f", (20 + r % (max - 20)) / 1000 }')"
  if kill -9 "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null || true
  else
    finished_early=$((finished_early + 1))
    wait "$pid" || failed=$((failed + 1))
  fi
  check_real_names || wrong=$((wrong + 1))
  # A part file kept from the round before either became its file or grew.
  while read -r path size; do
    [ -n "$path" ] || continue
    resumed=$((resumed + 1))
    now=$(stat -c %s "$game/$path" 2>/dev/null || echo done)
    if [ "$now" != done ] && [ "$now" -lt "$size" ]; then
      echo "round $round: $path shrank from $size to $now bytes" >&2
      shrunk=$((shrunk + 1))
    fi
  done <"$scratch/parts.before"
  # Start over now and then, so the soak also kills the first, unresumed runs.
  if [ $((round % 10)) -eq 0 ]; then rm -rf "$game" "$state"; fi
done

quiet "${sync_command[@]}" "$manifest_url" "$drive$game" --state "$drive$state"
complete=yes
(cd "$game" && sha256sum --quiet -c "$scratch/expected") >/dev/null 2>&1 || complete=no
leftover=$(find "$game" -name '*.part' | wc -l)

echo "kills: $KILLS (runs that ended before their kill: $finished_early, of which failed: $failed)"
echo "rounds with a wrong file under its real name: $wrong"
echo "part files found at a restart: $resumed, of which shorter after that run (restarted from zero): $shrunk"
echo "last run complete and right: $complete, part files left: $leftover"
[ "$wrong" -eq 0 ] && [ "$shrunk" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$complete" = yes ] && [ "$leftover" -eq 0 ]
