#!/bin/bash
# A caller who makes the door send and then never reads does not hold the
# node: on a listen: line, a ,telnet one and a stdio pty, a door whose
# output is held up still ends at its time limit, at the sysop's F8 and at
# the caller's hang-up, each within a bounded time, and sleeps while it
# waits. held_output.py drives the nine runs at once and prints how long
# each door took to end.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

command -v python3 >/dev/null || fail "python3 is not installed (scripts/install-deps.sh)"
python3 "$src/tests/e2e/held_output.py" "$bin" "$work" "$tmux_socket" "$src" ||
    fail "a door with its output held up did not end as it should (above)"
