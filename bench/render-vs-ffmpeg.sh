#!/usr/bin/env bash
# The command-line renderer against ffmpeg's built-in de-esser (`-af deesser`), in one run:
#   1. one 10-minute stereo 48 kHz 16-bit WAV: ours with `-j 1` and `-j 2`, and ffmpeg's,
#      taking turns;
#   2. a batch of 8 three-minute files, `-j 1` and `-j 2` taking turns.
# Prints the median wall and CPU (user + system) seconds of each and their ratios.
#   ZIROVOVED   the renderer (default build/render/zirovoved)
#   ROUNDS      turns of each (default 5)
#   WORK        scratch folder (default a new one under /tmp, removed afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."

renderer="${ZIROVOVED:-build/render/zirovoved}"
rounds="${ROUNDS:-5}"
work="${WORK:-$(mktemp -d)}"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
[ -x "$renderer" ] || { echo "no renderer at $renderer: build the zirovoved target first" >&2; exit 2; }
command -v ffmpeg > /dev/null && command -v sox > /dev/null || { echo "needs ffmpeg and sox" >&2; exit 2; }

# Broadband material that comes and goes: a low tone and pink noise, pulsing twice a second.
make_signal() { # seconds file
    sox -n -r 48000 -c 2 -b 16 "$2" synth "$1" sine 180 pinknoise remix 1v0.6,2v0.4 1v0.4,2v0.6 tremolo 2 90 gain -n -3
}

# Runs a command line and appends "wall cpu" seconds to the named file.
measure() { # result-file command...
    local out="$1"; shift
    /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" > /dev/null 2> "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time" >> "$out"
}

median() { # file column
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "== generating test material in $work"
make_signal 600 "$work/long.wav"
mkdir -p "$work/batch" "$work/out1" "$work/out2"
make_signal 180 "$work/take.wav"
for i in 1 2 3 4 5 6 7 8; do cp "$work/take.wav" "$work/batch/take$i.wav"; done

: > "$work/long1"; : > "$work/long2"; : > "$work/ffmpeg"; : > "$work/j1"; : > "$work/j2"
echo "== $rounds rounds, each taking turns ($(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg))"
for r in $(seq "$rounds"); do
    measure "$work/long1"  "$renderer" "$work/long.wav" -o "$work/long1.wav" --force -j 1
    measure "$work/long2"  "$renderer" "$work/long.wav" -o "$work/long2.wav" --force -j 2
    measure "$work/ffmpeg" ffmpeg -nostdin -v error -y -i "$work/long.wav" -af deesser "$work/ffmpeg.wav"
    measure "$work/j1"     "$renderer" "$work"/batch/*.wav -o "$work/out1/" --force -j 1
    measure "$work/j2"     "$renderer" "$work"/batch/*.wav -o "$work/out2/" --force -j 2
    echo "   round $r: long -j1 $(tail -1 "$work/long1")  -j2 $(tail -1 "$work/long2")  ffmpeg $(tail -1 "$work/ffmpeg")" \
         "  batch -j1 $(tail -1 "$work/j1")  -j2 $(tail -1 "$work/j2")  (wall cpu)"
done
cmp -s "$work/long1.wav" "$work/long2.wav" || { echo "-j 1 and -j 2 wrote different files" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
o1w=$(median "$work/long1" 1); o1c=$(median "$work/long1" 2)
o2w=$(median "$work/long2" 1); o2c=$(median "$work/long2" 2)
fw=$(median "$work/ffmpeg" 1); fc=$(median "$work/ffmpeg" 2)
w1=$(median "$work/j1" 1); w2=$(median "$work/j2" 1)

echo
echo "10-minute stereo 48 kHz 16-bit WAV (median of $rounds):"
printf '  %-24s wall %7.2f s   cpu %7.2f s\n' "zirovoved -j 1" "$o1w" "$o1c" "zirovoved -j 2" "$o2w" "$o2c" \
       "ffmpeg -af deesser" "$fw" "$fc"
echo "  -j 2 / -j 1:    wall $(ratio "$o2w" "$o1w")x, cpu $(ratio "$o2c" "$o1c")x"
echo "  -j 2 / ffmpeg:  wall $(ratio "$o2w" "$fw")x, cpu $(ratio "$o2c" "$fc")x"
echo "  -j 1 / ffmpeg:  wall $(ratio "$o1w" "$fw")x, cpu $(ratio "$o1c" "$fc")x"
echo "Batch of 8 three-minute files (median of $rounds):"
printf '  %-24s wall %7.2f s\n' "-j 1" "$w1" "-j 2" "$w2"
echo "  -j 2 / -j 1: wall $(ratio "$w2" "$w1")x"
