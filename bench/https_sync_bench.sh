#!/usr/bin/env bash
# `tavuro-publish sync` of one client file of MIB MiB over HTTPS against plain HTTP, both from the
# same nginx in the same run (tests/support/tls_fixture.sh: a throw-away authority trusted for this
# run only), rounds interleaved: natively, and with the Windows build under Wine when it is built.
# Each figure is the median rate of ROUNDS syncs into an empty folder (download and hash check),
# Wine's program start included; `curl -o` of the same file over both is the reference.
#
#   bench/https_sync_bench.sh [LINUX_BUILD]    (default build/linux-release)
#   env: MIB=256 ROUNDS=3 WINDOWS_BUILD=build/windows (its tavuro-publish.exe and
#        tests/support/tavuro_trust_root.exe), WINEPREFIX=<WINDOWS_BUILD>/wineprefix
set -euo pipefail
MIB=${MIB:-256}
ROUNDS=${ROUNDS:-3}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=tests/support/tls_fixture.sh
source "$repo/tests/support/tls_fixture.sh"

windows_build=${WINDOWS_BUILD:-$repo/build/windows}
publish_exe=$windows_build/cmd/tavuro-publish/tavuro-publish.exe
trust_exe=$windows_build/tests/support/tavuro_trust_root.exe
wine=${WINE:-/usr/lib/wine/wine64}
trust=()
if [ -f "$publish_exe" ] && [ -f "$trust_exe" ]; then
  export WINEPREFIX=${WINEPREFIX:-$windows_build/wineprefix} WINEDEBUG=-all
  trust=("$trust_exe" "$wine")
else
  echo "no $publish_exe or $trust_exe: the Windows build is left out" >&2
fi

mkdir "$scratch/www"
head -c "${MIB}M" /dev/urandom >"$scratch/www/client.bin"
quiet "$publish" manifest "$scratch/www" --version bench -o "$scratch/www/manifest.json"
trap 'tls_fixture_stop; cleanup' EXIT
tls_fixture_start "$scratch" "$scratch/www" "${trust[@]}" >/dev/null
plain=http://127.0.0.1:$tls_port_plain/manifest.json
secure=https://localhost:$tls_port_good/manifest.json

# One sync into an empty folder, appending its seconds to $scratch/NAME. The Windows build takes
# its folders through drive Z:.
sync_once() {  # NAME URL
  local name=$1 url=$2 command=("$publish") z=
  if [[ $name == wine-* ]]; then
    command=("$wine" "$publish_exe")
    z=Z:
  fi
  rm -rf "$scratch/game" "$scratch/state"
  seconds "${command[@]}" sync "$url" "$z$scratch/game" --state "$z$scratch/state" >>"$scratch/$name"
  cmp -s "$scratch/www/client.bin" "$scratch/game/client.bin" || { echo "$name: sync brought a different file" >&2; exit 1; }
}

# The reference: curl -o of the same file, to tell the cost of TLS on this machine from ours.
curl_once() {  # NAME URL
  rm -f "$scratch/curl.bin"
  seconds curl -s -S -f --cacert "$TAVURO_CA_FILE" -o "$scratch/curl.bin" "$2" >>"$scratch/$1"
  cmp -s "$scratch/www/client.bin" "$scratch/curl.bin" || { echo "$1: curl brought a different file" >&2; exit 1; }
}

platforms=(native)
[ ${#trust[@]} -eq 0 ] || platforms+=(wine)
for _ in $(seq "$ROUNDS"); do
  curl_once curl-http "${plain%manifest.json}client.bin"
  curl_once curl-https "${secure%manifest.json}client.bin"
  for platform in "${platforms[@]}"; do
    sync_once "$platform-http" "$plain"
    sync_once "$platform-https" "$secure"
  done
done

rate() { awk -v s="$(median <"$scratch/$1")" -v m="$MIB" 'BEGIN { printf "%.0f", m / s }'; }
echo "tavuro-publish sync of $MIB MiB from nginx on loopback, median of $ROUNDS rounds (MiB/s)"
printf '%-10s %8s %8s %8s\n' "" "HTTP" "HTTPS" "ratio"
for platform in curl "${platforms[@]}"; do
  http=$(rate "$platform-http")
  https=$(rate "$platform-https")
  printf '%-10s %8s %8s %8s\n' "$platform" "$http" "$https" "$(awk -v a="$https" -v b="$http" 'BEGIN { printf "%.2f", a / b }')"
done
echo "goal: HTTPS at 0.8 or more of HTTP's rate"
