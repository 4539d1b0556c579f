#!/usr/bin/env bash
# Drives Ardour 7 headless (ardour7-lua with the "None (Dummy)" backend, ardour7-export)
# against the built VST3 and LV2, as a user's session would:
#   - one session with a stereo track holding the test audio (a take recorded from the
#     Dummy backend whose files are then overwritten: headless Ardour cannot import);
#   - per format and per case below, a copy of it gets the plug-in, the case's settings
#     and is saved, exported as 32-bit float without normalising, and reopened.
# Checks per format and case: the export equals the renderer's output for the same audio
# and settings sample for sample; the nine values read back are the defaults on a
# fresh instance, the settings after setting them and after reopening the session (as
# Ardour shows them; for an LV2 that describes its parameters as properties, as 1.0.0's
# did, from the state Ardour saves from the plug-in, since Ardour shows only property
# values it set itself: zirovoved_params.lua).
#
#   tests/ardour/ardour-session-test.sh ARTEFACTS_DIR RENDERER WORK_DIR
#
# ARTEFACTS_DIR holds the built VST3/ and LV2/ folders (build/ZIRoVoved_artefacts/Release),
# RENDERER is the built zirovoved program.
#
# WORK_DIR is emptied first and keeps the sessions, exports and logs for inspection.
# Ardour's configuration and plug-in cache live there too; nothing is installed. Every
# Ardour step has a time limit; a step that hangs in Ardour's own code (its export can
# deadlock under load) is tried again, up to three tries, with a thread dump of each hung
# try in the logs; a hang with the plug-in's library on a blocked stack fails at once.
# Exit status: 0 all checks passed, 1 a check failed,
# 2 usage error, 77 Ardour or a needed tool is not installed (CTest reports a skip).
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 ARTEFACTS_DIR RENDERER WORK_DIR" >&2
    exit 2
fi

here="$(cd "$(dirname "$0")" && pwd)"
artefacts="$(cd "$1" && pwd)" || exit 2
renderer="$2"
work="$3"
demo="$here/../../demo/sibilant-demo.flac"
vst3_scanner="${ARDOUR_VST3_SCANNER:-/usr/lib/ardour7/ardour-vst3-scanner}"

# id=value settings per case; the parameters not named keep their defaults. No value
# equals 0 unless it is the default, so a host that reads 0 is caught.
cases=(
    "active q=2 thr=-20 f1=3000 a1=6 a2=9 f3=14000 a3=1.5"
    "bypassed bypass=1 q=0.8 thr=-10 f2=5000 a1=2"
)
# One more case writes the threshold's value as automation and plays it (automate=ID:
# insert-plugin.lua). It runs for the VST3, and for an LV2 that describes its parameters
# as control ports (the bundle's .ttl tells), which is then held to what Ardour shows, as
# the VST3 is.
automated="automated q=2 thr=-20 a2=9 automate=thr"
vst3_cases=("${cases[@]}" "$automated")
lv2_cases=("${cases[@]}")
if grep -Eqs 'lv2:symbol +"thr"' "$1/LV2/ZI RoVoved.lv2/"*.ttl; then
    export ZIROVOVED_LV2_PORTS=1
    lv2_cases+=("$automated")
fi

rate=48000
# The export fades in the session's first ~4350 samples. And the plug-in's detectors,
# from their freshly reset state, need up to 0.75 s of silence to reach the state that
# long silence leaves (the last change is about 1e-8): the export starts the plug-in from
# that settled state (measured: half a second of lead leaves one sample 1e-8 off), the
# renderer from reset. So the voice starts after one second, in the session and in the
# renderer's input.
lead=48000
voice_samples=96000
tail=4800

for tool in ardour7-lua ardour7-export sox ffmpeg gdb setsid; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/setup.sh installs it)"; exit 77; }
done
[ -x "$vst3_scanner" ] || { echo "SKIP: no Ardour VST3 scanner at $vst3_scanner"; exit 77; }
for needed in "$artefacts/VST3/ZI RoVoved.vst3" "$artefacts/LV2/ZI RoVoved.lv2" "$renderer" "$demo"; do
    [ -e "$needed" ] || { echo "missing: $needed (build ZIRoVoved_VST3, ZIRoVoved_LV2 and zirovoved)" >&2; exit 2; }
