#!/usr/bin/env bash
# Builds and runs the whole test suite:
#   1. the full build and every test (PostgreSQL tests start their own server);
#   2. the data path again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. a short libFuzzer run over the database reader;
#   4. the Debian package, built from the full build and checked unpacked.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

echo "== full build and tests"
# The same tree as scripts/run.sh's, configured alike (scripts/configure.sh):
# after the run command, nothing is rebuilt here.
bash scripts/configure.sh build
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== data path under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPED_DATA_PATH_ONLY=ON -DPED_SANITIZE=ON -DPED_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing the database reader briefly"
  bash scripts/fuzz.sh 30
fi

echo "== the Debian package: built, checked by lintian, run unpacked"
bash packaging/check-package.sh build
