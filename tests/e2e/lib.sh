# Shared steps of the end-to-end scripts, sourced by each test_*.sh.
#
#   e2e_setup "$@"          binary from $1, a work directory with a copy of
#                           examples/, a private tmux server; cleanup on exit
#   fail MESSAGE            print MESSAGE (and the last screen) and exit 1
#   tmux_start CMD          run CMD in an 80x25 tmux window (no status line)
#   tmux_stop [FILE...]     end the tmux server and wait until it has gone;
#                           remove its socket file and the FILEs
#   screen                  the window's text now, 25 lines
#   wait_screen TEXT [S]    poll the window until TEXT shows (S seconds)
#   wait_file PATH [S]      poll until PATH exists
#   wait_value PATH [S]     poll until PATH holds a line; sets value
#   wait_gone TEXT          poll the window until TEXT has gone
#   wait_exit PID [S]       wait for a background process; its code in $rc
#   start_listen_door ...   a door listening on a free loopback port ($port)
#   tmux_listen_door ...    the same in the tmux window, the sysop's screen
#   caller_connect OUT      a socat caller on $port: fd 3 writes, OUT collects
#   wait_bytes OUT TEXT [S] poll until the caller has received TEXT
#   count_in OUT TEXT       how often the caller has received TEXT
#   wait_count OUT TEXT N [S]  poll until the caller has received TEXT more than N times
#   untraced_leak_check     ASAN_OPTIONS for a door run under strace
#
# Every process started is remembered and ended by its pid at exit.

set -u

e2e_pids=()

# Ends everything this script started: our processes by pid, our tmux
# server by its socket name, and the work directory.
e2e_cleanup() {
    local pid
    exec 3>&- 2>/dev/null
    for pid in "${e2e_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${e2e_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    if [ -n "${tmux_socket:-}" ]; then
        tmux -L "$tmux_socket" kill-server 2>/dev/null
        rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$tmux_socket"  # the server leaves its socket file
    fi
    if [ -n "${work:-}" ] && [ -z "${E2E_KEEP:-}" ]; then
        rm -rf "$work"
    fi
}

# Prints a failure and the window's last screen, then exits 1.
fail() {
    echo "FAIL: $*" >&2
    if [ -n "${tmux_socket:-}" ] && tmux -L "$tmux_socket" has-session 2>/dev/null; then
        echo "--- screen ---" >&2
        screen >&2
        echo "--------------" >&2
    fi
    exit 1
}