done

# Empty the work folder, but only one this script made.
if [ -e "$work" ]; then
    [ -f "$work/.ardour-session-test" ] || { echo "refusing to empty $work: not made by this test" >&2; exit 2; }
    rm -rf "$work"
fi
mkdir -p "$work/logs" "$work/home" && touch "$work/.ardour-session-test"
work="$(cd "$work" && pwd)"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export LV2_PATH="$artefacts/LV2" VST3_PATH="$artefacts/VST3"
export LUA_PATH="$here/?.lua;;"

failures=()
fail() {
    echo "FAIL: $1"
    failures+=("$1")
}

# The plug-in's library, to tell a hang inside the plug-in from one of Ardour's own.
plugin_library='ZI RoVoved\.(so|vst3)'
# Writes every thread's stack of the step's processes (its process group) into its log.
dump_threads() {
    local group="$1" log="$2" pid
    for pid in $(pgrep -g "$group"); do
        echo "== thread dump of $pid ($(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null))" >>"$log"
        timeout 60 gdb -batch -p "$pid" -ex 'thread apply all bt' >>"$log" 2>&1 </dev/null
    done
}

# True when the dump shows a thread of the host with a frame in the plug-in's library:
# then the hang is the plug-in's. The threads the plug-in starts itself (JUCE's timer and
# message threads, begun in its library) wait there between jobs and say nothing.
hung_in_plugin() {
    awk -v lib="$plugin_library" '
        function endThread() { if (inLib && ! own) found = 1; inLib = own = 0 }
        /^Thread / { endThread() }
        $0 ~ lib { inLib = 1; if ($0 ~ /threadEntryPoint/) own = 1 }
        END { endThread(); exit found ? 0 : 1 }' "$1"
}

# Runs one Ardour step under a time limit, logging to logs/NAME.log and showing the
# lines the scripts print. Ardour's export can deadlock by itself under load, so a step
# that hangs gets a thread dump in its log (logs/NAME.tryN.log) and is tried again, up to
# three tries in all, with the function named by --before (if any) run before each try;
# a hang whose stacks reach into the plug-in is not retried. Returns the step's exit
# status (124 when every try hung).
ardour_step() {
    local before=""
    if [ "$1" = --before ]; then before="$2"; shift 2; fi
    local name="$1" limit="$2"; shift 2
    local log="$work/logs/$name.log" try status
    for try in 1 2 3; do
        [ -z "$before" ] || "$before"
        setsid "$@" >"$log" 2>&1 </dev/null &
        local pid=$! waited=0
        while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$limit" ]; do
            sleep 1
            waited=$((waited + 1))
        done
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            status=$?
            break
        fi
        dump_threads "$pid" "$log"
        kill -KILL -- "-$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        status=124
        mv "$log" "$work/logs/$name.try$try.log"
        if hung_in_plugin "$work/logs/$name.try$try.log"; then
            echo "  $name hung inside the plug-in (thread dump: $work/logs/$name.try$try.log)"
            cp "$work/logs/$name.try$try.log" "$log"
            return 125
        fi
        echo "  retry: $name hung in Ardour's own code on try $try of 3 (thread dump: $work/logs/$name.try$try.log)"
        cp "$work/logs/$name.try$try.log" "$log"
    done
    grep -E "^(take|fresh instance|after setting|after automation|after reopening|MISMATCH|Error)|^\* Done" "$log" | sed 's/^/  /'
    return $status
}

