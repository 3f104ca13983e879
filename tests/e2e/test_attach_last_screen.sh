#!/bin/bash
# The door's last screen reaches an attached sysop, whatever ends the
# session. One `pendrel --attach` runs in tmux for the whole script (it
# waits for the node's next door after each one) while doors on the same
# console socket are ended, one per run, by: the caller's X, a door chosen,
# the caller's hang-up (end of file), SIGHUP, SIGTERM, and the time limit
# (one minute left, the sysop's Down key takes five). After each door has
# gone, the attached screen shows the door's last words in full ("Lost
# Carrier!", not "Lo") under the attach client's note that it waits.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

sock=$work/node1.sock
cp remote/DOOR.SYS remote/DOOR.SYS.full
# Lines 18 and 19 of DOOR.SYS: seconds and minutes left.
sed '18s/.*/60\r/; 19s/.*/1\r/' remote/DOOR.SYS.full > remote/DOOR.SYS.short

# Starts a door on the console socket with the given DOOR.SYS and its
# caller; waits until the attached sysop sees its menu prompt.
start_door() {
    cp "remote/DOOR.SYS.$1" remote/DOOR.SYS
    PENDREL_CONSOLE="socket:$sock" start_listen_door "" remote/PENDREL.CNF
    caller_connect "$work/caller.bin"
    wait_bytes "$work/caller.bin" "Which Door Would You Like To Enter ?"
    wait_file "$sock"
    if ! tmux -L "$tmux_socket" has-session 2>/dev/null; then
        tmux_start "'$bin' --attach '$sock'"
    fi
    wait_gone "Waiting for the next door"
    wait_screen "Which Door Would You Like To Enter ?"
}

# The work area's last line with text on the attached screen.
last_words() {
    screen | head -n 23 | grep -v '^ *$' | tail -n 1 | sed 's/ *$//'
}

runs=0
for ending in x door eof hup term time; do
    case $ending in
        time) start_door short ;;
        *) start_door full ;;
    esac
    case $ending in
        x) send 'X\r'; want_rc=0; want="Returning to Harbour Light BBS." ;;
        door) send '2\r'; want_rc=157; want="A door menu for bulletin-board systems" ;;
        eof) exec 3>&-; want_rc=157; want="Lost Carrier!" ;;
        hup) kill -HUP "$door_pid"; want_rc=157; want="Lost Carrier!" ;;
        term) kill -TERM "$door_pid"; want_rc=157; want="Lost Carrier!" ;;
        time) keys Down; want_rc=0; want="Returning to Harbour Light BBS." ;;
    esac
    wait_exit "$door_pid" 20
    [ "$rc" = "$want_rc" ] || fail "$ending: the door ended with code $rc, expected $want_rc"
    wait_screen "Waiting for the next door"
    got=$(last_words)
    [ "$got" = "$want" ] || fail "$ending: the attached sysop's last line is '$got', expected '$want'"
    if [ "$ending" = time ]; then
        screen | grep -qF "Your Time Has Expired!" || fail "time: the expiry message is not on the attached screen"
    fi
    exec 3>&-
    wait "$caller_pid" 2>/dev/null
    runs=$((runs + 1))
done
echo "PASS: the attached sysop saw the last screen after all $runs endings (X, a door, EOF, SIGHUP, SIGTERM, time)"
