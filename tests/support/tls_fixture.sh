# A throw-away certificate authority and nginx serving one folder over TLS on loopback ports, for
# the tests, the demo and the benchmarks. Source it, then:
#
#   tls_fixture_start DIR WWW [TRUST_EXE WINE...]
#       makes the authority and the server certificates in DIR, starts nginx on WWW and trusts the
#       authority for this run only: natively through TAVURO_CA_FILE (exported), and with TRUST_EXE
#       also under Wine (the command WINE...) by adding it to the prefix's Root store with TRUST_EXE
#       (tavuro_trust_root.exe), which
#       tls_fixture_stop takes out again. Sets the ports, one server each:
#         tls_port_good        certificate for localhost and 127.0.0.1 from the test authority
#         tls_port_expired     from the test authority, expired in 2020
#         tls_port_wrong_host  from the test authority, for outro-host.invalid only
#         tls_port_self_signed signed by itself, for localhost and 127.0.0.1
#         tls_port_plain       plain HTTP, no TLS at all
#       and tls_access_log, nginx's log: "METHOD URI STATUS range=RANGE-HEADER" per request.
#   tls_fixture_stop
#       stops nginx by its PID and takes the authority out of the Wine prefix; call it from the
#       caller's EXIT trap.
#
# Nothing of the machine changes: the certificates and nginx's files stay inside DIR, and no
# switch that turns certificate checks off is ever used.

# shellcheck source=tests/support/loopback.sh
source "$(dirname "${BASH_SOURCE[0]}")/loopback.sh"

tls_dir=
tls_nginx_pid=
tls_untrust=()

# Certificates valid for two days from now, or for the dates given (-startdate/-enddate).
tls_sign() {  # NAME SUBJECT-ALT-NAMES [openssl ca date options]
  local name=$1 names=$2
  shift 2
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=${name}" \
    -keyout "$tls_dir/$name.key" -out "$tls_dir/$name.csr" 2>/dev/null &&
    printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$names" >"$tls_dir/$name.ext" &&
    openssl ca -batch -notext -config "$tls_dir/ca.cnf" -in "$tls_dir/$name.csr" -out "$tls_dir/$name.pem" \
      -extfile "$tls_dir/$name.ext" "$@" 2>"$tls_dir/$name.err" || { cat "$tls_dir/$name.err" >&2; return 1; }
}

tls_make_certificates() {
  mkdir -p "$tls_dir/issued"
  : >"$tls_dir/index.txt"
  echo 1000 >"$tls_dir/serial"
  cat >"$tls_dir/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = $tls_dir/index.txt
new_certs_dir = $tls_dir/issued
certificate = $tls_dir/ca.pem
private_key = $tls_dir/ca.key
serial = $tls_dir/serial
default_md = sha256
default_days = 2
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
CNF
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Tavuro test authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$tls_dir/ca.key" -out "$tls_dir/ca.pem" 2>/dev/null || return 1
  openssl x509 -in "$tls_dir/ca.pem" -outform der -out "$tls_dir/ca.der" || return 1
  tls_sign good "DNS:localhost,IP:127.0.0.1" &&
    tls_sign expired "DNS:localhost,IP:127.0.0.1" -startdate 20200101000000Z -enddate 20200102000000Z &&
    tls_sign wrong-host "DNS:outro-host.invalid" || return 1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$tls_dir/self-signed.key" -out "$tls_dir/self-signed.pem" 2>/dev/null
}

tls_tls_server() {  # PORT CERTIFICATE-NAME
  cat <<CONF
  server {
    listen 127.0.0.1:$1 ssl;
    ssl_certificate $tls_dir/$2.pem;
    ssl_certificate_key $tls_dir/$2.key;
    root $tls_www;
  }
CONF
}

# nginx as this user (nobody when run as root, which then needs to read DIR and WWW), everything it
# writes inside DIR/nginx. The ports were free a moment ago; another program may take one first,
# so a few tries.
tls_start_nginx() {
  local nginx run=$tls_dir/nginx attempt as_user=()
  nginx=$(PATH=$PATH:/usr/sbin:/sbin command -v nginx) || { echo "tls fixture: nginx is not installed" >&2; return 1; }
  mkdir -p "$run"
  tls_access_log=$tls_dir/access.log
  : >"$tls_access_log"
  if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    chmod a+x "$(dirname "$tls_dir")"
    chmod -R a+rX "$tls_dir" "$tls_www"
    chown nobody:nogroup "$run" "$tls_access_log"
  fi
  for attempt in 1 2 3; do
    tls_port_good=$(free_port)
    tls_port_expired=$(free_port)
    tls_port_wrong_host=$(free_port)
    tls_port_self_signed=$(free_port)
    tls_port_plain=$(free_port)
    {
      cat <<CONF
daemon off;
pid $run/nginx.pid;
error_log $run/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
  log_format steps '\$request_method \$request_uri \$status range=\$http_range';
  access_log $tls_access_log steps;
  client_body_temp_path $run/body;
  proxy_temp_path $run/proxy;
  fastcgi_temp_path $run/fastcgi;
  uwsgi_temp_path $run/uwsgi;
  scgi_temp_path $run/scgi;
  server {
    listen 127.0.0.1:$tls_port_plain;
    root $tls_www;
  }
CONF
      tls_tls_server "$tls_port_good" good
      tls_tls_server "$tls_port_expired" expired
      tls_tls_server "$tls_port_wrong_host" wrong-host
      tls_tls_server "$tls_port_self_signed" self-signed
      echo "}"
    } >"$run/nginx.conf"
    if start_listening "$tls_port_self_signed" "${as_user[@]}" "$nginx" -p "$run" -e "$run/error.log" \
      -c "$run/nginx.conf" 2>>"$tls_dir/nginx.stderr"; then
      tls_nginx_pid=$started_pid
      return 0
    fi
  done
  echo "tls fixture: nginx did not start:" >&2
  cat "$tls_dir/nginx.stderr" "$run/error.log" >&2 2>/dev/null
  return 1
}

tls_fixture_start() {  # DIR WWW [TRUST_EXE WINE...]
  tls_dir=$1/tls
  tls_www=$2
  mkdir -p "$tls_dir"
  tls_make_certificates || { echo "tls fixture: could not make the certificates" >&2; return 1; }
  tls_start_nginx || return 1
  export TAVURO_CA_FILE=$tls_dir/ca.pem
  if [ $# -ge 4 ]; then
    local trust_exe=$3
    shift 3
    "$@" "$trust_exe" add "Z:$tls_dir/ca.der" ||
      { echo "tls fixture: could not add the authority to the Wine prefix" >&2; return 1; }
    tls_untrust=("$@" "$trust_exe" remove "Z:$tls_dir/ca.der")
  fi
}

tls_fixture_stop() {
  if [ -n "$tls_nginx_pid" ]; then
    kill "$tls_nginx_pid" 2>/dev/null
    wait "$tls_nginx_pid" 2>/dev/null
    tls_nginx_pid=
  fi
  if [ ${#tls_untrust[@]} -gt 0 ]; then
    "${tls_untrust[@]}" >/dev/null 2>&1
    tls_untrust=()
  fi
}
