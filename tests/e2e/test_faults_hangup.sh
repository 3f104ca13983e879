#!/bin/bash
# Hang-ups at every stage of a remote session, against the real binary with
# the sysop's terminal in tmux and the caller on loopback TCP.
#
# Each run has a directory of its own (a remote set-up with five doors, the
# fifth one missing), a tmux session whose pane is the sysop's terminal, and
# a socat caller. The pane's wrapper notes the terminal's modes, starts the
# door (listening on a port the kernel picks), and writes the exit code and
# the modes again when the door has ended. Each fault is injected by a small
# helper (fault_timer) that also takes the door's own time from the fault to
# its exit, in that one process: a loaded machine slows the script and the
# tools around the door, which is not the door's time. Every run is then
# checked the same way:
#   - the exit code (157 for a hang-up);
#   - the door's time from the hang-up to its exit, at most LIMIT_MS (1000);
#   - the sysop's terminal as before: stty settings, alternate screen left,
#     cursor visible, keypad and mouse modes off, no scroll region;
#   - the directory holds no DOOR.BAT, or one byte-identical to a door's
#     batch file, and no other new file (no temporary file of the copy).
#
# 1. The caller hangs up: at start-up, during a long menu, at a MORE prompt,
#    at the prompt, in the "Invalid Selection!" pause, at the any-key pause,
#    during the exit banner (after X, after choosing a door), during the
#    farewell after X (the code 0 is chosen by then and stands), in a chat
#    (F10) and in the sysop's shell (F5). A connection closed before it
#    sent a byte is a port probe, not the caller: the door listens on, and
#    the caller after it hangs up at the prompt. A SIGTERM before any caller
#    came is a hang-up of the session that waits for its line: code 157, at
#    once, with a line on standard error. SIGHUP or SIGTERM at a MORE
#    prompt, in a chat and in the shell.
# 2. SIGHUP and SIGTERM at random moments of RANDOM_RUNS sessions, PARALLEL
#    at a time, the caller staying at the prompt, choosing wrongly, choosing
#    door 2 or typing X. A signal that comes after X was taken may find the
#    session over: once the farewell has reached the caller the code 0 is
#    chosen and must stand (no errorlevel 157 that would run a DOOR.BAT
#    for nobody), and the end still comes within LIMIT_MS. A door that had
#    already exited got no fault and is not counted.
# 3. Callers who stop reading while a 32 MB menu is sent: once the kernel's
#    buffers are full the door sleeps (CPU time near zero over a span in
#    which no byte moved) and grows by less than half the menu; then
#    one caller hangs up and the other door gets SIGTERM: 157 at once.
# The number of faults injected and survived is printed at the end.
. "$(dirname "$0")/lib.sh"
# The fault helper: PENDREL_FAULT_TIMER, or the one built beside the door.
fault_timer=$(realpath -e "${PENDREL_FAULT_TIMER:-$(dirname "${1:-.}")/pendrel_fault_timer}" 2>/dev/null)
e2e_setup "$@"
[ -x "$fault_timer" ] || fail "no fault timer (build pendrel_fault_timer or set PENDREL_FAULT_TIMER)"

LIMIT_MS=${HANGUP_LIMIT_MS:-1000}  # hang-up to exit
RANDOM_RUNS=${RANDOM_RUNS:-30}
PARALLEL=${PARALLEL:-6}
STALL_SECONDS=3
STALL_CPU_MS=150       # CPU time the door may use over STALL_SECONDS
STALL_GROWTH_KB=16384  # memory the door may gain while the menu waits (half its size)
BIG_MENU_MB=32
prompt='sysop-shell$ '

injected=0
survived=0
failures=0

# ---- A run: its directory, sysop terminal and caller -------------------

