#!/usr/bin/env bash
# Remakes docs/account.png, the README's picture of the day's account: the
# host's main window with "Conta do dia" open, after a morning on the demo
# environment made afresh in a folder of its own:
#   - handheld 001 (VENDEDOR01) imported, its history recorded;
#   - handheld 002 (VENDEDOR02) imported while the server refused the
#     history (a trigger in the demo's database stands for the refusal):
#     its history pending, its HotSync still in the Backup folder, written
#     already;
#   - a HotSync of VENDEDOR03 (branch 02's) waiting, not imported.
# Needs a built tree (bash scripts/run.sh or cmake --build build); the
# application server runs on a free loopback port and is stopped on the way
# out. The window is drawn on a virtual display (xvfb-run).
#
#   bash scripts/screenshot-account.sh [OUTPUT.png]     # default docs/account.png
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-docs/account.png}
ped=build/programs/ped06300/ped06300
server=build/programs/appserver/ped06300-server
host=build/programs/hostapp/ped06300-host
for program in "$ped" "$server" "$host"; do
    [ -x "$program" ] || { echo "screenshot-account: $program não existe; compile antes (bash scripts/run.sh)." >&2; exit 2; }
done

# A fixed folder, so that the picture shows a short, plain path.
work="${TMPDIR:-/tmp}/ped06300-conta"
rm -rf "$work"
mkdir -p "$work"
demo="$work/demo"
config="$demo/config"
"$ped" demo "$demo" >/dev/null

source scripts/demo-server.sh
trap stop_demo_server EXIT
start_demo_server "$server" "$config" || exit 1

"$ped" import --config "$config" --palm 001 >/dev/null
"$ped" demo "$demo" --hotsync VENDEDOR02 >/dev/null
database="$demo/data/host.sqlite"
sqlite3 "$database" "CREATE TRIGGER recusa BEFORE INSERT ON HISTORICO_PALM BEGIN SELECT RAISE(ABORT, 'recusado'); END;"
# Stops at the history, with the orders in the day's file: exit 1.
if "$ped" import --config "$config" --palm 002 >/dev/null; then
    echo "screenshot-account: a importação do palm 002 devia parar no histórico." >&2
    exit 1
fi
sqlite3 "$database" "DROP TRIGGER recusa;"
"$ped" demo "$demo" --hotsync VENDEDOR03 >/dev/null

# The main window just large enough for the account.
cat >"$config/window.ini" <<'EOF'
[MainWindow]
place=@Rect(0 0 1180 400)
maximized=false
EOF
xvfb-run -a -s "-screen 0 1280x800x24" \
    "$host" --config "$config" --messages-to-stderr --open-day-account --screenshot "$out"
echo "screenshot-account: $out"
