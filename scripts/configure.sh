#!/usr/bin/env bash
# Configures the full build in build/ (or the folder given), the one way
# every script of the project does: scripts/run.sh and scripts/test.sh call
# it, so that the second finds the first's tree as it left it and rebuilds
# nothing. Options that differ between two runs of cmake on one tree make
# ninja rebuild everything.
#   - RelWithDebInfo: optimised, as the package is, with its symbols;
#   - the prefix is the package's (/usr): a tree configured before the
#     project chose it keeps its old one otherwise, and the package's check
#     refuses another;
#   - any compiler warning fails the build.
# usage: configure.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
exec cmake -S . -B "${1:-build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DPED_WERROR=ON >/dev/null
