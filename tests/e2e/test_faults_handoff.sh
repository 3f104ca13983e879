#!/bin/bash
# The hand-off to DOOR.BAT in a hostile directory and under hostile signals,
# the built program on a tmux pty as the sysop sees it:
#  1. DOOR.BAT a link to a directory that holds a file of the door file's
#     name, a real directory, a link to a setuid or a world-writable file,
#     or only a lower-case door.bat holding another door: a directory is a
#     failed copy (the sysop is told why, the caller is asked again, nothing
#     is written); otherwise 157 leaves DOOR.BAT a plain file, not a link,
#     with the door's bytes and the mode of a new file, and no other file or
#     spelling of the name changed;
#  2. each signal whose default action ends the process, sent at the
#     prompt, and one that arrives while DOOR.BAT is being written: the
#     terminal's modes are back and no temporary file is left;
#  3. a file size limit smaller than the door file: the copy fails like any
#     refused write, the caller chooses again, the terminal is put back;
#  4. the door file's flags cannot be read (fcntl F_GETFL fails): the copy
#     leaves them as they are and is whole (flags set from the failed read
#     would include O_DIRECT, and every read of the file would fail).
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

shim=${PENDREL_FAULT_SHIM:-$(dirname "$bin")/libpendrel_fault_shim.so}
[ -f "$shim" ] || fail "no fault library at $shim (build the pendrel_fault_shim target)"
umask_in_window=027
new_mode=640  # 0666 less that umask

# Ends the tmux server of the last window and waits until it has gone, so
# the next window starts afresh; the last door's rc and pid files go too.
window_stop() {
    tmux_stop rc pid
}

# Starts the door in a fresh window with the umask above and no core files;
# $1 is shell code run first (limits, environment). The door's pid goes to
# the file pid, its exit code to rc.
door_start() {
    window_stop
    tmux_start "umask $umask_in_window; ulimit -c 0; $1 sh -c 'echo \$\$ > pid; exec \"$bin\"'; echo \$? > rc"
    wait_screen "Which Door Would You Like To Enter ?"
    door_tty=$(tmux -L "$tmux_socket" display -p -t 0 '#{pane_tty}')
}

# Every entry below the work directory but rc and pid: name, type, mode,
# link target and, for files, the bytes' checksum.
manifest() {
    local entry
    find . -mindepth 1 ! -name rc ! -name pid -printf '%P %y %m %l\n' | sort | while read -r entry; do
        set -- $entry
        if [ "$2" = f ]; then
            echo "$entry $(md5sum < "$1" | cut -c1-32)"
        else
            echo "$entry"
        fi
    done
}

# The temporary files a copy may have left anywhere below.
leftovers() { find . -iname '.door.bat.*' | head -1; }

# True when the terminal's modes include each word given ("icanon", "-echo").
modes_have() {
    local words word
    words=$(stty -a -F "$door_tty" 2>/dev/null | tr ' ;' '\n\n') || return 1
    for word in "$@"; do
        grep -qx -- "$word" <<< "$words" || return 1
    done
}

# Fails unless the terminal is back in the modes a shell expects.
expect_sane_terminal() {
    modes_have icanon echo isig icrnl onlcr ||
        fail "$1: the terminal was left as: $(stty -a -F "$door_tty" | tr ' ;' '\n\n' |
            grep -xE -- '-?(icanon|echo|isig|icrnl|onlcr)' | tr '\n' ' ')"
}

# Chooses door $1 and waits for the door to end; sets rc.
choose_and_wait_exit() {
    keys "$1" Enter
    wait_file rc
    rc=$(cat rc)
}

# Chooses door $1, expects the failed copy with the sysop's reason $2, and
# leaves with X.
expect_failed_copy() {
    keys "$1" Enter
    wait_screen "Unable to Door File!"
    screen | grep -qF -- "$2" || fail "the sysop was not told \"$2\" (at door $1, DOOR.BAT: $(ls -ld DOOR.BAT 2>&1))"
    wait_screen "Press [Any Key] To Continue"
    [ ! -e rc ] || fail "the door ended (code $(cat rc)) instead of asking again"
    keys Space
    wait_gone "Unable to Door File!"
    wait_screen "Which Door Would You Like To Enter ?"
    keys X Enter
    wait_file rc
    [ "$(cat rc)" = 0 ] || fail "X ended with $(cat rc), expected 0"
}

# ---- 1. What stands in DOOR.BAT's place ----------------------------------

door2=$(md5sum < DOOR2.BAT | cut -c1-32)

# A directory, or a link to one, holding a file of the door file's name.
mkdir -p sysop/dir DOOR.BAT.real
printf "the sysop's own DOOR2.BAT\r\n" > sysop/dir/DOOR2.BAT
cp sysop/dir/DOOR2.BAT DOOR.BAT.real/DOOR2.BAT
for kind in link real; do
    rm -rf DOOR.BAT
    case $kind in
        link) ln -s sysop/dir DOOR.BAT ;;
        real) cp -R DOOR.BAT.real DOOR.BAT ;;
    esac
    before=$(manifest)
    door_start ""
    expect_failed_copy 2 "A directory stands in the way - DOOR.BAT"
    [ "$(manifest)" = "$before" ] ||
        fail "DOOR.BAT a $kind directory: files were written: $(diff <(echo "$before") <(manifest) | tr '\n' ' ')"
    [ -z "$(leftovers)" ] || fail "DOOR.BAT a $kind directory: a temporary file is left: $(leftovers)"