# The set-up of every run: the remote example's drop file with page length
# $2, its menus, door files and a door list whose fifth door is missing.
run_prepare() {
    R_name=$1
    R_dir=$work/$1
    local page=${2:-23} menu=${3:-MENU}
    mkdir -p "$R_dir"
    cp "$src"/examples/DOOR[1-4].BAT "$src/examples/MENU" "$src/examples/MENUG" "$R_dir/" || fail "copy"
    sed "21s/^[0-9]*/$page/" "$src/examples/remote/DOOR.SYS" > "$R_dir/DOOR.SYS"
    printf 'DOOR1.BAT\r\nDOOR2.BAT\r\nDOOR3.BAT\r\nDOOR4.BAT\r\nMISSING.BAT\r\n' > "$R_dir/DOORS.LST"
    printf '.\r\nHarbour Light BBS\r\n0\r\n4\r\n3E8\r\n5\r\n%s\r\nDOORS.LST\r\n' "$menu" > "$R_dir/PENDREL.CNF"
    if [ -e "$work/$menu" ]; then ln "$work/$menu" "$R_dir/$menu" || fail "link"; fi
    cat > "$R_dir/run.sh" <<EOF
cd '$R_dir' || exit 1
stty -a > stty.before
echo ready > ready
while [ ! -e go ]; do sleep 0.02; done
sh -c 'echo \$\$ > door.pid; exec env ${R_env:-} PENDREL_COM1=listen:127.0.0.1:0 SHELL=/bin/sh PS1="$prompt" "\$0" PENDREL.CNF 2> door.err' '$bin'
echo \$? > rc.tmp
stty -a > stty.after
mv rc.tmp rc
exec sleep 600
EOF
    ls -A "$R_dir" > "$R_dir/files.before"
}

# The pane's modes that a program may change and must put back.
pane_modes() {
    tmux -L "$tmux_socket" display-message -p -t "$R_name" \
        'alt=#{alternate_on} cursor=#{cursor_flag} keypad=#{keypad_flag} kcursor=#{keypad_cursor_flag} mouse=#{mouse_any_flag} insert=#{insert_flag} origin=#{origin_flag} wrap=#{wrap_flag} region=#{scroll_region_upper}-#{scroll_region_lower}'
}

