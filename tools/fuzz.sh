#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs each one for a bounded time.
# Every folder tests/fuzz/corpus/<name> is the seed corpus of the target fuzz_<name>
# (with tests/fuzz/<name>.dict as its dictionary when present).
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   space-separated names to run (default: every corpus folder)
#   BUILD_LOCK     a file whose lock the build waits for (shared build machines)
# Exits non-zero on any finding; the input that caused it is left in build-fuzz/artifacts/,
# and its base64 and the command that replays it are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets="${FUZZ_TARGETS:-$(ls tests/fuzz/corpus)}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# Only the fuzz targets are built.
dir="build-fuzz"
cmake -S . -B "$dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DZIROVOVED_BUILD_BENCHMARKS=OFF -DZIROVOVED_BUILD_TESTS=OFF \
    -DZIROVOVED_BUILD_FUZZERS=ON
lock=()
[ -n "${BUILD_LOCK:-}" ] && lock=(flock "$BUILD_LOCK")
"${lock[@]}" cmake --build "$dir" -j"${JOBS:-2}" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$dir/artifacts"

for t in $targets; do
    echo "== fuzz_$t for ${seconds} s"
    work="$dir/corpus/$t"
    mkdir -p "$work"
    dict=()
    [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
    # New inputs go to the working folder; the seeds in the repository stay as they are.
    status=0
    xvfb-run -a "$dir/tests/fuzz/fuzz_$t" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$t-" "$work" "tests/fuzz/corpus/$t" || status=$?
    if [ $status -ne 0 ]; then
        for finding in "$dir/artifacts/$t-"*; do
            [ -f "$finding" ] || continue
            echo "== finding of fuzz_$t: $finding ($(stat -c %s "$finding") bytes)"
            echo "   base64: $(base64 -w0 "$finding")"
            echo "   replay: xvfb-run -a $dir/tests/fuzz/fuzz_$t '$finding'"
        done
        exit $status
    fi
done
