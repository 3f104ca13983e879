#!/bin/bash
# Idle cost of a waiting door: starts the example door headless, once as a
# local session and once with a remote caller on a loopback TCP line, lets
# each wait at the menu prompt for 5 seconds and prints the CPU seconds it
# used while waiting (user + system, from /proc/PID/stat). Waiting should
# cost next to nothing. Prints figures only; it never fails on them.
#
#   bench/idle_cpu.sh [PATH-TO-PENDREL] [SECONDS]
set -u
seconds=${2:-5}
bench_name=idle_cpu
. "$(dirname "$0")/common.sh"
tick=$(getconf CLK_TCK)

# CPU ticks (user + system) of a process so far.
cpu_ticks() {
    awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

# Waits up to 10 s for text in a file.
wait_text() {
    local i
    for ((i = 0; i < 100; i++)); do
        grep -qaF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Measures one waiting door: pid, then prints the figure with a label.
measure() {
    local pid=$1 label=$2 before after
    before=$(cpu_ticks "$pid") || return
    sleep "$seconds"
    after=$(cpu_ticks "$pid") || { echo "$label: the door ended while waiting"; return; }
    awk -v t="$(( after - before ))" -v hz="$tick" -v s="$seconds" -v l="$label" \
        'BEGIN { printf "%-28s %.2f CPU seconds in %d s waiting (%.1f%% of a core)\n", l ":", t / hz, s, 100 * t / hz / s }'
}

# 1. Local session, no sysop screen: the door waits on its keyboard alone.
PENDREL_CONSOLE=none "$bin" < /dev/null > /dev/null 2> "$work/local.err" &
local_pid=$!
pids+=("$local_pid")
sleep 1
measure "$local_pid" "local session, headless"

# 2. A remote caller connected and silent: the door waits on the line.
port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
PENDREL_CONSOLE=none PENDREL_COM1="listen:127.0.0.1:$port" "$bin" remote/PENDREL.CNF \
    < /dev/null > /dev/null 2> "$work/remote.err" &
remote_pid=$!
pids+=("$remote_pid")
wait_text "$work/remote.err" "waiting for a caller" || { echo "idle_cpu: the door did not listen: $(cat "$work/remote.err")"; exit 0; }
mkfifo "$work/in"
socat - "TCP:127.0.0.1:$port,retry=50,interval=0.1" < "$work/in" > "$work/caller.bin" 2>/dev/null &
pids+=("$!")
exec 3> "$work/in"
if wait_text "$work/caller.bin" "Which Door Would You Like To Enter ?"; then
    measure "$remote_pid" "remote caller on TCP, idle"
else
    echo "idle_cpu: the remote door did not reach its prompt"
fi
exit 0
