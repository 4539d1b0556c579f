# Shared by the LV2 host tests (sourced, not run): the scratch folder with a copy of the
# bundle on LV2_PATH, the test audio, the renderer's reference output and the comparison
# of raw float samples. Each test script sets `test_name` and calls lv2_host_setup first.
#
# Exit statuses of the tests: 0 passed, 1 a check failed, 2 usage error, 77 a host program
# or a needed tool is not installed (CTest reports a skip).

kLv2Uri="https://plugins.talquist.com/zi-rovoved"
kRate=48000

# Non-default values for every parameter but bypass; none equals 0, so a host that leaves a
# port at 0 is caught.
kSettings="q=2 thr=-20 f1=3000 a1=6 f2=9000 a2=9 f3=14000 a3=1.5"

lv2_host_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lv2_host_demo="$lv2_host_here/../../demo/sibilant-demo.flac"

failures=()
fail() {
    echo "FAIL: $1"
    failures+=("$1")
}

# Ends the test: 1 if any check failed, 0 otherwise.
finish() {
    if [ ${#failures[@]} -ne 0 ]; then
        echo "== ${#failures[@]} check(s) failed:"
        printf '  %s\n' "${failures[@]}"
        exit 1
    fi
    echo "== All $test_name checks passed"
    exit 0
}

skip_unless_installed() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/setup.sh installs it)"; exit 77; }
    done
}

# lv2_host_setup BUNDLE RENDERER WORK_DIR: checks the arguments, empties WORK_DIR (only one
# a host test made) and gives the test a home of its own and an LV2_PATH holding only a
# copy of the bundle, so no installed copy of the plug-in is picked up.
lv2_host_setup() {
    if [ $# -ne 3 ]; then
        echo "usage: $0 BUNDLE RENDERER WORK_DIR" >&2
        exit 2
    fi
    bundle="$1" renderer="$2" work="$3"
    local needed
    for needed in "$bundle/manifest.ttl" "$renderer" "$lv2_host_demo"; do
        [ -e "$needed" ] || { echo "missing: $needed (build ZIRoVoved_LV2 and zirovoved)" >&2; exit 2; }
    done
    if [ -e "$work" ]; then
        [ -f "$work/.lv2-host-test" ] || { echo "refusing to empty $work: not made by this test" >&2; exit 2; }
        rm -rf "$work"
    fi
    mkdir -p "$work/lv2" "$work/home" "$work/logs" && touch "$work/.lv2-host-test"
    work="$(cd "$work" && pwd)"
    cp -r "$bundle" "$work/lv2/"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
    export LV2_PATH="$work/lv2"
}

# make_input OUT.wav SECONDS [LEAD_SECONDS]: stereo 48 kHz 32-bit float from the demo voice,
# a different stretch in each channel, after LEAD_SECONDS of silence.
make_input() {
    local out="$1" seconds="$2" lead="${3:-0}"
    sox "$lv2_host_demo" -r $kRate -e floating-point -b 32 "$work/left.wav" trim 0.5 "$seconds"
    sox "$lv2_host_demo" -r $kRate -e floating-point -b 32 "$work/right.wav" trim 3.0 "$seconds" vol 0.8
    sox -M "$work/left.wav" "$work/right.wav" "$out" pad "$lead" 0
}

# render IN.wav OUT.wav BLOCK [id=value ...]: the renderer's output with those settings.
render() {
    local in="$1" out="$2" block="$3"; shift 3
    local options=() setting
    for setting in "$@"; do
        if [ "${setting%%=*}" = bypass ]; then
            [ "${setting#*=}" = 1 ] && options+=(--bypass=on) || options+=(--bypass=off)
        else
            options+=("--${setting%%=*}" "${setting#*=}")
        fi
    done
    "$renderer" "$in" -o "$out" --bits 32f --block "$block" "${options[@]}" >"$work/logs/render-$(basename "$out").log" 2>&1
}

# Raw interleaved float samples of a float WAV, copied without conversion.
raw_samples() {
    ffmpeg -v error -i "$1" -c:a copy -f f32le -y "$2"
}

# Largest absolute difference of two WAV files, as sox measures it.
largest_difference() {
    sox -m -v 1 "$1" -v -1 "$2" -n stat 2>&1 | awk '/^Maximum amplitude/ { m = $3 } /^Minimum amplitude/ { n = -$3 } END { print (m > n ? m : n) }'
}

# expect_same LABEL HOST_OUT.wav REFERENCE.wav: the two hold the same float samples, read
# by ffmpeg (raw bytes) and sox (largest difference); also that the output is not the input.
expect_same() {
    local label="$1" out="$2" reference="$3" input="${4:-}"
    [ -s "$out" ] || { fail "$label: no output file"; return; }
    local format
    format=$(soxi -t "$out" 2>/dev/null)/$(soxi -e "$out" 2>/dev/null)/$(soxi -c "$out" 2>/dev/null)
    [ "$format" = "wav/Floating Point PCM/2" ] || { fail "$label: the output is $format, not stereo 32-bit float WAV"; return; }
    raw_samples "$out" "$out.raw" && raw_samples "$reference" "$reference.raw" || { fail "$label: ffmpeg cannot read the files"; return; }
    local got wanted
    got=$(stat -c %s "$out.raw") wanted=$(stat -c %s "$reference.raw")
    if [ "$got" != "$wanted" ]; then
        fail "$label: the output has $((got / 8)) frames, the renderer's $((wanted / 8))"
    elif ! cmp -s "$out.raw" "$reference.raw"; then
        local first frame
        first=$(cmp "$out.raw" "$reference.raw" | sed -n 's/.*byte \([0-9]*\).*/\1/p')
        frame=$(((first - 1) / 8))
        fail "$label: differs from the renderer's output in $(cmp -l "$out.raw" "$reference.raw" | wc -l) bytes, first at frame $frame (host $(od -An -f -j $((frame * 8)) -N 8 "$out.raw"), renderer $(od -An -f -j $((frame * 8)) -N 8 "$reference.raw")); largest difference $(largest_difference "$out" "$reference")"
    else
        echo "  $label: equals the renderer's output ($((got / 8)) frames)"
    fi
}

# Control ports of the plug-in as "INDEX SYMBOL DEFAULT in|out" lines, in port order.
control_ports() {
    lv2info "$kLv2Uri" | awk '
        /^\tPort [0-9]+:/ { emit(); index_ = $2; sub(":", "", index_); control = 0; direction = "out"; symbol = ""; def = "" }
        /ControlPort$/ { control = 1 }
        /InputPort$/ { direction = "in" }
        /^\t\tSymbol:/ { symbol = $2 }
        /^\t\tDefault:/ { def = $2 }
        END { emit() }
        function emit() { if (control && symbol != "") print index_, symbol, (def == "" ? 0 : def), direction; control = 0 }'
}

# The tests that play through JACK or open windows keep the ids of what they started in
# `pids`; end_started_processes (their EXIT trap) ends those, and only those.
pids=()
end_started_processes() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
}

