#!/bin/bash
# A burst of caller input against the real binary: the sysop's terminal in
# tmux, the caller on loopback TCP. The caller answers the prompt with "2",
# 4000 characters more than the answer holds, and Enter: door 2 is chosen.
# In a second session the sysop opens a chat (F10) and the caller pastes
# 4000 characters without a space: the echo comes back whole, in order and
# wrapped at 76. Each is timed from the caller's write to the last byte of
# what answers it; the door promises a second, and a loaded machine is
# allowed one more (LIMIT_MS).
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

LIMIT_MS=${BURST_LIMIT_MS:-2000}
BYTES=4000

# Milliseconds on the wall clock.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# What the caller received after the last occurrence of a marker, with the
# colour sequences taken out.
received_after() {
    perl -0777 -e 'my ($marker, $file) = @ARGV; open my $f, "<", $file or exit; local $/; $_ = <$f>;
                   my $i = rindex($_, $marker); exit if $i < 0; $_ = substr($_, $i); s/\e\[[0-9;]*m//g; print' "$1" "$2"
}

# True when what the caller received after marker holds the text of a file.
received_holds() {
    received_after "$1" "$3" | perl -0777 -e 'open my $f, "<", $ARGV[0] or exit 1; local $/; my $w = <$f>;
                                                exit(index(<STDIN>, $w) < 0 ? 1 : 0)' "$2"
}

# Polls until what the caller received after marker holds the text of the
# file expected; sets took_ms, measured from t0. Fails after LIMIT_MS.
wait_for_text() {
    local marker=$1 expected=$2 t0=$3 out=$4 what=$5
    for (( ; ; )); do
        took_ms=$(( $(now_ms) - t0 ))
        received_holds "$marker" "$expected" "$out" && return 0
        [ "$took_ms" -le "$LIMIT_MS" ] || fail "$what did not come within ${LIMIT_MS} ms"
        sleep 0.02
    done
}

# How often the caller has received text.
times_received() { grep -aoF -- "$1" "$2" | wc -l; }

# The paste: printable characters without a space; and its echo, in lines
# of 76 with CR LF between.
perl -e 'print join "", map { chr(33 + $_ % 94) } 0 .. '"$((BYTES - 1))" > "$work/paste"
perl -0777 -ne 'print join "\r\n", unpack("(A76)*", $_)' "$work/paste" > "$work/paste.echo"
[ "$(wc -c < "$work/paste")" = "$BYTES" ] || fail "the paste was not made"

# Starts the door in the tmux window, listening on a port the kernel picks,
# and connects the caller; waits for the prompt.
start_session() {
    rm -f DOOR.BAT
    tmux_listen_door "" remote/PENDREL.CNF
    caller_connect "$1"
    wait_bytes "$1" "Which Door Would You Like To Enter ?"
    sleep 0.2
}

# Ends the tmux window of a session that is over.
end_session() {
    exec 3>&-
    tmux_stop
}

# 1. The prompt: a choice, far more than the answer holds, and Enter.
start_session "$work/prompt.bin"
printf 'Compile Date' > "$work/answer.want"
t0=$(now_ms)
# In one write, so that the door reads it in one go.
printf '2%s\r' "$(head -c "$BYTES" /dev/zero | tr '\0' x)" > "$work/answer"
cat "$work/answer" >&3 || fail "cannot send the answer"
wait_for_text "Which Door Would You Like To Enter ?" "$work/answer.want" "$t0" "$work/prompt.bin" "the answer to the prompt"
echo "a choice, $BYTES ignored bytes and Enter answered in $took_ms ms"
wait_file rc 15
[ "$(cat rc)" = 157 ] || fail "the choice ended with exit code $(cat rc), expected 157"
cmp -s DOOR.BAT DOOR2.BAT || fail "DOOR.BAT is not door 2's batch file"
end_session

# 2. The paste into a chat.
start_session "$work/chat.bin"
keys F10
wait_bytes "$work/chat.bin" "Hi, This Is "
sleep 0.2  # the rest of the banner
t0=$(now_ms)
cat "$work/paste" >&3 || fail "cannot send the paste"
wait_for_text "Hi, This Is " "$work/paste.echo" "$t0" "$work/chat.bin" "the paste's echo"
echo "a paste of $BYTES bytes echoed in $took_ms ms"
# Whole and in order: nothing but the echo follows the banner.
after=$(received_after "Hi, This Is " "$work/chat.bin" | perl -0777 -pe 's/^.*?\r\n\x07?\r\n//s')
[ "$after" = "$(cat "$work/paste.echo")" ] ||
    fail "the echo is not the paste wrapped at 76: $(printf %s "$after" | head -c 300 | od -c | head -20)"
# The sysop sees it too.
wait_screen "$(head -c 76 "$work/paste" | tail -c 40)" 5
# The chat gives the prompt an Enter: "Invalid Selection!", a pause, and the
# menu and the prompt again, which X waits for (keys typed during the menu
# are taken by its display).
prompts=$(times_received "Which Door Would You Like To Enter ?" "$work/chat.bin")
keys Escape
for ((i = 0; i < 100; i++)); do
    [ "$(times_received "Which Door Would You Like To Enter ?" "$work/chat.bin")" -gt "$prompts" ] && break
    sleep 0.1
done
send 'X\r'
wait_file rc 15
[ "$(cat rc)" = 0 ] || fail "X after the chat ended with exit code $(cat rc), expected 0"
echo "PASS: 4000 ignored bytes at the prompt and a 4000-byte paste into a chat, each answered within ${LIMIT_MS} ms"
