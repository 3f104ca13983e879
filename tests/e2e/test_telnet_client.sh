#!/bin/bash
# The telnet option with a real telnet client in a tmux window: the door
# negotiates character mode and removes the client's telnet commands, and
# the client's Enter (CR LF or CR NUL) counts once: Enter alone is one
# "Invalid Selection!", and 5 Backspace 2 Enter after it chooses door 2.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
export PENDREL_CONSOLE=none

start_listen_door ",telnet" remote/PENDREL.CNF
# Everything the client writes to its terminal is logged from the start:
# the pane starts the client once the pipe's command runs (tmux has set up
# the pipe by then, before it reads the pane's output again).
tmux_start "while [ ! -e '$work/piped' ]; do sleep 0.02; done; telnet 127.0.0.1 $port"
tmux -L "$tmux_socket" pipe-pane -o -t 0 ": > '$work/piped'; exec cat >> '$work/telnet.log'" || fail "pipe-pane"
wait_screen "Which Door Would You Like To Enter ?"
# The client shows the menu's CP437 bytes as its terminal does; the prompt
# text is what matters here. The client must not echo locally: the door
# echoes, so one "2" appears after the prompt.
# Enter alone first: one "Invalid Selection!", then the menu again. A line
# end that counted twice, or a stray LF or NUL left in the input, would spoil
# the next answer too.
keys Enter
wait_log() {
    local i
    for ((i = 0; i < 150; i++)); do
        [ "$(grep -aoF -- "$1" "$work/telnet.log" | wc -l)" -ge "$2" ] && return 0
        sleep 0.1
    done
    fail "the client did not show \"$1\" $2 times"
}
wait_log "Invalid Selection!" 1
wait_log "Which Door Would You Like To Enter ?" 2
# The client sends DEL for Backspace: 5, Backspace, 2 is the answer 2.
keys 5 BSpace 2 Enter
wait_exit "$door_pid" 20
[ "$rc" = 157 ] || fail "exit code $rc after 5 Backspace 2 Enter, expected 157"
cmp -s DOOR.BAT DOOR2.BAT || fail "DOOR.BAT is not a copy of DOOR2.BAT"
# The client's last words: everything it showed before is in the log.
wait_log "Connection closed by foreign host." 1
# The client's output without colour sequences, with each Backspace's echo
# (BS, space, BS) applied.
sed 's/\x1b\[[0-9;]*[A-Za-z]//g; :bs; s/[^\x08]\x08//; t bs' "$work/telnet.log" | tr -d '\r' > "$work/telnet.txt"
[ "$(grep -acF "Invalid Selection!" "$work/telnet.txt")" = 1 ] ||
    fail "Enter counted more than once: Invalid Selection! was shown $(grep -acF "Invalid Selection!" "$work/telnet.txt") times"
# In character mode only the door echoes: a second "2" on the next line is
# the client's own line-mode echo, i.e. the negotiation did not happen.
awk '/\(1 - 4\) 2$/ { getline n; if (n == "2") bad = 1 } END { exit bad }' "$work/telnet.txt" ||
    fail "the client echoed the 2 itself: it stayed in line mode"
grep -qaE "\(1 - 4\) 2" "$work/telnet.txt" || fail "the door did not echo the 2 after the prompt"
echo "PASS: telnet client, 5 Backspace 2 Enter chooses door 2 once"