# Sets up the binary, the work directory and the tmux server name.
e2e_setup() {
    bin=${1:-}
    [ -n "$bin" ] || { echo "usage: $0 PATH-TO-PENDREL" >&2; exit 2; }
    case $bin in /*) ;; *) bin="$PWD/$bin" ;; esac
    [ -x "$bin" ] || { echo "FAIL: $bin is not an executable" >&2; exit 1; }
    src=${PENDREL_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
    [ -d "$src/examples" ] || { echo "FAIL: no examples in $src" >&2; exit 1; }
    work=$(mktemp -d "${TMPDIR:-/tmp}/pendrel-e2e.XXXXXX") || exit 1
    tmux_socket="pendrel-e2e-$$"
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    cp -R "$src/examples" "$work/examples"
    cd "$work/examples" || exit 1
    printf 'set -g default-terminal screen\nset -g status off\nset -g history-limit 0\n' > "$work/tmux.conf"
    unset PENDREL_COM1 PENDREL_COM2 PENDREL_COM3 PENDREL_COM4 PENDREL_CONSOLE
}

# Runs a shell command line in a detached 80x25 tmux window, from the
# examples copy. The window stays after the command ends.
tmux_start() {
    tmux -L "$tmux_socket" -f "$work/tmux.conf" new-session -d -x 80 -y 25 \
        -c "$work/examples" "$1; sleep 600" || fail "tmux did not start"
}

# Ends the tmux server and waits until it has gone, so that the next
# tmux_start gets a fresh one rather than the old one on its way out
# ("server exited unexpectedly"); removes its socket file and the files
# given.
tmux_stop() {
    local i
    tmux -L "$tmux_socket" kill-server 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        tmux -L "$tmux_socket" has-session 2>/dev/null || break
        sleep 0.1
    done
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$tmux_socket" "$@"
}

# The window's text as a person sees it, one line per row.
screen() {
    tmux -L "$tmux_socket" capture-pane -p -t 0 2>/dev/null
}

# Types keys into the window (tmux key names).
keys() {
    tmux -L "$tmux_socket" send-keys -t 0 "$@" || fail "send-keys $*"
}

# Polls the window until text appears; fails after the timeout (seconds).
wait_screen() {
    local text=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        screen | grep -qF -- "$text" && return 0
        sleep 0.1
    done
    fail "\"$text\" did not appear on the screen within ${limit}s"
}

# Polls until a file exists.
wait_file() {
    local path=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        [ -e "$path" ] && return 0
        sleep 0.1
    done
    fail "$path did not appear within ${limit}s"
}

# Polls until a file exists and holds a line; sets value to it.
wait_value() {
    wait_file "$1" "${2:-15}"
    local i
    for ((i = 0; i < 50; i++)); do
        value=$(cat "$1")
        [ -n "$value" ] && return 0
        sleep 0.1
    done
    fail "$1 stayed empty"
}

# Polls the window until text has gone from it.
wait_gone() {
    local i
    for ((i = 0; i < 150; i++)); do
        screen | grep -qF -- "$1" || return 0
        sleep 0.1
    done
    fail "\"$1\" stayed on the screen"
}

# Polls until the process has ended; sets rc to its exit code.
wait_exit() {
    local pid=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            rc=$?
            return 0
        fi
        sleep 0.1
    done
    fail "the door (pid $pid) did not end within ${limit}s"
}

# How often text occurs in a file of received bytes.
count_in() { grep -aoF -- "$2" "$1" 2>/dev/null | wc -l; }

# Polls until text occurs in the caller's received bytes (the file out) more
# than n times; fails after the timeout (seconds, default 30).
wait_count() {
    local out=$1 text=$2 n=$3 limit=${4:-30} i
    for ((i = 0; i < limit * 10; i++)); do
        [ "$(count_in "$out" "$text")" -gt "$n" ] && return 0
        sleep 0.1
    done
    fail "${label:+$label: }the caller did not receive \"$text\" more than $n times within ${limit}s"
}

# Polls until the caller's received bytes contain text.
wait_bytes() {
    local out=$1 text=$2 limit=${3:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        grep -qaF -- "$text" "$out" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "the caller did not receive \"$text\" within ${limit}s"
}

# Starts the door in the background on a free loopback port with the extra
# line options in $1 (",telnet" or ""), the rest as its arguments. The
# environment is the caller's. Sets port and door_pid; stderr in door.err.
start_listen_door() {
    local options=$1 try i
    shift
    for ((try = 0; try < 8; try++)); do
        port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
        : > "$work/door.err"
        PENDREL_COM1="listen:127.0.0.1:$port$options" "$bin" "$@" \
            < /dev/null > "$work/door.out" 2> "$work/door.err" &
        door_pid=$!
        e2e_pids+=("$door_pid")
        for ((i = 0; i < 100; i++)); do
            grep -q "waiting for a caller" "$work/door.err" && return 0
            kill -0 "$door_pid" 2>/dev/null || break
            sleep 0.1
        done
        wait "$door_pid" 2>/dev/null
    done
    fail "the door would not listen on a loopback port: $(cat "$work/door.err")"
}

# Runs the door in the tmux window (its console) on a loopback port the
# kernel picks, with the extra line options in $1 and the rest as its
# arguments; its standard error goes to door.err and its exit code to rc
# in the examples copy. Sets port.
tmux_listen_door() {
    local options=$1 i
    shift
    rm -f rc door.err
    tmux_start "PENDREL_COM1=listen:127.0.0.1:0$options '$bin' $* 2> door.err; echo \$? > rc"
    port=
    for ((i = 0; i < 100; i++)); do
        port=$(sed -n 's/.*waiting for a caller on 127\.0\.0\.1:\([0-9]*\).*/\1/p' door.err 2>/dev/null)
        [ -n "$port" ] && return 0
        sleep 0.1
    done
    fail "the door did not listen: $(cat door.err 2>/dev/null)"
}

# Connects a socat caller to $port. What it sends comes from fd 3 of this
# script (a fifo); what it receives goes to the file out. Closing fd 3 hangs
# up. Sets caller_pid.
caller_connect() {
    local out=$1
    rm -f "$work/caller.in"
    mkfifo "$work/caller.in" || fail "mkfifo"
    : > "$out"
    socat -t 1 - "TCP:127.0.0.1:$port,retry=50,interval=0.1" \
        < "$work/caller.in" > "$out" 2> "$work/caller.err" &
    caller_pid=$!
    e2e_pids+=("$caller_pid")
    exec 3> "$work/caller.in"
}

# Sends bytes (printf format) to the caller's side of the line.
send() {
    printf "$1" >&3 || fail "cannot send to the door"
}

# ASAN_OPTIONS for a door run under strace: LeakSanitizer looks for leaks
# by tracing the process itself, which a process strace already traces
# refuses (a report of its own, not a finding); the other tests look for
# leaks. Harmless in a build without the sanitizers.
untraced_leak_check() {
    echo "${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}
