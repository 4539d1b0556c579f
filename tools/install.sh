#!/usr/bin/env bash
# Installs the built plug-ins for the current user: VST3 in ~/.vst3, LV2 in ~/.lv2,
# the Standalone in ~/.local/bin. Build first (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

artefacts="build/ZIRoVoved_artefacts/Release"
[ -d "$artefacts" ] || { echo "error: no build found in $artefacts; build first" >&2; exit 1; }

mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/ZI RoVoved.vst3" "$HOME/.lv2/ZI RoVoved.lv2"
cp -r "$artefacts/VST3/ZI RoVoved.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/ZI RoVoved.lv2" "$HOME/.lv2/"
install -m 755 "$artefacts/Standalone/ZI RoVoved" "$HOME/.local/bin/zi-rovoved"
echo "Installed into ~/.vst3, ~/.lv2 and ~/.local/bin/zi-rovoved"
