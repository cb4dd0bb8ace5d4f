# Sourced by the scripts that need the application server for a while:
#
#   . scripts/app-server.sh
#   start_app_server SERVER CONFIG      # sets server_pid and server_port
#
# Starts SERVER (ped06300-server) with CONFIG on a free loopback port, so a
# server already on the default port does not stand in the way, waits until
# it listens, and writes that port into CONFIG/host.ini, where the desktop's
# programs find it. The server is stopped, and its log removed, when the
# calling script exits, whatever happens; the log is shown when the server
# does not start.
start_app_server() {
    local server=$1 config=$2
    server_log=$(mktemp)
    "$server" --config "$config" --port 0 >"$server_log" 2>&1 &
    server_pid=$!
    trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -f "$server_log"' EXIT
    server_port=""
    for _ in $(seq 1 100); do
        server_port=$(sed -n 's/.*ouvindo em [^ ]*:\([0-9]*\).*/\1/p' "$server_log")
        [ -n "$server_port" ] && break
        kill -0 "$server_pid" 2>/dev/null || { cat "$server_log" >&2; return 1; }
        sleep 0.1
    done
    [ -n "$server_port" ] || { echo "O servidor de aplicação não subiu em 10 s; o registro dele:" >&2; cat "$server_log" >&2; return 1; }
    sed -i "/^\[server\]/,/^\[/ s/^port=.*/port=$server_port/" "$config/host.ini"
}
