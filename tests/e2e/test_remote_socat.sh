#!/bin/bash
# A remote caller over TCP on loopback (a null-modem cable to the door's
# COM1), with no local screen: the caller receives the clear, the menu and
# the prompt; X says goodbye and ends with exit code 0; a caller who hangs
# up instead, or a SIGHUP or SIGTERM from the BBS, is a lost carrier: exit
# code 157, with no DOOR.BAT.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
export PENDREL_CONSOLE=none

# 1. The caller types X.
start_listen_door "" remote/PENDREL.CNF
caller_connect "$work/x.bin"
wait_bytes "$work/x.bin" "Which Door Would You Like To Enter ?"
head -c 4 "$work/x.bin" | grep -qaF $'\e[2J' || fail "the caller's screen was not cleared first (ANSI)"
grep -qaF "H A R B O U R" "$work/x.bin" || fail "the caller did not receive the ANSI menu"
# The menu goes out as code page 437 bytes: C9h CDh is the top left corner.
grep -qaF $'\xc9\xcd\xcd' "$work/x.bin" || fail "the menu's CP437 box corner did not arrive as C9h CDh"
grep -qaF "(1 - 4)" "$work/x.bin" || fail "the prompt does not offer doors 1 to 4"
send 'X\r'
wait_exit "$door_pid" 20
[ "$rc" = 0 ] || fail "X ended with exit code $rc, expected 0"
wait_bytes "$work/x.bin" "Returning to Harbour Light BBS."
grep -qaF "Compile Date - 08/31/90" "$work/x.bin" || fail "no exit banner before the farewell"
exec 3>&-

# 2. The caller hangs up at the prompt.
start_listen_door "" remote/PENDREL.CNF
caller_connect "$work/hangup.bin"
wait_bytes "$work/hangup.bin" "Which Door Would You Like To Enter ?"
exec 3>&-
wait_exit "$door_pid" 20
[ "$rc" = 157 ] || fail "a hang-up ended with exit code $rc, expected 157"
[ ! -e DOOR.BAT ] || fail "a hang-up left a DOOR.BAT"

# 3. The BBS signals the hang-up, as servers do: SIGHUP, or SIGTERM.
for sig in HUP TERM; do
    start_listen_door "" remote/PENDREL.CNF
    caller_connect "$work/sig$sig.bin"
    wait_bytes "$work/sig$sig.bin" "Which Door Would You Like To Enter ?"
    kill -s "$sig" "$door_pid"
    wait_exit "$door_pid" 20
    [ "$rc" = 157 ] || fail "SIG$sig ended the door with exit code $rc, expected 157"
    exec 3>&-
done
echo "PASS: remote caller sees the menu, X gives 0, hang-up, SIGHUP and SIGTERM give 157"
