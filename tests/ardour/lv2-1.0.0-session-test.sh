#!/usr/bin/env bash
# Reopens Ardour 7 sessions saved with the 1.0.0 LV2 with the built LV2 and checks that a
# user's old session still sounds the same: each export equals the renderer's output with
# the settings the session was saved with, sample for sample, except where its automation
# says otherwise (below).
#
#   tests/ardour/lv2-1.0.0-session-test.sh BUNDLE RENDERER WORK_DIR
#
# The sessions:
#   1.0.0-lv2             the plug-in with the settings below, no automation: the whole
#                         export equals the renderer's output.
#   1.0.0-lv2-automation  the same, with automation on the host's bypass (Ardour's list
#                         "parameter-8", 1.0.0's `enabled` port: enabled, off from 1.3 s,
#                         on again from 1.9 s) and on the threshold as 1.0.0 described it,
#                         an LV2 property (0 dB over the whole session). The bypass
#                         automation must still drive the host's bypass: while off, the
#                         export is the input itself; elsewhere the renderer's output with
#                         the session's settings. Only the crossfade after each switch may
#                         differ from both. The property automation has nothing left to
#                         drive (the plug-in has no properties now): Ardour drops it when
#                         loading, and the threshold stays at the session's -20 dB. Its
#                         README.md tells how it was made from the first one.
#
# How 1.0.0-lv2 was made (Ardour 7.3, the 1.0.0 LV2 built from the 1.0.0 code, the
# Dummy backend): record-take.lua recorded a 105472-sample take into a new session "voice";
# its two files were overwritten with 16-bit audio (sox -D, no dither): one second of
# silence, one second of the demo voice (left from 0.5 s, right from 3.0 s at 0.8) and
# silence to the end; insert-plugin.lua then put the LV2 on the track with the settings
# below and saved. The backup, history, instant.xml and the older plug-in state were
# deleted; Ardour recreates its empty folders (peaks, export, ...). The leading second
# of silence lets the export start from the plug-in's settled state, as the renderer's
# fresh one (see ardour-session-test.sh). The automated session uses the same audio files.
#
# WORK_DIR is emptied first and keeps the session copies, exports and logs. Exit status:
# 0 passed, 1 a check failed, 2 usage error, 77 Ardour or a needed tool is not installed.
set -uo pipefail

test_name="Ardour 1.0.0 session"
source "$(dirname "$0")/../lv2hosts/lv2-host-lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/export-checks.sh"

# The values the sessions were saved with.
settings="q=2 thr=-20 f1=3000 a1=6 a2=9 f3=14000 a3=1.5"
# Where the bypass automation switches (1.3 s and 1.9 s: 4992 and 7296 ticks at Ardour's
# default 120 bpm), both within stretches where the plug-in cuts, and how many frames from
# each switch may be neither the input nor the renderer's output: the plug-in's crossfade
# (15 ms, 720 frames), which starts in the first run() whose port value has switched:
# Ardour 7.3 hands the plug-in a switch to on exactly at its point, a switch to off up
# to 704 frames later (measured; the same in every run), so with margin.
bypass_off=62400
bypass_on=91200
switch_window=2048
# A switch must be a crossfade: at least 10 ms of frames that are neither signal.
shortest_crossfade=480

skip_unless_installed ardour7-export ardour7-lua lv2info sox ffmpeg
lv2_host_setup "$@"
export LUA_PATH="$here/?.lua;;"

audiofiles="$here/sessions/1.0.0-lv2/voice/interchange/voice/audiofiles"
sox -M "$audiofiles/Take1_Voice-1%L.wav" "$audiofiles/Take1_Voice-1%R.wav" -e floating-point -b 32 "$work/input.wav"
raw_samples "$work/input.wav" "$work/input.wav.raw"

read -ra values <<<"$settings"
# Ardour runs the plug-in in its own blocks; the renderer's samples do not depend on the
# block size (32 to 1000 give the same), so any is taken.
render "$work/input.wav" "$work/render.wav" 512 "${values[@]}" || fail "the renderer failed"
raw_samples "$work/render.wav" "$work/render.wav.raw"

