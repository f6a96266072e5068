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

# A free TCP port on loopback.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Runs nginx as an unprivileged child, everything in the scratch folder, with keep-alive as a real
# web server has it, and waits until PROBE_URL answers. Standard input holds the rest of its http
# block: the servers (ports from free_port) and the access log ("access_log off;" when none).
# NGINX_WORKERS sets its worker processes (1).
start_nginx() {
  local probe=$1 nginx
  nginx=$(PATH=$PATH:/usr/sbin:/sbin command -v nginx) || { echo "nginx is not installed" >&2; exit 1; }
  mkdir -p "$scratch/nginx"
  {
    echo "worker_processes ${NGINX_WORKERS:-1};"
    if [ "$(id -u)" = 0 ]; then echo "user $(id -un);"; fi
    echo "pid $scratch/nginx/nginx.pid;"
    echo "error_log $scratch/nginx/error.log;"
    echo "events { worker_connections 1024; }"
    echo "http {"
    echo "  client_body_temp_path $scratch/nginx/body; proxy_temp_path $scratch/nginx/proxy;"
    echo "  fastcgi_temp_path $scratch/nginx/fastcgi; uwsgi_temp_path $scratch/nginx/uwsgi; scgi_temp_path $scratch/nginx/scgi;"
    echo "  keepalive_requests 100000;"
    cat
    echo "}"
  } >"$scratch/nginx/nginx.conf"
  "$nginx" -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" -g 'daemon off;' 2>"$scratch/nginx/start.log" &
  children+=($!)
  for _ in $(seq 100); do
    curl -sf -o /dev/null -r 0-0 "$probe" && return
    sleep 0.05
  done
  cat "$scratch/nginx/start.log" >&2
  echo "nginx did not answer $probe" >&2
  exit 1
}
