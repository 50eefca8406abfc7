#!/usr/bin/env bash
# End-to-end test of the built program in a real X server: starts Xvfb and
# openbox, starts tamsel, types an input and an output path into its window,
# clicks "Remove Duplicates" and checks the output file byte for byte, then
# closes the window and checks that the program ends.
#
# Usage: end_to_end.sh TAMSEL [--screenshot FILE]
#   --screenshot also saves a picture of the window after the run (needs
#   ImageMagick's import).
set -euo pipefail

tamsel=$(realpath "$1")
screenshot=""
if [ "${2:-}" = "--screenshot" ]; then screenshot=$(realpath -m "$3"); fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-e2e-XXXXXX")
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the command until it succeeds, every 0.1 s for at most $1 seconds.
wait_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

has_display_number() { [ -s "$work/display" ]; }
wm_running() { xdotool get_desktop >/dev/null 2>&1; }
find_window() { window=$(xdotool search --onlyvisible --name '^Tamsel$' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
output_is_written() { [ -f "$work/$output" ] && cmp -s "$work/$output" "$expected"; }
program_ended() { ! kill -0 "$tamsel_pid" 2>/dev/null; }

# Xvfb picks a free display itself and reports its number.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 30 has_display_number || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

# openbox puts minimise and maximise buttons on every window, whatever the
# window asks for; like the tool windows of the usual desktops, this session
# shows only the close button.
sed 's|<titleLayout>.*</titleLayout>|<titleLayout>NLC</titleLayout>|' /etc/xdg/openbox/rc.xml >"$work/rc.xml"
HOME=$work openbox --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 30 wm_running || fail "openbox did not start: $(cat "$work/openbox.log")"

# Paths relative to the program's folder, with blanks in them.
input="duplicate names.txt"
output="unique names.txt"
expected="$work/expected"
printf 'Oslo\r\nLima\r\nOslo\r\n\r\nlima\r\nQuito\r\nLima\r\n\xe9t\xe9\r\n' >"$work/$input"
printf 'Oslo\r\nLima\r\nlima\r\nQuito\r\n\xe9t\xe9\r\n' >"$expected"

cd "$work"
"$tamsel" >"$work/tamsel.log" 2>&1 &
tamsel_pid=$!
pids+=("$tamsel_pid")
wait_for 60 find_window || fail "no window titled Tamsel: $(cat "$work/tamsel.log")"

# Points inside the path boxes and the button, from the window's layout.
xdotool mousemove --sync --window "$window" 160 17 click 1
xdotool type --delay 5 "$input"
xdotool mousemove --sync --window "$window" 160 41 click 1
xdotool type --delay 5 "$output"
xdotool mousemove --sync --window "$window" 244 76 click 1

wait_for 60 output_is_written || fail "output not written as expected: $(od -c "$work/$output" 2>&1 | head)"

if [ -n "$screenshot" ]; then
    sleep 0.5  # let the window repaint after the run; a picture only
    xdotool mousemove 0 0
    import -window "$window" -frame "$screenshot"
fi

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
wait_for 30 program_ended || fail "the program did not end when its window was closed"
wait "$tamsel_pid" || fail "the program ended with status $?: $(cat "$work/tamsel.log")"
echo "end-to-end run passed"
