#!/usr/bin/env bash
# Partial downloads against the whole download, zsync and casync, on pairs of pack files of MIB
# MiB made by bench/delta_pairs (an old build on the player's disk, a new one on the server) for
# each kind of change. Everything is served by nginx (keep-alive, ranges, its access log counting
# the body bytes sent) behind bench/delay_proxy's long link (DELAY_MS one way, MBIT shared), and
# every tool runs in the same round on the same pair from a fresh copy of the old file:
#   launcher  tavuro-publish sync (the launcher's file step), with the last sync's record
#   wine      tavuro-publish.exe sync under Wine, when the windows build has it
#   curl      the whole new file
#   zsync     zsync -i OLD against the file's .zsync (zsyncmake)
#   casync    casync extract --seed=OLD from a chunk store over HTTP (casync make)
# Then three measures of the launcher alone:
#   local     the same runs on loopback with no delay, against openssl dgst -sha256 of both files
#             (and, with the wine tool, the Windows build under Wine against that build hashing
#             both files: bench/file_bench.exe as a whole process, timed from outside as openssl
#             and the sync are, Wine's start in both; and, beside it, its own time inside the
#             program, which leaves Wine's start out of the reference alone)
#   memory    peak memory of a partial download of a BIG_MIB MiB pack (regions case)
#   capped    one MIB MiB file with no seed from a host that caps each connection at CAP_MBIT
#             (nginx limit_rate), through the MBIT link: the share of the link it fills
#
#   bench/delta_bench.sh [LINUX_BUILD]    (default build/linux-release)
#   env: MIB=256 CASES="regions insert delete append reorder everywhere nothing" DELAY_MS=25
#        MBIT="100 10" CAP_MBIT=20 BIG_MIB=2048 ROUNDS=1 TOOLS="launcher wine curl zsync casync"
#        PARTS="links local memory capped" WINDOWS_BUILD=build/windows WINEPREFIX=<WINDOWS_BUILD>/wineprefix
#        WINE WINESERVER
set -euo pipefail
# Before common.sh, which has defaults of its own for both.
ROUNDS=${ROUNDS:-1} MIB=${MIB:-256}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
DELAY_MS=${DELAY_MS:-25} MBIT=${MBIT:-"100 10"} CAP_MBIT=${CAP_MBIT:-20} BIG_MIB=${BIG_MIB:-2048}
CASES=${CASES:-"regions insert delete append reorder everywhere nothing"}
TOOLS=${TOOLS:-"launcher wine curl zsync casync"}
PARTS=${PARTS:-"links local memory capped"}
proxy_exe=$build/bench/delay_proxy
pairs_exe=$build/bench/delta_pairs
for exe in "$proxy_exe" "$pairs_exe"; do
  [ -x "$exe" ] || { echo "no $exe: build the linux-release preset first" >&2; exit 1; }
done
windows_build=${WINDOWS_BUILD:-$repo/build/windows}
publish_exe=$windows_build/cmd/tavuro-publish/tavuro-publish.exe
export WINEPREFIX=${WINEPREFIX:-$windows_build/wineprefix} WINEDEBUG=-all
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
file_bench_exe=$windows_build/bench/file_bench.exe
has_tool() { [[ " $TOOLS " == *" $1 "* ]]; }
has_part() { [[ " $PARTS " == *" $1 "* ]]; }
if has_tool wine && [ ! -f "$publish_exe" ]; then TOOLS=${TOOLS/wine/}; fi

