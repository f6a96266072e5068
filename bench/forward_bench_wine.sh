#!/usr/bin/env bash
# The game forwarder's benchmark in the Windows build, run under Wine as players on Android and
# Linux desktops run it: bulk throughput and 64-byte round trips, straight and through
# launcher::forwarders, all inside one Wine process. Not part of scripts/test.
#
#   bench/forward_bench_wine.sh [BUILD_DIR] [forward_bench flags...]   (default build/windows)
#
# Wine gets the build's own prefix (or $WINEPREFIX); a wineserver already running for it is used.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build/windows
if [ $# -gt 0 ] && [[ $1 != --* ]]; then
  build=$1
  shift
fi
exe=$build/bench/forward_bench.exe
if [ ! -f "$exe" ]; then
  echo "no $exe: cmake --preset windows && cmake --build --preset windows --target forward_bench" >&2
  exit 1
fi
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
echo "$("$wine" --version), $(nproc) cores"
"$wine" "$exe" "$@" </dev/null
