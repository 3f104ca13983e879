#!/bin/bash
# The README as a newcomer follows it. Its picture of the sysop's screen is
# compared row by row with the example really running in an 80x25 window
# (the times on row 24 aside), and so is the key help that End shows on the
# status bar's rows. Its remote-caller example is run as written (on a free
# loopback port instead of 2323): a telnet client in a UTF-8 window must
# show the menu's line drawing as such, and X must end the door with 0.
#
#   test_readme.sh PENDREL      (PENDREL_SOURCE_DIR: the checkout)
. "$(dirname "$0")/../e2e/lib.sh"
e2e_setup "$@"
readme="$src/README.md"

# Prints the Nth fenced block after the README heading $1 (N from 1).
readme_block() {
    awk -v head="$1" -v want="$2" '
        $0 == head { inside = 1; next }
        inside && /^## / { exit }
        inside && /^```/ { if (inblock) { inblock = 0; if (n == want) exit; next }
                           inblock = 1; n++; next }
        inside && inblock && n == want { print }
    ' "$readme"
}
# The rows as compared: trailing blanks dropped, the clock times masked.
rows() { sed -e 's/[[:space:]]*$//' -e 's/[0-9][0-9]:[0-9][0-9]/HH:MM/g'; }

# The sysop's screen of the local example.
readme_block "## What the sysop sees" 1 | rows > "$work/picture.txt"
readme_block "## What the sysop sees" 2 | rows > "$work/keys.txt"
[ "$(wc -l < "$work/picture.txt")" -eq 25 ] ||
    fail "the README's picture of the screen has $(wc -l < "$work/picture.txt") rows, not 25"
tmux_start "PENDREL='$bin' ./start.sh"
wait_screen "Which Door Would You Like To Enter ?"
# The screen may still be drawing: compare until it matches or 5 s have gone.
for ((i = 0; i < 50; i++)); do
    screen | rows > "$work/screen.txt"
    cmp -s "$work/picture.txt" "$work/screen.txt" && break
    sleep 0.1
done
diff -u "$work/picture.txt" "$work/screen.txt" ||
    fail "the README's picture differs from the example's screen"
keys End
wait_screen "[F5] = Dos Shell"
screen | sed -n 24,25p | rows > "$work/screen-keys.txt"
diff -u "$work/keys.txt" "$work/screen-keys.txt" ||
    fail "the README's key help differs from what End shows"
keys x Enter
wait_gone "Which Door"
tmux_stop

# The remote caller, as the README writes it.
door_line=$(grep -m1 'PENDREL_COM1=listen:' "$readme" | sed 's/^ *//')
telnet_line=$(grep -m1 '^ *telnet 127.0.0.1' "$readme" | sed -e 's/^ *//' -e 's/ *#.*//')
[ -n "$door_line" ] && [ -n "$telnet_line" ] || fail "no remote-caller example in the README"
case $door_line in
    "cd examples && "*) door_line=${door_line#cd examples && } ;;
    *) fail "the remote-caller example does not start in examples/: $door_line" ;;
esac
door_line=${door_line//..\/build\/pendrel/$bin}
# Whether something listens on 127.0.0.1:$port (read from /proc: a test
# connection would be the door's one caller).
listening() { grep -qi "0100007F:$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp; }
for try in 1 2 3 4 5 6; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
    tmux_start "${door_line//2323/$port}; echo \$? > rc"
    for ((i = 0; i < 50; i++)); do
        listening && break 2
        [ -e rc ] && break
        sleep 0.1
    done
    tmux_stop rc
done
listening || fail "the README's door did not listen"
tmux -L "$tmux_socket" new-session -d -s caller -x 80 -y 25 -c "$work/examples" \
    "LANG=C.UTF-8 ${telnet_line//2323/$port}; sleep 600" || fail "no window for telnet"
caller_screen() { tmux -L "$tmux_socket" capture-pane -p -t caller; }
for ((i = 0; i < 150; i++)); do
    caller_screen | grep -qF "Which Door Would You Like To Enter ?" && break
    sleep 0.1
done
caller_screen > "$work/caller.txt"
grep -qF "Which Door Would You Like To Enter ?" "$work/caller.txt" ||
    { cat "$work/caller.txt"; fail "the caller's telnet never showed the prompt"; }
grep -qF "╔═══" "$work/caller.txt" && grep -qF "H A R B O U R" "$work/caller.txt" ||
    { cat "$work/caller.txt"; fail "the caller's UTF-8 terminal does not show the menu's line drawing"; }
tmux -L "$tmux_socket" send-keys -t caller x Enter
wait_file rc
[ "$(cat rc)" = 0 ] || fail "the door ended with $(cat rc) after X, not 0"
echo "PASS: the README's screen, key help and remote caller"