# The reference tools come from Debian's packages, installed on first use.
need=()
has_tool zsync && ! command -v zsync >/dev/null && need+=(zsync)
has_tool casync && ! command -v casync >/dev/null && need+=(casync)
if [ ${#need[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  quiet $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi

# The pairs and what each tool publishes for them: the client folder as the owner uploads it
# (pack, manifest, chunk indexes), the .zsync beside a link to the pack, casync's index and store.
pairs=$scratch/pairs
served=$scratch/served
quiet "$pairs_exe" "$pairs" "$MIB" $CASES
for case in $CASES; do
  new=$pairs/$case/new/Kelvaran1.pak
  mkdir -p "$served/$case/client" "$served/$case/zsync" "$served/$case/casync"
  ln "$new" "$served/$case/client/Kelvaran1.pak"
  quiet "$publish" manifest "$served/$case/client" --version new -o "$served/$case/client/manifest.json"
  quiet "$publish" manifest "$pairs/$case/old" --version old -o "$scratch/$case-old.json"
  if has_tool zsync; then
    ln "$new" "$served/$case/zsync/Kelvaran1.pak"
    (cd "$served/$case/zsync" && quiet zsyncmake -u Kelvaran1.pak -o Kelvaran1.pak.zsync Kelvaran1.pak)
  fi
  has_tool casync && quiet casync make --store="$served/$case/casync/store" "$served/$case/casync/Kelvaran1.caibx" "$new"
done

# nginx with two servers on free ports: the plain host and one that caps each connection. Its
# access log gives the body bytes of every answer.
port=$(free_port)
cap_port=$(free_port)
access_log=$scratch/nginx/access.log
NGINX_WORKERS=2 start_nginx "http://127.0.0.1:$port/${CASES%% *}/client/manifest.json" <<EOF
  log_format bytes '\$body_bytes_sent';
  access_log $access_log bytes;
  server { listen 127.0.0.1:$port; root $served; }
  server { listen 127.0.0.1:$cap_port; root $served; limit_rate $((CAP_MBIT * 125000)); }
EOF

# A long link to an upstream port: sets link_url.
start_link() {
  local upstream=$1 mbit=$2 out=$scratch/proxy-$1-$2.out
  "$proxy_exe" "$upstream" --delay-ms "$DELAY_MS" --mbit "$mbit" >"$out" &
  children+=($!)
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.05
  done
  link_url=http://127.0.0.1:$(awk '{ print $2 }' "$out")
}

# Body bytes nginx has sent so far, as a whole number (print would write 2.1e+09 past 2^31).
sent() { awk '{ n += $1 } END { printf "%.0f\n", n }' "$access_log"; }

# The player's folder at the old build (OLD_PACK, listed in the manifest OLD_JSON): the pack and
# the record of the sync that brought it.
player() {
  local pack=$1 json=$2 dir=$3
  rm -rf "$dir" && mkdir -p "$dir/jogo" "$dir/estado"
  cp "$pack" "$dir/jogo/"
  python3 - "$json" "$dir/estado/client-synced.json" <<'PY'
import json, sys
files = json.load(open(sys.argv[1]))["files"]
json.dump({f["path"]: f["sha256"] for f in files}, open(sys.argv[2], "w"))
PY
}

# One tool on one case through `url`: appends "SECONDS BYTES" to $scratch/r.TOOL.CASE.LINK and
# checks the result byte for byte.
run_tool() {
  local tool=$1 case=$2 url=$3 link=$4 dir=$scratch/player out start end before
  player "$pairs/$case/old/Kelvaran1.pak" "$scratch/$case-old.json" "$dir"
  out=$dir/jogo/Kelvaran1.pak
  before=$(sent)
  start=$(date +%s%N)
  case $tool in
    launcher) quiet "$publish" sync "$url/$case/client/manifest.json" "$dir/jogo" --state "$dir/estado" ;;
    wine) quiet "$wine" "$publish_exe" sync "$url/$case/client/manifest.json" "Z:$dir/jogo" --state "Z:$dir/estado" ;;
    curl) quiet curl -sSf -o "$out.new" "$url/$case/client/Kelvaran1.pak" && mv "$out.new" "$out" ;;
    zsync) (cd "$dir" && quiet zsync -q -i "$out" -o "$out.new" "$url/$case/zsync/Kelvaran1.pak.zsync") && mv "$out.new" "$out" ;;
    casync) quiet casync extract --store="$url/$case/casync/store" --seed="$out" "$url/$case/casync/Kelvaran1.caibx" "$out.new" &&
      mv "$out.new" "$out" ;;
  esac
  end=$(date +%s%N)
  sleep 0.2  # nginx logs an answer once it is sent
  cmp -s "$out" "$pairs/$case/new/Kelvaran1.pak" || { echo "$tool $case: wrong result" >&2; exit 1; }
  awk -v ns=$((end - start)) -v b=$(($(sent) - before)) 'BEGIN { printf "%.3f %d\n", ns / 1e9, b }' \
    >>"$scratch/r.$tool.$case.$link"
}

