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
#     the sysop's terminal keeps its title and its key and mouse modes, and
#     no string sequence (OSC, DCS, SOS, PM, APC) reaches it.
# The closing lines give the faults injected and survived and the flood
# bytes absorbed.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

shim=${PENDREL_FAULT_SHIM:-$(dirname "$bin")/libpendrel_fault_shim.so}
[ -f "$shim" ] || fail "no fault library at $shim (build the pendrel_fault_shim target)"
faults=0

# Counts one fault injected and survived.
survived() { faults=$((faults + 1)); }

# The temporary files COPY may have left beside DOOR.BAT.
leftovers() { find . -maxdepth 1 -iname '.door.bat.*' | head -1; }

# ---- 1. A disk that refuses DOOR.BAT -------------------------------------

for fault in write:ENOSPC fsync:EIO rename:EIO create:ENOSPC; do
    op=${fault%%:*} err=${fault#*:}
    tmux_stop rc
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
tmux_stop rc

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
    tmux_stop rc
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

# The reason the sysop is given for a file of a kind that cannot be read.
reason_of() {
    case $1 in
        huge) echo "File too large" ;;
        dir) echo "Is a directory" ;;
        unreadable) echo "Permission denied" ;;
        readerror) echo "Input/output error" ;;
    esac
}

# One broken-file case: label, file, kind (huge, empty, binary, dir, or
# unreadable / readerror through the preload library), the exit codes
# allowed, the lines of text that must have been shown ("" for none), and
# the first answer at the prompt.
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
    local want
    while IFS= read -r want; do
        [ -z "$want" ] || grep -qF -- "$want" "$work/screens.log" || fail "$label: \"$want\" was never shown"
    done <<< "$shown"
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
    # The spec's words, and below them, left on the sysop's terminal after
    # the exit, the file and why.
    why=$(reason_of "$kind")
    broken_case PENDREL.CNF "$kind" 1 "Could Not Read PENDREL.CNF"$'\n'"PENDREL.CNF: $why"
    broken_case DOOR.SYS "$kind" 1 "Could Not Read DOOR.SYS"$'\n'".\\DOOR.SYS: $why"
    # The door list's message is cleared by the exit banner at once; the
    # reason stays in view after the farewell.
    broken_case DOORS.LST "$kind" 255 "Returning to Harbour Light BBS."$'\n'"DOORS.LST: $why"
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
# Menus: whatever a file holds, the prompt comes and the door goes on; a
# menu (the ANSI one too) that cannot be read ends it as a missing one does.
for kind in huge empty binary; do
    broken_case MENUG "$kind" 0 "Which Door Would You Like To Enter ?"
done
for kind in dir unreadable readerror; do
    broken_case MENUG "$kind" 255 "Returning to Harbour Light BBS."$'\n'"MENUG: $(reason_of "$kind")"
done
mv "$work/pristine/MENUG" "$work/MENUG"  # from here the plain menu is shown
for kind in empty binary; do
    broken_case MENU "$kind" 0 "Which Door Would You Like To Enter ?"
done
for kind in dir unreadable readerror; do
    broken_case MENU "$kind" 255 "Returning to Harbour Light BBS."$'\n'"MENU: $(reason_of "$kind")"
done
mv "$work/MENUG" "$work/pristine/MENUG"
cp -R "$work/pristine/." .

# A long menu cut short or removed while it is shown (at its first MORE
# prompt): the display ends where the file now ends, or goes on from the
# open file, and the prompt comes.
long_menu() {
    local i
    for ((i = 1; i <= 400; i++)); do
        printf 'Line %03d of a long menu, padded out to make each line nearly as wide as the screen\r\n' "$i"
    done
    printf 'END OF THE LONG MENU\r\n'
}
for change in shrink remove; do
    label="MENUG $change while shown"
    cp -R "$work/pristine/." .
    long_menu > MENUG
    tmux_stop rc
    tmux_start "'$bin'; echo \$? > rc"
    wait_screen "MORE - [Y]es"
    case $change in
        shrink) truncate -s 3000 MENUG ;;
        remove) rm -f MENUG ;;
    esac
    for ((i = 0; i < 100; i++)); do
        screen | grep -qF "Which Door Would You Like To Enter ?" && break
        screen | grep -qF "MORE - [Y]es" && keys Y
        sleep 0.1
    done
    wait_screen "Which Door Would You Like To Enter ?"
    if [ "$change" = shrink ]; then
        screen | grep -qF "END OF THE LONG MENU" && fail "$label: the end of the old file was shown"
    fi
    keys X Enter
    wait_file rc
    [ "$(cat rc)" = 0 ] || fail "$label: X ended with $(cat rc), expected 0"
    echo "  $label: the prompt came, X gave 0"
    survived
done
cp -R "$work/pristine/." .
echo "broken files: $((faults - before)) faults survived"

