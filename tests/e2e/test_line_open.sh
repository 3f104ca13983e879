#!/bin/bash
# Opening the caller's line, and what the session log says of it:
#  1. a listening door stopped (SIGTERM, SIGHUP) before any caller came:
#     the log says "no caller came", never "session begins" or a lost
#     carrier;
#  2. a listening door whose caller comes: the begin line is written when
#     the caller connects, not while the door waits;
#  3. accept() failing (too many open files, through strace): the port
#     cannot be opened, exit 1, logged as that fault; a connection aborted
#     before accept() took it (ECONNABORTED) is no caller: the door goes on
#     waiting and takes the next;
#  4. the caller on standard input with each fcntl() call of opening the
#     line failing in turn (through strace): exit 1 with the port's message
#     at once, never a door blocked in read(); an EINTR there is retried.
# The closing line gives the faults injected.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
command -v strace >/dev/null || fail "strace is needed (scripts/install-deps.sh installs it)"
export PENDREL_CONSOLE=none
log="$work/session.log"
export PENDREL_LOG=$log
faults=0

# Fails unless the session log holds exactly the lines given (after the
# time stamp), in order.
expect_log() {
    local want got
    want=$(printf '%s\n' "$@")
    got=$(cut -c21- "$log" 2>/dev/null)
    [ "$got" = "$want" ] || fail "${label}: the session log holds:
$got
expected:
$want"
}

# A program that runs the door under strace with the options given.
straced_door() {
    local wrapper="$work/straced-door"
    printf '#!/bin/sh\nASAN_OPTIONS="%s" exec strace -f -qq -o /dev/null %s "%s" "$@"\n' \
        "$(untraced_leak_check)" "$*" "$bin" > "$wrapper"
    chmod +x "$wrapper"
    echo "$wrapper"
}

# ---- 1. Stopped before a caller came ----------------------------------------

for sig in TERM HUP; do
    label="SIG$sig while waiting"
    rm -f "$log"
    start_listen_door "" remote/PENDREL.CNF
    sleep 0.5
    kill -"$sig" "$door_pid"
    wait_exit "$door_pid"
    [ "$rc" = 157 ] || fail "$label: exit code $rc, expected 157 (a hang-up)"
    expect_log 'node 2, "Jonah Whitcombe": no caller came; exit 157; 0 minutes'
    faults=$((faults + 1))
done

# ---- 2. The begin line comes with the caller ---------------------------------

label="a caller who comes"
rm -f "$log"
start_listen_door "" remote/PENDREL.CNF
sleep 1
[ ! -s "$log" ] || fail "$label: the log was written before the caller came: $(cat "$log")"
caller_connect "$work/caller.bin"
wait_bytes "$work/caller.bin" "Which Door Would You Like To Enter ?"
expect_log 'node 2, "Jonah Whitcombe": session begins'
send 'X\r'
wait_exit "$door_pid"
[ "$rc" = 0 ] || fail "$label: X ended with $rc, expected 0"
expect_log 'node 2, "Jonah Whitcombe": session begins' 'node 2, "Jonah Whitcombe": left with X; exit 0; 0 minutes'
exec 3>&-

# ---- 3. accept() fails --------------------------------------------------------

label="accept failing with EMFILE"
rm -f "$log"
bin=$(straced_door -e inject=accept4:error=EMFILE) start_listen_door "" remote/PENDREL.CNF
caller_connect "$work/caller.bin"
wait_exit "$door_pid"
[ "$rc" = 1 ] || fail "$label: exit code $rc, expected 1 (the port cannot be opened)"
grep -qF "cannot accept a caller: Too many open files" "$work/door.err" ||
    fail "$label: the reason was not told: $(cat "$work/door.err")"
expect_log 'node 2, "Jonah Whitcombe": fault: cannot open the communications port; exit 1; 0 minutes'
exec 3>&-
faults=$((faults + 1))

label="a connection aborted before accept"
rm -f "$log"
bin=$(straced_door -e inject=accept4:error=ECONNABORTED:when=1) start_listen_door "" remote/PENDREL.CNF
caller_connect "$work/caller.bin"
wait_bytes "$work/caller.bin" "Which Door Would You Like To Enter ?"
send 'X\r'
wait_exit "$door_pid"
[ "$rc" = 0 ] || fail "$label: X ended with $rc, expected 0"
expect_log 'node 2, "Jonah Whitcombe": session begins' 'node 2, "Jonah Whitcombe": left with X; exit 0; 0 minutes'
exec 3>&-
faults=$((faults + 1))

# ---- 4. The caller's descriptors cannot be set up ----------------------------

# Runs the door (or the program given) on standard input and output: input
# from a fifo that a quiet writer holds open, output to door.out. Sets
# door_pid and writer_pid. Both children drop this script's traps before
# they block on the fifo, so that ending them never runs its clean-up.
start_stdio_door() {
    local door=$1
    rm -f "$work/stdin.fifo" "$log"
    mkfifo "$work/stdin.fifo" || fail "mkfifo"
    (trap - EXIT INT TERM HUP; exec sleep 120 > "$work/stdin.fifo") &
    writer_pid=$!
    e2e_pids+=("$writer_pid")
    (trap - EXIT INT TERM HUP; exec "$door" remote/PENDREL.CNF < "$work/stdin.fifo" > "$work/door.out" 2> "$work/door.err") &
    door_pid=$!
    e2e_pids+=("$door_pid")
}

# The numbers (from 1) of the fcntl() calls the door makes on descriptors 0
# and 1 while it opens the line (reading their flags, making them
# non-blocking; not putting them back at the end), from a run traced
# without faults.
label="tracing the line's fcntl calls"
door=$(straced_door -e trace=fcntl)
sed -i "s|-o /dev/null|-o '$work/fcntl.trace'|" "$door"
start_stdio_door "$door"
wait_bytes "$work/door.out" "Which Door Would You Like To Enter ?"
kill "$writer_pid"
wait_exit "$door_pid"
calls=$(grep -E '^[0-9]+ +fcntl\(' "$work/fcntl.trace" |
    grep -nE 'fcntl\([01], F_GETFL|fcntl\([01], F_SETFL, .*O_NONBLOCK' | cut -d: -f1)
[ "$(echo "$calls" | wc -w)" -ge 2 ] || fail "$label: the line's fcntl calls were not found: $(cat "$work/fcntl.trace")"

for n in $calls; do
    label="fcntl call $n failing with EIO"
    start_stdio_door "$(straced_door -e inject=fcntl:error=EIO:when="$n")"
    wait_exit "$door_pid" 20
    [ "$rc" = 1 ] || fail "$label: exit code $rc, expected 1 (the port cannot be opened)"
    grep -qF "the caller's line cannot be set up: Input/output error" "$work/door.err" ||
        fail "$label: the reason was not told: $(cat "$work/door.err")"
    ! grep -qaF "Which Door" "$work/door.out" || fail "$label: the caller was shown the menu"
    expect_log 'node 2, "Jonah Whitcombe": fault: cannot open the communications port; exit 1; 0 minutes'
    kill "$writer_pid"
    faults=$((faults + 1))
done

first=$(echo "$calls" | head -1)
label="fcntl call $first interrupted (EINTR)"
start_stdio_door "$(straced_door -e inject=fcntl:error=EINTR:when="$first")"
wait_bytes "$work/door.out" "Which Door Would You Like To Enter ?"
kill "$writer_pid"
wait_exit "$door_pid"
[ "$rc" = 157 ] || fail "$label: the hang-up ended with $rc, expected 157"
faults=$((faults + 1))

echo "PASS: faults injected while opening the line: $faults"
