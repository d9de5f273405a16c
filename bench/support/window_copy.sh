#!/usr/bin/env bash
# One copy node through the program's window: the built program started with a home and a
# program folder of its own (vek.dat opening TREE), driven with xdotool under openbox: the
# node's popup menu, Copy Node..., "No" to the skip question (every sector), the folder
# dialog answered with TARGET. Prints "seconds S": from the folder dialog's OK until the
# progress dialog is gone and the copy's .vmx (VMX, a file name) is in TARGET, with the copy's
# files synced; then "phases A B": when the progress dialog was first seen and first seen gone
# (to a tenth of a second), in seconds after the OK.
#   window_copy.sh VEK VEKMSG_TXT WORK TREE TARGET VMX [SCREENSHOT]
# Needs an X display; the caller starts one (xvfb-run) when there is none. Every wait has a
# limit: a window that does not come fails the run with a message, it never hangs.
set -uo pipefail
VEK_BUILT=$1
MESSAGES=$2
WORK=$3
TREE=$4
TARGET=$5
VMX=$TARGET/$6
SHOT=${7:-}
COPY_LIMIT=${COPY_LIMIT:-900}   # seconds one 4 GiB copy may take

APP=$WORK/app
export HOME=$WORK/home
rm -rf "$APP" "$HOME"
mkdir -p "$APP" "$HOME"
cp "$VEK_BUILT" "$MESSAGES" "$APP/" || exit 1
VEK=$APP/$(basename "$VEK_BUILT")
WM_PID=""
PID=""
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
}
trap cleanup EXIT
fail() { echo "window copy: $*" >&2; exit 1; }
# The id of the first visible window whose name matches $1, waiting up to $2 seconds.
find_window() { timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }
visible() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }

# A fixed place and size, so that the node's row and its menu land where the clicks go.
cat >"$APP/vek.dat" <<DAT
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<vekData>
<windowData><x>40</x><y>30</y><width>700</width><height>500</height><state>0</state></windowData>
<VMwarePlayer><![CDATA[]]></VMwarePlayer>
<tabIndex>0</tabIndex>
<vekList>
<vek><title><![CDATA[bench]]></title><path><![CDATA[$TREE]]></path></vek>
</vekList>
</vekData>
DAT

openbox >/dev/null 2>&1 &
WM_PID=$!
sleep 1
"$VEK" >"$WORK/vek.log" 2>&1 &
PID=$!
MAIN=$(find_window '^VEK$' 20)
[ -n "$MAIN" ] || fail "the main window did not appear (see $WORK/vek.log)"
sleep 0.5
visible '^Error$' && fail "the program reported an error opening the tree $TREE"

# The root node's row is the first of the tree list; its popup opens at the pointer, and
# Copy Node... is its eleventh row (three separators above it).
xdotool mousemove --window "$MAIN" 90 67 click 3
sleep 0.5
xdotool mousemove_relative 60 156
sleep 0.2
xdotool click 1
BOX=$(find_window '^Confirm$' 10)
[ -n "$BOX" ] || fail "no question after Copy Node... (the popup or its row was missed)"
xdotool windowactivate --sync "$BOX" 2>/dev/null
xdotool key alt+n   # No: copy every sector
DIALOG=$(find_window '^Choose the Folder' 10)
[ -n "$DIALOG" ] || fail "no folder dialog after the skip question (was it the skip question?)"
xdotool windowactivate --sync "$DIALOG" 2>/dev/null
xdotool key alt+d ctrl+a
xdotool type --delay 5 "$TARGET"
sleep 0.3

SHOWN=""     # when the progress dialog was first seen
GONE=""      # when it was first seen gone (polled ten times a second)
SHOT_TAKEN=0
micros() { echo "${EPOCHREALTIME/./}"; }
START=$EPOCHREALTIME
xdotool key alt+o   # OK
DEADLINE=$((EPOCHSECONDS + COPY_LIMIT))
SHOT_AT=$(($(micros) + 1000000))
for ((tick = 0; ; tick++)); do
    ((EPOCHSECONDS < DEADLINE)) || fail "the copy took longer than $COPY_LIMIT s"
    kill -0 "$PID" 2>/dev/null || fail "the program ended during the copy"
    if [ -e "$VMX" ]; then
        visible '^Please Wait$' || break
    elif [ -z "$SHOWN" ] || ((tick % 10 == 0)); then
        # Until the dialog shows, every tick; then ten times a second, which also catches a
        # box that would stop the copy.
        if visible '^Please Wait$'; then
            [ -n "$SHOWN" ] || SHOWN=$EPOCHREALTIME
            if [ -n "$SHOT" ] && [ $SHOT_TAKEN = 0 ] && (($(micros) >= SHOT_AT)); then
                import -window root "$SHOT" 2>/dev/null
                SHOT_TAKEN=1
            fi
        elif [ -n "$SHOWN" ] && [ -z "$GONE" ]; then
            GONE=$EPOCHREALTIME
        fi
        ((tick % 10 == 0)) && visible '^(Error|Confirm)$' && fail "a box came up during the copy"
    fi
    sleep 0.01
done
mapfile -t FILES < <(find "$TARGET" -type f)
sync "${FILES[@]}"
END=$EPOCHREALTIME
[ -n "$GONE" ] || GONE=$END
[ -n "$SHOWN" ] || echo "window copy: the progress dialog was never seen" >&2
visible '^(Error|Confirm)$' && fail "a box came up after the copy"
awk -v start="$START" -v end="$END" -v shown="$SHOWN" -v gone="$GONE" 'BEGIN {
    printf "seconds %.6f\n", end - start
    if (shown != "")
        printf "phases %.3f %.3f\n", shown - start, gone - start
}'

MAIN=$(find_window '^VEK$' 5)
if [ -n "$MAIN" ]; then
    xdotool windowactivate --sync "$MAIN" 2>/dev/null
    xdotool key --clearmodifiers alt+F4
fi
for _ in $(seq 50); do
    kill -0 "$PID" 2>/dev/null || { PID=""; break; }
    sleep 0.1
done
exit 0
