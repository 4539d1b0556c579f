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
trap end_started_processes EXIT
start_jack $period

# jalv reads console commands from a pipe this script holds open.
mkfifo "$work/jalv.in"
timeout 60 jalv -n rovoved -x -c thr=-20 "$kLv2Uri" <"$work/jalv.in" >"$work/logs/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
exec 3>"$work/jalv.in"
wait_for_jack_client rovoved || fail "jalv made no JACK ports (log: $work/logs/jalv.log)"

echo "== The voice played through jalv over JACK"
make_input "$work/input.wav" 2 1
sox "$work/input.wav" "$work/input-padded.wav" pad 0 1
play_through_jack rovoved "$work/input-padded.wav" "$work/recorded.wav" $period "$work/logs/ecasound.log"
status=$?
[ $status -eq 0 ] || fail "ecasound over JACK failed with status $status (log: $work/logs/ecasound.log)"

render "$work/input-padded.wav" "$work/thr-20.wav" $period thr=-20 || fail "the renderer failed"
render "$work/input-padded.wav" "$work/defaults.wav" $period || fail "the renderer failed"
expect_energy "jalv started with -c thr=-20" "$work/recorded.wav" "$work/thr-20.wav" "$work/defaults.wav"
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