mib() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1048576 }'; }
# The median round of a tool: "SECONDS BYTES".
result() { sort -g "$scratch/r.$1.$2.$3" | awk '{ r[NR] = $0 } END { print r[int(NR / 2) + 1] }'; }

# A persistent server for the prefix; one already running (a test run's) serves as well.
[ -f "$publish_exe" ] && has_tool wine && { "$wineserver" -p30 2>/dev/null || true; }
for mbit in $(has_part links && echo "$MBIT"); do
  start_link "$port" "$mbit"
  for _ in $(seq "$ROUNDS"); do
    for case in $CASES; do
      for tool in $TOOLS; do run_tool "$tool" "$case" "$link_url" "$mbit"; done
    done
  done
  echo
  echo "$MIB MiB pairs through $((2 * DELAY_MS)) ms / $mbit Mbit/s: MiB sent (index or control file included), seconds"
  printf '| case |'; for tool in $TOOLS; do printf ' %s MiB | %s s |' "$tool" "$tool"; done; echo
  printf '|---|'; for tool in $TOOLS; do printf -- '---|---|'; done; echo
  for case in $CASES; do
    printf '| %s |' "$case"
    for tool in $TOOLS; do
      read -r s b <<<"$(result "$tool" "$case" "$mbit")"
      printf ' %s | %s |' "$(mib "$b")" "$s"
    done
    echo
  done
done

# Our Windows build checking both files in one process: "WHOLE INSIDE", the seconds of the whole
# process timed from outside and the sum of its own timings of the two checks.
windows_hash() {
  local start end one two
  one=$(sha256sum "$1" | cut -c1-64) two=$(sha256sum "$2" | cut -c1-64)
  start=$(date +%s%N)
  "$wine" "$file_bench_exe" check "Z:$1" "$one" "Z:$2" "$two" </dev/null 2>/dev/null >"$scratch/check.out"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '$1 == "fileMatchesSHA256" { inside += $3 } END { printf "%.4f %.4f\n", ns / 1e9, inside }' \
    "$scratch/check.out"
}

# Local work: no delay, no cap, against hashing both files with openssl (natively) and with our
# Windows build (under Wine).
if has_part local && has_tool launcher; then
  echo
  echo "local work on loopback (no delay): launcher seconds against openssl dgst -sha256 OLD NEW;"
  echo "under Wine, tavuro-publish.exe against our Windows build hashing OLD and NEW (the whole"
  echo "process, and in brackets the hashing alone as the program times it)"
  local_wine=$(has_tool wine && [ -f "$file_bench_exe" ] && echo wine || true)  # set -e: no wine is no failure
  for case in $CASES; do
    old=$pairs/$case/old/Kelvaran1.pak new=$pairs/$case/new/Kelvaran1.pak
    for _ in $(seq "$ROUNDS"); do
      run_tool launcher "$case" "http://127.0.0.1:$port" local
      seconds openssl dgst -sha256 "$old" "$new" >>"$scratch/t.openssl.$case"
      if [ -n "$local_wine" ]; then
        run_tool wine "$case" "http://127.0.0.1:$port" local
        windows_hash "$old" "$new" >>"$scratch/t.windows-hash.$case"
      fi
    done
    read -r s _ <<<"$(result launcher "$case" local)"
    o=$(median <"$scratch/t.openssl.$case")
    printf '%-12s launcher %6s s  openssl %6s s  %5.2f x' "$case" "$s" "$o" "$(awk -v a="$s" -v b="$o" 'BEGIN { print a / b }')"
    if [ -n "$local_wine" ]; then
      read -r s _ <<<"$(result wine "$case" local)"
      o=$(median <"$scratch/t.windows-hash.$case")
      i=$(awk '{ print $2 }' "$scratch/t.windows-hash.$case" | median)
      printf '   wine %6s s  windows hash %6s s  %5.2f x  [%6s s  %5.2f x]' "$s" "$o" \
        "$(awk -v a="$s" -v b="$o" 'BEGIN { print a / b }')" "$i" "$(awk -v a="$s" -v b="$i" 'BEGIN { print a / b }')"
    fi
    echo
  done
