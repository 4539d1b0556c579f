#!/usr/bin/env bash
# Builds the two libraries JUCE needs for Windows that Debian has no MinGW build of,
# libjpeg-turbo and libpng1.6, from Debian's own source packages, as static libraries for
# Windows x64, into PREFIX (default: build-windows/deps/prefix). Skips the work when
# PREFIX already holds them.
#
#   tools/windows/deps.sh [PREFIX]
#
# The sources come through apt from the Debian mirrors the machine already uses, with a
# private copy of its sources list switched to deb-src: the machine's own apt setup and
# package lists are not touched. apt checks every file against the signed indexes.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
prefix="${1:-$root/build-windows/deps/prefix}"
work="$(dirname "$prefix")"
toolchain="$here/Toolchain.cmake"
stamp="$prefix/.built"

if [ -f "$stamp" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/lib/libpng16.a" ]; then
    echo "windows deps: already built in $prefix"
    exit 0
fi

rm -rf "$work/apt" "$work/src" "$work/build" "$prefix"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src" "$work/build"

# The machine's Debian sources, as deb-src.
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ]; then
    sed 's/^Types:.*/Types: deb-src/' "$sources" > "$work/apt/sources.list.d/debian.sources"
elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/apt/sources.list.d/debian.list"
else
    echo "windows deps: no Debian apt sources found" >&2
    exit 1
fi

apt_private=(
    -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::State::Lists="$work/apt/lists"
    -o Dir::Cache="$work/apt/cache"
    -o Debug::NoLocking=1
    -o APT::Sandbox::User=root
)
apt-get "${apt_private[@]}" -q update
# Each at the newest version the mirror serves whole: the source of a security update
# may be listed before (or after) its files are there.
fetch_source() {
    local package="$1" version
    for version in $(apt-cache "${apt_private[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
        (cd "$work/src" && apt-get "${apt_private[@]}" -q source --download-only "$package=$version") && {
            echo "$package $version"
            return 0
        }
    done
    echo "windows deps: no complete source package of $package" >&2
    return 1
}
fetch_source libjpeg-turbo
fetch_source libpng1.6

# Unpacked with Debian's patches applied. (dpkg-source cannot check the .dsc signatures
# without the maintainers' keys; apt has checked each file against the signed index.)
(cd "$work/src" && dpkg-source -x libjpeg-turbo_*.dsc jpeg && dpkg-source -x libpng1.6_*.dsc png) > "$work/src/unpack.log" 2>&1

jobs="${JOBS:-2}"
configure_and_install() {
    local name="$1"; shift
    cmake -S "$work/src/$name" -B "$work/build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" > "$work/build/$name.log"
    cmake --build "$work/build/$name" -j"$jobs" >> "$work/build/$name.log"
    cmake --install "$work/build/$name" >> "$work/build/$name.log"
}

configure_and_install jpeg -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
configure_and_install png -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

# JUCE's JPEG code includes the library's internal header, and the Windows headers declare
# their own `boolean`, which jconfig.h only defines when they have not: it must be ours.
cp "$work/src/jpeg/jpegint.h" "$prefix/include/"
sed -i 's/^#ifndef __RPCNDR_H__.*$/#if 1/' "$prefix/include/jconfig.h"

touch "$stamp"
echo "windows deps: built in $prefix"
