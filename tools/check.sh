#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds every format and runs the whole test suite:
# the normal build first, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/setup.sh

jobs="${JOBS:-2}"

echo "== Release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

echo "== Tests"
xvfb-run -a ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Sanitizer build (ASan + UBSan)"
./tools/sanitize.sh address