# start_jack PERIOD: a private JACK server with the dummy backend, named after the test's
# process, for this script and its children only. It waits for its clients every cycle
# (-S), so a slow machine delays a recording instead of dropping samples. Fails the test
# when the server does not come up.
start_jack() {
    export JACK_DEFAULT_SERVER="lv2hosts-$test_name-$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
    timeout 300 jackd -n "$JACK_DEFAULT_SERVER" -S -d dummy -r $kRate -p "$1" >"$work/logs/jackd.log" 2>&1 &
    pids+=($!)
    timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 || { fail "the JACK dummy server did not start (log: $work/logs/jackd.log)"; finish; }
}

# start_xvfb: a private X server for the test's windows; DISPLAY points at it.
start_xvfb() {
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >"$work/logs/xvfb.log" 2>&1 &
    pids+=($!)
    local _
    for _ in $(seq 50); do
        [ -s "$work/display" ] && break
        sleep 0.2
    done
    [ -s "$work/display" ] || { fail "Xvfb did not start (log: $work/logs/xvfb.log)"; finish; }
    export DISPLAY=":$(cat "$work/display")"
}

# wait_for_jack_client NAME: waits (at most 10 s) until the JACK client NAME has ports.
wait_for_jack_client() {
    local _
    for _ in $(seq 50); do
        jack_lsp 2>/dev/null | grep -q "^$1:" && return 0
        sleep 0.2
    done
    return 1
}

# play_through_jack CLIENT IN.wav OUT.wav PERIOD LOG: plays IN.wav into the JACK client's
# inputs and records its outputs into OUT.wav (stereo 32-bit float), with ecasound.
play_through_jack() {
    timeout --kill-after=5 30 ecasound -q -b:"$4" -f:f32_le,2,$kRate -t:5 \
        -a:play -i "$2" -o jack,"$1" \
        -a:record -i jack,"$1" -o "$3" >"$5" 2>&1
}

# Sum of squares of the left channel.
energy() {
    sox "$1" -n remix 1 stat 2>&1 | awk '/^Samples read/ { n = $3 } /^RMS +amplitude/ { r = $3 } END { printf "%.9g\n", r * r * n }'
}

# expect_energy LABEL RECORDED.wav EXPECTED.wav [OTHER.wav]: JACK places a recording a
# few periods late, so a recording is compared by its energy: it must equal EXPECTED's
# (within 1e-4) and differ from OTHER's (by more than 1e-3), the output other settings
# would give.
expect_energy() {
    local label="$1" recorded expected other
    [ -s "$2" ] || { fail "$label: nothing was recorded"; return; }
    recorded=$(energy "$2") expected=$(energy "$3")
    echo "  $label: energy recorded $recorded, expected $expected${4:+, with the other settings $(energy "$4")}"
    awk -v r="$recorded" -v t="$expected" 'BEGIN { d = (r - t) / t; exit !(d < 1e-4 && d > -1e-4) }' \
        || fail "$label: the recording's energy $recorded is not the expected $expected"
    if [ -n "${4:-}" ]; then
        other=$(energy "$4")
        awk -v r="$recorded" -v t="$other" 'BEGIN { d = (r - t) / t; exit !(d > 1e-3 || d < -1e-3) }' \
            || fail "$label: the recording's energy $recorded is that of the other settings ($other)"
    fi
}
