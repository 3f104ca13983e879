#!/bin/bash
# The built program against a telnet client that starts compression on its
# own (IAC SB COMPRESS2 IAC SE, never agreed to) and sends zlib streams:
#  1. a compressed "2" and Enter is not taken as the answer: the bytes are
#     read as they stand (the caller's Backspaces take them out again), so
#     the door asks again, and X then leaves;
#  2. a zlib bomb (about 200 KB that would inflate to 200 MB) costs the door
#     no more than any 200 KB of input: it reads it all with little
#     processor time and then answers the caller's next Enter.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
export PENDREL_CONSOLE=none

# Writes the announcement and then a zlib stream of $2 (a Python bytes
# expression) to the file $1.
compressed() {
    python3 -c '
import sys, zlib
sys.stdout.buffer.write(b"\xff\xfa\x56\xff\xf0" + zlib.compress(eval(sys.argv[1]), 9))' "$2" > "$1" ||
        fail "python3 could not make $1"
}

# Bytes the door has read so far, and its processor time in clock ticks.
read_bytes() { awk '/^rchar:/ { print $2 }' "/proc/$door_pid/io" 2>/dev/null; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$door_pid/stat" 2>/dev/null; }


# ---- 1. A compressed answer ----------------------------------------------

label="compressed answer"
compressed "$work/answer.bin" 'b"2\r"'
start_listen_door ",telnet" remote/PENDREL.CNF
caller_connect "$work/answer.out"
wait_bytes "$work/answer.out" "Which Door Would You Like To Enter ?"
cat "$work/answer.bin" >&3
# What the stream put in the answer is taken out again; Enter on an empty
# answer is an Invalid Selection.
send '\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\r'
for ((i = 0; i < 300; i++)); do
    [ "$(count_in "$work/answer.out" "Which Door Would You Like To Enter ?")" -gt 1 ] && break
    if ! kill -0 "$door_pid" 2>/dev/null; then
        wait_exit "$door_pid"
        fail "$label: the door took the answer inflated: it ended with $rc$([ -e DOOR.BAT ] && echo " and wrote DOOR.BAT")"
    fi
    sleep 0.1
done
[ "$(count_in "$work/answer.out" "Invalid Selection!")" = 1 ] ||
    fail "$label: the door did not answer \"Invalid Selection!\" once and ask again"
send 'X\r'
wait_exit "$door_pid" 20
[ "$rc" = 0 ] || fail "$label: X ended the door with $rc, expected 0"
[ ! -e DOOR.BAT ] || fail "$label: a DOOR.BAT was written: $(head -c 80 DOOR.BAT)"
exec 3>&-
echo "  $label: read as it stands, Invalid Selection, X leaves"

# ---- 2. A zlib bomb ------------------------------------------------------

label="zlib bomb"
compressed "$work/bomb.bin" 'bytes(200 << 20)'
size=$(stat -c %s "$work/bomb.bin")
start_listen_door ",telnet" remote/PENDREL.CNF
caller_connect "$work/bomb.out"
wait_bytes "$work/bomb.out" "Which Door Would You Like To Enter ?"
from=$(read_bytes)
ticks=$(cpu_ticks)
[ -n "$from" ] && [ -n "$ticks" ] || fail "$label: cannot read the door's /proc entries"
cat "$work/bomb.bin" >&3 &
e2e_pids+=("$!")
started=$SECONDS
# Inflating would take tens of seconds of processor time; 200 KB of plain
# input takes well under one (the limit leaves room for a loaded machine).
hz=$(getconf CLK_TCK)
limit=$((hz * 3))
for ((i = 0; i < 600; i++)); do
    now=$(read_bytes)
    used=$(( $(cpu_ticks) - ticks ))
    [ -n "$now" ] || fail "$label: the door is gone"
    [ "$used" -lt "$limit" ] ||
        fail "$label: $((used * 1000 / hz)) ms of processor time spent on $((now - from)) of $size bytes"
    [ $((now - from)) -ge "$size" ] && break
    sleep 0.1
done
[ $((now - from)) -ge "$size" ] || fail "$label: the door read only $((now - from)) of $size bytes in 60s"
echo "  $label: $size bytes read in about $((SECONDS - started + 1)) s, $((used * 1000 / hz)) ms of processor time"
# The bomb filled the answer with its bytes; Backspaces clear it, and Enter
# is answered: the door is free for the caller.
prompts=$(count_in "$work/bomb.out" "Which Door Would You Like To Enter ?")
send '\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\r'
wait_count "$work/bomb.out" "Which Door Would You Like To Enter ?" "$prompts" 60
send 'X\r'
wait_exit "$door_pid" 20
[ "$rc" = 0 ] || fail "$label: X ended the door with $rc, expected 0"
exec 3>&-

echo "PASS: telnet compression never started: a compressed answer is not taken, a zlib bomb costs nothing"
