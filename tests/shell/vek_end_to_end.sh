#!/usr/bin/env bash
# End to end: the built program started from a folder of its own with a home folder of its
# own, driven through its menus with xdotool under a window manager.
#   vek_end_to_end.sh <vek> <vekmsg.txt> <screenshot folder>
# Run under xvfb-run (-noreset). FOX sets no _NET_WM_PID, so windows are found by name.
set -uo pipefail
VEK_BUILT=$1
MESSAGES=$2
SHOTS=$3
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
trap 'kill $WM_PID 2>/dev/null; rm -rf "$WORK"' EXIT
APP=$WORK/app
export HOME=$WORK/home
export XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state
mkdir -p "$APP" "$HOME" "$WORK/vm" "$WORK/trees"
cp "$VEK_BUILT" "$MESSAGES" "$APP/"
VEK=$APP/vek
FAILED=0

fail() { echo "FAIL: $*"; FAILED=1; }
shot() { import -window root "$SHOTS/$1.png"; }
# A step without which the rest cannot run: what was on the screen is kept, and the run ends.
fatal() { fail "$*"; shot e2e_failure; exit 1; }
# Waits are long: on a machine busy with other tests a start can take many seconds, and a
# wait that ends early fails a program that works.
# The id of the first window named exactly $1 (a regular expression), waiting up to 60 s.
find_window() { timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }
# Waits up to 60 s for process $1 to end; its exit status, or 124 after killing it.
wait_exit() {
    for _ in $(seq 300); do
        kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
        sleep 0.2
    done
    kill "$1"; wait "$1"; return 124
}
# The id of a box (a window under 300 pixels high) named $1, waiting up to 60 s; "" if none.
find_box() {
    local box="" id
    for _ in $(seq 300); do
        for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$id")"
            [ "$HEIGHT" -lt 300 ] && box=$id
        done
        [ -n "$box" ] && break
        sleep 0.2
    done
    echo "$box"
}
# Starts the program, which must show a box named $1 first: a screenshot $2, the box answered,
# then PID and MAIN (the main window) are set; $3 says what the box is about.
start_answering_box() {
    "$VEK" &
    PID=$!
    local box
    box=$(find_box "$1")
    [ -n "$box" ] || fail "no box about $3"
    sleep 0.3
    shot "$2"
    xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return
    MAIN=$(find_window '^VEK$')
    [ -n "$MAIN" ] || fatal "main window not found after $3"
}
# Asks the window manager to close window $1, as its close button does.
close_window() { xdotool windowactivate --sync "$1" 2>/dev/null; xdotool key --clearmodifiers alt+F4; }
# Types $2 into the file name field of the file dialog named $1 and accepts it.
answer_file_dialog() {
    local dialog
    dialog=$(find_window "$1")
    [ -n "$dialog" ] || { fail "no file dialog '$1'"; return 1; }
    # The file name field lies under the list, 46 pixels above the dialog's bottom.
    xdotool mousemove --window "$dialog" 250 254 click 1
    sleep 0.3
    xdotool type --delay 10 "$2"
    xdotool key Return
    sleep 1
}

openbox >/dev/null 2>&1 &
WM_PID=$!
sleep 1

# A machine made by qemu-img: one VMDK disk.
qemu-img create -q -f vmdk "$WORK/vm/base.vmdk" 64M
cat >"$WORK/vm/base.vmx" <<'VMX'
.encoding = "UTF-8"
config.version = "8"
virtualHW.version = "14"
displayName = "Base Machine"
scsi0.present = "TRUE"
scsi0:0.present = "TRUE"
scsi0:0.fileName = "base.vmdk"
VMX

echo "== first start: centred, no tab; a new tree from the .vmx; a font change restarts"
"$VEK" &
PID=$!
MAIN=$(find_window '^VEK$')
[ -n "$MAIN" ] || fatal "main window not found"
sleep 0.5
shot e2e_first_start
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
[ "$WIDTH" = 680 ] && [ "$HEIGHT" = 440 ] || fail "first size ${WIDTH}x${HEIGHT}"
[ $((X + WIDTH / 2 - 640)) -le 10 ] && [ $((640 - X - WIDTH / 2)) -le 10 ] || fail "not centred: x $X"
xdotool key --window "$MAIN" alt+f; sleep 0.5; xdotool key Down Return
answer_file_dialog 'New Tree Data File' "$WORK/trees/lab.vek"
answer_file_dialog '^Choose the' "$WORK/vm/base.vmx"
sleep 0.5
shot e2e_new_tree
[ -f "$WORK/trees/lab.vek" ] || fail "the new tree was not written"
xmllint --noout "$WORK/trees/lab.vek" || fail "the tree file is not well-formed XML"
grep -q 'base.vmdk' "$WORK/trees/lab.vek" || fail "the tree does not list the disk"