# Polls for a file of the run (seconds); false when it does not come.
run_wait_file() {
    local i
    for ((i = 0; i < ${2:-20} * 20; i++)); do
        [ -s "$R_dir/$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# Starts the sysop's terminal and the door in it; sets R_pid and R_port
# once the door listens. Returns false (with R_why) when it does not.
run_start() {
    R_why=
    tmux -L "$tmux_socket" -f "$work/tmux.conf" new-session -d -s "$R_name" -x 80 -y 25 \
        "sh '$R_dir/run.sh'" || { R_why="tmux did not start"; return 1; }
    run_wait_file ready || { R_why="the pane did not start"; return 1; }
    pane_modes > "$R_dir/modes.before"
    : > "$R_dir/go"
    run_wait_file door.pid || { R_why="the door did not start"; return 1; }
    R_pid=$(cat "$R_dir/door.pid")
    local i
    for ((i = 0; i < 400; i++)); do
        R_port=$(sed -n 's/.*waiting for a caller on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$R_dir/door.err" 2>/dev/null)
        [ -n "$R_port" ] && return 0
        [ -e "$R_dir/rc" ] && break
        sleep 0.05
    done
    R_why="the door did not listen: $(cat "$R_dir/door.err" 2>/dev/null)"
    return 1
}

# Connects a socat caller: it sends what is written to fd R_fd and collects
# what it receives in caller.bin. Closing R_fd hangs up (end of file on the
# door's side). Sets R_caller.
run_connect() {
    rm -f "$R_dir/caller.in"
    mkfifo "$R_dir/caller.in" || fail "mkfifo"
    : > "$R_dir/caller.bin"
    socat -t 1 - "TCP:127.0.0.1:$R_port" < "$R_dir/caller.in" > "$R_dir/caller.bin" 2> "$R_dir/caller.err" &
    R_caller=$!
    e2e_pids+=("$R_caller")
    exec {R_fd}> "$R_dir/caller.in"
}

# Sends bytes (printf format) from the caller.
run_send() {
    printf "$1" >&"$R_fd" 2>/dev/null
}

# Polls until the caller has received TEXT (seconds); false otherwise.
run_wait_bytes() {
    local i
    for ((i = 0; i < ${2:-20} * 20; i++)); do
        grep -qaF -- "$1" "$R_dir/caller.bin" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# Polls until the sysop's screen shows TEXT; false otherwise.
run_wait_screen() {
    local i
    for ((i = 0; i < ${2:-20} * 20; i++)); do
        tmux -L "$tmux_socket" capture-pane -p -t "$R_name" 2>/dev/null | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    return 1
}

# Types tmux keys at the sysop's terminal.
run_keys() {
    tmux -L "$tmux_socket" send-keys -t "$R_name" "$@"
}

# Injects a fault into the door in the background: "signal SIG" (HUP or
# TERM), "kill PID" (ends the caller's socat) or "close FD" (the caller's
# side of the line). The helper writes the door's time from the fault to
# its exit in fault.ms; sets R_timer. For "close" the helper's copy of the
# descriptor must be the last one: ours is closed first, then fault.go
# tells the helper to go on.
fault() {
    local go=()
    [ "$1" = close ] && go=("$R_dir/fault.go")
    rm -f "$R_dir/fault.go"
    "$fault_timer" "$R_pid" "$@" "${go[@]}" > "$R_dir/fault.ms" 2> "$R_dir/fault.err" &
    R_timer=$!
    if [ "$1" = close ]; then
        close_caller
        : > "$R_dir/fault.go"
    fi
}

# The caller hangs up: closes its side (end of file); with "kill", socat is
# ended at once and the connection is dropped.
hang_up() {
    if [ "${1:-}" = kill ]; then
        fault kill "$R_caller"
        close_caller
    else
        fault close "$R_fd"
    fi
}

# Closes the caller's descriptor, if open.
close_caller() {
    if [ -n "${R_fd:-}" ]; then
        exec {R_fd}>&-
        R_fd=
    fi
}

# Waits for the door's end and checks it. EXPECT is the exit code, or a
# list like "0|157". Prints one line; returns false on a fault.
run_check() {
    local expect=$1 what=$2 rc ms f problems=""
    wait "$R_timer"
    ms=$(cat "$R_dir/fault.ms" 2>/dev/null)
    case $ms in
        gone) ms="0 (it had ended before the fault)" ;;
        timeout) problems+=" the door did not end within 20 s of the fault;" ;;
        [0-9]*.[0-9])
            [ $((10#${ms/./})) -le $((LIMIT_MS * 10)) ] ||
                problems+=" ended ${ms} ms after the fault (limit $LIMIT_MS);" ;;
        *) problems+=" the fault was not injected: $(tr '\n' ' ' < "$R_dir/fault.err");" ;;
    esac
    if ! run_wait_file rc 5; then
        kill -KILL "$R_pid" 2>/dev/null
        problems+=" the door did not end;"
        rc=none
    else
        rc=$(cat "$R_dir/rc")
        case "|$expect|" in *"|$rc|"*) ;; *) problems+=" exit code $rc, expected $expect;" ;; esac
        cmp -s "$R_dir/stty.before" "$R_dir/stty.after" ||
            problems+=" terminal modes changed: $(diff "$R_dir/stty.before" "$R_dir/stty.after" | tr '\n' ' ');"
        [ "$(pane_modes)" = "$(cat "$R_dir/modes.before")" ] ||
            problems+=" pane modes $(pane_modes), before $(cat "$R_dir/modes.before");"
    fi
    if [ -e "$R_dir/DOOR.BAT" ]; then
        local same=
        for f in "$R_dir"/DOOR[1-4].BAT; do cmp -s "$f" "$R_dir/DOOR.BAT" && same=$f; done
        [ -n "$same" ] || problems+=" DOOR.BAT is not a copy of a door file;"
    fi
    for f in $(ls -A "$R_dir"); do
        case $f in
            DOOR.BAT|ready|go|stty.before|door.pid|door.err|rc|rc.tmp|stty.after|modes.before|caller.*|x.sent|fault.*) ;;
            *) grep -qxF -- "$f" "$R_dir/files.before" || problems+=" new file $f;" ;;
        esac
    done
    if [ -n "${R_caller:-}" ]; then
        kill "$R_caller" 2>/dev/null
        wait "$R_caller" 2>/dev/null
    fi
    close_caller
    if [ -n "$problems" ]; then
        echo "FAULT $R_name ($what):$problems"
        echo "  door.err: $(tr '\n' ' ' < "$R_dir/door.err")"
        tmux -L "$tmux_socket" capture-pane -p -t "$R_name" 2>/dev/null | sed 's/^/  | /' | grep -v '^  | *$'
        tmux -L "$tmux_socket" kill-session -t "$R_name" 2>/dev/null
        return 1
    fi
    echo "ok    $R_name ($what): exit $rc in ${ms} ms"
    tmux -L "$tmux_socket" kill-session -t "$R_name" 2>/dev/null
    return 0
}

