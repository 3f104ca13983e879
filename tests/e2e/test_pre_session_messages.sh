#!/bin/bash
# The reasons a door cannot start ("Could Not Read" the configuration or the
# drop file) are the sysop's. On the sysop's terminal they are still on the
# screen after the door has put its full-screen console away, whichever way
# the console was chosen. With the caller on standard input and output (a
# pty, as a BBS runs a stdio door) the caller receives none of them; they go
# to standard error, unless that is the caller's pty too.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

mkdir -p nodrop
printf '%s\r\n' nodrop "Test BBS" 0 4 3E8 4 MENU DOORS.LST > nodrop.cnf

# ---- The sysop's terminal ----------------------------------------------

# Runs the door in a fresh 80x25 window (a tmux session of its own, named
# $1) the way examples/start.sh does, with the console setting $2 ("" for
# the default) and the arguments after $3; waits for its end and checks
# that $3 is on that window's screen afterwards.
message_stays() {
    local name=$1 console=$2 want=$3
    shift 3
    tmux -L "$tmux_socket" -f "$work/tmux.conf" new-session -d -s "$name" -x 80 -y 25 -c "$work/examples" \
        "PENDREL_CONSOLE='$console' '$bin' $*; echo \$? > $name.rc; sleep 600" || fail "tmux did not start"
    wait_file "$name.rc"
    [ "$(cat "$name.rc")" = 1 ] || fail "console '$console', $*: exit code $(cat "$name.rc"), expected 1"
    [ "$(tmux -L "$tmux_socket" display -p -t "$name" '#{alternate_on}')" = 0 ] ||
        fail "console '$console', $*: the alternate screen is still on"
    tmux -L "$tmux_socket" capture-pane -p -t "$name" | grep -qF -- "$want" ||
        fail "console '$console', $*: \"$want\" is not on the screen after the exit: $(tmux -L "$tmux_socket" capture-pane -p -t "$name")"
}

message_stays tty-drop tty "Could Not Read DOOR.SYS" nodrop.cnf
message_stays tty-cnf tty "Could Not Read NOSUCH.CNF" NOSUCH.CNF
message_stays auto-drop "" "Could Not Read DOOR.SYS" nodrop.cnf
message_stays auto-cnf "" "Could Not Read NOSUCH.CNF" NOSUCH.CNF
echo "PASS: the sysop's terminal keeps the reason after the exit"

# ---- The caller on standard input and output ----------------------------

# Runs the door on a pty as a BBS runs a stdio door, with standard error
# sent where $1 says ("file", or "pty": the caller's pty too) and the
# arguments after it; the caller's side of the pty is collected in
# caller.out, the door's standard error in door.err. Sets rc.
stdio_door() {
    local where=$1 redirect=""
    shift
    [ "$where" = file ] && redirect="2> '$work/door.err'"
    : > "$work/door.err"
    : > "$work/caller.out"
    timeout 30 socat SYSTEM:"cat > '$work/caller.out'" \
        SYSTEM:"PENDREL_COM1=stdio PENDREL_CONSOLE=none '$bin' $* $redirect; echo \$? > '$work/rc'",pty,setsid,ctty \
        2> /dev/null
    rc=$(cat "$work/rc" 2>/dev/null)
}

for args in "nodrop.cnf:DOOR.SYS" "NOSUCH.CNF:NOSUCH.CNF"; do
    cnf=${args%%:*} name=${args#*:}
    for where in file pty; do
        stdio_door "$where" "$cnf"
        [ "$rc" = 1 ] || fail "stdio, $cnf, standard error on the $where: exit code '$rc', expected 1"
        if grep -qaF "Could Not" "$work/caller.out"; then
            fail "stdio, $cnf, standard error on the $where: the caller received '$(tr -d '\r' < "$work/caller.out")'"
        fi
        if [ "$where" = file ]; then
            grep -qF "Could Not Read $name" "$work/door.err" ||
                fail "stdio, $cnf: standard error has '$(cat "$work/door.err")'"
        fi
    done
done
echo "PASS: a caller on standard input and output receives none of it; standard error has it"