fi

# Peak memory of a partial download of a big pack.
if has_part memory && has_tool launcher && [ "$BIG_MIB" -gt 0 ]; then
  big=$scratch/big
  quiet "$pairs_exe" "$big" "$BIG_MIB" regions
  mkdir -p "$served/big/client"
  ln "$big/regions/new/Kelvaran1.pak" "$served/big/client/Kelvaran1.pak"
  quiet "$publish" manifest "$served/big/client" -o "$served/big/client/manifest.json"
  quiet "$publish" manifest "$big/regions/old" -o "$scratch/big-old.json"
  dir=$scratch/player
  player "$big/regions/old/Kelvaran1.pak" "$scratch/big-old.json" "$dir"
  /usr/bin/time -f '%M' -o "$scratch/rss" "$publish" sync "http://127.0.0.1:$port/big/client/manifest.json" \
    "$dir/jogo" --state "$dir/estado" >/dev/null 2>&1
  cmp -s "$dir/jogo/Kelvaran1.pak" "$big/regions/new/Kelvaran1.pak" || { echo "memory run: wrong result" >&2; exit 1; }
  echo
  echo "peak memory of a partial download of a $BIG_MIB MiB pack: $(awk '{ printf "%.1f", $1 / 1024 }' "$scratch/rss") MiB"
fi

# One file, no seed, from a host that caps each connection.
if has_part capped && has_tool launcher; then
  mbit=${MBIT%% *}
  start_link "$cap_port" "$mbit"
  everywhere=$(echo "$CASES" | tr ' ' '\n' | grep -m1 -x everywhere || echo "${CASES%% *}")
  for tool in curl launcher $(has_tool wine && echo wine); do
    dir=$scratch/first
    rm -rf "$dir" && mkdir -p "$dir/jogo"
    start=$(date +%s%N)
    case $tool in
      curl) quiet curl -sSf -o "$dir/jogo/Kelvaran1.pak" "$link_url/$everywhere/client/Kelvaran1.pak" ;;
      launcher) quiet "$publish" sync "$link_url/$everywhere/client/manifest.json" "$dir/jogo" ;;
      wine) quiet "$wine" "$publish_exe" sync "$link_url/$everywhere/client/manifest.json" "Z:$dir/jogo" ;;
    esac
    end=$(date +%s%N)
    cmp -s "$dir/jogo/Kelvaran1.pak" "$pairs/$everywhere/new/Kelvaran1.pak" || { echo "capped $tool: wrong result" >&2; exit 1; }
    awk -v ns=$((end - start)) -v mib="$MIB" -v link="$mbit" -v cap="$CAP_MBIT" -v t="$tool" 'BEGIN {
      rate = mib * 8 * 1.048576 / (ns / 1e9)
      printf "capped host (%d Mbit/s a connection, %d Mbit/s link), %s: %.1f s, %.1f Mbit/s, %.2f of the link\n", cap, link, t, ns / 1e9, rate, rate / link }'
  done
fi