done
rm -rf DOOR.BAT DOOR.BAT.real

# A link to a setuid file or to a file anyone may write; then only a
# lower-case door.bat holding another door.
printf "the sysop's setuid program\n" > sysop/setuid
chmod 4755 sysop/setuid
printf "the sysop's shared file\n" > sysop/shared
chmod 666 sysop/shared
for kind in setuid shared lower-case; do
    rm -f DOOR.BAT door.bat
    case $kind in
        lower-case) cp DOOR1.BAT door.bat ;;
        *) ln -s "sysop/$kind" DOOR.BAT ;;
    esac
    before=$(manifest | grep -v -e '^DOOR\.BAT ' -e '^door\.bat ')
    door_start ""
    choose_and_wait_exit 2
    [ "$rc" = 157 ] || fail "DOOR.BAT $kind: the door ended with $rc, expected 157"
    [ -f DOOR.BAT ] && [ ! -L DOOR.BAT ] || fail "DOOR.BAT $kind: DOOR.BAT is not a plain file: $(ls -la DOOR.BAT 2>&1)"
    [ "$(md5sum < DOOR.BAT | cut -c1-32)" = "$door2" ] || fail "DOOR.BAT $kind: DOOR.BAT is not DOOR2.BAT's copy"
    [ "$(stat -c %a DOOR.BAT)" = "$new_mode" ] ||
        fail "DOOR.BAT $kind: mode $(stat -c %a DOOR.BAT), expected $new_mode (a new file's)"
    [ ! -e door.bat ] && [ ! -L door.bat ] || fail "DOOR.BAT $kind: door.bat is still there"
    after=$(manifest | grep -v -e '^DOOR\.BAT ' -e '^door\.bat ')
    [ "$after" = "$before" ] ||
        fail "DOOR.BAT $kind: other files changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
    [ -z "$(leftovers)" ] || fail "DOOR.BAT $kind: a temporary file is left: $(leftovers)"
done
[ "$(stat -c %a sysop/setuid)" = 4755 ] && [ "$(stat -c %a sysop/shared)" = 666 ] ||
    fail "a link's target lost its mode"
rm -f DOOR.BAT

# ---- 2. Signals ----------------------------------------------------------

# Each signal at the prompt: the door dies by it, the terminal is back.
for sig in USR1 USR2 ALRM VTALRM PROF XCPU IO SYS RTMIN+1 QUIT; do
    door_start ""
    modes_have -icanon -echo || fail "SIG$sig: the door's terminal was never raw, so this shows nothing"
    kill -s "$sig" "$(cat pid)" || fail "cannot send SIG$sig"
    wait_file rc
    [ "$(cat rc)" = $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: the door ended with $(cat rc)"
    expect_sane_terminal "SIG$sig"
    [ -z "$(leftovers)" ] || fail "SIG$sig: a temporary file is left: $(leftovers)"
done

# A signal in the middle of writing DOOR.BAT: the temporary file goes too.
for sig in USR1 ALRM TERM; do
    door_start "LD_PRELOAD='$shim' FAULT_SHIM_NAME=DOOR.BAT FAULT_SHIM_OPS=signal FAULT_SHIM_SIGNAL=$(kill -l "$sig")"
    choose_and_wait_exit 2
    case $sig in
        # The hang-up signals let the door end by its own path, with the copy done.
        TERM) [ "$rc" = 157 ] && cmp -s DOOR.BAT DOOR2.BAT || fail "SIGTERM mid-copy: rc $rc, DOOR.BAT not whole" ;;
        *) [ "$rc" = $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig mid-copy: the door ended with $rc" ;;
    esac
    expect_sane_terminal "SIG$sig mid-copy"
    [ -z "$(leftovers)" ] || fail "SIG$sig mid-copy: a temporary file is left: $(leftovers)"
    rm -f DOOR.BAT
done

# ---- 3. A file size limit smaller than the door file ---------------------

head -c 65536 /dev/zero | tr '\0' '#' > DOOR3.BAT
door_start "ulimit -f 8;"
expect_failed_copy 3 "Insufficient disk space"
[ ! -e DOOR.BAT ] || fail "file size limit: a DOOR.BAT is left"
[ -z "$(leftovers)" ] || fail "file size limit: a temporary file is left: $(leftovers)"
expect_sane_terminal "file size limit"
door_start "ulimit -f 8;"
keys 3 Enter
wait_screen "Unable to Door File!"
wait_screen "Press [Any Key] To Continue"
keys Space
wait_gone "Unable to Door File!"
wait_screen "Which Door Would You Like To Enter ?"
choose_and_wait_exit 1
[ "$rc" = 157 ] && cmp -s DOOR.BAT DOOR1.BAT || fail "file size limit: a door that fits was not handed off (rc $rc)"
expect_sane_terminal "file size limit, then a door that fits"

# ---- 4. The door file's flags cannot be read -----------------------------

rm -f DOOR.BAT
door_start "LD_PRELOAD='$shim' FAULT_SHIM_NAME=DOOR2.BAT FAULT_SHIM_OPS=getfl FAULT_SHIM_ERRNO=EBADF"
choose_and_wait_exit 2
[ "$rc" = 157 ] && cmp -s DOOR.BAT DOOR2.BAT ||
    fail "the door file's flags unreadable: rc $rc, DOOR.BAT $(cmp DOOR.BAT DOOR2.BAT 2>&1)"
window_stop
echo "ok: hand-off faults and signals"
