#!/usr/bin/env bash
# Runs the built LV2 in Audacity under a private Xvfb, driven through its mod-script-pipe
# scripting module. Checks that Audacity lists the plug-in as a working effect, then
# applies it to a stereo 48 kHz 32-bit float file once with its factory defaults and once
# with a non-default value on every parameter, exports each as 32-bit float WAV, and
# compares each export with the renderer's output with the same settings sample for
# sample.
#
# Audacity's LV2 effect commands ignore inline parameters: the non-default values go in as
# the effect's "Current Settings" in pluginsettings.cfg, keyed by the control ports' names,
# written before Audacity starts and applied with Use_Preset="<Current Settings>". A first
# start only scans the plug-ins; the commands go to a second one.
#
#   tests/lv2hosts/audacity-test.sh BUNDLE RENDERER WORK_DIR
#
# WORK_DIR is emptied first and keeps the files and logs for inspection.
set -uo pipefail

test_name=audacity
source "$(dirname "$0")/lv2-host-lib.sh"
skip_unless_installed audacity
skip_unless_installed Xvfb xdotool python3 lv2info sox soxi ffmpeg
lv2_host_setup "$@"

kModule=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$kModule" ] || { echo "SKIP: $kModule is not installed (package audacity)"; exit 77; }

# Audacity's settings group for an LV2 effect is named after its vendor (the bundle's
# doap:maintainer) and its name.
kPluginName="ZI RoVoved"
kVendor="Talquist"
kSettingsGroup="pluginsettings/base64\\:$(printf 'Effect_LV2_%s_%s' "$kVendor" "$kPluginName" | base64 -w0 | sed 's/=/\\=/g')/private"

# The scripting pipes have fixed names per user. Pipes left by an Audacity that was killed
# are removed, so the client cannot open them before this test's Audacity makes new ones;
# pipes another Audacity still holds open end the test (CTest runs it alone).
script_pipes=("/tmp/audacity_script_pipe.to.$(id -u)" "/tmp/audacity_script_pipe.from.$(id -u)")
for script_pipe in "${script_pipes[@]}"; do
    [ -e "$script_pipe" ] || continue
    if find /proc/[0-9]*/fd -lname "$script_pipe" 2>/dev/null | grep -q .; then
        fail "another Audacity holds $script_pipe open"
        finish
    fi
    rm -f "$script_pipe"
done

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -f "${script_pipes[@]}"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Audacity crashes at start (in lilv_world_load_all) when its working folder holds a folder
# named lv2, as the work folder does: it runs from a folder of its own.
mkdir -p "$work/run" "$work/tmp" "$HOME/.config/audacity"
cd "$work/run" || exit 2

