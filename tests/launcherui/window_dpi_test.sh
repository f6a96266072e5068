#!/usr/bin/env bash
# The launcher window on the monitors players have: runs the window test that checks the scale
# (LauncherWindow.DrawsAtTheMonitorsScaleAndTakesInputThere) at 120, 144 and 192 DPI on a private
# X screen large enough for 200 %, then at 120 DPI on a 1366 × 768 screen, where the window must
# stay framed at scale 1. The DPI is set in a Wine prefix of its own (a copy of the test prefix),
# so every other test keeps 96 DPI. The pictures are saved beside the others in the build folder.
#
#   window_dpi_test.sh WINE_RUN WINE TEST_EXE BUILD_DIR
set -eu
wine_run=$1
wine=$2
test_exe=$3
build=$4
wineserver=$(dirname "$wine")/wineserver
prefix=$build/wineprefix-dpi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=
stop() {
  "$wineserver" -k >/dev/null 2>&1 </dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=
}
trap stop EXIT

# A private X screen of the size; Xvfb takes a free display number and says which.
start_screen() {
  local number
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$number" >/dev/null 2>&1 </dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$number" ] && break
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$number")"
  export DISPLAY
  rm -f "$number"
}

# As scripts/test starts Wine: one persistent server (a server left from an earlier run would
# serve another screen), unmanaged windows, the desktop process.
start_wine() {
  "$wineserver" -k >/dev/null 2>&1 </dev/null || true
  "$wineserver" -p >/dev/null 2>&1 </dev/null
  "$wine" wineboot -i >/dev/null 2>&1 </dev/null
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
  ("$wine" explorer.exe /desktop >/dev/null 2>&1 </dev/null &)
  sleep 1
}

# Read by each Wine program when it starts.
set_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 </dev/null
}

run_at() { # DPI, expected scale, picture tag
  echo "== $1 DPI, scale $2 ($3)"
  set_dpi "$1"
  TAVURO_TEST_SCALE=$2 TAVURO_TEST_TAG=$3 "$wine_run" "$wine" "$test_exe" \
    --gtest_filter='LauncherWindow.DrawsAtTheMonitorsScaleAndTakesInputThere'
}

if [ ! -d "$prefix" ]; then
  if [ -d "$build/wineprefix" ]; then cp -a "$build/wineprefix" "$prefix"; else mkdir -p "$prefix"; fi
fi

status=0
start_screen 2048x1536
start_wine
run_at 120 1.25 120dpi || status=1
run_at 144 1.5 144dpi || status=1
run_at 192 2 192dpi || status=1
stop

start_screen 1366x768
start_wine
run_at 120 1 1366x768-120dpi || status=1
stop
exit "$status"
