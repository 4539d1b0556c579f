#!/usr/bin/env bash
# Runs the built LV2 in jalv.gtk3 with the plug-in's own window (its X11 UI, embedded by
# jalv) under a private Xvfb, on a private JACK server with the dummy backend, and checks
# that opening the window never undoes a restore.
#
# Per case, jalv.gtk3 starts (loading a state with -l, or with values given by -c), its
# window opens with the plug-in's UI, the case's preset is applied from jalv's Presets
# menu, the demo voice is played through it over JACK and recorded back, and jalv saves
# its state (File > Save). Checks per case:
#   - jalv shows the plug-in's own UI, not its generic controls;
#   - the recording has the energy of the renderer's output with the expected settings
#     (JACK places it a few periods late, so energies are compared), not that of the
#     values the host's ports held before (the stale ones);
#   - the state jalv saves holds the expected value on each of the nine control ports:
#     the host holds what the plug-in holds;
#   - jalv quits normally.
#
# The cases: values given with -c (its saved state is what the next two restore); that
# state with its control port values taken out, so that jalv's ports hold the defaults
# when it is restored over them, as after restoring a state that a host saved without
# port values; the same followed by the "Default" preset; a state saved by 1.0.0, whose
# LV2 had no control ports (tests/states/1.0.0/lv2/skew-midpoints.state).
#
#   tests/lv2hosts/jalv-window-test.sh BUNDLE RENDERER WORK_DIR
#
# WORK_DIR is emptied first and keeps the recordings, saved states and logs.
set -uo pipefail

test_name=jalv.gtk3
source "$(dirname "$0")/lv2-host-lib.sh"
skip_unless_installed jalv.gtk3 jackd jack_wait jack_lsp ecasound Xvfb xdotool xwininfo python3 lv2info sox soxi ffmpeg
lv2_host_setup "$@"
states_1_0_0="$lv2_host_here/../states/1.0.0/lv2"

period=256
trap end_started_processes EXIT
trap 'exit 1' INT TERM
start_xvfb
start_jack $period
# GTK keeps its settings in memory (no D-Bus session here) and looks for no
# accessibility bus.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

make_input "$work/input.wav" 2 1
sox "$work/input.wav" "$work/input-padded.wav" pad 0 1

# The nine parameters' default values, from the bundle.
declare -A defaults
while read -r _ symbol def direction; do
    [ "$direction" = in ] && defaults[$symbol]=$def
done < <(control_ports)
kParameters=(bypass q thr f1 a1 f2 a2 f3 a3)
for id in "${kParameters[@]}"; do
    [ -n "${defaults[$id]:-}" ] || { fail "lv2info shows no control port $id"; finish; }
done

# settings_of_1_0_0_values FILE.values: the id=value settings a 1.0.0 state restores to,
# from the frozen state's .values file (each parameter by its name, then normalised and
# plain value; the bypass as On or Off).
settings_of_1_0_0_values() {
    awk -F'\t' '
        BEGIN { id["Bypass"] = "bypass"; id["Width (Q)"] = "q"; id["Threshold"] = "thr"
                id["Freq 1"] = "f1"; id["Reduction 1"] = "a1"; id["Freq 2"] = "f2"
                id["Reduction 2"] = "a2"; id["Freq 3"] = "f3"; id["Reduction 3"] = "a3" }
        $1 in id { v = $3; if (v == "On") v = 1; if (v == "Off") v = 0; printf "%s%s=%s", sep, id[$1], v; sep = " " }' "$1"
}

# state_dir_of_1_0_0 CASE DIR: a state folder for jalv -l holding the frozen 1.0.0 LV2
# state CASE.state (a Turtle snippet without prefixes, its subject named by JUCE) as the
# folder's state.ttl, which lilv reads with the file itself as the state's subject.
state_dir_of_1_0_0() {
    mkdir -p "$2"
    {
        printf '@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n'
        printf '@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n'
        printf '@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n'
        sed '1s/^<[^>]*>/<>/' "$states_1_0_0/$1.state"
    } >"$2/state.ttl"
}

