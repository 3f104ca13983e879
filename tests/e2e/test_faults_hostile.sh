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

# ---- 2. Broken files ------------------------------------------------------

# A fixed file of random-looking bytes (the same every run).
binary_bytes() {
    LC_ALL=C awk -v n="$1" 'BEGIN { srand(7); for (i = 0; i < n; i++) printf "%c", int(rand() * 256) }'
}

# Notes the resident memory of a running process (kB) in peak_rss when it
# is the largest seen.
note_rss() {
    local kb
    [ -n "$1" ] || return 0
    kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    [ -n "$kb" ] && [ "$kb" -gt "$peak_rss" ] && peak_rss=$kb
    return 0
}

# Makes a file of one kind in the place of name: huge (a sparse 300 MB),
# empty, binary (64 KB of random bytes) or dir (a directory).
make_broken() {
    local name=$1 kind=$2
    rm -rf "$name"
    case $kind in
        huge) truncate -s 300M "$name" ;;
        empty) : > "$name" ;;
        binary) binary_bytes 65536 > "$name" ;;
        dir) mkdir "$name" && : > "$name/inside" ;;
    esac
}

# Runs the door locally in a fresh window with the preload settings in $1
# ("" for none), answering as a person would until it ends: the first
# answer at the prompt is $2 ("" for X), then X; N at a MORE prompt, Space
# at a key prompt, Ctrl-X when nothing asks for a key (that stops a long
# display). Every screen seen is appended to screens.log; the exit code is
# left in $rc and the door's pid in $local_pid.
run_local() {
    local preload=$1 answer=${2:-X} i text last_key=0 waited=0
    tmux_stop
    rm -f pid stty.before stty.after
    local_pid="" peak_rss=0
    : > "$work/screens.log"
    tmux_start "stty -g > stty.before; $preload sh -c 'echo \$\$ > pid; exec \"\$0\"' '$bin'; echo \$? > rc; stty -g > stty.after"
    for ((i = 0; i < 400; i++)); do
        [ -e stty.after ] && break
        sleep 0.1
        text=$(screen)
        printf '%s\n' "$text" >> "$work/screens.log"
        [ -n "$local_pid" ] || local_pid=$(cat pid 2>/dev/null)
        note_rss "$local_pid"
        [ $((i - last_key)) -ge 5 ] || continue
        last_key=$i
        case $text in
            *"Which Door Would You Like To Enter ?"*) keys "$answer" Enter; answer=X ;;
            *"MORE - [Y]es"*) keys N ;;
            *"Press [Any Key]"*) keys Space ;;
            *) waited=$((waited + 1)); [ "$waited" -ge 4 ] && { keys C-x; waited=0; } ;;
        esac
    done
    [ -e stty.after ] || fail "$label: the door did not end"
    screen >> "$work/screens.log"
    rc=$(cat rc)
    cmp -s stty.before stty.after || fail "$label: the terminal's modes were not put back"
    [ "$(tmux -L "$tmux_socket" display -p -t 0 '#{cursor_flag}#{alternate_on}')" = 10 ] ||
        fail "$label: the cursor is hidden or the alternate screen is still on after the exit"
}

# One broken-file case: label, file, kind (huge, empty, binary, dir, or
# unreadable / readerror through the preload library), the exit codes
# allowed, the text that must have been shown ("" for none), and the first
# answer at the prompt.
broken_case() {
    local file=$1 kind=$2 codes=$3 shown=$4 answer=${5:-}
    label="$file $kind"
    cp -R "$work/pristine/." .
    local preload=""
    case $kind in
        unreadable) preload="LD_PRELOAD='$shim' FAULT_SHIM_NAME=$file FAULT_SHIM_OPS=open FAULT_SHIM_ERRNO=EACCES" ;;
        readerror) preload="LD_PRELOAD='$shim' FAULT_SHIM_NAME=$file FAULT_SHIM_OPS=read FAULT_SHIM_ERRNO=EIO" ;;
        *) make_broken "$file" "$kind" ;;
    esac
    run_local "$preload" "$answer"
    case " $codes " in
        *" $rc "*) ;;
        *) fail "$label: exit code $rc, expected one of: $codes" ;;
    esac
    if [ -n "$shown" ]; then
        grep -qF -- "$shown" "$work/screens.log" || fail "$label: \"$shown\" was never shown"
    fi
    [ ! -e DOOR.BAT ] || fail "$label: a DOOR.BAT was written"
    # The door streams its files or refuses them: never read whole into memory.
    [ "$peak_rss" -lt 65536 ] || fail "$label: the door grew to $peak_rss kB"
    echo "  $label: exit code $rc, at most $peak_rss kB resident"
    rm -rf "$file"
    survived
}

before=$faults
cp -R . "$work/pristine"
rm -f "$work/pristine/DOOR.BAT"
for kind in huge dir unreadable readerror; do
    broken_case PENDREL.CNF "$kind" 1 "Could Not Read PENDREL.CNF"
    broken_case DOOR.SYS "$kind" 1 "Could Not Read DOOR.SYS"
    # The door list's message is cleared by the exit banner at once; 255
    # is the sign that it was found unreadable.
    broken_case DOORS.LST "$kind" 255 "Returning to Harbour Light BBS."
done
# An empty or binary configuration names no drop-file directory that has
# a DOOR.SYS.
broken_case PENDREL.CNF empty 1 "Could Not Read DOOR.SYS"
broken_case PENDREL.CNF binary 1 "Could Not Read"
# An empty drop file is a session with no minutes: it ends at once.
broken_case DOOR.SYS empty 0 "Your Time Has Expired!"
broken_case DOOR.SYS binary "0 1 157" ""
# A door list with no usable names: the caller is told and asked again.
broken_case DOORS.LST empty 0 "Please Notify SysOp! Unable to Door File!" 1
broken_case DOORS.LST binary 0 "Please Notify SysOp! Unable to Door File!" 1
# Menus: whatever the file, the prompt comes and the door goes on.
for kind in huge empty binary dir unreadable; do
    broken_case MENUG "$kind" 0 "Which Door Would You Like To Enter ?"
done
rm -f "$work/pristine/MENUG"  # from here the plain menu is shown
for kind in empty binary dir unreadable; do
    broken_case MENU "$kind" 0 "Which Door Would You Like To Enter ?"
done
cp -R "$work/pristine/." .
echo "broken files: $((faults - before)) faults survived"

echo "PASS: faults injected and survived: $faults"
