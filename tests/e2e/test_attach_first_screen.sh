#!/bin/bash
# A sysop attaching to a door that slept at its prompt with nobody attached
# sees the present time in the status bar's clock from the very first
# screen. The door's clocks are moved on by 150 seconds while it sleeps (a
# preload library steps its monotonic clock, as if the time had passed),
# then a client on the console socket reads the first screen the door
# sends it, and `pendrel --attach` in tmux shows the bar as a sysop sees it.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
shim=${PENDREL_CLOCK_SHIM:-$(dirname "$bin")/libpendrel_clock_shim.so}
[ -f "$shim" ] || fail "no clock shim at $shim"
command -v python3 >/dev/null || fail "python3 is not installed (scripts/install-deps.sh)"

STEP=150
sock=$work/node1.sock
step=$work/clock.step
echo 0 > "$step"

# The door's voluntary context switches: unchanged while it sleeps.
switches() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/status"; }

# Waits until the door has slept for over a second in one wait: it sleeps
# towards its next moment, not the next second.
wait_asleep() {
    local i before
    for ((i = 0; i < 20; i++)); do
        before=$(switches "$door_pid")
        sleep 1.2
        [ "$(switches "$door_pid")" = "$before" ] && return 0
    done
    fail "the door did not go to sleep at its prompt"
}

# The hh:mm of the door's present time: the wall clock moved on by STEP.
door_clock() { date -d "@$(($(date +%s) + STEP))" +%H:%M; }

# The clock (row 24, columns 75-79) of the first screen message the console
# socket sends to a client that attaches now.
first_screen_clock() {
    python3 - "$sock" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.settimeout(5)
s.connect(sys.argv[1])
message = s.recv(8192)
if message[:1] != b"S":
    sys.exit("the first message is not a screen: %r" % message[:1])
row = 23
print(bytes(message[1 + (row * 80 + c) * 2] for c in range(74, 79)).decode("ascii", "replace"))
EOF
}

PENDREL_CONSOLE="socket:$sock" LD_PRELOAD=$shim CLOCK_STEP_FILE=$step CLOCK_STEP_MONOTONIC=1 \
    start_listen_door "" remote/PENDREL.CNF
caller_connect "$work/caller.bin"
wait_bytes "$work/caller.bin" "Which Door Would You Like To Enter ?"
wait_file "$sock"
wait_asleep
echo "$STEP" > "$step"
before=$(door_clock)
got=$(first_screen_clock) || fail "no first screen: $got"
after=$(door_clock)
[ "$got" = "$before" ] || [ "$got" = "$after" ] ||
    fail "the first screen's clock shows $got, the door's time is $before"
echo "the first screen after ${STEP}s unwatched shows $got"

# The sysop's own client, in tmux.
tmux_start "'$bin' --attach '$sock'"
wait_screen "Which Door Would You Like To Enter ?"
bar=$(screen | sed -n 24p | awk '{print $NF}')
now=$(door_clock)
[ "$bar" = "$now" ] || [ "$bar" = "$after" ] || fail "the attached sysop's bar shows $bar, the door's time is $now"
send 'X\r'
wait_exit "$door_pid" 20
[ "$rc" = 0 ] || fail "X ended the door with code $rc"
echo "PASS: a sysop attaching after ${STEP}s unwatched sees the present time ($got) on the first screen"
