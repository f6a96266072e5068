# shellcheck shell=bash
# What the benchmark scripts share: the build under test, a scratch folder that goes away with
# every child the script started, wall-clock timing and medians. Sourced, with the script's own
# arguments.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build/linux-release}
publish=$build/cmd/tavuro-publish/tavuro-publish
if [ ! -x "$publish" ]; then
  echo "no $publish: build the linux-release preset first (see bench/README.md)" >&2
  exit 1
fi
MIB=${MIB:-1024}
ROUNDS=${ROUNDS:-5}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavuro-bench.XXXXXX")
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap "exit 130" INT TERM

# Starts `tavuro-publish serve FOLDER` on a free port and sets server_url to its base URL. Not
# to be run in a subshell, which would keep the server out of the cleanup.
start_server() {
  "$publish" serve "$1" --port 0 >"$scratch/serve.out" 2>/dev/null &
  children+=($!)
  for _ in $(seq 100); do
    server_url=$(grep -o 'http://[^ ]*/' "$scratch/serve.out" || true)
    [ -n "$server_url" ] && return
    sleep 0.05
  done
  echo "tavuro-publish serve did not start" >&2
  exit 1
}

# Runs a setup step; its output is shown only when it fails.
quiet() {
  if ! "$@" >"$scratch/step.log" 2>&1; then
    cat "$scratch/step.log" >&2
    echo "failed: $*" >&2
    exit 1
  fi
}

# Seconds that a command takes, its output discarded.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

# Median of the numbers on standard input (the upper one of an even count).
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'; }
