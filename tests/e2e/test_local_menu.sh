#!/bin/bash
# A local session on the sysop's terminal: the example menu comes up in an
# 80x25 window, the status bar's caller line says Local, and choosing door 2
# copies DOOR2.BAT to DOOR.BAT and ends with exit code 157.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

tmux_start "'$bin'; echo \$? > rc"
wait_screen "Which Door Would You Like To Enter ?"

screen > "$work/menu.txt"
grep -qF "H A R B O U R   L I G H T   D O O R S" "$work/menu.txt" ||
    fail "the ANSI menu (MENUG) is not on the screen"
grep -qF "╔═══" "$work/menu.txt" || fail "the menu's box-drawing characters are not shown as such"
status1=$(sed -n 24p "$work/menu.txt")
status2=$(sed -n 25p "$work/menu.txt")
case $status1 in
    *"(Local)"*"Ada Thornbury"*) ;;
    *) fail "row 24 is not the caller line with Local: '$status1'" ;;
esac
case $status2 in
    *"12/20/26"*"TO =   42"*"Level = 100"*"[End]=Keys"*) ;;
    *) fail "row 25 is not the caller line's second row: '$status2'" ;;
esac
[ ! -e DOOR.BAT ] || fail "DOOR.BAT exists before a door was chosen"

keys 2 Enter
wait_file rc
[ "$(cat rc)" = 157 ] || fail "exit code $(cat rc), expected 157"
[ -f DOOR.BAT ] || fail "no DOOR.BAT after choosing door 2"
cmp -s DOOR.BAT DOOR2.BAT || fail "DOOR.BAT is not a copy of DOOR2.BAT"
echo "PASS: local menu, status bar, door 2 handed off with 157"
