#!/usr/bin/env bash
# Runs tls_faults_test against nginx over TLS with the test authority trusted for this run only.
#
#   tls_faults_test.sh TEST_EXE
#   tls_faults_test.sh --windows TRUST_EXE TEST_EXE WINE...   (the Windows build under Wine)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/tls_fixture.sh"

trust=()
platform=linux
if [ "${1:-}" = --windows ]; then
  platform=wine
  trust=("$2" "${@:4}")
  test_exe=("${@:4}" "$3")
else
  test_exe=("${1:?test executable}")
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavuro-tls-faults.XXXXXX")
trap 'tls_fixture_stop; rm -rf "$dir"' EXIT
mkdir -p "$dir/www"
cat >"$dir/www/tavuro.json" <<'JSON'
{"server": {"tailscaleIp": "100.64.0.1"}, "tailscale": {"authKey": "tskey-auth-k1"},
 "lintwax": {"PortRewrites": [{"FromPort": 20203, "ToPort": 20203, "ToAddr": "100.64.0.1"}]}}
JSON
tls_fixture_start "$dir" "$dir/www" "${trust[@]}" || exit 1

TAVURO_TEST_TLS_PLATFORM=$platform TAVURO_TEST_TLS_GOOD=$tls_port_good TAVURO_TEST_TLS_EXPIRED=$tls_port_expired \
  TAVURO_TEST_TLS_WRONG_HOST=$tls_port_wrong_host TAVURO_TEST_TLS_SELF_SIGNED=$tls_port_self_signed \
  TAVURO_TEST_TLS_PLAIN=$tls_port_plain "${test_exe[@]}"
