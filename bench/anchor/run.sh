#!/bin/bash
# The comparison anchor for a waiting door: what a DOS door costs when a BBS
# runs it under Debian's dosbox, measured the same way as Pendrel.
#
# poll.asm is such a door cut down to its waiting loop: it sets up COM1,
# sends a greeting to the caller and then busy-polls the BIOS keyboard and
# the UART, as a door at its prompt does. This script assembles it with
# nasm and runs it headless under dosbox (dummy SDL video and audio, no
# sound devices, the default "auto" cycles a sysop would have), with the
# caller on COM1 over loopback TCP: the caller's end (socat) listens on
# 127.0.0.1 and dosbox's nullmodem COM1 dials it, plain bytes both ways
# (transparent). dosbox's own nullmodem listener cannot be held to loopback,
# and a socket handed to it (inhsocket) carries nothing from the caller to
# the door in this dosbox, so the door dials out instead.
#
# It measures, and prints on stdout for another script to parse:
#   first_byte_ms VALUE     from just before dosbox is started (fork and
#                           exec) to the first byte the caller receives,
#                           in milliseconds
#   idle_cpu_percent VALUE  user + system time of dosbox (all its threads,
#                           from /proc/PID/stat) while the door waits with a
#                           silent caller, as percent of one core
#   peak_rss_kb VALUE       peak resident memory of dosbox (VmHWM from
#                           /proc/PID/status), in kB
# Human-readable lines go to stderr. It ends dosbox by its pid and removes
# its temporary directory whatever happens. Figures only: it never judges
# them.
#
#   bench/anchor/run.sh [--install]
#
# --install  installs nasm, dosbox and socat with apt-get when missing
#            (sudo when not root); without it nothing is installed, and a
#            missing tool prints "anchor: unavailable" and exits 0.
# Environment: ANCHOR_SECONDS (idle measure, default 10), ANCHOR_CYCLES
# (dosbox cycles, default auto; "max" shows an emulator left to run flat
# out). Other arguments are ignored. Exits 1 only when the run itself fails.
set -u
export LC_ALL=C
seconds=${ANCHOR_SECONDS:-10}
cycles=${ANCHOR_CYCLES:-auto}
here=$(cd "$(dirname "$0")" && pwd)

# Installs what is missing of nasm, dosbox and socat through apt-get.
install_tools() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq nasm dosbox socat >/dev/null
}

# Lists the tools this needs that are not on PATH.
missing_tools() {
    local t
    for t in nasm dosbox socat; do
        command -v "$t" >/dev/null 2>&1 || printf ' %s' "$t"
    done
}

[ "${1:-}" = --install ] && [ -n "$(missing_tools)" ] && install_tools
missing=$(missing_tools)
if [ -n "$missing" ]; then
    echo "anchor: missing:$missing; install with: apt-get install$missing" >&2
    echo "anchor: unavailable"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrel-anchor.XXXXXX") || exit 1
pid=""
caller=""
# Ends dosbox and the caller's socat by their pids; removes the work dir.
cleanup() {
    local p
    exec 5<&- 6>&- 2>/dev/null
    for p in $pid $caller; do kill "$p" 2>/dev/null; done
    for p in $pid $caller; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Prints a failure with the logs that explain it, and stops.
fail() {
    echo "anchor: failed: $1" >&2
    local f
    for f in "$work/listen.log" "$work/dosbox.log"; do
        [ -s "$f" ] && sed 's/^/  | /' "$f" | tail -20 >&2
    done
    exit 1
}

# Prints the user + system CPU ticks a process has used so far.
cpu_ticks() {
    awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

nasm -f bin -o "$work/POLL.COM" "$here/poll.asm" 2> "$work/nasm.log" || fail "nasm: $(cat "$work/nasm.log")"

export HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# The caller's end of the line, on loopback: socat listens on 127.0.0.1 for
# dosbox's COM1 to dial in; what the door sends comes out of the fifo rx,
# and what is written to the fifo tx goes to the door. Tries a few ports in
# case one is taken.
mkfifo "$work/rx" "$work/tx" || fail "mkfifo"
exec 6<>"$work/tx"
for try in 1 2 3 4 5; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$ + try) % 40000 ))
    : > "$work/listen.log"
    socat -d -d "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" STDIO \
        2> "$work/listen.log" < "$work/tx" > "$work/rx" &
    caller=$!
    exec 5<"$work/rx"
    for ((i = 0; i < 100; i++)); do
        grep -q "listening on" "$work/listen.log" && break
        kill -0 "$caller" 2>/dev/null || break
        sleep 0.05
    done
    grep -q "listening on" "$work/listen.log" && break
    exec 5<&-
    kill "$caller" 2>/dev/null; wait "$caller" 2>/dev/null
    caller=""
done
[ -n "$caller" ] || fail "could not listen on a loopback port"

# A sysop's dosbox set-up for one node, made to run without a display or sound.
cat > "$work/dosbox.conf" <<EOF
[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
[cpu]
core=auto
cputype=auto
cycles=$cycles
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=nullmodem server:127.0.0.1 port:$port transparent:1
serial2=disabled
serial3=disabled
serial4=disabled
[ipx]
ipx=false
[autoexec]
mount c "$work"
c:
POLL.COM
exit
EOF

# The node starts; the caller waits for its first byte.
t0=$EPOCHREALTIME
dosbox -conf "$work/dosbox.conf" < /dev/null > "$work/dosbox.log" 2>&1 &
pid=$!
IFS= read -r -N 1 -t 30 -u 5 _ || fail "no byte from the door within 30 s"
first_at=$EPOCHREALTIME
[ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$(command -v dosbox)")" ] ||
    fail "process $pid is not dosbox"
first_ms=$(awk -v a="$t0" -v b="$first_at" 'BEGIN { printf "%.1f", (b - a) * 1000 }')

# Idle: a second to let dosbox settle at the prompt, then the measure proper.
# The caller stays connected and silent throughout.
sleep 1
tick=$(getconf CLK_TCK)
before=$(cpu_ticks "$pid") || fail "dosbox ended before the idle measure"
start=$EPOCHREALTIME
sleep "$seconds"
after=$(cpu_ticks "$pid") || fail "dosbox ended while the door waited"
end=$EPOCHREALTIME
idle=$(awk -v t="$(( after - before ))" -v hz="$tick" -v a="$start" -v b="$end" \
    'BEGIN { printf "%.1f", 100 * t / hz / (b - a) }')
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
[ -n "$hwm" ] || fail "no VmHWM for dosbox"

# The caller presses a key: the door should leave its loop, and dosbox end
# with it, which shows the loop measured was really waiting for that key.
printf 'x' >&6
for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "anchor: warning: the door did not end on the caller's key" >&2
else
    wait "$pid" 2>/dev/null
    pid=""
    echo "anchor: the door ended on the caller's key" >&2
fi

echo "anchor: $(dosbox -version 2>/dev/null | grep -m1 -o 'DOSBox version [^,]*'), cycles=$cycles, caller on COM1 over 127.0.0.1:$port" >&2
echo "anchor: first byte ${first_ms} ms after dosbox was started" >&2
echo "anchor: ${idle}% of a core over ${seconds} s waiting at the prompt, peak RSS ${hwm} kB" >&2
echo "idle_cpu_percent $idle"
echo "first_byte_ms $first_ms"
echo "peak_rss_kb $hwm"
