#!/usr/bin/env bash
# The Windows x64 build, one step: builds libpng and libjpeg for Windows from Debian's
# source packages (once), cross-compiles the VST3 and the Standalone with MinGW-w64, runs
# their tests under Wine in a scratch prefix under Xvfb, and makes the zip. Prints the time
# of each part; exits non-zero on any failure.
#
#   tools/windows.sh [BUILD_DIR]        (default build-windows)
#
# The tests compare the VST3's output with the Linux renderer's, so the Linux build comes
# first: LINUX_BUILD (default build) must hold render/zirovoved. JOBS (default 2) sets the
# build's parallel jobs. Screenshots and the test's audio files land in
# BUILD_DIR/wine-tests, the zip in BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-windows}"
linux_build="${LINUX_BUILD:-build}"
jobs="${JOBS:-2}"
renderer="$(cd "$linux_build" 2>/dev/null && pwd)/render/zirovoved"
[ -x "$renderer" ] || { echo "windows: no Linux renderer at $linux_build/render/zirovoved: build it first" >&2; exit 1; }

start=$SECONDS
part() {
    local name="$1"; shift
    local t=$SECONDS
    "$@"
    echo "== windows: $name: $((SECONDS - t)) s"
}

mkdir -p "$build"
build="$(cd "$build" && pwd)"

configure() {
    cmake -S . -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/windows/Toolchain.cmake" \
        -DJUCE_DIR="$(ls -d /usr/lib/*/cmake/JUCE-7.* | head -n 1)" \
        -DCMAKE_BUILD_TYPE=Release \
        -DZIROVOVED_WARNINGS_AS_ERRORS=ON \
        -DZIROVOVED_WINDOWS_DEPS="$build/deps/prefix" \
        -DZIROVOVED_LINUX_RENDERER="$renderer" \
        -DZIROVOVED_WINEPREFIX="$build/wine" > "$build/configure.log"
}

# A fresh Wine prefix for every run, without the Mono and Gecko installers' dialogs.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_tests() {
    rm -rf "$WINEPREFIX"
    xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
        wineboot -i > /dev/null 2>&1 && status=0 || { status=$?; echo "windows: wineboot failed" >&2; }
        [ $status -eq 0 ] && { ctest --test-dir "$1" --output-on-failure --no-tests=error || status=$?; }
        wineserver -k 2> /dev/null || true
        exit $status' wine-tests "$build"
    # What the passing tests measured: each case's largest difference from the renderer,
    # the editor's sizes, the cycles and the Standalone's window.
    grep -E "largest difference|editor at|cycles passed|Standalone window|^ZI RoVoved\.(vst3|exe): " \
        "$build/Testing/Temporary/LastTest.log" | sed 's/^ */   /' || true
    echo "   screenshots and audio files: $build/wine-tests"
}

make_zip() {
    (cd "$build" && rm -f ZI-RoVoved-*-windows-x64.zip && cpack > cpack.log)
    local zip
    zip="$(ls "$build"/ZI-RoVoved-*-windows-x64.zip)"
    local folder listing
    folder="$(basename "$zip" .zip)"
    listing="$(python3 -m zipfile -l "$zip")"
    for item in "ZI RoVoved.vst3/Contents/x86_64-win/ZI RoVoved.vst3" "ZI RoVoved.exe" "Install.txt"; do
        grep -qF "$folder/$item" <<< "$listing" || { echo "windows: $item missing from $zip" >&2; return 1; }
    done
    echo "   $zip: $(du -k "$zip" | cut -f1) KiB"
}

part "libraries from Debian sources" ./tools/windows/deps.sh "$build/deps/prefix"
part "configure" configure
part "build" cmake --build "$build" -j"$jobs"
part "tests under Wine" wine_tests
part "zip" make_zip
echo "== windows: done in $((SECONDS - start)) s"