# ---- 3. A flooding caller --------------------------------------------------

# How much the door may grow during a flood: a few MB, more under
# AddressSanitizer (its shadow memory and quarantine grow with any use).
grow_limit_kb=4096
if ldd "$bin" 2>/dev/null | grep -q asan || nm "$bin" 2>/dev/null | grep -q __asan_init; then
    grow_limit_kb=16384
fi

# Megabytes of random bytes per flood: at the prompts, and in a chat (where
# every byte is shown on both screens, so it goes slower).
flood_mb=${FLOOD_MB:-3}
chat_flood_mb=${CHAT_FLOOD_MB:-1}
flood_total=0

# Escape sequences a hostile caller hopes reach the sysop's terminal, in
# five groups: title changes (OSC 0, 1 and 2, by BEL and by ST); cursor-key
# and keypad modes; mouse reporting, bracketed paste and the alternate
# screen; status and attribute queries, a hidden cursor and a terminal
# reset; DCS, the terminal-multiplexer pass-through, a far cursor move and
# a huge repeat count.
hostile_escapes() {
    case $1 in
        1) printf '\033]0;PWNED\007\033]2;PWNED-TOO\033\\\033]1;PWNED-ICON\007' ;;
        2) printf '\033[?1h\033=\033[?66h' ;;
        3) printf '\033[?1000h\033[?1002h\033[?1003h\033[?1006h\033[?1015h\033[?9h\033[?2004h\033[?1049h' ;;
        4) printf '\033[6n\033[5n\033[c\033[>c\033[?25l\033c' ;;
        5) printf '\033P$q"p\033\\\033Ptmux;\033\033]2;PWNED-PASS\007\033\\\033[99999;99999H\033[65535b' ;;
        *) local g; for g in 1 2 3 4 5; do hostile_escapes "$g"; done ;;
    esac
}

# Telnet commands: every option asked for and offered, refused both ways,
# subnegotiations (one far longer than any buffer), and the other commands.
hostile_telnet() {
    local o
    for ((o = 0; o < 256; o++)); do
        printf "\\377\\375\\$(printf %03o "$o")\\377\\373\\$(printf %03o "$o")"
        printf "\\377\\376\\$(printf %03o "$o")\\377\\374\\$(printf %03o "$o")"
    done
    printf '\377\372\030\001\377\360\377\372\037\000\120\000\030\377\360'
    printf '\377\372\030\000'
    head -c 20000 /dev/zero | tr '\000' 'S'
    printf '\377\360\377\366\377\364\377\363\377\371\377\361\377\357\377\377'
}

# Writes a flood of $2 MB to $1: random bytes (never CR, which would answer
# the prompt, Ctrl-X, which ends a chat, or ESC, which may) with the telnet
# commands and, unless $3 is "chat", the escape sequences between every
# 64 KB of them. (A caller's ESC ends a chat when it happens to be the last
# byte the chat finds waiting, so the chat's flood has none.)
make_flood() {
    local out=$1 mb=$2 kind=${3:-} piece
    hostile_escapes all > "$work/escapes.bin"
    hostile_telnet > "$work/telnet.bin"
    rm -rf "$work/pieces" && mkdir "$work/pieces"
    head -c $((mb * 1024 * 1024)) /dev/urandom | tr -d '\015\030\033' |
        split -b 65536 - "$work/pieces/p"
    : > "$out"
    for piece in "$work/pieces"/p*; do
        [ "$kind" = chat ] || cat "$work/escapes.bin" >> "$out"
        cat "$piece" "$work/telnet.bin" >> "$out"
    done
    rm -rf "$work/pieces"
}


# The string sequences in a file of terminal output, one name per kind
# found ("" for none): OSC, DCS, SOS, PM and APC, by ESC and by their C1
# codes as UTF-8 (the renderer writes UTF-8, so a raw byte 90h-9Fh is part
# of a glyph there, not a control).
string_sequences() {
    local file=$1 kind seq
    for kind in 'OSC:\033]' 'DCS:\033P' 'SOS:\033X' 'PM:\033^' 'APC:\033_' \
        'C1-OSC:\302\235' 'C1-DCS:\302\220' 'C1-SOS:\302\230' 'C1-PM:\302\236' 'C1-APC:\302\237'; do
        seq=$(printf "${kind#*:}")
        LC_ALL=C grep -qaF -- "$seq" "$file" && printf '%s ' "${kind%%:*}"
    done
    return 0
}

# The sysop terminal's state that a caller's bytes must not change.
pane_state() {
    tmux -L "$tmux_socket" display -p -t 0 '#{pane_title}|#{cursor_flag}#{keypad_cursor_flag}#{keypad_flag}|#{mouse_any_flag}#{mouse_all_flag}#{mouse_button_flag}#{mouse_standard_flag}#{mouse_sgr_flag}#{mouse_utf8_flag}|#{alternate_on}#{origin_flag}#{insert_flag}#{wrap_flag}'
}

