# Loopback ports for the shell tests' servers. Source it.

# A port that was free a moment ago; another program may take it first, so callers retry.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to 10 s for PORT to accept connections while PID runs.
wait_for_port() {  # PORT PID
  local tick
  for ((tick = 0; tick < 100; tick++)); do
    kill -0 "$2" 2>/dev/null || return 1
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Starts COMMAND in the background and waits for it to listen on PORT; sets started_pid, or stops
# the command again and fails.
start_listening() {  # PORT COMMAND...
  local port=$1
  shift
  "$@" &
  started_pid=$!
  wait_for_port "$port" "$started_pid" && return 0
  kill "$started_pid" 2>/dev/null
  wait "$started_pid" 2>/dev/null
  started_pid=
  return 1
}
