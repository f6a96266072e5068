#!/usr/bin/env bash
# How much of one core launcher.exe uses under Wine while its window sits at "Pronto para jogar"
# with nothing moving (goal: under 1 %), as its own once-a-minute "cpu:" log line reports it.
# Runs the Windows demo with the launcher held ready for a little over two minutes.
#
#   bench/window_cpu.sh [BUILD_DIR]     (default build/windows; needs the windows preset built)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/windows}
"$repo/scripts/demo" --windows --auto --hold 130 --build-dir "$build" | sed -n '/^demo: uso do processador/,/^demo: relatório/p'
