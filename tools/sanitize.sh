#!/usr/bin/env bash
# Builds the unit tests with clang-14 and a sanitizer, then runs them.
#   tools/sanitize.sh address   AddressSanitizer with UndefinedBehaviorSanitizer
#   tools/sanitize.sh thread    ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-address}"
case "$kind" in
    address) flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" ;;
    thread)  flags="-fsanitize=thread -fno-omit-frame-pointer" ;;
    *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac

dir="build-$kind"
cmake -S . -B "$dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
    -DZIROVOVED_BUILD_PLUGINS=OFF -DZIROVOVED_BUILD_BENCHMARKS=OFF
cmake --build "$dir" -j"${JOBS:-2}" --target unit_tests

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
xvfb-run -a "$dir/tests/unit_tests"