# Counts one injected fault and whether the door survived it.
tally() {
    injected=$((injected + 1))
    if [ "$1" = 0 ]; then survived=$((survived + 1)); else failures=$((failures + 1)); fi
}

# Polls until the door has taken the sysop's terminal (its full screen is
# up: the pane is on the alternate screen); false otherwise.
run_wait_console() {
    local i
    for ((i = 0; i < 400; i++)); do
        case $(pane_modes) in alt=1*) return 0 ;; esac
        sleep 0.05
    done
    return 1
}

# Set-up of a stage: prepared, started, a caller connected, the sysop's
# terminal taken by the door, and the prompt reached (unless $4 says
# "none"). Fails the script when set-up itself does.
stage() {
    run_prepare "$1" "${2:-23}" "${3:-MENU}"
    run_start || fail "$1: $R_why"
    run_connect
    run_wait_console || fail "$1: the door did not take the sysop's terminal"
    if [ "${4:-prompt}" = prompt ]; then
        run_wait_bytes "Which Door Would You Like To Enter ?" 30 || fail "$1: the caller got no prompt"
    fi
}

# The big menu: a "{" first byte (no pauses) and BIG_MENU_MB of lines.
{
    printf '{'
    yes 'The quick brown fox jumps over the lazy dog; all work and no play.  ' | head -c $((BIG_MENU_MB << 20))
} > "$work/BIG"
# A menu that pages: forty numbered lines.
for ((i = 1; i <= 40; i++)); do printf 'Line %d of a menu that needs a MORE prompt\r\n' "$i"; done > "$work/LONG"

# ---- 1. The caller hangs up at each stage --------------------------------

echo "== the caller hangs up at each stage"

# At start-up: a connection that is gone before it sent anything is passed
# over; the caller who connects next gets the prompt and hangs up there.
run_prepare startup
run_start || fail "startup: $R_why"
R_caller=
exec {R_fd}<>"/dev/tcp/127.0.0.1/$R_port" || fail "startup: cannot connect"
close_caller
for ((i = 0; i < 400; i++)); do
    grep -qF "closed the connection at once" "$R_dir/door.err" && break
    [ -e "$R_dir/rc" ] && fail "startup: a connection closed at once ended the door: $(cat "$R_dir/door.err")"
    sleep 0.05
done
grep -qF "closed the connection at once" "$R_dir/door.err" || fail "startup: the closed connection was not passed over"
run_connect
run_wait_bytes "Which Door Would You Like To Enter ?" 30 || fail "startup: the caller after the probe got no prompt"
hang_up
run_check 157 "a probe first, then the caller hangs up"; tally $?

# Before any caller: SIGTERM while the door waits for one ends the session
# as a hang-up does, at once.
run_prepare nocaller
run_start || fail "nocaller: $R_why"
R_caller=
fault signal TERM
run_check 157 "SIGTERM before a caller came"; tally $?
grep -qF "stopped before a caller came" "$R_dir/door.err" || fail "no message for the stop before a caller"

