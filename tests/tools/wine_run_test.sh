#!/usr/bin/env bash
# cmake/wine-run, driven with a stand-in for Wine whose runs follow a script: a start failure of
# Wine, with Wine's error or without a word from anyone, is retried once and logged; a program
# that ran (printed something) and failed is not retried.
set -u
wine_run=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# fake-wine plays the next line of $dir/script on each call: "nostart", "fail", "silent" or "ok".
cat >"$dir/fake-wine" <<'FAKE'
#!/usr/bin/env bash
dir=$(dirname "$0")
n=$(($(cat "$dir/calls" 2>/dev/null || echo 0) + 1))
echo "$n" >"$dir/calls"
case $(sed -n "${n}p" "$dir/script") in
  nostart) echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 1 ;;
  fail) echo "[  FAILED  ] $1"; exit 1 ;;
  silent) exit 3 ;;
  ok) echo "[  PASSED  ] $1"; exit 0 ;;
esac
FAKE
chmod +x "$dir/fake-wine"

check() {  # name, script lines, expected status, expected calls, expected retry note (yes/no)
  local name=$1 script=$2 want_status=$3 want_calls=$4 want_note=$5
  printf '%b\n' "$script" >"$dir/script"
  rm -f "$dir/calls" "$dir/wine-start-retries.log"
  WINEPREFIX=$dir/prefix "$wine_run" "$dir/fake-wine" prog.exe >"$dir/out" 2>"$dir/err"
  local status=$? calls
  calls=$(cat "$dir/calls")
  local note=no
  grep -q 'wine-run: Wine did not start prog.exe' "$dir/err" && [ -s "$dir/wine-start-retries.log" ] && note=yes
  if [ "$status" != "$want_status" ] || [ "$calls" != "$want_calls" ] || [ "$note" != "$want_note" ]; then
    echo "FAIL $name: status $status calls $calls note $note (want $want_status $want_calls $want_note)"
    cat "$dir/out" "$dir/err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "passes at once" "ok" 0 1 no
check "Wine failed to start it, then it passes" "nostart\nok" 0 2 yes
check "Wine failed to start it twice" "nostart\nnostart" 1 2 yes
check "it ran and failed" "fail\nok" 1 1 no
check "it ended failing without a word from anyone, then it passes" "silent\nok" 0 2 yes
check "it ended failing without a word twice" "silent\nsilent" 3 2 yes
[ "$failures" -eq 0 ]
