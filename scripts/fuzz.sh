#!/usr/bin/env bash
# Fuzzes the handheld database reader, then the import journal's reader, for
# SECONDS seconds each (default 60). Builds build-fuzz with clang and
# libFuzzer, runs each target over a copy of its seeds (fuzz/corpus plus
# freshly made ones; fuzz/corpus-journal), and fails on any crash, sanitizer
# report, leak or hang. A failing input is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPED_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_pdb_reader fuzz_journal_reader fuzz_make_corpus

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work"/
build-fuzz/fuzz/fuzz_make_corpus "$work"
mkdir -p build-fuzz/artifacts

UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
ASAN_OPTIONS=detect_leaks=1 \
  build-fuzz/fuzz/fuzz_pdb_reader -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ "$work"
echo "fuzz: reader ran ${seconds}s without a fault"

journals=$(mktemp -d)
trap 'rm -rf "$work" "$journals"' EXIT
cp fuzz/corpus-journal/* "$journals"/
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
ASAN_OPTIONS=detect_leaks=1 \
  build-fuzz/fuzz/fuzz_journal_reader -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ "$journals"
echo "fuzz: journal reader ran ${seconds}s without a fault"
