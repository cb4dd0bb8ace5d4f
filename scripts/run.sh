#!/usr/bin/env bash
# Sets up everything on a fresh Debian machine and runs the main job on the
# embedded default (SQLite, loopback server, a demo folder under ./demo).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
echo "run: build ready in $(pwd)/build"