# The automated session's expected export: the renderer's output, with the input itself
# from the switch off to the switch on.
{
    head -c $((bypass_off * 8)) "$work/render.wav.raw"
    tail -c +$((bypass_off * 8 + 1)) "$work/input.wav.raw" | head -c $(((bypass_on - bypass_off) * 8))
    tail -c +$((bypass_on * 8 + 1)) "$work/render.wav.raw"
} >"$work/bypass-automation.raw"
# The check has teeth only if the plug-in changes the voice where it is bypassed.
cmp -s -i $(((bypass_off + switch_window) * 8)) -n $(((bypass_on - bypass_off - switch_window) * 8)) \
    "$work/render.wav.raw" "$work/input.wav.raw" \
    && fail "the renderer leaves the voice unchanged between the switches: the bypass automation cannot be told apart"

# frames_differing A.raw B.raw FROM COUNT: the frames from FROM on, COUNT of them, where the
# two raw stereo float files differ, one a line, sorted as text (for comm).
frames_differing() {
    cmp -l -i $(($3 * 8)) -n $(($4 * 8)) "$1" "$2" | awk -v from=$3 '{ print from + int(($1 - 1) / 8) }' | uniq | sort
}

# export_session NAME EXPECTED.raw: copies the session, exports it with the built LV2 as
# 32-bit float to WORK_DIR/NAME.wav (and .raw). ardour7-export sometimes hangs or
# crashes, or writes one of its own faults into the export (export-checks.sh), with or
# without a plug-in; such a run is tried again, up to three times. Fails only when no
# export came out.
export_session() {
    local name="$1" expected="$2" session="$work/$1/voice" out="$work/$1.wav" status attempt shift
    mkdir -p "$work/$name"
    cp -r "$here/sessions/$name/voice" "$work/$name/"
    [ -d "$session/interchange" ] || cp -r "$here/sessions/1.0.0-lv2/voice/interchange" "$session/"
    for attempt in 1 2 3; do
        rm -f "$out" "$out.raw"
        log="$work/logs/$name-export-$attempt.log"
        timeout --kill-after=10 40 ardour7-export -b float -o "$out" "$session" voice >"$log" 2>&1
        status=$?
        [ $attempt -lt 3 ] || break
        if [ $status -eq 124 ] || [ $status -eq 137 ]; then
            echo "  retry: ardour7-export hung (attempt $attempt; log: $log)"
            continue
        fi
        if [ $status -gt 128 ] && ! grep -q "^\* Done" "$log"; then
            echo "  retry: ardour7-export crashed with signal $((status - 128)) (attempt $attempt; log: $log)"
            continue
        fi
        [ -s "$out" ] && raw_samples "$out" "$out.raw" || break
        if shift=$(whole_shift "$out.raw" "$expected"); then
            echo "  retry: Ardour placed the export $shift samples off the time line (attempt $attempt)"
            continue
        fi
        if every_2048th_frame_of_one_channel "$out.raw" "$expected"; then
            echo "  retry: the export differs only at every 2048th frame of one channel (attempt $attempt), Ardour's own fault"
            continue
        fi
        break
    done
    # ardour7-export can fail on its way out after a complete export; the export is checked then.
    if [ $status -ne 0 ] && ! grep -q "^\* Done" "$log"; then
        fail "$name: ardour7-export failed with status $status (log: $log)"
        return 1
    fi
    [ -s "$out" ] || { fail "$name: ardour7-export wrote no file (log: $log)"; return 1; }
    [ -s "$out.raw" ] || raw_samples "$out" "$out.raw"
}

echo "== 1.0.0-lv2: the session's export with the built LV2"
export_session 1.0.0-lv2 "$work/render.wav.raw" && expect_same "Ardour export" "$work/1.0.0-lv2.wav" "$work/render.wav"

