#!/usr/bin/env bash
# Installs every Debian package the project needs that is not already present.
# Run as root (or with sudo available) on Debian 12.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source lv2-dev lilv-utils liblilv-dev sordi
    libflac-dev libvorbis-dev libasound2-dev libfreetype-dev libcurl4-gnutls-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
    wine64 wine
    xvfb x11-apps xdotool imagemagick
    espeak-ng sox time python3
    dpkg-dev file lintian desktop-file-utils man-db
    ardour ffmpeg libsndfile1-dev gdb
    lv2file lv2proc ecasound jalv jackd2 audacity
    calf-plugins lsp-plugins-lv2 zam-plugins x42-plugins
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
