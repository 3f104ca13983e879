#!/bin/bash
# A caller on a code page 437 BBS terminal over a telnet line, against the
# real binary. The graphics menu holds NUL bytes, ends a row with a red
# background set and asks the terminal for the cursor position: the NULs
# arrive as blanks, the line feed after the red row goes with the colours
# reset (the caller's terminal would fill a scrolled-in row with red, the
# sysop's screen stays black), and the keys the terminal sends as sequences
# (the position report, Up, F1 in two forms) are no typed text: 2 and Enter
# after them choose door 2. Then, with the sysop's screen in tmux, a chat:
# Up from the caller shows and moves nothing, and a lone ESC still ends it.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# Milliseconds on the wall clock.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

printf '\033[2J\033[0;1;33mART:A\0\0B|\r\n\033[0;37;41mRED ROW\r\n\033[6n' > MENUG

# 1. The menu and the answer.
export PENDREL_CONSOLE=none
start_listen_door ",telnet" remote/PENDREL.CNF
out=$work/caller.bin
caller_connect "$out"
wait_bytes "$out" "Which Door Would You Like To Enter ?"
grep -qaF 'ART:A  B|' "$out" || fail "the menu's NUL bytes did not arrive as blanks"
grep -qaF $'RED ROW\r\e[0m\n' "$out" || fail "the line feed after the red row went with the red background set"
# The position report the menu asked for, Up, F1 as BBS terminals and as
# xterm send it, each in one write as a terminal sends a key; then 2 Enter.
for key in '\033[12;40R' '\033[A' '\033[11~' '\033OP' '2\r'; do
    send "$key"
    sleep 0.05
done
wait_exit "$door_pid" 20
[ "$rc" = 157 ] || fail "exit code $rc after the keys and 2 Enter, expected 157 ($(cat "$work/door.err"))"
cmp -s DOOR.BAT DOOR2.BAT || fail "DOOR.BAT is not a copy of DOOR2.BAT"
grep -qaF $'(1 - 4) \e[0;1;37m2\r\n' "$out" || fail "the answer's echo is not the 2 alone"
exec 3>&-
wait "$caller_pid" 2>/dev/null

# 2. A chat with the sysop's screen in tmux.
unset PENDREL_CONSOLE
rm -f DOOR.BAT
tmux_listen_door ",telnet" remote/PENDREL.CNF
out=$work/chat.bin
caller_connect "$out"
wait_bytes "$out" "Which Door Would You Like To Enter ?"
keys F10
wait_bytes "$out" "Hi, This Is"
send '\033[Ahi'
wait_screen "hi"
[ "$(count_in "$out" $'\e[A')" = 0 ] || fail "the caller's Up came back as a cursor move"
t0=$(now_ms)
send '\033'
wait_count "$out" "Invalid Selection!" 0 10
echo "a lone ESC ended the chat after $(( $(now_ms) - t0 )) ms"
wait_count "$out" "Which Door Would You Like To Enter ?" 1 10
send 'X\r'
wait_value rc 20
[ "$value" = 0 ] || fail "X ended the door with $value, expected 0"
exec 3>&-
tmux_stop
echo "PASS: BBS terminal on a telnet line: NUL as blanks, colours reset for a scroll, key sequences no text, a lone ESC still ESC"
