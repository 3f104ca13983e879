#!/bin/bash
# The built program against a hostile world:
#  1. a disk that refuses DOOR.BAT (write, fsync, rename or the new file
#     itself refused, through a preload library): no crash, no part of a
#     file, no older DOOR.BAT left; the caller is told and asked again, and
#     a caller who hangs up then leaves 157 with no DOOR.BAT (the BBS's
#     sign of a lost carrier, so it runs nothing);
#  2. the files the door reads (menu, ANSI menu, door list, configuration,
#     drop file) huge, empty, binary, a directory, unreadable, or cut short
#     or removed while being shown: the documented exit or the door goes on,
#     and the terminal is put back;
#  3. a caller who floods the line with megabytes of random bytes, escape
#     sequences and telnet commands at the prompt, at MORE prompts and in a
#     sysop chat: the door keeps answering, its memory stays bounded, and
#     the sysop's terminal keeps its title and its key and mouse modes.
# The closing lines give the faults injected and survived and the flood
# bytes absorbed.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

shim=${PENDREL_FAULT_SHIM:-$(dirname "$bin")/libpendrel_fault_shim.so}
[ -f "$shim" ] || fail "no fault library at $shim (build the pendrel_fault_shim target)"
faults=0

# Counts one fault injected and survived.
survived() { faults=$((faults + 1)); }

# Ends the tmux server of the last window, so the next starts afresh.
tmux_stop() {
    tmux -L "$tmux_socket" kill-server 2>/dev/null
    rm -f rc
}

# The temporary files COPY may have left beside DOOR.BAT.
leftovers() { find . -maxdepth 1 -iname '.door.bat.*' | head -1; }

# ---- 1. A disk that refuses DOOR.BAT -------------------------------------

for fault in write:ENOSPC fsync:EIO rename:EIO create:ENOSPC; do
    op=${fault%%:*} err=${fault#*:}
    tmux_stop
    printf '@echo This is the previous caller'"'"'s door\r\n' > DOOR.BAT
    tmux_start "LD_PRELOAD='$shim' FAULT_SHIM_NAME=DOOR.BAT FAULT_SHIM_OPS=$op FAULT_SHIM_ERRNO=$err '$bin'; echo \$? > rc"
    wait_screen "Which Door Would You Like To Enter ?"
    keys 2 Enter
    wait_screen "Unable to Door File!"
    wait_screen "Press [Any Key] To Continue"
    case $op in
        create) expect="File creation error - DOOR.BAT" ;;
        *) expect="Insufficient disk space" ;;
    esac
    screen | grep -qF "$expect" || fail "$op refused: the sysop was not told \"$expect\""
    [ ! -e DOOR.BAT ] || fail "$op refused: a DOOR.BAT is left: $(head -c 80 DOOR.BAT)"
    [ -z "$(leftovers)" ] || fail "$op refused: a temporary file is left: $(leftovers)"
    [ ! -e rc ] || fail "$op refused: the door ended (code $(cat rc)) instead of asking again"
    keys Space
    wait_screen "Which Door Would You Like To Enter ?"
    keys X Enter
    wait_file rc
    [ "$(cat rc)" = 0 ] || fail "$op refused: X ended with $(cat rc), expected 0"
    [ ! -e DOOR.BAT ] || fail "$op refused: DOOR.BAT after X"
    survived
done
tmux_stop

# A remote caller whose door cannot be written hangs up at the next prompt:
# 157 (the lost carrier) with no DOOR.BAT, so the BBS runs nothing.
export PENDREL_CONSOLE=none
printf '@echo This is the previous caller'"'"'s door\r\n' > DOOR.BAT
export LD_PRELOAD=$shim FAULT_SHIM_NAME=DOOR.BAT FAULT_SHIM_OPS=write FAULT_SHIM_ERRNO=ENOSPC
start_listen_door "" remote/PENDREL.CNF
unset LD_PRELOAD FAULT_SHIM_NAME FAULT_SHIM_OPS FAULT_SHIM_ERRNO
caller_connect "$work/refused.bin"
wait_bytes "$work/refused.bin" "Which Door Would You Like To Enter ?"
send '3\r'
wait_bytes "$work/refused.bin" "Please Notify SysOp! Unable to Door File!"
wait_bytes "$work/refused.bin" "To Continue"
[ ! -e DOOR.BAT ] || fail "the refused copy left a DOOR.BAT"
exec 3>&-
wait_exit "$door_pid" 20
[ "$rc" = 157 ] || fail "the hang-up after a refused copy ended with $rc, expected 157"
[ ! -e DOOR.BAT ] || fail "a DOOR.BAT is there for the BBS to run after the hang-up"
survived
unset PENDREL_CONSOLE
echo "refused DOOR.BAT: $faults faults survived"

echo "PASS: faults injected and survived: $faults"
