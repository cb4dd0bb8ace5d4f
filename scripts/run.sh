#!/usr/bin/env bash
# Sets up everything on a fresh Debian machine and runs the main job on the
# embedded default: builds the project, makes a pair of handheld databases
# from samples/*.tsv and writes their order text file, printing where it is
# and its first lines.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

ped=build/programs/ped06300/ped06300
work=demo/sample
rm -rf "$work"; mkdir -p "$work"
"$ped" build --database PEDIDO samples/PEDIDO.tsv "$work/PEDIDO.pdb"
"$ped" build --database ITEMPEDIDO samples/ITEMPEDIDO.tsv "$work/ITEMPEDIDO.pdb"
file=$("$ped" write-orders "$work" VENDEDOR01)
echo "run: order file written: $file"
head -n 5 "$file" | cat -A | cut -c1-160
