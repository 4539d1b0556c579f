#!/usr/bin/env bash
# Reopens an Ardour 7 session saved with the 1.0.0 LV2 (sessions/1.0.0-lv2) with the built
# LV2 and checks that a user's old session still sounds the same: its export equals the
# renderer's output with the settings the session was saved with, sample for sample.
#
#   tests/ardour/lv2-1.0.0-session-test.sh BUNDLE RENDERER WORK_DIR
#
# How the session was made (Ardour 7.3, the 1.0.0 LV2 built from the 1.0.0 code, the
# Dummy backend): record-take.lua recorded a 105472-sample take into a new session "voice";
# its two files were overwritten with 16-bit audio (sox -D, no dither): one second of
# silence, one second of the demo voice (left from 0.5 s, right from 3.0 s at 0.8) and
# silence to the end; insert-plugin.lua then put the LV2 on the track with the settings
# below and saved. The backup, history, instant.xml and the older plug-in state were
# deleted; Ardour recreates its empty folders (peaks, export, ...). The leading second
# of silence lets the export start from the plug-in's settled state, as the renderer's
# fresh one (see ardour-session-test.sh).
#
# WORK_DIR is emptied first and keeps the session copy, export and logs. Exit status:
# 0 passed, 1 a check failed, 2 usage error, 77 Ardour or a needed tool is not installed.
set -uo pipefail

test_name="Ardour 1.0.0 session"
source "$(dirname "$0")/../lv2hosts/lv2-host-lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/export-checks.sh"

# The values the session was saved with.
settings="q=2 thr=-20 f1=3000 a1=6 a2=9 f3=14000 a3=1.5"

skip_unless_installed ardour7-export ardour7-lua sox ffmpeg
lv2_host_setup "$@"
export LUA_PATH="$here/?.lua;;"

cp -r "$here/sessions/1.0.0-lv2/voice" "$work/"
audiofiles="$work/voice/interchange/voice/audiofiles"
sox -M "$audiofiles/Take1_Voice-1%L.wav" "$audiofiles/Take1_Voice-1%R.wav" "$work/input.wav"

read -ra values <<<"$settings"
# Ardour runs the plug-in in its own blocks; the renderer's samples do not depend on the
# block size (32 to 1000 give the same), so any is taken.
render "$work/input.wav" "$work/render.wav" 512 "${values[@]}" || fail "the renderer failed"
raw_samples "$work/render.wav" "$work/render.wav.raw"

echo "== Export of the 1.0.0 session with the built LV2"
# ardour7-export sometimes hangs or crashes, or writes one of its own faults into the
# export (export-checks.sh), with or without a plug-in; such a run is tried again, up to
# three times.
for attempt in 1 2 3; do
    rm -f "$work/export.wav"
    timeout --kill-after=10 40 ardour7-export -b float -o "$work/export.wav" "$work/voice" voice >"$work/logs/export-$attempt.log" 2>&1
    status=$?
    [ $attempt -lt 3 ] || break
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
        echo "  retry: ardour7-export hung (attempt $attempt; log: $work/logs/export-$attempt.log)"
        continue
    fi
    if [ $status -gt 128 ] && ! grep -q "^\* Done" "$work/logs/export-$attempt.log"; then
        echo "  retry: ardour7-export crashed with signal $((status - 128)) (attempt $attempt; log: $work/logs/export-$attempt.log)"
        continue
    fi
    [ -s "$work/export.wav" ] && raw_samples "$work/export.wav" "$work/export.wav.raw" || break
    if shift=$(whole_shift "$work/export.wav.raw" "$work/render.wav.raw"); then
        echo "  retry: Ardour placed the export $shift samples off the time line (attempt $attempt)"
        continue
    fi
    if every_2048th_frame_of_one_channel "$work/export.wav.raw" "$work/render.wav.raw"; then
        echo "  retry: the export differs only at every 2048th frame of one channel (attempt $attempt), Ardour's own fault"
        continue
    fi
    break
done
# ardour7-export can fail on its way out after a complete export; the export is checked then.
if [ $status -ne 0 ] && ! grep -q "^\* Done" "$work/logs/export-$attempt.log"; then
    fail "ardour7-export failed with status $status (log: $work/logs/export-$attempt.log)"
fi
[ -f "$work/export.wav" ] && expect_same "Ardour export" "$work/export.wav" "$work/render.wav"
finish
