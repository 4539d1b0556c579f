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
# written before Audacity starts and applied with Use_Preset="<Current Settings>".
#
#   tests/lv2hosts/audacity-test.sh BUNDLE RENDERER WORK_DIR
#
# WORK_DIR is emptied first and keeps the files and logs for inspection.
set -uo pipefail

test_name=audacity
source "$(dirname "$0")/lv2-host-lib.sh"
skip_unless_installed audacity
skip_unless_installed Xvfb python3 lv2info sox soxi ffmpeg
lv2_host_setup "$@"

kModule=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$kModule" ] || { echo "SKIP: $kModule is not installed (package audacity)"; exit 77; }

# Audacity's settings group for an LV2 effect is named after its vendor (the bundle's
# doap:maintainer) and its name.
kPluginName="ZI RoVoved"
kVendor="Talquist"
kSettingsGroup="pluginsettings/base64\\:$(printf 'Effect_LV2_%s_%s' "$kVendor" "$kPluginName" | base64 -w0 | sed 's/=/\\=/g')/private/CurrentSettings"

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

# Control-port names of the plug-in, by symbol, for the settings Audacity stores by name.
declare -A port_name
while IFS=$'\t' read -r symbol name; do
    port_name[$symbol]="$name"
done < <(lv2info "$kLv2Uri" | awk '/^\t\tSymbol:/ { symbol = $2 } /^\t\tName:/ { sub(/^\t\tName: +/, ""); print symbol "\t" $0 }')

read -ra settings <<<"$kSettings"
parameters=""
for setting in "${settings[@]}"; do
    name="${port_name[${setting%%=*}]:-}"
    [ -n "$name" ] || { fail "lv2info names no control port ${setting%%=*}"; finish; }
    # The value must not start with a quote (the settings file would strip it).
    parameters+="${parameters:+ }\"$name\"=\"${setting#*=}\""
done

# The module's saved date must equal the file's, or Audacity asks whether to load it;
# the version entries stop the welcome dialog; WAV_10000=6 makes WAV exports 32-bit float.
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
cat >"$HOME/.config/audacity/pluginsettings.cfg" <<EOF
pluginsettingsversion=1.0
[$kSettingsGroup]
Parameters=$parameters
EOF

make_input "$work/input.wav" 2
render "$work/input.wav" "$work/defaults-render.wav" 512 || fail "the renderer failed (defaults)"
render "$work/input.wav" "$work/settings-render.wav" 512 "${settings[@]}" || fail "the renderer failed (settings)"

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >"$work/logs/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.2
done
[ -s "$work/display" ] || { fail "Xvfb did not start (log: $work/logs/xvfb.log)"; finish; }
export DISPLAY=":$(cat "$work/display")"

# The first start in a new home scans every installed plug-in (about 40 s) before the
# pipe answers.
timeout --kill-after=5 200 audacity >"$work/logs/audacity.log" 2>&1 &
pids+=($!)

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
pipe 150 "$work/logs/menus.log" "GetInfo: Type=Menus Format=Brief" \
    || { fail "Audacity did not answer (logs: $work/logs/menus.log, audacity.log)"; finish; }
grep -q "$kPluginName" "$work/logs/menus.log" || fail "the Effect menu has no $kPluginName (log: $work/logs/menus.log)"
registry="$HOME/.config/audacity/pluginregistry.cfg"
entry=$(grep -A12 -F "Path=$kLv2Uri" "$registry" 2>/dev/null | sed '/^\[/,$d')
grep -qx 'Valid=1' <<<"$entry" && grep -qx 'Enabled=1' <<<"$entry" \
    || fail "the plug-in registry does not hold $kPluginName as valid and enabled: $(echo $entry)"

effect="${kPluginName// /}"
echo "== Applied with the factory defaults, then with the current settings: $parameters"
pipe 60 "$work/logs/apply.log" \
    "Import2: Filename=\"$work/input.wav\"" \
    "SelectAll:" \
    "$effect: Use_Preset=\"<Factory Defaults>\"" \
    "Export2: Filename=\"$work/defaults-audacity.wav\" NumChannels=2" \
    "Undo:" \
    "SelectAll:" \
    "$effect: Use_Preset=\"<Current Settings>\"" \
    "Export2: Filename=\"$work/settings-audacity.wav\" NumChannels=2" \
    || fail "a scripting command failed (log: $work/logs/apply.log)"

for case_name in defaults settings; do
    expect_same "audacity $case_name" "$work/$case_name-audacity.wav" "$work/$case_name-render.wav"
done
if [ -f "$work/settings-audacity.wav.raw" ] && [ -f "$work/defaults-render.wav.raw" ] \
    && cmp -s "$work/settings-audacity.wav.raw" "$work/defaults-render.wav.raw"; then
    fail "audacity settings: the output equals the defaults' output; the values never reached the plug-in"
fi
finish
