#!/bin/bash
# CPU use and wake-ups of jalv with a plug-in's window open and no audio moving, our LV2
# against Calf's Deesser. jalv runs on its own Xvfb display with a scratch home and a
# private JACK server with the dummy backend (nothing connected: the plug-in processes
# silence). Ours and Calf's take turns for several rounds; each run settles for 10 s, then
# over a further 10 s are read: utime + stime of the process (/proc/PID/stat), the run time
# of each thread (/proc/PID/task/*/schedstat: in nanoseconds, where utime and stime come in
# 10 ms ticks sampled by the scheduler, too coarse to compare loads near 1 % in 10 s) and
# its voluntary context switches (/proc/PID/task/*/status). Prints every run with its
# threads, then the medians and the ratios ours / Calf's.
#
#   bench/window-idle-vs-calf.sh [BUILD_DIR] [HOST]      (ROUNDS in the environment, default 4)
#
# HOST is jalv.gtk3 (the default) or jalv.qt5. jalv.gtk3 cannot embed Calf's GTK 2 window
# and shows its own generic controls for Calf instead; jalv.qt5 shows Calf's own window
# (suil's GTK 2 in Qt 5). Ours is its own X11 window in both.
set -eu

build=${1:-build}
host=${2:-jalv.gtk3}
rounds=${ROUNDS:-4}
bundle="$build/ZIRoVoved_artefacts/Release/LV2/ZI RoVoved.lv2"
ours_uri=https://plugins.talquist.com/zi-rovoved
calf_uri=http://calf.sourceforge.net/plugins/Deesser

die() { echo "window-idle-vs-calf: $*" >&2; exit 2; }
[ -f "$bundle/libZI RoVoved.so" ] || die "no LV2 bundle at $bundle (build target ZIRoVoved_LV2)"
case "$host" in jalv.gtk3|jalv.qt5) ;; *) die "HOST is jalv.gtk3 or jalv.qt5, not $host" ;; esac
for tool in "$host" jackd jack_wait Xvfb xdotool; do
    command -v "$tool" >/dev/null || die "$tool is not installed (tools/setup.sh)"
done

scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the fd it is given.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || die "Xvfb did not start"
export DISPLAY=":$(head -n1 "$scratch/display")" HOME="$scratch"

export JACK_DEFAULT_SERVER="window-idle-$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$scratch/jackd.log" 2>&1 &
pids+=($!)
timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 || die "the JACK dummy server did not start: $(cat "$scratch/jackd.log")"

# Ours from the build first, everything else from the system's folders. GTK keeps its
# settings in memory (no D-Bus session here) and looks for no accessibility bus.
export LV2_PATH="$(cd "$bundle/.." && pwd):${LV2_PATH:-/usr/local/lib/lv2:/usr/lib/lv2}"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 XDG_RUNTIME_DIR="$scratch"

# snapshot PID: one line per thread: id, run time in ns, voluntary switches, name.
snapshot() {
    local task
    for task in /proc/"$1"/task/*; do
        {
            printf '%s ' "${task##*/}"
            awk '{ printf "%d ", $1 }' "$task/schedstat"
            awk '/^voluntary_ctxt_switches/ { printf "%d ", $2 }' "$task/status"
            tr ' ' _ <"$task/comm"
        } 2>/dev/null || true
    done
}

# process_ticks PID: utime + stime of the whole process, threads that ended included.
process_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

hz=$(getconf CLK_TCK)

# measure NAME URI TITLE: one run; appends "run-time-% utime+stime-% wakes-per-second"
# to $scratch/NAME.
measure() {
    local name=$1 uri=$2 title=$3 log="$scratch/$1-$round.log" pid window t0 t1
    "$host" "$uri" >"$log" 2>&1 &
    pid=$!
    pids+=($pid)
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title" 2>/dev/null | head -1)
    [ -n "$window" ] || die "$host opened no window for $name: $(cat "$log")"
    if [ "$name" = ours ]; then
        grep -q "$(cd "$bundle" && pwd)/libZI RoVoved.so" "/proc/$pid/maps" \
            || die "$host loaded another copy of ours than the build's: $(grep -m1 'ZI RoVoved' "/proc/$pid/maps")"
    fi

    sleep 10
    kill -0 "$pid" 2>/dev/null || die "$host exited while settling: $(cat "$log")"
    snapshot "$pid" >"$scratch/before"
    t0=$(process_ticks "$pid")
    sleep 10
    t1=$(process_ticks "$pid")
    snapshot "$pid" >"$scratch/after"

    kill "$pid"
    timeout 10 tail --pid="$pid" -f /dev/null || kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true

    # Per thread: run time and switches over the 10 s; threads new since count from zero.
    awk -v ticks=$((t1 - t0)) -v hz="$hz" -v name="$name" -v ui="$(sed -n 's/^UI: *//p' "$log" | head -1)" \
        -v out="$scratch/$name" '
        NR == FNR { t[$1] = $2; s[$1] = $3; next }
        { dt = ($2 - t[$1]) / 1e8; ds = ($3 - s[$1]) / 10; run += dt; wakes += ds
          if (dt + ds > 0) line = line sprintf ("  %s(%s) %.2f %% %.0f/s;", $4, $1, dt, ds) }
        END {
            pct = 100 * ticks / hz / 10
            printf "%-5s %5.2f %% of a core (utime+stime %5.2f %%), %6.1f wakes/s   (UI %s)\n", name, run, pct, wakes, ui
            print "       by thread:" line
            printf "%f %f %f\n", run, pct, wakes >> out
        }' "$scratch/before" "$scratch/after"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$host, $rounds rounds, JACK dummy at 48 kHz / 1024, nothing connected"
for round in $(seq "$rounds"); do
    echo "round $round"
    # Alternating which goes first, so that neither always follows the other.
    if [ $((round % 2)) -eq 1 ]; then
        measure ours "$ours_uri" "ZI RoVoved"
        measure calf "$calf_uri" "Calf Deesser"
    else
        measure calf "$calf_uri" "Calf Deesser"
        measure ours "$ours_uri" "ZI RoVoved"
    fi
done

# column_median NAME FIELD: the median of one column of a contender's runs.
column_median() { cut -d' ' -f"$2" "$scratch/$1" | median; }
awk -v o1="$(column_median ours 1)" -v o2="$(column_median ours 2)" -v o3="$(column_median ours 3)" \
    -v c1="$(column_median calf 1)" -v c2="$(column_median calf 2)" -v c3="$(column_median calf 3)" '
    function ratio(a, b) { return b > 0 ? sprintf ("%.2f", a / b) : "n/a" }
    BEGIN {
        printf "median: ours %.2f %% of a core (utime+stime %.2f %%), %.1f wakes/s; Calf %.2f %% (%.2f %%), %.1f wakes/s\n", o1, o2, o3, c1, c2, c3
        printf "ratio ours/Calf: CPU %s (utime+stime %s), wakes %s\n", ratio(o1, c1), ratio(o2, c2), ratio(o3, c3)
    }'