# Says what a failed Ardour step's status means: a hang or a crash is Ardour's (or the
# plug-in's, when it is loaded); value mismatches and script errors come from the scripts.
explain() {
    local name="$1" status="$2"
    if [ "$status" -eq 124 ]; then
        echo "Ardour hung in $name on every try (time limit; thread dumps: $work/logs/$name.try*.log)"
    elif [ "$status" -eq 125 ]; then
        echo "the plug-in hung in $name (its library is on a blocked stack; thread dump: $work/logs/$name.log)"
    elif [ "$status" -gt 128 ]; then
        echo "Ardour crashed in $name (signal $((status - 128)); log: $work/logs/$name.log)"
    elif grep -q "^MISMATCH" "$work/logs/$name.log"; then
        echo "Ardour reads values other than the expected ones (MISMATCH lines above; log: $work/logs/$name.log)"
    else
        echo "$name failed with status $status (log: $work/logs/$name.log)"
    fi
}

# Raw interleaved float samples of a float WAV, copied without conversion.
raw_samples() {
    ffmpeg -v error -i "$1" -c:a copy -f f32le -y "$2"
}

source "$here/export-checks.sh"

echo "== VST3 scan"
ardour_step vst3-scan 60 env LD_LIBRARY_PATH=/usr/lib/ardour7 "$vst3_scanner" -f "$artefacts/VST3/ZI RoVoved.vst3"
status=$?
[ $status -eq 0 ] || fail "$(explain vst3-scan $status)"

echo "== Session with the test audio"
# Two seconds of the demo voice, a different stretch in each channel.
sox "$demo" -r $rate -e floating-point -b 32 "$work/left.wav" trim 0.5 "${voice_samples}s"
sox "$demo" -r $rate -e floating-point -b 32 "$work/right.wav" trim 3.0 "${voice_samples}s" vol 0.8
sox -M "$work/left.wav" "$work/right.wav" "$work/voice.wav"

base="$work/base/voice"
# Each try of a step starts from what the step is given, not from what a hung try left.
fresh_base() { rm -rf "$work/base" && mkdir -p "$work/base"; }
fresh_case() { rm -rf "$dir" && mkdir -p "$dir" && cp -r "$base" "$dir/"; }
fresh_export() { rm -f "$dir/export.wav"; }
ardour_step --before fresh_base record-take 60 ardour7-lua "$here/record-take.lua" "$base" voice $((lead + voice_samples + tail))
status=$?
if [ $status -ne 0 ]; then
    fail "$(explain record-take $status) (no plug-in loaded: Ardour's own fault)"
    exit 1
fi
audiofiles="$base/interchange/voice/audiofiles"
take=$(soxi -s "$audiofiles/Take1_Voice-1%L.wav")
rest=$((take - lead - voice_samples))
if [ "$rest" -lt 0 ]; then
    fail "the take holds $take samples, fewer than the test audio needs"
    exit 1
fi
# The take's files get the test audio at exactly their length, in their format.
sox "$work/voice.wav" "$work/input.wav" pad "${lead}s" "${rest}s"
sox "$work/input.wav" "$audiofiles/Take1_Voice-1%L.wav" remix 1
sox "$work/input.wav" "$audiofiles/Take1_Voice-1%R.wav" remix 2
raw_samples "$work/input.wav" "$work/input.raw"