# without_control_ports FROM TO: a copy of jalv's saved state folder FROM whose state.ttl
# keeps only the ports that are not among the nine parameters.
without_control_ports() {
    mkdir -p "$2"
    cp "$1"/*.ttl "$2/"
    python3 - "$1/state.ttl" "$2/state.ttl" "${kParameters[@]}" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
drop = set(sys.argv[3:])
def keep(match):
    return "" if match.group(2) in drop else match.group(0)
# Each port is a blank node "[ lv2:symbol "S" ; pset:value V ]" in lv2:port's list.
text = re.sub(r'(\[\s*lv2:symbol\s+"([^"]+)"\s*;\s*pset:value\s+[^\]]+\])', keep, text)
text = re.sub(r',(\s*,)+', ',', text)
text = re.sub(r'lv2:port\s*,', 'lv2:port', text)
text = re.sub(r',(\s*;)', r'\1', text)
text = re.sub(r'lv2:port\s*;', '', text)
open(sys.argv[2], 'w').write(text)
PY
}

# saved_port_values DIR: "symbol=value" for each port value in jalv's saved state.
saved_port_values() {
    python3 - "$1/state.ttl" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
for symbol, value in re.findall(r'lv2:symbol\s+"([^"]+)"\s*;\s*pset:value\s+([-+0-9.eE]+)', text):
    print(f"{symbol}={value}")
PY
}

# with_defaults [id=value ...]: the nine parameters, each at the value given or its default.
with_defaults() {
    local id setting value out=()
    for id in "${kParameters[@]}"; do
        value=${defaults[$id]}
        for setting in "$@"; do
            [ "${setting%%=*}" = "$id" ] && value=${setting#*=}
        done
        out+=("$id=$value")
    done
    echo "${out[@]}"
}

# find_jalv_window: the id of jalv's window (named after the plug-in), waited for (at
# most 30 s). The X server is the test's own, with one jalv at a time.
find_jalv_window() {
    timeout 30 xdotool search --sync --onlyvisible --name '^ZI RoVoved' 2>/dev/null | head -1
}

# press WINDOW KEY...: focuses jalv's window and presses the keys, one after the other.
press() {
    local window="$1" key; shift
    timeout 10 xdotool windowfocus --sync "$window" || return 1
    for key in "$@"; do
        timeout 10 xdotool key --clearmodifiers "$key" || return 1
        sleep 0.3
    done
}

# save_state WINDOW DIR: File > Save (Ctrl+S) and DIR typed into its folder dialog; waits
# (at most 20 s) until jalv has written DIR/state.ttl. A busy machine can lose a key
# pressed before jalv's window is ready for it: Ctrl+S is pressed up to three times.
save_state() {
    local window="$1" dir="$2" dialog="" _
    for _ in 1 2 3; do
        press "$window" ctrl+s || return 1
        dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Save State$' 2>/dev/null | head -1)
        [ -n "$dialog" ] && break
    done
    [ -n "$dialog" ] || return 1
    timeout 10 xdotool windowfocus --sync "$dialog" || return 1
    timeout 20 xdotool type --delay 20 "$dir" || return 1
    sleep 0.5
    timeout 10 xdotool key Return || return 1
    for _ in $(seq 100); do
        [ -s "$dir/state.ttl" ] && return 0
        sleep 0.2
    done
    return 1
}

# choose_preset WINDOW LABEL: the Presets menu (Alt+P), its last item (End: the bundle
# has one preset), Return; jalv then names the preset in its title. Tried up to three
# times, a menu left open by a lost key closed first.
choose_preset() {
    local window="$1" label="$2" _
    for _ in 1 2 3; do
        press "$window" alt+p End Return || return 1
        timeout 5 xdotool search --sync --onlyvisible --name " - $label\$" >/dev/null 2>&1 && return 0
        press "$window" Escape Escape
    done
    return 1
}

# The cases: name | how jalv starts | preset applied from the menu | expected settings |
# the settings the recording must be told apart from (the parameters not named are at
# their defaults).
saved="$work/jalv-saved/state"
mkdir -p "$work/jalv-saved"
cases=(
    "set with -c|-c $(with_defaults $kSettings | sed 's/ / -c /g')||$kSettings|"
    "jalv's state over stale ports|-l $work/stale||$kSettings|"
    "Default preset after a restore|-l $work/stale|Default||$kSettings"
    "1.0.0 state|-l $work/state-1.0.0||$(settings_of_1_0_0_values "$states_1_0_0/skew-midpoints.values")|"
)
state_dir_of_1_0_0 skew-midpoints "$work/state-1.0.0"

n=0
for case_line in "${cases[@]}"; do
    IFS='|' read -r name start preset expected other <<<"$case_line"
    n=$((n + 1))
    dir="$work/case-$n"
    mkdir -p "$dir"
    echo "== $name"
    if [ "${start#-l }" != "$start" ] && [ ! -s "${start#-l }/state.ttl" ]; then
        fail "$name: there is no state to load: ${start#-l }"
        continue
    fi
    read -ra settings <<<"$(with_defaults $expected)"
    render "$work/input-padded.wav" "$dir/expected.wav" $period "${settings[@]}" || fail "$name: the renderer failed"
    read -ra other_settings <<<"$(with_defaults $other)"
    render "$work/input-padded.wav" "$dir/other.wav" $period "${other_settings[@]}" || fail "$name: the renderer failed"

    read -ra start_args <<<"$start"
    (cd "$dir" && exec timeout --kill-after=5 120 jalv.gtk3 --jack-name rovoved -x "${start_args[@]}" "$kLv2Uri") >"$work/logs/jalv-$n.log" 2>&1 &
    jalv_pid=$!
    pids+=($jalv_pid)
    window=$(find_jalv_window)
    if [ -z "$window" ]; then
        fail "$name: jalv.gtk3 opened no window (log: $work/logs/jalv-$n.log)"
        kill $jalv_pid 2>/dev/null
        continue
    fi
    grep -Eq '^UI: +[a-z]+:' "$work/logs/jalv-$n.log" || fail "$name: jalv shows its generic controls, not the plug-in's UI (log: $work/logs/jalv-$n.log)"
    # The plug-in draws in a window of its own X connection (resource ids carry the
    # connection in their top bits), embedded in jalv's.
    xwininfo -tree -id "$window" >"$dir/window-tree.txt" 2>&1
    embedded=0
    while read -r id size; do
        [ $((id >> 21)) -ne $((window >> 21)) ] && [ "${size%%x*}" -ge 100 ] && [ "${size#*x}" -ge 100 ] && embedded=1
    done < <(sed -n 's/^ *\(0x[0-9a-f]*\) .* \([0-9]*x[0-9]*\)+.*/\1 \2/p' "$dir/window-tree.txt")
    [ $embedded -eq 1 ] \
        || fail "$name: no window of the plug-in is embedded in jalv's (tree: $dir/window-tree.txt)"
    wait_for_jack_client rovoved || fail "$name: jalv made no JACK ports (log: $work/logs/jalv-$n.log)"

    if [ -n "$preset" ]; then
        choose_preset "$window" "$preset" \
            || fail "$name: the preset $preset could not be chosen from jalv's Presets menu (title: $(xdotool getwindowname "$window" 2>/dev/null))"
    fi

    play_through_jack rovoved "$work/input-padded.wav" "$dir/recorded.wav" $period "$work/logs/ecasound-$n.log" \
        || fail "$name: ecasound over JACK failed (log: $work/logs/ecasound-$n.log)"
    expect_energy "$name" "$dir/recorded.wav" "$dir/expected.wav" "$dir/other.wav"

    target="$dir/saved"
    [ "$n" -eq 1 ] && target="$saved"
    if save_state "$window" "$target"; then
        saved_values=$(saved_port_values "$target")
        for setting in "${settings[@]}"; do
            id=${setting%%=*}
            shown=$(sed -n "s/^$id=//p" <<<"$saved_values")
            if [ -z "$shown" ]; then
                fail "$name: jalv saved no value for $id"
            elif ! awk -v a="$shown" -v b="${setting#*=}" 'BEGIN { exit !(a - b < 1e-3 && b - a < 1e-3) }'; then
                fail "$name: jalv holds $id = $shown, expected ${setting#*=}"
            fi
        done
        echo "  jalv holds: $(tr '\n' ' ' <<<"$saved_values")"
        if [ "$n" -eq 1 ]; then
            # The state the next cases restore: this one, with jalv's ports left at
            # their defaults.
            without_control_ports "$saved" "$work/stale"
            grep -q 'lv2:symbol "thr"' "$work/stale/state.ttl" && fail "the port values could not be taken out of $saved"
        fi
    else
        fail "$name: jalv's File > Save wrote no state into $target"
    fi

    press "$window" ctrl+q || kill $jalv_pid 2>/dev/null
    timeout 20 tail --pid=$jalv_pid -f /dev/null
    wait $jalv_pid
    status=$?
    [ $status -eq 0 ] || fail "$name: jalv.gtk3 ended with status $status (log: $work/logs/jalv-$n.log)"
done
finish
