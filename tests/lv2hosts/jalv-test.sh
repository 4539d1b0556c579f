#!/usr/bin/env bash
# Runs the built LV2 in jalv's console host on a private JACK server with the dummy
# backend, started with `-c thr=-20`. Checks that jalv prints the nine controls at start
# with their real values (the defaults, and -20 for the threshold), and that the plug-in
# runs with -20: the demo voice is played through it by ecasound over JACK and recorded
# back. JACK places the recording a few periods late, so the check compares energies: the
# recording's must equal the renderer's output with thr=-20 and not its output with the
# defaults.
#
#   tests/lv2hosts/jalv-test.sh BUNDLE RENDERER WORK_DIR
#
# WORK_DIR is emptied first and keeps the files and logs for inspection.
set -uo pipefail

test_name=jalv
source "$(dirname "$0")/lv2-host-lib.sh"
skip_unless_installed jalv jackd jack_wait ecasound lv2info sox soxi ffmpeg
lv2_host_setup "$@"

period=256
export JACK_DEFAULT_SERVER="lv2hosts-jalv-$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1

pids=()
cleanup() {
    local pid
    exec 3>&- 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
}
trap cleanup EXIT

# The server waits for its clients every cycle (-S), so a slow machine delays the
# recording instead of dropping samples.
timeout 60 jackd -n "$JACK_DEFAULT_SERVER" -S -d dummy -r $kRate -p $period >"$work/logs/jackd.log" 2>&1 &
pids+=($!)
timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 || { fail "the JACK dummy server did not start (log: $work/logs/jackd.log)"; finish; }

# jalv reads console commands from a pipe this script holds open.
mkfifo "$work/jalv.in"
timeout 60 jalv -n rovoved -x -c thr=-20 "$kLv2Uri" <"$work/jalv.in" >"$work/logs/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
exec 3>"$work/jalv.in"
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -q '^rovoved:' && break
    sleep 0.2
done

echo "== The voice played through jalv over JACK"
make_input "$work/input.wav" 2 1
sox "$work/input.wav" "$work/input-padded.wav" pad 0 1
timeout --kill-after=5 30 ecasound -q -b:$period -f:f32_le,2,$kRate -t:5 \
    -a:play -i "$work/input-padded.wav" -o jack,rovoved \
    -a:record -i jack,rovoved -o "$work/recorded.wav" >"$work/logs/ecasound.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "ecasound over JACK failed with status $status (log: $work/logs/ecasound.log)"

render "$work/input-padded.wav" "$work/thr-20.wav" $period thr=-20 || fail "the renderer failed"
render "$work/input-padded.wav" "$work/defaults.wav" $period || fail "the renderer failed"

# Sum of squares of the left channel.
energy() {
    sox "$1" -n remix 1 stat 2>&1 | awk '/^Samples read/ { n = $3 } /^RMS +amplitude/ { r = $3 } END { printf "%.9g\n", r * r * n }'
}
if [ -s "$work/recorded.wav" ]; then
    recorded=$(energy "$work/recorded.wav") with_thr=$(energy "$work/thr-20.wav") with_defaults=$(energy "$work/defaults.wav")
    echo "  energy: recorded $recorded, renderer with thr=-20 $with_thr, with the defaults $with_defaults"
    awk -v r="$recorded" -v t="$with_thr" 'BEGIN { d = (r - t) / t; exit !(d < 1e-4 && d > -1e-4) }' \
        || fail "the recording's energy $recorded is not the renderer's with thr=-20 ($with_thr)"
    awk -v r="$recorded" -v t="$with_defaults" 'BEGIN { d = (r - t) / t; exit !(d > 1e-3 || d < -1e-3) }' \
        || fail "the recording's energy $recorded is the renderer's with the defaults ($with_defaults): the plug-in ignored thr=-20"
else
    fail "nothing was recorded from jalv (log: $work/logs/ecasound.log)"
fi
echo "== jalv at start, started with -c thr=-20"
# jalv writes its output when it exits, at the end of its commands: the controls at start
# (after the echo of -c, up to the first prompt), then those the "controls" command prints.
echo controls >&3
exec 3>&-
timeout 10 tail --pid=$jalv_pid -f /dev/null
awk '/^MIDI buffers:/ { on = 1; next } /^>/ { exit } on' "$work/logs/jalv.log" >"$work/jalv-start.txt"
sed 's/^/  /' "$work/jalv-start.txt"
expected=()
while read -r _ symbol def direction; do
    [ "$direction" = in ] || continue
    [ "$symbol" = thr ] && def=-20
    expected+=("$symbol=$def")
done < <(control_ports)
for pair in "${expected[@]}"; do
    symbol="${pair%%=*}"
    case "$symbol" in bypass | q | thr | f1 | a1 | f2 | a2 | f3 | a3) ;; *) continue ;; esac
    shown=$(sed -n "s/^$symbol = //p" "$work/jalv-start.txt" | tail -1)
    if [ -z "$shown" ]; then
        fail "jalv shows no control $symbol at start (log: $work/logs/jalv.log)"
    elif ! awk -v a="$shown" -v b="${pair#*=}" 'BEGIN { exit !(a - b < 1e-4 && b - a < 1e-4) }'; then
        fail "jalv shows $symbol = $shown, expected ${pair#*=}"
    fi
done

sed -n '/^>/,$p' "$work/logs/jalv.log" | grep -q 'thr = -20.000000$' \
    || fail "jalv's controls command does not show thr = -20 (log: $work/logs/jalv.log)"
finish