# Brings a fresh run NAME to a place of the session: "menu" (a 32 MB menu
# on its way), "more" (a MORE prompt, page length 5), "prompt", "invalid"
# (the two-second pause after "Invalid Selection!"), "anykey" (the any-key
# pause after "Unable to Door File!": door 5 is missing), "banner-x" and
# "banner-door" (the exit banner after X or door 2: the session had not
# ended yet), "farewell" (the farewell pause after X: the door has chosen
# code 0, the caller left), "chat" (a chat the sysop opened, the caller
# typing) or "shell" (the sysop's shell).
reach() {
    local name=$1 place=$2 i
    case $place in
        menu)
            stage "$name" 23 BIG none
            for ((i = 0; i < 400; i++)); do
                [ "$(stat -c %s "$R_dir/caller.bin")" -gt 200000 ] && break
                sleep 0.05
            done ;;
        more)
            stage "$name" 5 LONG none
            run_wait_bytes "MORE - " 30 || fail "$name: no MORE prompt" ;;
        prompt) stage "$name" ;;
        invalid) stage "$name"; run_send '7\r'; run_wait_bytes "Invalid Selection!" || fail "$name: no message" ;;
        anykey) stage "$name"; run_send '5\r'; run_wait_bytes "To Continue" || fail "$name: no any-key prompt" ;;
        banner-x) stage "$name"; run_send 'X\r'; run_wait_bytes "Compile Date" || fail "$name: no banner" ;;
        banner-door) stage "$name"; run_send '2\r'; run_wait_bytes "Compile Date" || fail "$name: no banner" ;;
        farewell)
            stage "$name"
            run_send 'X\r'
            run_wait_bytes "Returning to Harbour Light BBS." || fail "$name: no farewell" ;;
        chat)
            stage "$name"
            run_keys F10
            run_wait_bytes "Hi, This Is " || fail "$name: the chat did not open"
            run_send 'hello' ;;
        shell)
            stage "$name"
            run_keys F5
            run_wait_bytes "Has Exited To Dos, Please Wait ..." || fail "$name: no shell message"
            run_wait_screen "${prompt% }" || fail "$name: no shell prompt" ;;
        *) fail "no place $place" ;;
    esac
}

# The faults at each place: a name, the place, the fault ("eof": the caller
# closes its side; "reset": the caller's connection is dropped; HUP or TERM:
# the BBS's signal, at the places the random runs below do not reach), the
# exit code that must follow (0 in the farewell: the code was chosen and
# stands, but the pause for reading ends with the caller) and what it shows.
stages=(
    "menu-output  menu         eof    157  mid-menu, end of file"
    "menu-reset   menu         reset  157  mid-menu, connection dropped"
    "more         more         eof    157  at a MORE prompt"
    "prompt       prompt       eof    157  at the prompt"
    "invalid      invalid      eof    157  in the pause after Invalid Selection!"
    "anykey       anykey       eof    157  at the any-key pause"
    "banner-x     banner-x     eof    157  during the banner after X"
    "banner-door  banner-door  eof    157  during the banner after door 2"
    "farewell     farewell     eof    0    in the farewell pause after X"
    "chat         chat         eof    157  in a chat"
    "shell        shell        eof    157  in the sysop's shell"
    "sig-more     more         HUP    157  SIGHUP at a MORE prompt"
    "sig-chat     chat         TERM   157  SIGTERM in a chat"
    "sig-shell    shell        HUP    157  SIGHUP in the sysop's shell"
)
for c in "${stages[@]}"; do
    read -r name place how code what <<< "$c"
    reach "$name" "$place"
    case $how in
        eof) hang_up ;;
        reset) hang_up kill ;;
        *) fault signal "$how" ;;
    esac
    run_check "$code" "$what"; tally $?
    # A door chosen before the hang-up: DOOR.BAT is whole.
    if [ "$place" = banner-door ]; then
        cmp -s "$R_dir/DOOR.BAT" "$R_dir/DOOR2.BAT" || fail "$name: DOOR.BAT is not DOOR2.BAT"
    fi
done

# ---- 2. SIGHUP and SIGTERM at random moments -----------------------------

echo "== SIGHUP and SIGTERM at random moments"

