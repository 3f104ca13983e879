#!/bin/bash
# The host's clock set during a session: two hours forward at the prompt
# (which once ended the session at once with "No Response In 4 Minutes!" or
# "Your Time Has Expired!") ends nothing, and the status bar's clock does not
# jump; a day back afterwards neither. The caller then chooses a door as
# usual. The clock is stepped for the door alone by a preload library.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
shim=${PENDREL_CLOCK_SHIM:-$(dirname "$bin")/libpendrel_clock_shim.so}
[ -f "$shim" ] || fail "no clock shim at $shim"

step="$work/clock.step"
echo 0 > "$step"
tmux_start "LD_PRELOAD='$shim' CLOCK_STEP_FILE='$step' '$bin'; echo \$? > rc"
wait_screen "Which Door Would You Like To Enter ?"
clock_before=$(screen | sed -n 24p | awk '{print $NF}')

# Each step is followed by an answer the door must read and refuse: it
# checks the time for every key, so a step that ended the session would
# end it there.
for seconds in 7200 -86400; do
    echo "$seconds" > "$step"
    keys 9 Enter
    wait_screen "Invalid Selection!"
    wait_gone "Invalid Selection!"
    wait_screen "Which Door Would You Like To Enter ?"
done
clock_after=$(screen | sed -n 24p | awk '{print $NF}')
keys 2 Enter
wait_file rc
screen | grep -qF "No Response" && fail "the step ended the session with No Response"
screen | grep -qF "Time Has Expired" && fail "the step ended the session's time"
[ "$(cat rc)" = 157 ] || fail "door 2 after the clock steps gave exit code $(cat rc), expected 157"
cmp -s DOOR.BAT DOOR2.BAT || fail "DOOR.BAT is not a copy of DOOR2.BAT"
# The status bar's clock (hh:mm) moved by the minutes that passed, not by hours.
to_minutes() { echo $((10#${1%%:*} * 60 + 10#${1##*:})); }
moved=$(( ($(to_minutes "$clock_after") - $(to_minutes "$clock_before") + 1440) % 1440 ))
[ "$moved" -le 2 ] || fail "the status bar's clock went from $clock_before to $clock_after"
echo "PASS: steps of the host clock end nothing and move no clock of the door"
