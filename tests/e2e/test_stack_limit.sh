#!/bin/bash
# The door under small stack limits (ulimit -s), where it may run out of
# stack at start-up: whatever happens, the sysop's terminal is put back
# (modes, cursor, main screen) and the console socket file is removed, as
# the fatal-signal handler does on its own stack. A door that does not run
# out of stack runs its session as usual. The closing line says how each
# run ended.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

crashed=0 ran=0

# Notes how a run ended: by SIGSEGV (139) or by one of the codes given.
note_end() {
    local code=$1
    shift
    if [ "$code" = 139 ]; then
        crashed=$((crashed + 1))
        return 0
    fi
    case " $* " in
        *" $code "*) ran=$((ran + 1)) ;;
        *) fail "$label: exit code $code, expected 139 (SIGSEGV) or one of: $*" ;;
    esac
}

for kb in 32 64 80; do
    # The sysop's terminal as the console: a tmux window.
    label="${kb} KB stack, terminal console"
    tmux_stop rc stty.before stty.after
    tmux_start "stty -g > stty.before; (ulimit -s $kb; exec '$bin') 2> door.err; echo \$? > rc; stty -g > stty.after"
    for ((i = 0; i < 150; i++)); do
        [ -e stty.after ] && break
        screen | grep -qF "Which Door Would You Like To Enter ?" && keys X Enter
        sleep 0.1
    done
    [ -e stty.after ] || fail "$label: the door did not end"
    note_end "$(cat rc)" 0
    cmp -s stty.before stty.after || fail "$label: the terminal's modes were not put back"
    [ "$(tmux -L "$tmux_socket" display -p -t 0 '#{cursor_flag}#{alternate_on}')" = 10 ] ||
        fail "$label: the cursor is hidden or the alternate screen is still on after the exit"
    echo "  $label: exit code $(cat rc)"

    # A console socket, the caller on standard input (gone at once).
    label="${kb} KB stack, console socket"
    sock="$work/console.sock"
    rm -f "$sock"
    (
        ulimit -s "$kb"
        PENDREL_CONSOLE="socket:$sock" exec "$bin" remote/PENDREL.CNF
    ) < /dev/null > "$work/door.out" 2> "$work/door.err" &
    door_pid=$!
    e2e_pids+=("$door_pid")
    wait_exit "$door_pid" 20
    note_end "$rc" 157
    [ ! -e "$sock" ] || fail "$label: the console socket file was left (exit code $rc)"
    echo "  $label: exit code $rc"
done
tmux_stop rc stty.before stty.after

echo "PASS: terminal and console socket put back in every run: $crashed ran out of stack, $ran ran their session"