xdotool key --window "$MAIN" alt+h; sleep 0.5; xdotool key Down Down Return
FONT=$(find_window '^Change Font$')
[ -n "$FONT" ] || fail "no font dialog"
sleep 0.5
shot e2e_font_dialog
# The Accept button in the dialog's bottom right corner.
xdotool mousemove --window "$FONT" 546 358 click 1
for _ in $(seq 300); do [ -f "$HOME/.vekfont" ] && break; sleep 0.2; done
[ -f "$HOME/.vekfont" ] || fail ".vekfont not written by the font change"
sleep 1
MAIN=$(find_window '^VEK$')
[ -n "$MAIN" ] || fail "no main window after the restart"
kill -0 $PID 2>/dev/null || fail "the program ended at the font change"
shot e2e_after_restart
close_window "$MAIN"
wait_exit $PID; STATUS=$?
[ $STATUS = 0 ] || fail "exit status $STATUS after the close button"
[ -f "$APP/vek.dat" ] || fail "vek.dat not written"
xmllint --noout "$APP/vek.dat" || fail "vek.dat is not well-formed XML"
grep -q "<path><!\[CDATA\[$WORK/trees/lab.vek\]\]></path>" "$APP/vek.dat" || fail "vek.dat lacks the tab"
LEN=$(od -An -td4 -N4 "$HOME/.vekfont" | tr -d ' ')
[ "$LEN" -gt 0 ] && [ $((LEN + 4)) = "$(stat -c %s "$HOME/.vekfont")" ] || fail ".vekfont length field $LEN"

echo "== hostile start-up files: a damaged font file, tabs whose tree files are hostile"
printf '\xff\xff\xff\x7fjunk' >"$HOME/.vekfont"
python3 -c "print('<vek><type>VMware</type>' + '<a>' * 200000)" >"$WORK/trees/deep.vek"
head -c 150 "$WORK/trees/lab.vek" >"$WORK/trees/cut.vek"
cat >"$APP/vek.dat" <<DAT
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<vekData>
<windowData><x>40</x><y>30</y><width>700</width><height>500</height><state>0</state></windowData>
<VMwarePlayer><![CDATA[]]></VMwarePlayer>
<tabIndex>2</tabIndex>
<vekList>
<vek><title><![CDATA[deep]]></title><path><![CDATA[$WORK/trees/deep.vek]]></path></vek>
<vek><title><![CDATA[cut]]></title><path><![CDATA[$WORK/trees/cut.vek]]></path></vek>
<vek><title><![CDATA[lab]]></title><path><![CDATA[$WORK/trees/lab.vek]]></path></vek>
</vekList>
</vekData>
DAT
"$VEK" &
PID=$!
for name in deep cut; do
    BOX=$(find_window '^Error$')
    [ -n "$BOX" ] || { fail "no error box for the $name tree"; break; }
    sleep 0.3
    shot "e2e_error_box_$name"
    xdotool windowactivate --sync "$BOX" 2>/dev/null; xdotool key Return
    sleep 0.5
done
MAIN=$(find_window '^VEK$')
[ -n "$MAIN" ] || fatal "main window not found after the error boxes"
kill -0 $PID 2>/dev/null || fail "the program ended on hostile start-up files"
sleep 0.5
shot e2e_restored
close_window "$MAIN"
wait_exit $PID; STATUS=$?
[ $STATUS = 0 ] || fail "exit status $STATUS after hostile start-up files"
[ "$(grep -c '<vek>' "$APP/vek.dat")" = 1 ] || fail "vek.dat should keep only the tree that opened"
grep -q '<tabIndex>0</tabIndex>' "$APP/vek.dat" || fail "the tree that opened is not the selected tab"
grep -q '<x>40</x>' "$APP/vek.dat" || fail "saved geometry not restored"

