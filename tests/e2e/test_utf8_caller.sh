#!/bin/bash
# A caller whose terminal speaks UTF-8, on a telnet line with the utf8
# option: a real telnet client in a UTF-8 tmux window shows the ANSI menu's
# code page 437 line drawing and shading as the proper characters (box
# corners, double lines, shade blocks), with no replacement characters, from
# the top of the screen; 3 and Enter from that client chooses door 3.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
export PENDREL_CONSOLE=none

grep -q '^GR' remote/DOOR.SYS || fail "remote/DOOR.SYS does not ask for ANSI (GR)"
start_listen_door ",telnet,utf8" remote/PENDREL.CNF
tmux_start "LANG=C.UTF-8 LC_ALL=C.UTF-8 telnet 127.0.0.1 $port"
wait_screen "Which Door Would You Like To Enter ?"
wait_screen "H A R B O U R"

screen > "$work/menu.txt"
top="╔$(printf '═%.0s' {1..76})╗"
grep -qxF "$top" "$work/menu.txt" || fail "the menu's top edge is not ╔, 76 times ═ and ╗"
# The door clears the screen before the menu; the clear homes the cursor as
# on a PC, so the menu starts at the top and not below the client's own
# lines ("Trying ...", "Connected to ...").
[ "$(sed -n 2p "$work/menu.txt")" = "$top" ] ||
    fail "the menu does not start at the top: its edge is on row $(grep -nxF "$top" "$work/menu.txt" | cut -d: -f1), not 2"
grep -qF "╠═══" "$work/menu.txt" || fail "the menu's dividers (╠═) are missing"
grep -qF "╚═══" "$work/menu.txt" || fail "the menu's bottom corner (╚═) is missing"
[ "$(grep -c '^║.*║$' "$work/menu.txt")" -ge 10 ] || fail "the menu's sides (║) are missing"
grep -qF "░▒▓█  H A R B O U R   L I G H T   D O O R S  █▓▒░" "$work/menu.txt" ||
    fail "the title's shade blocks are not shown as such"
grep -qF "Fortune of the Day ···· a saying" "$work/menu.txt" || fail "the menu's middle dots are not shown as such"
! grep -qF $'\xef\xbf\xbd' "$work/menu.txt" || fail "the client shows replacement characters (mojibake)"

keys 3 Enter
wait_exit "$door_pid" 20
[ "$rc" = 157 ] || fail "exit code $rc after 3 Enter, expected 157"
cmp -s DOOR.BAT DOOR3.BAT || fail "DOOR.BAT is not a copy of DOOR3.BAT"
echo "PASS: UTF-8 telnet caller sees the menu's line drawing, 3 Enter chooses door 3"
