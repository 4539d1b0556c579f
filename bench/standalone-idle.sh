#!/bin/bash
# CPU use of the Standalone with its window open and no audio, as a percentage of one core:
# the process runs on its own Xvfb display with a scratch home, settles for 10 s, then
# utime + stime from /proc/PID/stat are read over a further 10 s.
#
#   bench/standalone-idle.sh [BUILD_DIR]        (TQ_NEON in the environment is passed on)
set -eu

build=${1:-build}
app="$build/ZIRoVoved_artefacts/Release/Standalone/ZI RoVoved"
[ -x "$app" ] || { echo "standalone-idle: no Standalone at $app (build target ZIRoVoved_Standalone)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "standalone-idle: Xvfb is not installed" >&2; exit 2; }

scratch=$(mktemp -d)
xvfb= app_pid=
cleanup() { [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the fd it is given.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
display=$(head -n1 "$scratch/display")
[ -n "$display" ] || { echo "standalone-idle: Xvfb did not start" >&2; exit 1; }

HOME="$scratch" DISPLAY=":$display" "$app" >"$scratch/log" 2>&1 &
app_pid=$!

# utime + stime: fields 14 and 15, counted after the command name, which may hold spaces.
ticks() { sed 's/^.*) //' "/proc/$app_pid/stat" | awk '{ print $12 + $13 }'; }

sleep 10
kill -0 "$app_pid" 2>/dev/null || { echo "standalone-idle: the Standalone exited:" >&2; cat "$scratch/log" >&2; exit 1; }
before=$(ticks)
sleep 10
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.2f %% of a core (%d ticks of 1/%d s in 10 s)\n", 100 * t / hz / 10, t, hz }'
