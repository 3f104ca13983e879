#!/bin/bash
# listen: lines. A connection that is closed or reset before it sends a byte
# (a port probe) is not the caller: the door goes on listening and the real
# caller after it gets the menu. A listen line on a port the drop file does
# not use holds up nothing: the COM1 caller, or a local session, starts at
# once while nobody has connected to COM2.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
export PENDREL_CONSOLE=none
command -v socat > /dev/null || fail "socat is needed (scripts/install-deps.sh)"

# Polls until door.err holds count lines with text.
wait_err_lines() {
    local text=$1 count=$2 i
    for ((i = 0; i < 150; i++)); do
        [ "$(grep -cF -- "$text" "$work/door.err")" -ge "$count" ] && return 0
        kill -0 "$door_pid" 2>/dev/null || fail "the door ended: $(cat "$work/door.err")"
        sleep 0.1
    done
    fail "door.err did not show \"$text\" $count times: $(cat "$work/door.err")"
}

# 1. Two probes, one closing (FIN) and one resetting (RST), then the caller.
start_listen_door "" remote/PENDREL.CNF
socat -u /dev/null "TCP:127.0.0.1:$port" 2> /dev/null
socat -u /dev/null "TCP:127.0.0.1:$port,linger=0" 2> /dev/null
wait_err_lines "closed the connection at once" 1
kill -0 "$door_pid" 2> /dev/null || fail "a probe ended the door"
caller_connect "$work/probe.bin"
wait_bytes "$work/probe.bin" "Which Door Would You Like To Enter ?"
send 'X\r'
wait_exit "$door_pid" 20
[ "$rc" = 0 ] || fail "the caller after the probes left with X, exit code $rc, expected 0"
# The second probe is counted and told with a count once the caller came.
[ "$(grep -cF "closed the connection at once" "$work/door.err")" = 1 ] ||
    fail "each probe had a line of its own: $(cat "$work/door.err")"
grep -qF "1 more connection closed at once (the last from 127.0.0.1:" "$work/door.err" ||
    fail "the second probe was not counted: $(cat "$work/door.err")"
grep -qF "caller connected from" "$work/door.err" || fail "the caller was not reported"
exec 3>&-

# 2. COM2 listens too; the drop file's COM1 caller is served without it.
PENDREL_COM2="listen:127.0.0.1:0" start_listen_door "" remote/PENDREL.CNF
caller_connect "$work/com1.bin"
wait_bytes "$work/com1.bin" "Which Door Would You Like To Enter ?"
wait_err_lines "waiting for a caller" 2
send '2\r'
wait_exit "$door_pid" 20
[ "$rc" = 157 ] || fail "door 2 ended with exit code $rc, expected 157"
cmp -s DOOR.BAT DOOR2.BAT || fail "DOOR.BAT is not a copy of DOOR2.BAT"
exec 3>&-

# 3. A local session with COM1 set to listen starts without a caller.
rm -f DOOR.BAT
unset PENDREL_CONSOLE
tmux_start "PENDREL_COM1=listen:127.0.0.1:0 '$bin' 2> '$work/local.err'; echo \$? > rc"
wait_screen "Which Door Would You Like To Enter ?"
keys X Enter
wait_file rc
[ "$(cat rc)" = 0 ] || fail "X in the local session gave exit code $(cat rc), expected 0"
echo "PASS: probes are passed over; unused listen lines hold up neither a caller nor a local session"