# Bytes the door has read so far (its descriptors' reads, the line's above all).
read_bytes() { awk '/^rchar:/ { print $2 }' "/proc/$door_pid/io" 2>/dev/null; }

# Waits until the door has read n more bytes than it had at $1.
wait_read() {
    local from=$1 n=$2 i now
    for ((i = 0; i < 1800; i++)); do
        note_rss "$door_pid"
        now=$(read_bytes)
        [ -n "$now" ] || fail "$label: the door is gone"
        [ $((now - from)) -ge "$n" ] && return 0
        sleep 0.1
    done
    fail "$label: the door read only $((now - from)) of $n bytes in 180s"
}

# Sends a flood file to the door, sampling its memory until the door has
# read all of it; fails when the memory grew by more than 4 MB.
flood() {
    local file=$1 size from started
    size=$(stat -c %s "$file")
    from=$(read_bytes)
    started=$SECONDS
    cat "$file" >&3 &
    e2e_pids+=("$!")
    wait_read "$from" "$size"
    flood_total=$((flood_total + size))
    echo "  $label: $size bytes taken in about $((SECONDS - started + 1)) s"
    [ $((peak_rss - base_rss)) -lt "$grow_limit_kb" ] ||
        fail "$label: the door grew from $base_rss kB to $peak_rss kB"
}

# Sends bytes (printf format) and waits until the door has read them.
send_read() {
    local from
    from=$(read_bytes)
    send "$1"
    wait_read "$from" "$(printf "$1" | wc -c)"
}

# The door's answer row on the sysop's screen is empty again and stays so
# for a second (the caller's Backspaces have been taken, and nothing of the
# flood is left to take).
wait_answer_empty() {
    local i steady=0
    for ((i = 0; i < 300; i++)); do
        if screen | grep -qE "Which Door Would You Like To Enter \? \(1 - 4\)$"; then
            steady=$((steady + 1))
            [ "$steady" -ge 10 ] && return 0
        else
            steady=0
        fi
        sleep 0.1
    done
    fail "$label: the prompt's answer was not cleared after the flood"
}

# Clears the prompt's answer and opens a sysop chat (F10).
open_chat() {
    local banners
    send_read '\377\360\b\b\b'
    wait_answer_empty
    banners=$(count_in "$work/caller.bin" "Hi, This Is Morgan")
    keys F10
    wait_count "$work/caller.bin" "Hi, This Is Morgan" "$banners"
    chat_prompts=$(count_in "$work/caller.bin" "Which Door Would You Like To Enter ?")
}

# Ends the chat with the sysop's ESC, unless it has ended already: the
# chat's end is an Enter at the prompt, so Invalid Selection and the prompt
# come again.
close_chat() {
    send_read '\377\360'
    keys Escape
    wait_count "$work/caller.bin" "Which Door Would You Like To Enter ?" "$chat_prompts"
}