# effect_parameters [id=value ...]: the effect's settings as Audacity stores them: every
# input control port by its name with spaces as underscores, the plug-in's default where
# no value is given.
effect_parameters() {
    local symbol name def setting line=""
    while IFS=$'\t' read -r symbol name def; do
        for setting in "$@"; do
            [ "${setting%%=*}" = "$symbol" ] && def="${setting#*=}"
        done
        line+="${line:+ }${name// /_}=\"$def\""
    done < <(lv2info "$kLv2Uri" | awk '
        /^\tPort [0-9]+:/ { emit(); control = 0; input = 0; name = ""; def = 0 }
        /ControlPort$/ { control = 1 }
        /InputPort$/ { input = 1 }
        /^\t\tSymbol:/ { symbol = $2 }
        /^\t\tName:/ { name = $0; sub(/^\t\tName: +/, "", name) }
        /^\t\tDefault:/ { def = $2 }
        END { emit() }
        function emit() { if (control && input) print symbol "\t" name "\t" def; control = 0 }')
    echo "$line"
}
read -ra settings <<<"$kSettings"
parameters=$(effect_parameters "${settings[@]}")
[ $(wc -w <<<"$parameters") -ge 9 ] || { fail "lv2info lists too few control ports: $parameters"; finish; }

# write_config: a fresh audacity.cfg. The module's saved date must
# equal the file's, or Audacity asks whether to load it; the version entries stop the
# welcome dialog; WAV_10000=6 makes WAV exports 32-bit float.
write_config() {
    cat >"$HOME/.config/audacity/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[GUI]
ShowSplashScreen=0
[Directories]
TempDir=$work/tmp
[SamplingRate]
DefaultProjectSampleRate=$kRate
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$kModule
[ModuleDateTime]
mod-script-pipe=$(date -r "$kModule" +%Y-%m-%dT%H:%M:%S)
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
EOF
}

# write_current_settings: the effect's "Current Settings" in pluginsettings.cfg, with its
# factory defaults marked as initialized: an effect not so marked gets the defaults as its
# current settings when Audacity first uses it, over the ones written here.
write_current_settings() {
    local file="$HOME/.config/audacity/pluginsettings.cfg"
    [ -f "$file" ] || echo "pluginsettingsversion=1.0" >"$file"
    cp "$file" "$work/logs/pluginsettings-after-scan.cfg"
    group="$kSettingsGroup" awk 'index($0, "[" ENVIRON["group"]) == 1 { skip = 1; next } /^\[/ { skip = 0 } !skip' "$file" >"$file.new"
    printf '[%s/FactoryDefaults]\nParameters=%s\nInitialized=1\n[%s/CurrentSettings]\nParameters=%s\n' \
        "$kSettingsGroup" "$(effect_parameters)" "$kSettingsGroup" "$parameters" >>"$file.new"
    mv "$file.new" "$file"
    cp "$file" "$work/logs/pluginsettings-written.cfg"
}

# start_audacity SECONDS LOG: starts Audacity in the background for at most SECONDS;
# sets audacity_pid.
start_audacity() {
    rm -rf "$work/tmp" && mkdir -p "$work/tmp"
    timeout --kill-after=5 "$1" audacity >"$2" 2>&1 &
    pids+=($!)
    local started=$!
    for _ in $(seq 50); do
        audacity_pid=$(pgrep -P $started -x audacity) && return 0
        sleep 0.1
    done
    fail "Audacity did not start (log: $2)"
    finish
}

# stop_audacity: ends Audacity and waits until it has gone.
stop_audacity() {
    kill "$audacity_pid" 2>/dev/null
    timeout 10 tail --pid="$audacity_pid" -f /dev/null
    kill -9 "$audacity_pid" 2>/dev/null
    rm -f "${script_pipes[@]}"
}

make_input "$work/input.wav" 2
render "$work/input.wav" "$work/defaults-render.wav" 512 || fail "the renderer failed (defaults)"
render "$work/input.wav" "$work/settings-render.wav" 512 "${settings[@]}" || fail "the renderer failed (settings)"

start_xvfb

# The first start in a new home checks every installed plug-in in child Audacity
# processes. Each child loads the scripting module too and removes the pipes when it
# exits, so the main process's pipes are lost: this start only builds the plug-in
# registry, and the commands go to a second start, which finds no new plug-ins.
echo "== Audacity's first start: the plug-in scan"
write_config
registry="$HOME/.config/audacity/pluginregistry.cfg"
start_audacity 150 "$work/logs/audacity-scan.log"
scanned=0
for _ in $(seq 600); do
    kill -0 "$audacity_pid" 2>/dev/null || break
    # Done when the registry holds the plug-in and no child has run for 3 s.
    if grep -qF "Path=$kLv2Uri" "$registry" 2>/dev/null && ! pgrep -P "$audacity_pid" >/dev/null; then
        scanned=$((scanned + 1))
        [ $scanned -ge 15 ] && break
    else
        scanned=0
    fi
    sleep 0.2
done
stop_audacity
[ $scanned -ge 15 ] || { fail "Audacity's plug-in scan did not finish (log: $work/logs/audacity-scan.log)"; finish; }
entry=$(grep -A12 -F "Path=$kLv2Uri" "$registry" | sed '/^\[/,$d')
grep -qx 'Valid=1' <<<"$entry" && grep -qx 'Enabled=1' <<<"$entry" \
    || fail "Audacity's plug-in registry does not hold $kPluginName as valid and enabled: $(echo $entry)"

# pipe SECONDS LOG COMMAND...: sends the commands, each given SECONDS to connect and to
# reply; the replies go to LOG.
pipe() {
    local seconds="$1" log="$2"; shift 2
    # In the background, so a signal ends the test at once and its trap stops Audacity.
    python3 "$lv2_host_here/audacity-pipe.py" "$seconds" "$seconds" "$@" >"$log" 2>&1 &
    pids+=($!)
    wait $!
}

# GetInfo of the effects is not used: it instantiates every installed effect and hangs on
# one of them. The Effect menu lists only effects that loaded.
echo "== Audacity lists the plug-in as a working effect"
write_config
write_current_settings
start_audacity 120 "$work/logs/audacity.log"
# Commands sent before the main window is up get no reply.
timeout 60 xdotool search --sync --onlyvisible --name '^Audacity$' >/dev/null \
    || { fail "Audacity's window did not appear (log: $work/logs/audacity.log)"; finish; }
pipe 30 "$work/logs/menus.log" "GetInfo: Type=Menus Format=Brief" \
    || { fail "Audacity did not answer (logs: $work/logs/menus.log, audacity.log)"; finish; }
grep -q "$kPluginName" "$work/logs/menus.log" || fail "the Effect menu has no $kPluginName (log: $work/logs/menus.log)"

effect="${kPluginName// /}"
# The current settings first: applying the factory defaults makes them the current ones.
echo "== Applied with the current settings ($parameters), then with the factory defaults"
pipe 60 "$work/logs/apply.log" \
    "Import2: Filename=\"$work/input.wav\"" \
    "SelectAll:" \
    "$effect: Use_Preset=\"<Current Settings>\"" \
    "Export2: Filename=\"$work/settings-audacity.wav\" NumChannels=2" \
    "RemoveTracks:" \
    "Import2: Filename=\"$work/input.wav\"" \
    "SelectAll:" \
    "$effect: Use_Preset=\"<Factory Defaults>\"" \
    "Export2: Filename=\"$work/defaults-audacity.wav\" NumChannels=2" \
    || fail "a scripting command failed (log: $work/logs/apply.log)"

for case_name in defaults settings; do
    expect_same "audacity $case_name" "$work/$case_name-audacity.wav" "$work/$case_name-render.wav"
done
if [ -f "$work/settings-audacity.wav.raw" ] && [ -f "$work/defaults-render.wav.raw" ] \
    && cmp -s "$work/settings-audacity.wav.raw" "$work/defaults-render.wav.raw"; then
    fail "audacity settings: the output equals the defaults' output; the values never reached the plug-in"
fi
finish
