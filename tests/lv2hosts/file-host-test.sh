#!/usr/bin/env bash
# Runs the built LV2 in a command-line LV2 host that processes files (lv2file, lv2proc or
# ecasound), once with the defaults the host takes from the plug-in's description and once
# with a non-default value on every parameter's control port, in blocks of 256 frames.
# Each output must equal the renderer's output with the same settings and block size
# sample for sample.
#
#   tests/lv2hosts/file-host-test.sh lv2file|lv2proc|ecasound BUNDLE RENDERER WORK_DIR
#
# WORK_DIR is emptied first and keeps the files and logs for inspection.
set -uo pipefail

test_name="${1:-}"
shift
source "$(dirname "$0")/lv2-host-lib.sh"

case "$test_name" in
    lv2file | lv2proc | ecasound) ;;
    *) echo "usage: $0 lv2file|lv2proc|ecasound BUNDLE RENDERER WORK_DIR" >&2; exit 2 ;;
esac
skip_unless_installed "$test_name" lv2info sox soxi ffmpeg
lv2_host_setup "$@"

block=256

# host_command IN.wav OUT.wav [id=value ...]: sets `command` to the host's command line that
# processes IN into OUT with those values.
host_command() {
    local in="$1" out="$2"; shift 2
    local setting
    case "$test_name" in
        lv2file)
            command=(lv2file -i "$in" -o "$out" -b $block)
            for setting in "$@"; do command+=(-p "${setting%%=*}:${setting#*=}"); done
            command+=("$kLv2Uri")
            ;;
        lv2proc)
            command=(lv2proc -i "$in" -o "$out" -n $block)
            for setting in "$@"; do command+=(-c "${setting%%=*}:${setting#*=}"); done
            command+=("$kLv2Uri")
            ;;
        ecasound)
            # ecasound takes a value for every control port by position, outputs included:
            # the plug-in's defaults from its description, with the given ones in their place.
            local values="" index symbol def direction
            while read -r index symbol def direction; do
                for setting in "$@"; do
                    [ "${setting%%=*}" = "$symbol" ] && def="${setting#*=}"
                done
                values+=",$def"
            done < <(control_ports)
            command=(ecasound -q -b:$block -f:f32_le,2,$kRate -i "$in" -o "$out" "-elv2:$kLv2Uri$values")
            ;;
    esac
}

make_input "$work/input.wav" 2
for case_name in defaults settings; do
    settings=()
    [ "$case_name" = settings ] && read -ra settings <<<"$kSettings"
    echo "== $test_name, $case_name: ${settings[*]:-(none set)}"
    out="$work/$case_name-$test_name.wav"
    host_command "$work/input.wav" "$out" "${settings[@]}"
    echo "  ${command[*]}" >"$work/logs/$case_name-$test_name.log"
    timeout --kill-after=5 30 "${command[@]}" >>"$work/logs/$case_name-$test_name.log" 2>&1
    status=$?
    if [ $status -ne 0 ]; then
        fail "$test_name $case_name: the host failed with status $status: $(tail -3 "$work/logs/$case_name-$test_name.log" | tr '\n' ' ')"
        continue
    fi
    render "$work/input.wav" "$work/$case_name-render.wav" $block "${settings[@]}" \
        || { fail "$test_name $case_name: the renderer failed"; continue; }
    expect_same "$test_name $case_name" "$out" "$work/$case_name-render.wav"
    if [ "$case_name" = settings ] && [ -f "$out.raw" ] && [ -f "$work/defaults-render.wav.raw" ] \
        && cmp -s "$out.raw" "$work/defaults-render.wav.raw"; then
        fail "$test_name settings: the output equals the defaults' output; the values never reached the plug-in"
    fi
done
finish
