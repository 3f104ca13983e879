#!/bin/bash
# The session log named by PENDREL_LOG, in a directory another user could
# write, holding something else than the door user's own log file:
#  1. a FIFO with nobody reading it, a FIFO with a reader, and a link to a
#     FIFO: the door shows its menu at once, runs the whole session (X at
#     the menu, exit 0), writes nothing into the FIFO and tells the sysop
#     that the log cannot be written; SIGTERM at the menu ends it at once;
#  2. a link to the door user's own file: the file keeps its bytes;
#  3. a plain file: it gets the session's two lines (the same run works
#     when nothing is in the way).
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

mkdir -p logs  # in the door's directory: the names stay short enough for one line of the note

# Runs a local session in the window with PENDREL_LOG=$1; the door's pid
# goes to door.pid and its exit code to rc.
start_logged() {
    rm -f rc door.pid
    tmux_start "sh -c 'echo \$\$ > door.pid; exec env PENDREL_LOG=\"$1\" \"$bin\"'; echo \$? > rc"
    wait_screen "Which Door Would You Like To Enter ?" 10
    wait_value door.pid
}

# Leaves by X at the menu and checks exit 0 and the sysop's note of the log
# ($1, "" for none).
leave_and_check() {
    local label=$1 note=$2
    keys X Enter
    wait_file rc 10
    [ "$(cat rc)" = 0 ] || fail "$label: exit code $(cat rc), expected 0"
    if [ -n "$note" ]; then
        screen | grep -qF -- "The session log cannot be written: $note" ||
            fail "$label: the sysop was not told \"$note\""
    fi
    tmux_stop
}

# ---- 1. FIFOs --------------------------------------------------------------

fifo=logs/node1.log
mkfifo "$fifo" || fail "mkfifo"
start_logged "$fifo"
leave_and_check "a FIFO with no reader" "$fifo: not a regular file"

# A reader that holds the FIFO open all along: the door must not write to it.
: > "$work/fifo.out"
cat "$fifo" > "$work/fifo.out" &
reader_pid=$!
e2e_pids+=("$reader_pid")
exec 4> "$fifo"  # a writer of our own, so the reader sees no end until we close it
start_logged "$fifo"
leave_and_check "a FIFO with a reader" "$fifo: not a regular file"
exec 4>&-
wait_exit "$reader_pid" 5
[ ! -s "$work/fifo.out" ] || fail "the door wrote into the FIFO: $(cat "$work/fifo.out")"

ln -s node1.log logs/linked.log
start_logged logs/linked.log
pid=$(cat door.pid)
kill -TERM "$pid"
wait_file rc 3
kill -0 "$pid" 2>/dev/null && fail "the door did not end on SIGTERM"
tmux_stop
echo "PASS: a FIFO, a FIFO with a reader and a link to one: the session runs, nothing is written, SIGTERM ends it"

# ---- 2. A link to the door user's file ----------------------------------------

printf 'the door user\047s profile\n' > "$work/profile"
ln -s "$work/profile" logs/profile.log
start_logged logs/profile.log
leave_and_check "a link to the door user's file" "logs/profile.log: a symbolic link"
[ "$(cat "$work/profile")" = "the door user's profile" ] ||
    fail "the file the link points to changed: $(cat "$work/profile")"
echo "PASS: a link to the door user's file is not followed"

# ---- 3. A plain file ---------------------------------------------------------

start_logged logs/plain.log
leave_and_check "a plain file" ""
[ "$(wc -l < logs/plain.log)" = 2 ] || fail "the plain log has not two lines: $(cat logs/plain.log)"
grep -q 'session begins$' logs/plain.log || fail "no begin line: $(cat logs/plain.log)"
grep -q 'left with X; exit 0; 0 minutes$' logs/plain.log || fail "no end line: $(cat logs/plain.log)"
echo "PASS: a plain log file gets the session's lines"
