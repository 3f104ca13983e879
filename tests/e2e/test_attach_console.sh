#!/bin/bash
# The sysop's console on a socket, with a remote caller over loopback TCP:
# the socket is private to its owner (0600); a sysop whose terminal closes
# is detached; `pendrel --attach` in a tmux window shows the menu and the
# status bar and its keys are the local keyboard (End, F10 chat both ways,
# ESC); a second sysop is turned away; Ctrl-] detaches while the door runs
# on, and a later attach shows the screen as it is then; the caller's X
# ends the door with code 0 and the socket is removed.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

sock=$work/node1.sock
caller=$work/caller.bin

# The caller's received text without its ANSI colour and cursor sequences.
caller_text() {
    sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$caller" | tr -d '\r'
}

# Polls until the caller's text (colours removed) contains TEXT.
wait_caller_text() {
    local text=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        caller_text | grep -qaF -- "$text" && return 0
        sleep 0.1
    done
    fail "the caller did not receive \"$text\" within ${limit}s"
}

# Polls until the caller has received TEXT at least N times.
wait_caller_count() {
    local text=$1 n=$2 i
    for ((i = 0; i < 150; i++)); do
        [ "$(grep -aoF -- "$text" "$caller" | wc -l)" -ge "$n" ] && return 0
        sleep 0.1
    done
    fail "the caller did not receive \"$text\" $n times"
}

PENDREL_CONSOLE="socket:$sock" start_listen_door "" remote/PENDREL.CNF
caller_connect "$caller"
wait_bytes "$caller" "Which Door Would You Like To Enter ?"
wait_file "$sock"
[ -S "$sock" ] || fail "$sock is not a socket"
[ "$(stat -c %a "$sock")" = 600 ] || fail "the console socket has mode $(stat -c %a "$sock"), expected 600"

# A sysop whose terminal goes away is detached: the attach ends, the door
# runs on and takes the next sysop.
tmux_start "'$bin' --attach '$sock'"
wait_screen "Which Door Would You Like To Enter ?"
attach_pid=$(pgrep -P "$(tmux -L "$tmux_socket" list-panes -t 0 -F '#{pane_pid}')" -x pendrel) ||
    fail "cannot find the attach process"
tmux -L "$tmux_socket" kill-server
for ((i = 0; i < 100; i++)); do
    kill -0 "$attach_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$attach_pid" 2>/dev/null && fail "the attach did not end when its terminal closed"
kill -0 "$door_pid" 2>/dev/null || fail "the door ended when the sysop's terminal closed"

# The sysop's terminal: attach, and after a detach wait for Enter and
# attach again. Each attach's exit code goes to a file.
tmux_start "'$bin' --attach '$sock'; echo \$? > '$work/attach1.rc'; read again; '$bin' --attach '$sock'; echo \$? > '$work/attach2.rc'"
wait_screen "Which Door Would You Like To Enter ?"
wait_screen "Jonah Whitcombe"
screen | grep -qF "H A R B O U R   L I G H T   D O O R S" || fail "the attached screen lacks the menu"
screen | grep -qF "╔═══" || fail "the attached screen lacks the menu's box drawing"
bar=$(screen | sed -n 24p)
case $bar in
    " 2 (38400) Jonah Whitcombe"*) ;;
    *) fail "row 24 of the attached screen is not the caller line with node 2 and (38400): '$bar'" ;;
esac

keys End
wait_screen "[F5] = Dos Shell"
screen | sed -n 24p | grep -qF "[F5] = Dos Shell" || fail "the key help is not on row 24"

# Only one sysop at a time; the one attached stays attached.
timeout 10 "$bin" --attach "$sock" < /dev/null > "$work/second.out" 2> "$work/second.err"
rc=$?
[ "$rc" != 0 ] && [ "$rc" != 124 ] || fail "a second attach ended with code $rc, expected a refusal"
grep -qF "another sysop is attached" "$work/second.err" ||
    fail "a second attach did not say why it was refused: '$(cat "$work/second.err")'"

# Chat: the caller is greeted with the sysop's first name, each side's
# typing reaches the other, ESC ends it.
keys F10
wait_caller_text "Hi, This Is Morgan"
wait_screen "Hi, This Is Morgan"
keys -l "Ahoy from the sysop"
wait_caller_text "Ahoy from the sysop"
send 'Greetings sysop'
wait_screen "Ahoy from the sysopGreetings sysop"
# Ending the chat ends the pending menu answer like Enter: it was empty, so
# the menu says Invalid Selection! and is shown again.
keys Escape
wait_screen "Invalid Selection!"
wait_caller_count "Which Door Would You Like To Enter ?" 2

