#!/usr/bin/env bash
# De-esses the demo recording on a fresh machine: installs what is missing, builds the
# zirovoved program and writes the de-essed file, what was removed and a plot into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/setup.sh

if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build -j"${JOBS:-2}" --target zirovoved

mkdir -p out
build/render/zirovoved demo/sibilant-demo.flac \
    -o out/sibilant-demo-deessed.flac \
    --delta out/sibilant-demo-removed.flac \
    --plot out/sibilant-demo.png \
    --force