# One random run: a caller path by n % 4 (stay at the prompt, an invalid
# choice, door 2, X), SIGHUP or SIGTERM by n / 4, a random delay after the
# caller was accepted (up to about the length of that path's session). A
# door that has already ended by then got no fault. Prints its verdict;
# the last line is the result.
random_run() {
    local n=$1 path sig span delay expect
    trap 'kill "${R_caller:-}" 2>/dev/null; [ -e "$R_dir/rc" ] || kill -KILL "${R_pid:-}" 2>/dev/null' EXIT
    sig=$([ $((n / 4 % 2)) = 0 ] && echo HUP || echo TERM)
    # The longest delay for each path: about as long as its session lasts.
    case $((n % 4)) in
        0) path=stay span=2500 ;; 1) path=invalid span=2500 ;;
        2) path=door span=1400 ;; 3) path=x span=3300 ;;
    esac
    delay=$(( (RANDOM * 32768 + RANDOM) % span ))
    run_prepare "random$n"
    run_start || { echo "FAULT random$n: $R_why"; return 1; }
    run_connect
    local i start
    for ((i = 0; i < 400; i++)); do
        grep -qF "caller connected from" "$R_dir/door.err" && break
        sleep 0.02
    done
    start=${EPOCHREALTIME/./}
    (
        run_wait_bytes "Which Door Would You Like To Enter ?" 30 || exit 0
        case $path in
            invalid) run_send '7\r' ;;
            door) run_send '2\r' ;;
            x) : > "$R_dir/x.sent"; run_send 'X\r' ;;
        esac
    ) &
    local talker=$!
    local until=$((start + delay * 1000))
    while [ "${EPOCHREALTIME/./}" -lt "$until" ]; do sleep 0.01; done
    if [ -e "$R_dir/rc" ]; then
        echo "skip  random$n: the door had ended before the signal"
        wait "$talker"
        kill "$R_caller" 2>/dev/null
        tmux -L "$tmux_socket" kill-session -t "$R_name" 2>/dev/null
        echo "result none"
        return 0
    fi
    # What the caller had seen before the signal decides what is right.
    local farewell_seen=
    grep -qaF $'Returning to Harbour Light BBS.\r' "$R_dir/caller.bin" && farewell_seen=1
    fault signal "$sig"
    wait "$talker"
    expect=157
    if [ "$path" = x ]; then
        # 0 once the farewell line had reached the caller (the code was
        # chosen and stands); 157 while X was not yet sent; either while
        # the banner ran.
        if [ -n "$farewell_seen" ]; then expect=0
        elif [ -e "$R_dir/x.sent" ]; then expect="0|157"
        fi
    fi
    if run_check "$expect" "SIG$sig after ${delay} ms, path $path"; then
        echo "result ok"
    else
        echo "result fault"
    fi
}

for ((n = 0; n < RANDOM_RUNS; n += PARALLEL)); do
    pids=()
    for ((k = n; k < n + PARALLEL && k < RANDOM_RUNS; k++)); do
        random_run "$k" > "$work/random$k.log" 2>&1 &
        pids+=("$!")
        e2e_pids+=("$!")
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    for ((k = n; k < n + PARALLEL && k < RANDOM_RUNS; k++)); do
        grep -v '^result ' "$work/random$k.log"
        case $(tail -n 1 "$work/random$k.log") in
            "result ok") tally 0 ;;
            "result none") ;;
            *) tally 1 ;;
        esac
    done
done

# ---- 3. A caller who stops reading ---------------------------------------

echo "== a caller who stops reading"

# utime + stime of the door, in milliseconds.
cpu_ms() {
    local ticks
    ticks=$(awk '{print $14 + $15}' "/proc/$R_pid/stat") || return 1
    echo $((ticks * 1000 / $(getconf CLK_TCK)))
}

# VmRSS of the door in kB.
rss_kb() {
    awk '/^VmRSS:/ {print $2}' "/proc/$R_pid/status"
}

# The door's unsent bytes in the kernel (tx_queue of its connection in
# /proc/net/tcp, in hex): it stops moving once every buffer is full.
tx_queue() {
    awk -v p=":$(printf '%04X' "$R_port")" '$2 ~ p"$" && $4 == "01" {split($5, q, ":"); print q[1]; exit}' /proc/net/tcp
}

