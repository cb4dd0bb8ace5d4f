# Sourced by the scripts that need the demo's application server:
#   start_demo_server SERVER_PROGRAM CONFIG_DIR [LOG_FILE]
# starts it on a free loopback port, so that a server already on a port
# (the office's service, another demo) does not stand in the way, writes
# that port into the demo's host.ini, where the screen finds it, and sets
# demo_server_pid and demo_server_port. Its output goes to LOG_FILE, or to a
# temporary file of its own. stop_demo_server stops it; callers put it in
# their EXIT trap.
demo_server_pid=""
demo_server_port=""
demo_server_log=""
demo_server_own_log=""

start_demo_server() {
    local server=$1 config=$2
    demo_server_log=${3:-}
    if [ -z "$demo_server_log" ]; then
        demo_server_log=$(mktemp)
        demo_server_own_log=$demo_server_log
    fi
    "$server" --config "$config" --port 0 >"$demo_server_log" 2>&1 &
    demo_server_pid=$!
    for _ in $(seq 1 300); do
        demo_server_port=$(sed -n 's/.*ouvindo em [^ ]*:\([0-9]*\).*/\1/p' "$demo_server_log")
        [ -n "$demo_server_port" ] && break
        kill -0 "$demo_server_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$demo_server_port" ]; then
        echo "the application server did not start:" >&2
        cat "$demo_server_log" >&2
        return 1
    fi
    sed -i "/^\[server\]/,/^\[/ s/^port=.*/port=$demo_server_port/" "$config/host.ini"
}

stop_demo_server() {
    if [ -n "$demo_server_pid" ]; then
        kill "$demo_server_pid" 2>/dev/null || true
        wait "$demo_server_pid" 2>/dev/null || true
        demo_server_pid=""
    fi
    if [ -n "$demo_server_own_log" ]; then
        rm -f "$demo_server_own_log"
        demo_server_own_log=""
    fi
}
