#!/bin/bash
# A caller on loopback TCP floods bytes the line drops (FFh on a `,utf8`
# line, IAC NOP on a `,telnet` line, the Up key's ESC [ A, which a door
# never gets, on a plain one) for as long as the door runs.
# The door does not spend a core on them (its processor use over two
# seconds of the flood is printed, and must stay under half a core), and its
# own checks go on: on the UTF-8 and plain lines the caller's last minute
# runs out (the door's clocks are stepped on by a minute, by a preload
# library) and the time limit ends the door; on the telnet line the sysop's
# Down key (on the console socket) takes five minutes of the three left
# and ends it.
# Each must end within LIMIT_S seconds, the farewell's two included.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
shim=${PENDREL_CLOCK_SHIM:-$(dirname "$bin")/libpendrel_clock_shim.so}
[ -f "$shim" ] || fail "no clock shim at $shim"
command -v python3 >/dev/null || fail "python3 is not installed (scripts/install-deps.sh)"

LIMIT_S=${FLOOD_LIMIT_S:-8}
sock=$work/node1.sock
step=$work/clock.step
cp remote/DOOR.SYS remote/DOOR.SYS.full

# The door's processor time so far, in clock ticks (user and system).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Sends the sysop's Down key (scan code 50h) on the console socket and hangs
# up at once, leaving the screen the door sends unread.
sysop_down() {
    python3 - "$sock" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect(sys.argv[1])
s.send(b"K\x00\x50")
EOF
}

for run in utf8:time telnet:key plain:time; do
    option=${run%%:*} ending=${run##*:}
    label="$option, $ending"
    case $ending in
        time) minutes=1 ;;
        key) minutes=3 ;;
    esac
    # Line 19 of DOOR.SYS: the minutes left.
    sed "19s/.*/$minutes\r/" remote/DOOR.SYS.full > remote/DOOR.SYS
    echo 0 > "$step"
    rm -f "$sock"
    options=",$option"
    [ "$option" = plain ] && options=
    PENDREL_CONSOLE="socket:$sock" LD_PRELOAD=$shim CLOCK_STEP_FILE=$step CLOCK_STEP_MONOTONIC=1 \
        start_listen_door "$options" remote/PENDREL.CNF
    caller_connect "$work/caller.bin"
    wait_bytes "$work/caller.bin" "Which Door Would You Like To Enter ?"
    case $option in
        utf8) perl -e '$b = "\xff" x 65536; print $b while 1' >&3 2>/dev/null & ;;
        telnet) perl -e '$b = "\xff\xf1" x 32768; print $b while 1' >&3 2>/dev/null & ;;
        plain) perl -e '$b = "\e[A" x 21845; print $b while 1' >&3 2>/dev/null & ;;
    esac
    flood_pid=$!
    e2e_pids+=("$flood_pid")
    sleep 0.5  # the flood under way
    kill -0 "$door_pid" 2>/dev/null || fail "$label: the door ended at the flood"
    t0=$(cpu_ticks "$door_pid") s0=$(date +%s%N)
    sleep 2
    t1=$(cpu_ticks "$door_pid") s1=$(date +%s%N)
    percent=$(( (t1 - t0) * 100 * 1000000000 / $(getconf CLK_TCK) / (s1 - s0) ))
    echo "$label: the door used $percent % of a core during the flood"
    [ "$percent" -lt 50 ] || fail "$label: the door used $percent % of a core on bytes it drops"
    start=$(date +%s%N)
    case $ending in
        time) echo 60 > "$step" ;;
        key) sysop_down || fail "$label: the sysop could not type" ;;
    esac
    wait_exit "$door_pid" "$LIMIT_S"
    took_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "$label: the door ended $took_ms ms later"
    [ "$rc" = 0 ] || fail "$label: the door ended with code $rc, expected 0"
    wait_bytes "$work/caller.bin" "Your Time Has Expired!" 5
    kill "$flood_pid" 2>/dev/null
    wait "$flood_pid" 2>/dev/null
    exec 3>&-
    wait "$caller_pid" 2>/dev/null
done
echo "PASS: a flood of dropped bytes costs the door little, and its time limit and the sysop's keys end it"
