#!/usr/bin/env bash
# Builds the Debian package from a finished build and tests what it holds without
# installing anything: lintian must report no error, the package is unpacked into a
# scratch folder, and from there its renderer de-esses the demo, the host test loads its
# VST3 and LV2 (and runs its renderer), and its desktop entry, icon and manual pages are
# checked. What ships is what is tested.
#   packaging/test-package.sh [BUILD_DIR]     (default: build)
# Needs the Release build of every target first (tools/check.sh does both).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
[ -f "$build/CPackConfig.cmake" ] || { echo "error: no configured build in $build" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

echo "-- Building the package"
rm -f "$build"/zi-rovoved_*.deb
(cd "$build" && cpack -G DEB > "$scratch/cpack.log") || { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$build"/zi-rovoved_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one zi-rovoved .deb in $build"
deb="${debs[0]}"
echo "$deb"

echo "-- Control fields"
dpkg-deb --info "$deb"
[ "$(dpkg-deb --field "$deb" Section)" = sound ] || fail "section is not sound"
depends="$(dpkg-deb --field "$deb" Depends)"
# dpkg-shlibdeps gives versioned dependencies on the libraries the binaries link.
grep -q 'libc6 (>=' <<< "$depends" || fail "Depends lacks the computed libc6 dependency: $depends"

echo "-- Contents"
dpkg-deb --contents "$deb"

echo "-- lintian"
lintian --fail-on error --display-info "$deb"

echo "-- Unpacked into a scratch folder"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
expected=(
    "usr/lib/vst3/ZI RoVoved.vst3/Contents/x86_64-linux/ZI RoVoved.so"
    "usr/lib/lv2/ZI RoVoved.lv2/libZI RoVoved.so"
    "usr/lib/lv2/ZI RoVoved.lv2/manifest.ttl"
    "usr/bin/zirovoved"
    "usr/bin/zi-rovoved"
    "usr/share/applications/zi-rovoved.desktop"
    "usr/share/icons/hicolor/256x256/apps/zi-rovoved.png"
    "usr/share/man/man1/zirovoved.1.gz"
    "usr/share/man/man1/zi-rovoved.1.gz"
    "usr/share/doc/zi-rovoved/copyright"
    "usr/share/doc/zi-rovoved/changelog.gz"
)
for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "missing /$f"
done
# The icon sits in the size folder of its real size, or icon themes do not find it.
file "$root/usr/share/icons/hicolor/256x256/apps/zi-rovoved.png" | grep -q '256 x 256' || fail "the icon is not 256 x 256"

echo "-- Desktop entry"
desktop-file-validate "$root/usr/share/applications/zi-rovoved.desktop"
grep -qx 'Exec=zi-rovoved' "$root/usr/share/applications/zi-rovoved.desktop" || fail "the desktop entry does not start /usr/bin/zi-rovoved"

echo "-- Manual pages"
for page in zirovoved zi-rovoved; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$page(1) does not format cleanly: $warnings"
done

echo "-- The unpacked renderer de-esses the demo"
renderer="$root/usr/bin/zirovoved"
"$renderer" --version
"$renderer" demo/sibilant-demo.flac -o "$scratch/deessed.flac" --json > "$scratch/report.json"
cat "$scratch/report.json"
# Some band must have cut by more than 1 dB on the demo's sibilants.
grep -Eo '"maxReductionDb": *-[0-9.]+' "$scratch/report.json" \
    | awk -F: '{ if ($2 < -1.0) found = 1 } END { exit !found }' || fail "the renderer reported no reduction on the demo"
# The stripped, packaged program writes the very samples the build's own program writes.
"$build/render/zirovoved" demo/sibilant-demo.flac -o "$scratch/built.flac" > /dev/null
cmp "$scratch/deessed.flac" "$scratch/built.flac" || fail "the packaged renderer's output differs from the build's"

echo "-- The host test loads the unpacked VST3 and LV2"
ZIROVOVED_VST3_PATH="$root/usr/lib/vst3/ZI RoVoved.vst3" \
ZIROVOVED_LV2_PATH="$root/usr/lib/lv2/ZI RoVoved.lv2" \
ZIROVOVED_RENDERER_PATH="$renderer" \
    timeout 600 xvfb-run -a "$build/tests/host_tests"

echo "-- Package test passed: $deb"