echo "== 1.0.0-lv2-automation: bypass automation (off from frame $bypass_off, on from $bypass_on) and threshold property automation"
if export_session 1.0.0-lv2-automation "$work/bypass-automation.raw"; then
    out="$work/1.0.0-lv2-automation.wav.raw"
    if [ "$(stat -c %s "$out")" != "$(stat -c %s "$work/bypass-automation.raw")" ]; then
        fail "1.0.0-lv2-automation: the export has $(($(stat -c %s "$out") / 8)) frames, the renderer's output $(($(stat -c %s "$work/render.wav.raw") / 8))"
    else
        # Frames that differ from the expected export, as "first last count" per stretch:
        # before the switch off, in the window after each switch, between the switches,
        # after the switch on.
        cmp -l "$out" "$work/bypass-automation.raw" | awk -v off=$bypass_off -v on=$bypass_on -v window=$switch_window '
            { frame = int(($1 - 1) / 8)
              if (frame < off) s = "before the switch off"
              else if (frame < off + window) s = "after the switch off"
              else if (frame < on) s = "while bypassed"
              else if (frame < on + window) s = "after the switch on"
              else s = "after the switch on and its crossfade"
              if (!(s in first)) { first[s] = frame; order[++n] = s }
              last[s] = frame; count[s]++ }
            END { for (i = 1; i <= n; ++i) print order[i] "\t" first[order[i]] "\t" last[order[i]] "\t" count[order[i]] }' \
            >"$work/automation-differences.txt"
        # The crossfade after each switch: the frames that are neither the input nor the
        # renderer's output.
        for switch in $bypass_off $bypass_on; do
            read -r first last count <<<"$(comm -12 \
                <(frames_differing "$out" "$work/render.wav.raw" $switch $switch_window) \
                <(frames_differing "$out" "$work/input.wav.raw" $switch $switch_window) |
                sort -n | awk 'NR == 1 { first = $1 } { last = $1 } END { print (NR ? first " " last : "- -"), NR }')"
            echo "  crossfade after the switch at $switch: $count frames are neither signal, frames $first..$last"
            [ "$count" -ge $shortest_crossfade ] \
                || fail "1.0.0-lv2-automation: no crossfade after the switch at $switch: $count frames are neither the input nor the processed voice"
        done
        while IFS=$'\t' read -r stretch first last count; do
            case "$stretch" in
                "after the switch off" | "after the switch on") ;;
                *) fail "1.0.0-lv2-automation: $count bytes differ from the expected export $stretch, frames $first..$last (export $(od -An -f -j $((first * 8)) -N 8 "$out"), expected $(od -An -f -j $((first * 8)) -N 8 "$work/bypass-automation.raw"))" ;;
            esac
        done <"$work/automation-differences.txt"
        grep -q . "$work/automation-differences.txt" || echo "  the export equals the expected one everywhere"
    fi
fi
# Where Ardour puts each automation list of the automated session when it loads it with
# the built LV2: the bypass list on the port with the host's bypass designation (by
# index), and the property lists nowhere (Ardour says so for each of the nine, the one
# with the threshold's events included).
echo "== 1.0.0-lv2-automation: the controls Ardour gives the automation to"
enabled_port=$(lv2info "$kLv2Uri" | awk '/^\tPort [0-9]+:/ { index_ = $2; sub(":", "", index_) } /Designation: .*lv2core#enabled$/ { print index_ }')
rm -rf "$work/targets" && mkdir -p "$work/targets"
cp -r "$here/sessions/1.0.0-lv2-automation/voice" "$work/targets/"
timeout --kill-after=10 60 ardour7-lua "$here/automation-targets.lua" "$work/targets/voice" voice >"$work/logs/automation-targets.log" 2>&1 \
    || fail "ardour7-lua automation-targets.lua failed (log: $work/logs/automation-targets.log)"
sed -n 's/^automated: /  automated: /p; s/^property: /  property control: /p' "$work/logs/automation-targets.log"
automated=$(grep '^automated: ' "$work/logs/automation-targets.log")
if [ -z "$enabled_port" ]; then
    fail "lv2info shows no port with the lv2:enabled designation"
elif [ "$(wc -l <<<"$automated")" -ne 1 ] || [ "$(cut -d' ' -f2 <<<"$automated")" != "$enabled_port" ]; then
    fail "the session's bypass automation (parameter-8) should drive port $enabled_port, the host's bypass; Ardour gives automation to: ${automated:-nothing}"
elif ! grep -q "^automated: $enabled_port .* events=3 state=4\$" <<<"$automated"; then
    fail "the bypass automation lost events or its play state: $automated"
fi
grep -q '^property: ' "$work/logs/automation-targets.log" \
    && fail "Ardour made LV2 property controls for the built LV2, which has no properties"
ignored=$(grep -o 'Ignored automation data for non-automatable parameter' "$work/logs/automation-targets.log" | wc -l)
echo "  Ardour ignored $ignored automation lists as belonging to no automatable parameter (the session has nine property lists)"
[ "$ignored" -eq 9 ] || fail "Ardour ignored $ignored automation lists, expected the nine property lists (log: $work/logs/automation-targets.log)"
finish
