#!/bin/bash
# Files the door needs that are there but cannot be read: another user's
# menu of mode 0600 (the door run as nobody), a FIFO with no writer (which
# must not hold the door up), a directory, and no descriptor left for the
# configuration, the menu (at its presence test, and when it is shown) or
# the door list (strace makes that one open fail with EMFILE). Each ends
# the door with its documented code and the spec's words; the sysop is told
# which file and why, on the terminal the door leaves and in the session
# log; a caller on the line is told none of it.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# The door runs as a user the test's own files keep out: nobody, for root,
# from a copy nobody can run (the build may be in root's own home).
if [ "$(id -u)" = 0 ]; then
    as_door_user="setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups"
    private_mode=600
    chmod 755 "$work"
    cp "$bin" "$work/pendrel" && chmod 755 "$work/pendrel" && bin=$work/pendrel
else
    as_door_user=""
    private_mode=000
fi
mkdir -p "$work/logs"
[ -z "$as_door_user" ] || chown nobody "$work/logs"
chmod -R a+rX "$work/examples"

# Runs the door headless in the examples copy, as the door's user, under
# the extra command words in $1 ("" for none); its standard error in
# door.err, the session log in logs/session.log (emptied first). Sets rc.
run_door() {
    local wrapper=$1
    shift
    rm -f "$work/logs/session.log"
    PENDREL_CONSOLE=none PENDREL_LOG="$work/logs/session.log" timeout 20 $as_door_user $wrapper "$bin" "$@" \
        < /dev/null > "$work/door.out" 2> "$work/door.err"
    rc=$?
}

# Checks the last run: exit code $1, the reason line $2 on standard error
# (the terminal the door leaves, under a BBS) and the log's end line $3.
check_run() {
    local code=$1 reason=$2 logged=$3
    [ "$rc" != 124 ] || fail "$label: the door hung"
    [ "$rc" = "$code" ] || fail "$label: exit code $rc, expected $code; stderr: $(cat "$work/door.err")"
    grep -qxF -- "$reason" "$work/door.err" || fail "$label: standard error has '$(cat "$work/door.err")', not '$reason'"
    grep -qF -- ": $logged; exit $code;" "$work/logs/session.log" ||
        fail "$label: the session log has '$(cat "$work/logs/session.log" 2>/dev/null)', not '$logged'"
    echo "PASS: $label"
}

# The example's caller has ANSI: MENUG is the menu shown.
cp MENUG "$work/MENUG.orig"
restore_menu() { rm -rf MENUG && cp "$work/MENUG.orig" MENUG && chmod a+r MENUG; }

label="another user's menu of mode $private_mode"
chmod "$private_mode" MENUG
run_door ""
check_run 255 "MENUG: Permission denied" "fault: could not read MENUG: Permission denied"
restore_menu

label="a FIFO as the menu"
rm -f MENUG && mkfifo -m 644 MENUG
run_door ""
check_run 255 "MENUG: not a regular file but a FIFO" "fault: could not read MENUG: not a regular file but a FIFO"
restore_menu

label="a FIFO as the door list"
mv DOORS.LST "$work/DOORS.LST.orig" && mkfifo -m 644 DOORS.LST
run_door ""
check_run 255 "DOORS.LST: not a regular file but a FIFO" "fault: could not read DOORS.LST: not a regular file but a FIFO"
rm -f DOORS.LST && cp "$work/DOORS.LST.orig" DOORS.LST

# ---- On the sysop's terminal ----------------------------------------------

# A directory as the menu, the door in a terminal as a sysop runs it: the
# reason is left in view below the farewell once the door's screen is gone.
rm -f MENUG && mkdir MENUG
tmux_start "'$bin'; echo \$? > '$work/rc'"
wait_file "$work/rc"
[ "$(cat "$work/rc")" = 255 ] || fail "a directory as the menu on the terminal: exit code $(cat "$work/rc")"
wait_screen "Returning to Harbour Light BBS."
wait_screen "MENUG: Is a directory"
tmux_stop "$work/rc"
echo "PASS: a directory as the menu: the reason stays on the sysop's terminal"

# ---- A caller on the line --------------------------------------------------

# The caller on a pty as a BBS runs a stdio door: told the menu's words, not
# which file or why; standard error (a file here) has the reason.
rm -f "$work/rc" "$work/caller.out"
timeout 30 socat SYSTEM:"cat > '$work/caller.out'" \
    SYSTEM:"PENDREL_COM1=stdio PENDREL_CONSOLE=none '$bin' remote/PENDREL.CNF 2> '$work/door.err'; echo \$? > '$work/rc'",pty,setsid,ctty \
    2> /dev/null
[ "$(cat "$work/rc" 2>/dev/null)" = 255 ] || fail "a directory as the menu, remote caller: exit code '$(cat "$work/rc" 2>/dev/null)'"
grep -qaF "Please Notify Sysop! Unable to Locate Menu File!" "$work/caller.out" ||
    fail "the remote caller was not told: '$(tr -d '\r' < "$work/caller.out")'"
if grep -qaE "MENUG|directory" "$work/caller.out"; then
    fail "the remote caller was told the reason: '$(tr -d '\r' < "$work/caller.out")'"
fi
grep -qxF "MENUG: Is a directory" "$work/door.err" || fail "a directory as the menu, remote caller: stderr has '$(cat "$work/door.err")'"
restore_menu
echo "PASS: a caller on the line is told the menu's words and nothing more"

# ---- No descriptor left ------------------------------------------------------

if ! command -v strace > /dev/null || ! strace -f -qq -o /dev/null true 2> /dev/null; then
    echo "SKIP: no descriptor left (strace cannot trace here)"
    exit 0
fi
here=$(pwd -P)
export ASAN_OPTIONS=$(untraced_leak_check)
# Only the open of the one file fails (the Nth, $2, when given): strace -P
# picks its calls.
no_descriptor_for() {
    echo "strace -f -qq -o /dev/null -P $here/$1 -e trace=openat -e inject=openat:error=EMFILE${2:+:when=$2}"
}

label="no descriptor left for the configuration"
run_door "$(no_descriptor_for PENDREL.CNF)"
grep -qF "Could Not Read PENDREL.CNF" "$work/door.err" || fail "$label: stderr has '$(cat "$work/door.err")'"
check_run 1 "PENDREL.CNF: Too many open files" "fault: could not read PENDREL.CNF: Too many open files"

# The presence test counts the menu as missing, with the spec's words for
# that; the sysop learns it was not.
label="no descriptor left for the menu"
run_door "$(no_descriptor_for MENU)"
check_run 255 "MENU: Too many open files" "fault: could not read MENU: Too many open files"

label="no descriptor left for the door list"
run_door "$(no_descriptor_for DOORS.LST)"
check_run 255 "DOORS.LST: Too many open files" "fault: could not read DOORS.LST: Too many open files"

# The ANSI menu's first open is its presence test, which it passes; the
# second, to show it, finds no descriptor left.
label="no descriptor left when the menu is shown"
run_door "$(no_descriptor_for MENUG 2)"
check_run 255 "MENUG: Too many open files" "fault: could not read MENUG: Too many open files"