# One caller who connects and never reads while the big menu is sent; the
# session then ends by the caller hanging up ($2 "hangup") or by a signal
# ($2 HUP or TERM). Prints the verdicts "wait ok|fault" and "end ok|fault".
stall_run() {
    local end=$2 last q q0 q1 cpu0 cpu1 rss rss_start try=0 verdict=fault
    trap '[ -e "$R_dir/rc" ] || kill -KILL "${R_pid:-}" 2>/dev/null' EXIT
    # Under AddressSanitizer freed blocks wait in a quarantine that counts in
    # VmRSS; without it the resident size is the memory in use.
    R_env="ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
    run_prepare "$1" 23 BIG
    run_start || { echo "FAULT $1: $R_why"; return 1; }
    R_caller=
    exec {R_fd}<>"/dev/tcp/127.0.0.1/$R_port" || { echo "FAULT $1: cannot connect"; return 1; }
    run_wait_console || { echo "FAULT $1: the door did not take the sysop's terminal"; return 1; }
    rss_start=$(rss_kb)
    # The kernel takes a few MB before the door has to wait, and the door
    # fills its own queue after that: wait until a half second passes with
    # no byte moving and (almost) no CPU used, then watch the door over a
    # span in which no byte moved. A door that spins never gets there.
    local settled= c last_c=0
    for ((i = 0; i < 120; i++)); do
        sleep 0.5
        q=$(tx_queue) c=$(cpu_ms)
        if [ -n "$q" ] && [ "$q" = "${last:-}" ] && [ $((c - last_c)) -le 20 ]; then settled=1; break; fi
        last=$q last_c=$c
    done
    [ -n "$settled" ] || { echo "FAULT $1: the door never came to rest (CPU $(cpu_ms) ms so far)"; try=5; }
    for ((; try < 5; try++)); do
        [ -e "$R_dir/rc" ] && { echo "FAULT $1: the door ended while the caller was connected"; break; }
        q0=$(tx_queue) cpu0=$(cpu_ms)
        sleep "$STALL_SECONDS"
        q1=$(tx_queue) cpu1=$(cpu_ms) rss=$(rss_kb)
        [ -n "$q0" ] && [ "$q0" = "$q1" ] || continue
        echo "$1: CPU $((cpu1 - cpu0)) ms in ${STALL_SECONDS} s, VmRSS $rss kB ($rss_start kB as the menu began), $((16#$q1)) bytes queued in the kernel, a ${BIG_MENU_MB} MB menu pending"
        verdict=ok
        [ $((cpu1 - cpu0)) -le "$STALL_CPU_MS" ] || { echo "FAULT $1: the waiting door used $((cpu1 - cpu0)) ms of CPU"; verdict=fault; }
        [ $((rss - rss_start)) -le "$STALL_GROWTH_KB" ] || { echo "FAULT $1: the waiting door grew from $rss_start to $rss kB"; verdict=fault; }
        break
    done
    [ -z "$settled" ] || [ "$try" -lt 5 ] || echo "FAULT $1: output kept moving to a caller who does not read"
    echo "wait $verdict"
    if [ "$end" = hangup ]; then
        hang_up
        run_check 157 "hangs up after not reading" && echo "end ok" || echo "end fault"
    else
        fault signal "$end"
        run_check 157 "SIG$end while the caller does not read" && echo "end ok" || echo "end fault"
        close_caller
    fi
}

stall_run stall-hangup hangup > "$work/stall1.log" 2>&1 &
stall1=$!
stall_run stall-term TERM > "$work/stall2.log" 2>&1 &
stall2=$!
e2e_pids+=("$stall1" "$stall2")
wait "$stall1"
wait "$stall2"
for log in "$work/stall1.log" "$work/stall2.log"; do
    grep -v '^wait \|^end ' "$log"
    grep -qx "wait ok" "$log" && tally 0 || tally 1
    grep -qx "end ok" "$log" && tally 0 || tally 1
done

echo "faults injected: $injected, survived: $survived"
[ "$failures" = 0 ] || fail "$failures of $injected faults were not survived"
echo "PASS: hang-ups at every stage, SIGHUP and SIGTERM at random moments and a caller who stops reading: $survived of $injected faults survived"
