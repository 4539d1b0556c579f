#!/usr/bin/env bash
# Makes demo/sibilant-demo.flac: synthesised speech full of "s" sounds, with extra hiss
# up to 16 kHz under every sibilant so that all three bands have something to cut.
# Needs espeak-ng and sox (installed by tools/setup.sh). The result is committed; run
# this only to make it again.
set -euo pipefail
cd "$(dirname "$0")/.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

text="She sells sea shells. Sixty-six sisters sing soft songs. Suzy says yes, Sam."

espeak-ng -v en-us -s 150 -p 45 -a 160 -w "$work/voice.wav" "$text"
sox "$work/voice.wav" -r 48000 -b 24 "$work/speech.wav" rate -v gain -n -3

seconds="$(soxi -D "$work/speech.wav")"

# The speech's own sibilants (4 to 8 kHz) ring-modulated with white noise give hiss that
# follows every "s" in time but spreads up to the top of the spectrum.
sox "$work/speech.wav" "$work/sibilants.wav" sinc 4000-8000
sox -R -n -r 48000 -b 24 -c 1 "$work/noise.wav" synth "$seconds" whitenoise
sox -T "$work/sibilants.wav" "$work/noise.wav" "$work/hiss.wav" sinc 5000-16000 gain -n -9

sox -m "$work/speech.wav" "$work/hiss.wav" -b 16 demo/sibilant-demo.flac gain -n -1
soxi demo/sibilant-demo.flac
