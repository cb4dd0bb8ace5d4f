#!/usr/bin/env bash
# Remakes docs/screen.png, the README's picture: the host's main window with
# the import screen after handheld 001 was imported on the demo environment
# (the code selected for the next one, the status bar saying what went into
# which file). No display needed: the host's real window and screen module
# are drawn offscreen (tests/host/readme_picture.cpp), with the fonts
# scripts/install-deps.sh installs.
#   bash scripts/screenshot.sh [OUT.png]      (docs/screen.png when none)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/screen.png}")

bash scripts/install-deps.sh >/dev/null
bash scripts/configure.sh build
cmake --build build -j"$(nproc)" --target ped06300 ped06300-server readme_picture

# A fixed folder: its path shows in the picture's status bar.
work=/tmp/ped06300-tela
rm -rf "$work"
mkdir -m 700 "$work" "$work/xdg-runtime"
source scripts/demo-server.sh
trap 'stop_demo_server; rm -rf "$work"' EXIT

build/programs/ped06300/ped06300 demo "$work/demo" >/dev/null
start_demo_server build/programs/appserver/ped06300-server "$work/demo/config"
# A laptop's screen, where the host's window opens at the size it asks for
# (the offscreen platform's own screen is 800 pixels wide).
cat >"$work/screen.json" <<'JSON'
{ "screens": [ { "name": "tela", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1 } ] }
JSON
QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" XDG_RUNTIME_DIR="$work/xdg-runtime" \
    build/tests/host/readme_picture "$work/demo" "$out" >/dev/null
echo "screenshot: $out"