# Ctrl-] detaches; the door runs on without a sysop.
keys C-]
wait_value "$work/attach1.rc"
[ "$value" = 0 ] || fail "the detached attach ended with code $value, expected 0"
wait_screen "pendrel: detached"
kill -0 "$door_pid" 2>/dev/null || fail "the door ended when the sysop detached"

# The caller types while nobody watches; the next attach shows it.
send 'X'
wait_caller_text "(1 - 4) X"
keys Enter
wait_screen "(1 - 4) X"
screen | sed -n 24p | grep -qF "[F5] = Dos Shell" || fail "the second attach lacks the status bar as it was left"
screen | grep -qF "Ahoy from the sysop" && fail "the second attach shows the old chat screen, not the current one"

send '\r'
wait_exit "$door_pid" 20
[ "$rc" = 0 ] || fail "X ended the door with exit code $rc, expected 0"
wait_caller_text "Returning to Harbour Light BBS."
[ ! -e "$sock" ] || fail "the console socket is still there after the door ended"

# The door has gone: the attach stays, says that it waits for the node's
# next door, and costs no CPU time while it waits.
wait_screen "Waiting for the next door (Ctrl-] detaches)"
[ ! -e "$work/attach2.rc" ] || fail "the attach ended when the door closed its console: $(cat "$work/attach2.rc")"
attach_pid=$(pgrep -P "$(tmux -L "$tmux_socket" list-panes -t 0 -F '#{pane_pid}')" -x pendrel) ||
    fail "cannot find the waiting attach process"
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before=$(cpu_ticks "$attach_pid")
sleep 2
used=$(( $(cpu_ticks "$attach_pid") - before ))
[ "$used" -lt 50 ] || fail "the waiting attach used $used clock ticks of CPU in 2 s"

# The node's next door on the same path: the same attach shows it and types
# into it, without the note; Ctrl-] then detaches.
caller=$work/caller2.bin
PENDREL_CONSOLE="socket:$sock" start_listen_door "" remote/PENDREL.CNF
caller_connect "$caller"
wait_bytes "$caller" "Which Door Would You Like To Enter ?"
for ((i = 0; i < 150; i++)); do
    screen | grep -qF "Waiting for the next door" || break
    sleep 0.1
done
screen | grep -qF "Waiting for the next door" && fail "the attach did not take the next door"
wait_screen "Which Door Would You Like To Enter ?"
screen | grep -qF "Returning to Harbour Light BBS." && fail "the attach still shows the first door's last screen"
keys End
wait_screen "[F5] = Dos Shell"
keys C-]
wait_value "$work/attach2.rc"
[ "$value" = 0 ] || fail "the detach while watching the second door ended with code $value, expected 0"
wait_screen "pendrel: detached"
kill -0 "$door_pid" 2>/dev/null || fail "the second door ended when the sysop detached"
send 'X\r'
wait_exit "$door_pid" 20
[ "$rc" = 0 ] || fail "X ended the second door with exit code $rc, expected 0"

# Root's attach to another user's socket: refused in a directory others can
# write (a socket planted in a sticky /tmp-like directory), taken in that
# user's own 0700 directory (where this bare listener then sends no screen).
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
    chmod o+x "$work"  # nobody reaches the directories below
    for place in shared private; do
        dir=$work/$place
        mkdir "$dir"
        if [ "$place" = shared ]; then chmod 1777 "$dir"; else chown nobody "$dir"; chmod 700 "$dir"; fi
        setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
            socat "UNIX-LISTEN:$dir/node.sock,type=5,mode=666" /dev/null 2> /dev/null &
        planted=$!
        e2e_pids+=("$planted")
        wait_file "$dir/node.sock"
        [ "$(stat -c %U "$dir/node.sock")" = nobody ] || fail "the planted socket is not nobody's"
        timeout 20 "$bin" --attach "$dir/node.sock" < /dev/null > /dev/null 2> "$work/root-$place.err"
        rc=$?
        [ "$rc" = 1 ] || fail "root's attach to nobody's $place socket ended with $rc, expected 1"
        [ "$(wc -l < "$work/root-$place.err")" = 1 ] || fail "root's attach said more than one line: $(cat "$work/root-$place.err")"
        case $place in
            shared) want="its directory $dir can be written by users other than uid $(id -u nobody) and root" ;;
            private) want="does not answer" ;;
        esac
        grep -qF "$want" "$work/root-$place.err" ||
            fail "root's attach to nobody's $place socket said: $(cat "$work/root-$place.err")"
        kill "$planted" 2>/dev/null
        wait "$planted" 2>/dev/null
    done
fi
echo "PASS: console socket 0600, terminal loss detaches, attach, key help, one sysop only, chat both ways, detach and re-attach, exit 0, the attach waits for the next door, root refuses a planted socket"