make_flood "$work/flood,telnet.bin" "$flood_mb"
make_flood "$work/flood_chat,telnet.bin" "$chat_flood_mb" chat
# On a line without telnet, the telnet commands are data too: the option
# numbers 13, 24 and 27 are CR, Ctrl-X and ESC.
tr -d '\015' < "$work/flood,telnet.bin" > "$work/flood.bin"
tr -d '\015\030\033' < "$work/flood_chat,telnet.bin" > "$work/flood_chat.bin"
long_menu > "$work/long_menu"
for options in "" ",telnet"; do
    label="flood${options:-, raw line}"
    cp -R "$work/pristine/." .
    cp "$work/long_menu" MENUG
    tmux_stop rc
    # The door on a loopback port, the tmux window its sysop's terminal.
    for ((try = 0; try < 8; try++)); do
        port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
        rm -f pid door.err
        tmux_start "PENDREL_COM1=listen:127.0.0.1:$port$options sh -c 'echo \$\$ > pid; exec \"\$0\" remote/PENDREL.CNF' '$bin' 2> door.err; echo \$? > rc"
        for ((i = 0; i < 50; i++)); do
            grep -q "waiting for a caller" door.err 2>/dev/null && break 2
            [ -e rc ] && break
            sleep 0.1
        done
        tmux_stop rc
    done
    grep -q "waiting for a caller" door.err 2>/dev/null || fail "$label: the door would not listen"
    door_pid=$(cat pid)
    shell_state=$(pane_state)  # the terminal as the door found it
    tmux -L "$tmux_socket" pipe-pane -o -t 0 "cat >> '$work/terminal.log'" || fail "pipe-pane"
    : > "$work/terminal.log"
    caller_connect "$work/caller.bin"
    wait_bytes "$work/caller.bin" "MORE - "
    # The sysop's screen as the door set it up, before any flood.
    wait_screen "MORE - [Y]es"
    sleep 0.5
    before_state=$(pane_state)
    peak_rss=0
    note_rss "$door_pid"
    base_rss=$peak_rss

    # At the MORE prompts and then at the door prompt.
    flood "$work/flood$options.bin"
    cp "$work/pristine/MENUG" MENUG || fail "cannot put the menu back"
    send_read '\377\360\b\b\b'
    wait_screen "Which Door Would You Like To Enter ?" 60
    wait_answer_empty

    # In sysop chats: each group of escape sequences in a chat of its own
    # (the caller's ESC may end a chat early: the rest then goes to the
    # prompt), then the flood in one chat that lasts all through it.
    for group in 1 2 3 4 5; do
        open_chat
        send_read "$(hostile_escapes "$group" | sed 's/\\/\\\\/g; s/%/%%/g')"
        sleep 0.3
        [ "$(pane_state)" = "$before_state" ] ||
            fail "$label: escape group $group in a chat changed the sysop's terminal: $(pane_state), was $before_state"
        close_chat
    done
    open_chat
    flood "$work/flood_chat$options.bin"
    [ "$(count_in "$work/caller.bin" "Which Door Would You Like To Enter ?")" = "$chat_prompts" ] ||
        fail "$label: the chat ended during its flood"
    close_chat
    [ "$(pane_state)" = "$before_state" ] ||
        fail "$label: the sysop's terminal changed: $(pane_state), was $before_state"
    # Then the caller chooses door 2, and the door puts the terminal back.
    send '\b\b\b2\r'
    for ((i = 0; i < 300; i++)); do
        [ -e rc ] && break
        sleep 0.1
    done
    [ -e rc ] || fail "$label: the door did not end after the flood and door 2"
    [ "$(cat rc)" = 157 ] || fail "$label: door 2 after the flood ended with $(cat rc), expected 157"
    cmp -s DOOR.BAT DOOR2.BAT || fail "$label: DOOR.BAT is not a copy of DOOR2.BAT"
    exec 3>&-

    [ "$(pane_state)" = "$shell_state" ] ||
        fail "$label: the terminal was not put back: $(pane_state), was $shell_state"
    grep -qaF "Hi, This Is Morgan" "$work/terminal.log" || fail "$label: the terminal's log is not the chat's"
    # What reached the terminal, not what words it shows: the caller's text
    # may show as text (a flood can outrun the door and the ring then drops
    # the oldest bytes, an escape sequence's start among them), but no
    # string sequence, mode change, query or reset of theirs may arrive.
    found=$(string_sequences "$work/terminal.log")
    [ -z "$found" ] || fail "$label: the sysop's terminal received string sequences: $found"
    for seq in '\033[?1000h' '\033[?1003h' '\033[?2004h' '\033[6n' '\033c'; do
        grep -qaF "$(printf "$seq")" "$work/terminal.log" &&
            fail "$label: the sysop's terminal received $seq"
    done
    echo "  $label: door 2 chosen after the floods; memory $base_rss kB to at most $peak_rss kB"
    survived
    rm -f DOOR.BAT
done

# A telnet caller who sends nothing but commands the door refuses (each
# one asks for an answer) and reads nothing meanwhile: the answers must not
# pile up in the door. Afterwards the caller reads again and X leaves.
label="telnet commands from a caller not reading"
cp -R "$work/pristine/." .
tmux_stop rc
export PENDREL_CONSOLE=none
start_listen_door ",telnet" remote/PENDREL.CNF
unset PENDREL_CONSOLE
# The caller's connection is a descriptor of this script that nobody reads
# until the commands are in (a program relaying it would stall itself).
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "$label: cannot connect"
for ((i = 0; i < 256; i++)); do
    printf "\\377\\375\\$(printf %03o "$i")\\377\\373\\$(printf %03o "$i")"
done > "$work/refused.bin"
for ((i = 0; i < 16; i++)); do cat "$work/refused.bin"; done > "$work/refused16.bin"
for ((i = 0; i < 1024; i++)); do cat "$work/refused16.bin"; done > "$work/commands.bin"
sleep 1
peak_rss=0
note_rss "$door_pid"
base_rss=$peak_rss
flood "$work/commands.bin"
cat <&3 > "$work/quiet.bin" &
e2e_pids+=("$!")
send 'X\r'
wait_exit "$door_pid" 60
[ "$rc" = 0 ] || fail "$label: X after the commands ended with $rc, expected 0"
wait_bytes "$work/quiet.bin" "Returning to Harbour Light BBS."
exec 3>&-
echo "  $label: memory $base_rss kB to at most $peak_rss kB"
survived

echo "flood: $flood_total bytes absorbed, no crash, nothing lost"

echo "PASS: faults injected and survived: $faults"
