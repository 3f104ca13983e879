#!/bin/bash
# The program's command line and its early failures, as a start script sees
# them: --help and --version on standard output with code 0; a bad machine
# setting as one line on standard error with code 1; a configuration or drop
# file that cannot be read with "Could Not Read" and code 1, on standard
# error while standard output may be the caller's line (the default stdio
# port); a missing menu file or door list with code 255.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
export PENDREL_CONSOLE=none

# Runs the door with stdin from /dev/null; sets rc, out and err.
run() {
    "$@" < /dev/null > "$work/out" 2> "$work/err"
    rc=$?
    out=$(tr -d '\r' < "$work/out")
    err=$(cat "$work/err")
}

run "$bin" --version
[ "$rc" = 0 ] || fail "--version exit code $rc"
[[ $out == "pendrel "[0-9]* ]] || fail "--version printed '$out'"
run "$bin" --help
[ "$rc" = 0 ] || fail "--help exit code $rc"
[[ $out == *"Usage: pendrel [CONFIG]"* && $out == *"--attach PATH"* ]] || fail "--help printed '$out'"

for setting in PENDREL_COM1=bogus PENDREL_COM2=fd:99 PENDREL_CONSOLE=sideways PENDREL_DRIVE_D=/no/such/dir \
               PENDREL_COM1=listen:127.0.0.1:99999; do
    run env "$setting" "$bin"
    [ "$rc" = 1 ] || fail "$setting: exit code $rc, expected 1"
    [ "$(wc -l < "$work/err")" = 1 ] || fail "$setting: standard error is not one line: '$err'"
    [[ $err == *"${setting%%=*}"* ]] || fail "$setting: the message does not name the setting: '$err'"
    [ -z "$out" ] || fail "$setting: something went to standard output: '$out'"
done

run "$bin" NOSUCH.CNF
[ "$rc" = 1 ] && [[ $err == *"Could Not Read NOSUCH.CNF"* && -z $out ]] || fail "missing configuration: code $rc, '$out', '$err'"

mkdir -p nodrop
printf '%s\r\n' nodrop "Test BBS" 0 4 3E8 4 MENU DOORS.LST > nodrop.cnf
run "$bin" nodrop.cnf
[ "$rc" = 1 ] && [[ $err == *"Could Not Read DOOR.SYS"* && -z $out ]] || fail "missing drop file: code $rc, '$out', '$err'"
printf '%s\r\n' nodrop "Test BBS" 1 4 3E8 4 MENU DOORS.LST > nodrop.cnf
run "$bin" nodrop.cnf
[ "$rc" = 1 ] && [[ $err == *"Could Not Read PCBOARD.SYS"* && -z $out ]] || fail "missing drop file, host flag: code $rc, '$out', '$err'"
# With no port on standard input and output, standard output is the sysop's.
exec 5<> /dev/null
run env PENDREL_COM1=fd:5 PENDREL_COM2=fd:5 PENDREL_COM3=fd:5 PENDREL_COM4=fd:5 "$bin" NOSUCH.CNF
exec 5>&-
[ "$rc" = 1 ] && [[ $out == *"Could Not Read NOSUCH.CNF"* && -z $err ]] || fail "no stdio port, missing configuration: code $rc, '$out', '$err'"

# Only the first argument counts.
printf '%s\r\n' . "Test BBS" 0 4 3E8 4 NOMENU DOORS.LST > nomenu.cnf
printf '%s\r\n' . "Test BBS" 0 4 3E8 4 MENU NOLIST.LST > nolist.cnf
run "$bin" nomenu.cnf PENDREL.CNF
[ "$rc" = 255 ] || fail "missing menu file: exit code $rc, expected 255"
run "$bin" nolist.cnf
[ "$rc" = 255 ] || fail "missing door list: exit code $rc, expected 255"
echo "PASS: --help, --version, bad settings, unreadable files, missing menu and list"
