#!/usr/bin/env bash
# Sets up everything on a fresh Debian machine and runs the main job on the
# embedded default (SQLite): builds the project, makes the demonstration
# environment in demo/, starts the application server on loopback, and then
#  - with a display ($DISPLAY set): opens the host with the import screen;
#  - without one: imports handheld 001's orders headless, through the same
#    screen, and prints where the order file is and its first lines.
# The server is stopped on the way out, whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Configured as scripts/test.sh configures it: the test command after this
# one rebuilds nothing.
bash scripts/configure.sh build
cmake --build build -j"$(nproc)"

ped=build/programs/ped06300/ped06300
server=build/programs/appserver/ped06300-server
host=build/programs/hostapp/ped06300-host
demo=demo
config="$demo/config"

"$ped" demo "$demo"

# A free loopback port, so a server already on the demo's port does not
# stand in the way; the screen finds it through host.ini.
source scripts/demo-server.sh
trap stop_demo_server EXIT
start_demo_server "$server" "$config" || exit 1
echo "run: application server on 127.0.0.1:$demo_server_port"

if [ -n "${DISPLAY:-}" ]; then
    # The screen clears every Backup folder when it opens, as it does after
    # a real HotSync; the demo's HotSync puts the orders back.
    echo "run: the import screen clears the HotSync Backup folders when it opens."
    echo "     Then, as a HotSync would, put handheld 001's orders back from another terminal:"
    echo "         $ped demo $demo --hotsync VENDEDOR01"
    echo "     type 001 in the \"Palm\" box and press the import button on the right."
    "$host" --config "$config" --open-palm-import
else
    # The import's messages are its standard output: show them whether it
    # reached its end or stopped, and say which.
    status=0
    out=$("$ped" import --config "$config" --palm 001) || status=$?
    echo "$out"
    if [ "$status" -ne 0 ]; then
        echo "run: the import stopped (exit $status); the messages above say why" >&2
        exit "$status"
    fi
    file=$(sed -n 's/^Arquivo de pedidos: //p' <<<"$out")
    if [ -n "$file" ]; then
        echo "run: order file written: $file"
        head -n 5 "$file" | cat -A | cut -c1-160
    fi
fi
