#!/bin/bash
# The start scripts of docs/INTEGRATION.md, taken out of the guide as they
# are written there, run the bundled example set-up for a caller: the caller
# chooses door 2, sees that door script's calendar, answers its Enter
# prompt, comes back to the menu and leaves with X. The node script (every
# BBS section) and the guest script (the plain telnet listener) are both
# run, on a pty as the guide's socat line runs them; the caller is a second
# program that socat joins to that pty. The ENiGMA socket wrapper is run as
# ENiGMA runs it: a pty nobody types on as standard input, and a port on
# 127.0.0.1 where the caller waits for the door to connect; the caller must
# get the menu and the door script over that socket, and nothing of them
# may go to the pty. No traffic leaves loopback.
#
#   test_integration_guide.sh PENDREL     (PENDREL_SOURCE_DIR: the checkout;
#                                          GUIDE_KEEP=1 keeps the work directory)

set -u
pendrel=$(realpath "${1:?pendrel binary}")
src=${PENDREL_SOURCE_DIR:?}
tmp=$(mktemp -d /tmp/pendrel-guide.XXXXXX) || exit 1
[ -n "${GUIDE_KEEP:-}" ] || trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/bin" "$tmp/drop"
ln -s "$pendrel" "$tmp/bin/pendrel"
cp -rL "$src/examples" "$tmp/doors"
cp "$src/examples/remote/DOOR.SYS" "$tmp/drop/"
export PATH="$tmp/bin:$PATH" PENDREL_COM1=stdio PENDREL_CONSOLE=none
unset PENDREL_COM2 PENDREL_COM3 PENDREL_COM4

# Prints the guide's sh block that holds the line "# NAME", with the door
# directory of the guide replaced by the test's copy of the examples.
guide_script() {
    awk -v name="# $1" '
        /^```(sh|bash)$/ { inblock = 1; block = ""; found = 0; next }
        /^```/ && inblock { if (found) { printf "%s", block; exit } inblock = 0; next }
        inblock { block = block $0 "\n"; if (index($0, name) == 1) found = 1 }
    ' "$src/docs/INTEGRATION.md" | sed "s|/srv/bbs/doors/pendrel|$tmp/doors|g"
}

# The caller: its standard input is what the door sends, its standard
# output what the caller types. Each answer waits for the text before it.
cat > "$tmp/caller.sh" <<'EOF'
#!/bin/bash
out=$1
# A background job would read /dev/null: hand it the door's output on fd 3.
exec 3<&0
cat <&3 > "$out" &
count() { grep -a -o "$1" "$out" 2>/dev/null | wc -l; }
wait_for() {  # wait_for TEXT N: until TEXT has arrived N times (10 s at most)
    local i
    for i in $(seq 100); do
        [ "$(count "$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
}
wait_for "Which Door" 1 && printf '2\r' &&
    wait_for "Press Enter to return\|Unable to Door File" 1 && printf '\r' &&
    wait_for "Which Door" 2 && printf 'x\r'
wait
EOF

status=0
for script in pendrel-node.sh pendrel-guest.sh; do
    guide_script "$script" > "$tmp/$script"
    if ! [ -s "$tmp/$script" ]; then
        echo "FAIL: no sh block with '# $script' in docs/INTEGRATION.md"
        status=1
        continue
    fi
    out="$tmp/${script%.sh}.out"
    timeout 60 socat SYSTEM:"bash $tmp/caller.sh $out" \
        SYSTEM:"sh $tmp/$script $tmp/drop 1",pty,setsid,ctty 2>/dev/null
    text=$(tr -d '\r' < "$out")
    for want in "Today is" "Returning to Harbour Light BBS."; do
        case $text in
            *"$want"*) ;;
            *) echo "FAIL: $script: the caller never saw '$want'"; status=1 ;;
        esac
    done
    case $text in
        *"Unable to Door File"*) echo "FAIL: $script: door 2 was not found"; status=1 ;;
    esac
    [ "$status" -eq 0 ] || { echo "--- what the caller saw:"; printf '%s\n' "$text" | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | tail -15; }
done

# Checks what the caller saw in $2 for the run named $1: door 2's calendar,
# the farewell, and the menu a second time after the door script.
caller_saw_all() {
    local label=$1 text
    text=$(tr -d '\r' < "$2")
    for want in "Today is" "Returning to Harbour Light BBS."; do
        case $text in
            *"$want"*) ;;
            *) echo "FAIL: $label: the caller never saw '$want'"; status=1 ;;
        esac
    done
    [ "$(grep -a -o "Which Door" "$2" | wc -l)" -ge 2 ] ||
        { echo "FAIL: $label: the menu did not come back after the door script"; status=1; }
}

# The socket form under ENiGMA: its wrapper, with the node script beside it.
guide_script pendrel-node.sh > "$tmp/doors/pendrel-node.sh"
chmod +x "$tmp/doors/pendrel-node.sh"  # as the guide says to make it
guide_script pendrel-enigma-socket.sh > "$tmp/enigma-socket.sh"
if ! [ -s "$tmp/enigma-socket.sh" ]; then
    echo "FAIL: no sh block with '# pendrel-enigma-socket.sh' in docs/INTEGRATION.md"
    exit 1
fi
out="$tmp/enigma-socket.out"
listener=""
for try in 1 2 3 4 5 6 7 8; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
    : > "$tmp/listen.err"
    socat -d -d TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr SYSTEM:"bash $tmp/caller.sh $out" \
        2> "$tmp/listen.err" &
    listener=$!
    for i in $(seq 50); do
        grep -q "listening on" "$tmp/listen.err" && break 2
        kill -0 "$listener" 2>/dev/null || break
        sleep 0.1
    done
    kill "$listener" 2>/dev/null
    wait "$listener" 2>/dev/null
    listener=""
done
if [ -z "$listener" ]; then
    echo "FAIL: no loopback port to listen on: $(cat "$tmp/listen.err")"
    exit 1
fi
# ENiGMA's pty: only read, never typed on; what reaches it is kept.
unset PENDREL_COM1 PENDREL_CONSOLE
timeout 60 socat -u SYSTEM:"bash $tmp/enigma-socket.sh $tmp/drop/DOOR.SYS 1 $port",pty,setsid,ctty \
    OPEN:"$tmp/bbs-pty.out",creat,trunc 2>/dev/null
wait "$listener"
caller_saw_all pendrel-enigma-socket.sh "$out"
for unwanted in "Which Door" "Today is"; do
    if grep -qaF "$unwanted" "$tmp/bbs-pty.out"; then
        echo "FAIL: pendrel-enigma-socket.sh: '$unwanted' went to the BBS's pty"
        status=1
    fi
done
[ "$status" -eq 0 ] || { echo "--- what the caller saw:"; tr -d '\r' < "$out" | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | tail -15; }
exit "$status"
