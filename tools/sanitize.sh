#!/usr/bin/env bash
# Builds tests with clang-14 and a sanitizer, then runs them.
#   tools/sanitize.sh address   AddressSanitizer with UndefinedBehaviorSanitizer: every unit
#                               test, then the renderer's tests (it reads files from disk;
#                               they also run the sanitized zirovoved program)
#   tools/sanitize.sh thread    ThreadSanitizer: every unit test, then the renderer's tests
#                               (its overlapped reading, de-essing and writing, and parallel
#                               batches, in the library and in the sanitized program)
# Extra arguments go to unit_tests (e.g. --gtest_filter=...).
# allocation_tests is left out: it replaces malloc, which the sanitizers do themselves.
# Known findings inside JUCE itself are suppressed by tests/sanitizers/<kind>.supp, or left
# out at compile time by tests/sanitizers/ignorelist.txt where a run-time suppression cannot work.
# With BUILD_LOCK set to a file, the build waits for that lock (shared build machines).
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-address}"
shift || true
case "$kind" in
    address) flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize-ignorelist=$PWD/tests/sanitizers/ignorelist.txt"
             targets=(unit_tests renderer_tests) ;;
    thread)  flags="-fsanitize=thread -fno-omit-frame-pointer"
             targets=(unit_tests renderer_tests ZIRoVoved_LV2 lv2_test_host) ;;
    *) echo "usage: $0 address|thread [test arguments]" >&2; exit 2 ;;
esac

lock=()
[ -n "${BUILD_LOCK:-}" ] && lock=(flock "$BUILD_LOCK")

# Only the targets named below are built.
dir="build-$kind"
cmake -S . -B "$dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
    -DZIROVOVED_BUILD_BENCHMARKS=OFF
"${lock[@]}" cmake --build "$dir" -j"${JOBS:-2}" --target "${targets[@]}"

suppressions() { [ -f "tests/sanitizers/$1.supp" ] && echo ":suppressions=$PWD/tests/sanitizers/$1.supp" || true; }
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
export LSAN_OPTIONS="$(suppressions leak)"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1$(suppressions undefined)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1$(suppressions thread)"
xvfb-run -a "$dir/tests/unit_tests" "$@"
xvfb-run -a "$dir/tests/renderer_tests"
if [ "$kind" = thread ]; then
    # The LV2 module in the smallest host: two host threads making and destroying
    # instances, and windows opened and closed while the plug-in's own message thread
    # runs between them and an audio thread runs throughout.
    module="$(find "$dir" -name 'libZI RoVoved.so' -path '*LV2*' | head -n 1)"
    "$dir/tests/lv2_test_host" "$module" threads 10
    xvfb-run -a "$dir/tests/lv2_test_host" "$module" windows 20
fi
