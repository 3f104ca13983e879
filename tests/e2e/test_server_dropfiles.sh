#!/bin/bash
# Drop files written the way real servers write them, each with a caller
# over socat and the sysop's screen in a tmux window: LF line ends, "COM1"
# without its colon and 57600 on lines 2 and 5; the old 31-line layout with
# N on line 5; the same padded with blank lines to 52. The door comes up,
# the status bar shows the caller's rate and name, and a door can be chosen.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# Writes remote/DOOR.SYS from its arguments, one line each, LF line ends.
drop_file() {
    printf '%s\n' "$@" > remote/DOOR.SYS
}

# The 52 lines of a Linux server's file: COM1, 57600, LF.
server_52=(COM1 57600 8 3 57600 Y N Y Y "Sam Spade" "San Francisco, CA"
    "415 555-0100" "415 555-0101" SECRET 50 17 12/01/26 5400 90 GR 24 N
    "" "" "" 9 "" 1 2 0 1024 01/02/1960 /srv/bbs /srv/bbs "Sys Op" Sammy
    00:00 Y Y Y 7 0 12/01/26 12:00 11:00 99 0 4 20 "" 3 4)
# The old 31-line layout, CR LF as DOS servers wrote it; N on line 5.
old_31=(COM1: 2400 8 2 N Y N N N "Old Timer" "Dallas, TX" "214 555-0000"
    "214 555-0001" OLDPASS 20 300 03/21/88 2700 45 GR 23 N 1 1 12/31/99 55 X
    4 8 16 512)

# One run: the door on a loopback line with the screen in tmux; checks the
# status bar, then chooses door 3. Arguments: label, expected rate text,
# expected node text.
run_case() {
    local label=$1 rate=$2 node=$3 bar
    rm -f DOOR.BAT
    tmux_stop rc
    # The door in the tmux window, its line on a free loopback port.
    local try
    for ((try = 0; try < 8; try++)); do
        port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
        rm -f "$work/door.err"
        tmux_start "PENDREL_CONSOLE=tty PENDREL_COM1=listen:127.0.0.1:$port '$bin' remote/PENDREL.CNF 2> '$work/door.err'; echo \$? > rc"
        local i
        for ((i = 0; i < 100; i++)); do
            grep -q "waiting for a caller" "$work/door.err" 2>/dev/null && break 2
            [ -e rc ] && break
            sleep 0.1
        done
        tmux_stop rc
    done
    [ "$try" -lt 8 ] || fail "$label: the door would not listen: $(cat "$work/door.err")"
    caller_connect "$work/$label.bin"
    wait_bytes "$work/$label.bin" "Which Door Would You Like To Enter ?"
    wait_screen "Which Door Would You Like To Enter ?"
    bar=$(screen | sed -n 24p)
    case $bar in
        "$node ($rate) "*) ;;
        *) fail "$label: the caller line is '$bar', expected node '$node' and rate '$rate'" ;;
    esac
    case $bar in
        *"$expected_name"*) ;;
        *) fail "$label: the caller line lacks the name $expected_name: '$bar'" ;;
    esac
    grep -qaF "H A R B O U R" "$work/$label.bin" || fail "$label: the caller did not get the menu"
    send '3\r'
    wait_file rc 20
    [ "$(cat rc)" = 157 ] || fail "$label: exit code $(cat rc) after choosing door 3, expected 157"
    cmp -s DOOR.BAT DOOR3.BAT || fail "$label: DOOR.BAT is not a copy of DOOR3.BAT"
    exec 3>&-
    echo "ok: $label"
}

expected_name="Sam Spade"
drop_file "${server_52[@]}"
run_case lf-com1-57600 57600 " 3"

expected_name="Old Timer"
printf '%s\r\n' "${old_31[@]}" > remote/DOOR.SYS
run_case old-31-lines " 2400" " 0"

# Padded to 52 with blank lines, LF line ends this time.
drop_file "${old_31[@]}" "" "" "" "" "" "" "" "" "" "" "" "" "" "" "" "" "" "" "" "" ""
[ "$(wc -l < remote/DOOR.SYS)" = 52 ] || fail "the padded file is not 52 lines"
run_case old-31-padded " 2400" " 0"

echo "PASS: server-style drop files (LF, COM1, 57600, 31 lines, padded)"
