#!/usr/bin/env bash
# The Linux side of the comparison between the Windows VST3 and the renderer: the host
# under Wine writes the inputs and cases.txt into FOLDER, then the Linux renderer
# de-esses each input with that case's options. WineVst3Host compares.
#
#   renderer-cases.sh WINE WINE_HOST_EXE LINUX_RENDERER FOLDER
set -euo pipefail
wine="$1" host="$2" renderer="$3" folder="$4"

[ -x "$renderer" ] || { echo "no Linux renderer at $renderer: build the Linux Release build first" >&2; exit 1; }
mkdir -p "$folder"
rm -f "$folder"/*.wav "$folder/cases.txt"

"$wine" "$host" --write-cases "Z:$folder"
[ -s "$folder/cases.txt" ] || { echo "the host wrote no cases" >&2; exit 1; }

while IFS=$'\t' read -r -a fields; do
    name="${fields[0]}"
    "$renderer" "$folder/$name.in.wav" -o "$folder/$name.renderer.wav" --bits 32f --force -j 1 "${fields[@]:1}" > /dev/null
done < "$folder/cases.txt"
echo "rendered $(wc -l < "$folder/cases.txt") cases with $renderer"