for format in VST3 LV2; do
    format_cases=("${vst3_cases[@]}")
    [ "$format" = LV2 ] && format_cases=("${lv2_cases[@]}")
    for case in "${format_cases[@]}"; do
        read -r case_name settings <<<"$case"
        name="$format-$case_name"
        dir="$work/$name"
        echo "== $format, $case_name: $settings"

        render_options=()
        for setting in $settings; do
            id="${setting%%=*}" value="${setting#*=}"
            if [ "$id" = bypass ]; then
                [ "$value" = 1 ] && render_options+=(--bypass=on) || render_options+=(--bypass=off)
            elif [ "$id" != automate ]; then
                render_options+=("--$id" "$value")
            fi
        done

        ardour_step --before fresh_case "$name-insert" 60 ardour7-lua "$here/insert-plugin.lua" "$dir/voice" voice "$format" $settings
        status=$?
        if [ $status -ne 0 ]; then
            fail "$format $case_name: $(explain "$name-insert" $status)"
            grep -q "^MISMATCH" "$work/logs/$name-insert.log" || continue
        fi

        "$renderer" "$work/input.wav" -o "$dir/render.wav" --bits 32f "${render_options[@]}" >"$work/logs/$name-render.log" 2>&1 \
            || fail "$format $case_name: the renderer failed (log: $work/logs/$name-render.log)"
        raw_samples "$dir/render.wav" "$dir/render.raw"

        # An export that shows one of Ardour's own export faults (export-checks.sh) is
        # exported again: a plug-in that misreports its latency, or corrupts what it
        # writes, does so the same way every time.
        for export_try in 1 2 3; do
            shifted=""
            ardour_step --before fresh_export "$name-export" 90 ardour7-export -b float -o "$dir/export.wav" "$dir/voice" voice
            status=$?
            if [ $status -gt 128 ] && [ $status -ne 137 ] && [ $export_try -lt 3 ] && ! grep -q "^\* Done" "$work/logs/$name-export.log"; then
                echo "  retry: $(explain "$name-export" $status) on try $export_try of 3 (its export can crash without any plug-in)"
                cp "$work/logs/$name-export.log" "$work/logs/$name-export.try$export_try.log"
                continue
            fi
            if [ $status -ne 0 ]; then
                # ardour7-export can fail on its way out after a complete export, with or
                # without a plug-in; the export is still checked then.
                if grep -q "^\* Done" "$work/logs/$name-export.log" && [ -f "$dir/export.wav" ]; then
                    echo "  note: $(explain "$name-export" $status) after finishing the export; Ardour's fault, export checked"
                else
                    fail "$format $case_name: $(explain "$name-export" $status)"
                fi
            fi
            [ -f "$dir/export.wav" ] || break

            raw_samples "$dir/export.wav" "$dir/export.raw"
            exported=$(stat -c %s "$dir/export.raw") rendered=$(stat -c %s "$dir/render.raw")
            if [ "$exported" != "$rendered" ]; then
                fail "$format $case_name: the export has $((exported / 8)) frames, the renderer's output $((rendered / 8))"
            elif cmp -s "$dir/export.raw" "$dir/render.raw"; then
                echo "  export equals the renderer's output ($((exported / 8)) frames)"
            elif shifted=$(whole_shift "$dir/export.raw" "$dir/render.raw"); then
                if [ $export_try -lt 3 ]; then
                    echo "  retry: Ardour placed the export $shifted samples off the time line on try $export_try of 3 (the samples equal the renderer's output after that shift)"
                    continue
                fi
                fail "$format $case_name: every export is the renderer's output moved by $shifted samples (a latency the plug-in reports?)"
            elif every_2048th_frame_of_one_channel "$dir/export.raw" "$dir/render.raw" && [ $export_try -lt 3 ]; then
                echo "  retry: the export differs from the renderer's output only at every 2048th frame of one channel on try $export_try of 3 (Ardour's export corrupting its own memory)"
                continue
            else
                differing=$(cmp -l "$dir/export.raw" "$dir/render.raw" | wc -l)
                first=$(cmp "$dir/export.raw" "$dir/render.raw" | sed -n 's/.*byte \([0-9]*\).*/\1/p')
                frame=$(((first - 1) / 8))
                fail "$format $case_name: the export differs from the renderer's output in $differing bytes, first at frame $frame: export $(od -An -f -j $((frame * 8)) -N 8 "$dir/export.raw"), renderer $(od -An -f -j $((frame * 8)) -N 8 "$dir/render.raw")"
            fi
            if [[ " $settings " != *" bypass=1 "* ]] && cmp -s "$dir/export.raw" "$work/input.raw"; then
                fail "$format $case_name: the export is the untouched input; nothing was de-essed"
            fi
            break
        done

        ardour_step "$name-reopen" 60 ardour7-lua "$here/read-values.lua" "$dir/voice" voice "$format" $settings
        status=$?
        [ $status -eq 0 ] || fail "$format $case_name: $(explain "$name-reopen" $status)"
    done
done

if [ ${#failures[@]} -ne 0 ]; then
    echo "== ${#failures[@]} check(s) failed:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "== All Ardour checks passed"
