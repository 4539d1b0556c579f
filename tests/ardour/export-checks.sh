# Sourced by the Ardour tests: recognising the faults of Ardour 7.3's own export, which
# show with or without a plug-in in the session (a session without one fails the same
# ways). An export that shows one of them is exported again; the plug-in's own faults do
# not look like these, and a fault that repeats on every try still fails.

# Prints the shift in samples when the export (raw stereo float) is the renderer's output
# moved as a whole by at most 64 samples, every overlapping sample equal (Ardour under
# load sometimes places an export 16 samples early); fails otherwise.
whole_shift() {
    local export="$1" render="$2" frames k
    frames=$(($(stat -c %s "$export") / 8))
    for k in $(seq 1 64); do
        local bytes=$(((frames - k) * 8))
        if cmp -s -n "$bytes" -i "0:$((k * 8))" "$export" "$render"; then echo "-$k"; return 0; fi
        if cmp -s -n "$bytes" -i "$((k * 8)):0" "$export" "$render"; then echo "+$k"; return 0; fi
    done
    return 1
}

# True when the export differs from the renderer's output only in single samples of one
# channel at frames 2048, 4096, ... : what Ardour's export writes when it corrupts its own
# heap (it then often aborts in its teardown with "double free or corruption").
every_2048th_frame_of_one_channel() {
    cmp -l "$1" "$2" | awk '
        { byte = $1 - 1; frame = int(byte / 8); channel = int((byte % 8) / 4)
          if (frame % 2048 != 0 || frame == 0) bad = 1
          if (NR == 1) first = channel; else if (channel != first) bad = 1 }
        END { exit (NR > 0 && ! bad) ? 0 : 1 }'
}