echo "== files planted beside the tree under a record's old name are left alone, never obeyed"
# As another program or another account could leave them in a folder it can write: a text
# under the name where records of changes once lived, listing a pair that would swap the disk
# for a planted temporary, and a named pipe under the tree save's temporary name. The program
# keeps its records in its own state folder: it opens the tree without a box, does not hang,
# and touches none of them.
TARGET="$WORK/vm/base.vmdk"
TEMP="$TARGET""_VEK_TEMP"
TREE="$WORK/trees/lab.vek"
qemu-img create -q -f vmdk "$TEMP" 64M
qemu-io -c 'write -P 0x5a 1M 1M' "$TEMP" >/dev/null
ln "$TARGET" "$TARGET""_VEK_DEL"
# A name as a record lists it: device, inode, size and modification time in ns.
identity() { stat -c '%d %i %s %.9Y' "$1" | tr -d .; }
{
    printf 'VEK change record 1\ntitle 12\nBase Machine\ncommit\n'
    printf 'tree %d %s\n%s\n' "${#TREE}" "$(stat -c '%d %i' "$WORK/trees")" "$TREE"
    printf 'since 0\n'
    printf 'pair %d %d\n%s\n%s\n' "${#TARGET}" "${#TEMP}" "$TARGET" "$TEMP"
    printf 'file %s\nfile %s\n' "$(identity "$TARGET")" "$(identity "$TEMP")"
    printf 'end 1 0 0\n'
} >"$TREE""_VEK_COMMIT"
mkfifo "$TREE""_VEK_TEMP"
# Every planted file and the disk, as they are now.
planted_state() {
    sha256sum "$TARGET" "$TEMP" "$TREE""_VEK_COMMIT"
    stat -c '%n %F %i %s %Y' "$TARGET" "$TEMP" "$TARGET""_VEK_DEL" "$TREE""_VEK_COMMIT" \
        "$TREE""_VEK_TEMP"
}
BEFORE=$(planted_state)
"$VEK" &
PID=$!
MAIN=$(find_window '^VEK$')
[ -n "$MAIN" ] || fatal "main window not found with files planted beside the tree"
sleep 1
shot e2e_planted_files_left_alone
[ -z "$(xdotool search --onlyvisible --name '^(Error|Information)$' 2>/dev/null)" ] ||
    fail "a box came up about files no record of the program names"
kill -0 $PID 2>/dev/null || fail "the program ended with files planted beside the tree"
close_window "$MAIN"
wait_exit $PID; STATUS=$?
[ $STATUS = 0 ] || fail "exit status $STATUS with files planted beside the tree"
[ -p "$TREE""_VEK_TEMP" ] || fail "the planted pipe was touched"
[ "$(planted_state)" = "$BEFORE" ] || fail "a planted file or the disk changed"
[ -z "$(ls -A "$XDG_STATE_HOME/vek/changes" 2>/dev/null)" ] ||
    fail "a record of a change is left in the state folder"
rm -f "$TREE""_VEK_COMMIT" "$TREE""_VEK_TEMP" "$TEMP" "$TARGET""_VEK_DEL"

echo "== garbage settings and an empty font file"
printf '\x00\xffnot xml' >"$APP/vek.dat"
: >"$HOME/.vekfont"
start_answering_box '^Error$' e2e_settings_kept "the unreadable settings file"
sleep 0.5
close_window "$MAIN"
wait_exit $PID; STATUS=$?
[ $STATUS = 0 ] || fail "exit status $STATUS with garbage settings"
xmllint --noout "$APP/vek.dat" || fail "vek.dat not rewritten as XML"
cmp -s <(printf '\x00\xffnot xml') "$APP/vek.dat.unreadable" ||
    fail "the unreadable vek.dat was not kept as it was"

echo "== no message file: the program still runs, with empty texts"
rm "$APP/vekmsg.txt"
"$VEK" &
PID=$!
MAIN=$(find_window '^VEK$')
[ -n "$MAIN" ] || fatal "main window not found without the message file"
close_window "$MAIN"
wait_exit $PID; STATUS=$?
[ $STATUS = 0 ] || fail "exit status $STATUS without the message file"

[ $FAILED = 0 ] && echo "end to end: passed"
exit $FAILED
