#!/bin/bash
# The sysop's DOS shell (F5) in a local session on an 80x25 terminal: the
# door says the sysop has gone to DOS and starts $SHELL in the door's
# directory; the shell's output scrolls in the work area above the status
# bar, which stays on the bottom two rows; exit brings the door back with
# "I'm Back!"; and when the door ends the terminal's modes are as they were.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

prompt='sysop-shell$ '
here=$(pwd -P)

# Row N (1-based) of the window.
row() { screen | sed -n "$1p"; }

# Polls until row N of the window is exactly TEXT (trailing blanks aside).
wait_row() {
    local n=$1 text=$2 i line
    for ((i = 0; i < 150; i++)); do
        line=$(row "$n")
        [ "${line%"${line##*[! ]}"}" = "$text" ] && return 0
        sleep 0.1
    done
    fail "row $n is '$(row "$n")', expected '$text'"
}

# Polls until a whole row of the window is TEXT.
wait_line() {
    local i
    for ((i = 0; i < 150; i++)); do
        screen | grep -qxF -- "$1" && return 0
        sleep 0.1
    done
    fail "no row reads '$1'"
}

# Polls until a file has been written (not only created).
wait_written() {
    local i
    for ((i = 0; i < 200; i++)); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    fail "$1 was not written within 20s"
}

# Checks that the status bar's caller line is on rows 24 and 25.
check_bar() {
    case $(row 24) in
        " 1 (Local) Ada Thornbury"*) ;;
        *) fail "$1: row 24 is not the caller line: '$(row 24)'" ;;
    esac
    case $(row 25) in
        *"Level = 100"*"[End]=Keys"*) ;;
        *) fail "$1: row 25 is not the caller line's second row: '$(row 25)'" ;;
    esac
}

tmux_start "stty -g > '$work/stty.before'; SHELL=/bin/sh PS1='$prompt' '$bin'; echo \$? > '$work/rc'; stty -g > '$work/stty.after'"
wait_screen "Which Door Would You Like To Enter ?"
wait_written "$work/stty.before"
# The door is the pane shell's child. A local session has no caller's line
# whose hang-up would end it, so if this script stops early the door is
# ended here by its pid, before the tmux server goes.
pane_pid=$(tmux -L "$tmux_socket" list-panes -t 0 -F '#{pane_pid}')
door_pid=
for ((i = 0; i < 50; i++)); do
    door_pid=$(pgrep -P "$pane_pid" -x pendrel) && break
    sleep 0.1
done
[ -n "$door_pid" ] || fail "cannot find the door's process"
# Ends the door if it is still the pane's child (not a reused pid).
end_door() {
    local parent
    parent=$(ps -o ppid= -p "$door_pid" 2>/dev/null) || return 0
    [ "${parent// /}" = "$pane_pid" ] && kill -KILL "$door_pid" 2>/dev/null
    return 0
}
trap 'end_door; e2e_cleanup' EXIT

keys F5
wait_screen "Has Exited To Dos, Please Wait ..."
wait_screen "${prompt% }"
screen | grep -qF "Morgan Has Exited To Dos, Please Wait ..." || fail "the DOS message does not name the sysop"
check_bar "in the shell"

keys -l 'echo SHELL_OK; pwd -P'
keys Enter
# The typed command line holds the word too: wait for its output line.
wait_line SHELL_OK
wait_line "$here"

# Forty lines scroll the work area only: the last numbers end just above
# the prompt on row 23, and the status bar stays below.
keys -l 'seq 1 40'
keys Enter
wait_row 22 40
wait_row 21 39
wait_row 1 19
wait_row 23 "${prompt% }"
check_bar "after 40 lines"

keys -l exit
keys Enter
wait_screen "I'm Back!"
check_bar "back from the shell"
# The shell's end ended the menu answer like Enter; with nothing typed the
# menu says so and asks again.
wait_screen "Invalid Selection!"
wait_screen "Which Door Would You Like To Enter ?"

keys X Enter
wait_written "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "X ended the door with exit code $(cat "$work/rc"), expected 0"
wait_written "$work/stty.after"
cmp -s "$work/stty.before" "$work/stty.after" ||
    fail "the terminal modes changed: before $(cat "$work/stty.before"), after $(cat "$work/stty.after")"
echo "PASS: F5 shell in the work area, 40 lines scroll above the status bar, exit, X, terminal restored"
