#!/usr/bin/env bash
# Opens the Standalone in a real X window (under Xvfb, with HOME in a temporary folder),
# checks the editor's size, clicks the window-size button once, checks the new size and
# the stored scale, and leaves screenshots in the given folder. Prints every size it saw;
# exits non-zero on any mismatch.
#
#   tools/window-check.sh SCREENSHOT_DIR [STANDALONE_BINARY]
#
# Measuring: JUCE draws each top-level window as one X window, so xdotool sees the whole
# standalone window, not the plug-in's editor inside it. JUCE's standalone wrapper puts the
# editor in a DocumentWindow with its own 26-pixel title bar and, for an editor that is
# not resizable (ours is not), a 1-pixel border on every side; so
#   editor width  = window width  - 2
#   editor height = window height - 2 - 26
# The wrapper also shows a 30-pixel "Audio input is muted" bar above the editor on a
# first run; the settings file written below switches input muting off so that bar stays
# hidden. The scale button sits in the editor's top strip at (width - 50, 4), 44 x 18.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 SCREENSHOT_DIR [STANDALONE_BINARY]" >&2
    exit 2
fi

here="$(cd "$(dirname "$0")" && pwd)"
shots="$(mkdir -p "$1" && cd "$1" && pwd)"
app="${2:-$here/../build/ZIRoVoved_artefacts/Release/Standalone/ZI RoVoved}"

# Expected editor sizes at 100 % and after one click (85 %).
expected_full="620x706"
expected_after_click="527x604"
title_bar=26
border=1

if [ -z "${WINDOW_CHECK_DISPLAY_READY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" env WINDOW_CHECK_DISPLAY_READY=1 "$0" "$shots" "$app"
fi

[ -x "$app" ] || { echo "window-check: no standalone at $app" >&2; exit 2; }

home="$(mktemp -d)"
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/.config"
cat > "$home/.config/ZI RoVoved.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

HOME="$home" "$app" > "$shots/standalone.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 60); do
    window="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.5
done
[ -n "$window" ] || { echo "window-check: the standalone opened no window" >&2; exit 1; }

# Prints the editor size as WxH, derived from the window geometry as described above.
editor_size() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "$((WIDTH - 2 * border))x$((HEIGHT - 2 * border - title_bar))"
}

window_size() {
    xdotool getwindowgeometry --shell "$window" | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w "x" h }'
}

failures=0
check() { # name, seen, expected
    if [ "$2" = "$3" ]; then
        echo "ok   $1: $2"
    else
        echo "FAIL $1: saw $2, expected $3"
        failures=$((failures + 1))
    fi
}

sleep 1
size="$(editor_size)"
import -window root "$shots/window-100.png"
echo "     window at 100 %: $(window_size)"
check "editor at 100 %" "$size" "$expected_full"

width="${size%x*}"
xdotool mousemove --window "$window" $((border + width - 50 + 22)) $((border + title_bar + 4 + 9)) click 1
sleep 1
size="$(editor_size)"
import -window root "$shots/window-85.png"
echo "     window after one click: $(window_size)"
check "editor after one click" "$size" "$expected_after_click"

stored="$(cat "$home/.config/Application Support/Talquist/window-size.txt" 2>/dev/null || echo missing)"
check "stored scale" "$stored" "85"

echo "screenshots in $shots"
[ "$failures" -eq 0 ]
