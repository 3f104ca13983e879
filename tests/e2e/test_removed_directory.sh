#!/bin/bash
# The node directory is removed while the door runs in it (the door's
# current directory can no longer be read). Its files are named by absolute
# paths, so the menu still comes up; choosing a door must then fail as a
# failed copy does (the sysop is asked to be notified, the menu asks again,
# no errorlevel 157), and DOOR.BAT must not be written anywhere else, such
# as below "/".
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# The example's files by their DOS names on C: (the host's "/").
dos=$(printf '%s' "$work/examples" | tr / '\\')
for n in 1 2 3 4; do printf '%s\\DOOR%s.BAT\r\n' "$dos" "$n"; done > absolute.lst
printf '%s\r\n' "$dos" "Test BBS" 0 4 3E8 4 "$dos\\MENU" "$dos\\absolute.lst" > absolute.cnf

root_had_door_bat=0
[ -e /DOOR.BAT ] && root_had_door_bat=1

mkdir "$work/node"
tmux_start "cd '$work/node' && '$bin' '$work/examples/absolute.cnf'; echo \$? > '$work/rc'"
wait_screen "Which Door Would You Like To Enter ?"
rmdir "$work/node" || fail "the node directory could not be removed"

# Removes a /DOOR.BAT that this run made, and says so.
check_root() {
    if [ "$root_had_door_bat" = 0 ] && [ -e /DOOR.BAT ]; then
        rm -f /DOOR.BAT
        fail "the door wrote /DOOR.BAT${1:+ ($1)}"
    fi
}

keys 1 Enter
for ((i = 0; i < 100; i++)); do
    screen | grep -qF "Unable to Door File" && break
    if [ -e "$work/rc" ]; then
        check_root "and exited $(cat "$work/rc")"
        fail "the door exited $(cat "$work/rc") instead of reporting the door file"
    fi
    sleep 0.1
done
wait_screen "Unable to Door File" 1
keys Enter  # the "press any key" after the message; the menu comes again
wait_gone "Unable to Door File"
wait_screen "Which Door Would You Like To Enter ?" 10
[ ! -e "$work/rc" ] || fail "the door ended ($(cat "$work/rc")) instead of asking again"
keys X Enter
wait_file "$work/rc" 10
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc"), expected 0 after X"
check_root
[ ! -e DOOR.BAT ] || fail "a DOOR.BAT was written in the examples directory"
echo "PASS: with its directory removed, the door's hand-off fails as a failed copy and writes nothing elsewhere"
