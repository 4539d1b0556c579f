#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds every format and runs the whole test suite:
# the normal build first, then the Debian package built and tested from an unpacked
# copy, then the Windows VST3 and Standalone cross-built and tested under Wine (with the
# zip), then the unit tests again under AddressSanitizer with UndefinedBehaviorSanitizer
# (with the renderer's tests) and under ThreadSanitizer, then every fuzz target for
# FUZZ_SECONDS (default 60) each. Exits non-zero on any failure and prints the time each
# step took. Every build fails on a compiler warning in the project's own code
# (tools/Warnings.cmake); the Release build is configured so even where a developer's
# cache turned that off.
#
# Budget: CI gives 90 minutes on 2 cores, possibly with a cold ccache. Each of the five
# builds (Release, Windows, ASan, TSan, fuzz) compiles JUCE afresh: measured cold on a shared
# 2-core machine, ASan 10 min, TSan 4 min, fuzz 5.5 min, Windows 10 min (JUCE twice, for
# the plug-in and for the test host); the fuzz runs take 4 min, the Wine tests a minute and
# the sanitized test runs under a minute each. ThreadSanitizer therefore runs the whole unit
# test suite (about 20 s), not a subset.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/setup.sh

jobs="${JOBS:-2}"

step() {
    local name="$1"; shift
    echo "== $name"
    local start=$SECONDS
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

release_build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZIROVOVED_WARNINGS_AS_ERRORS=ON
    cmake --build build -j"$jobs"
}

step "Release build" release_build
step "Tests" xvfb-run -a ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"
step "Debian package" ./packaging/test-package.sh build
step "Windows build and tests under Wine" ./tools/windows.sh
step "Sanitizer build and tests (ASan + UBSan)" ./tools/sanitize.sh address
step "Sanitizer build and tests (TSan)" ./tools/sanitize.sh thread
step "Fuzzing" ./tools/fuzz.sh
echo "== All checks passed in $SECONDS s"
