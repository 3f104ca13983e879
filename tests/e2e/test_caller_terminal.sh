#!/bin/bash
# The caller's own terminal is never the sysop's console. The door runs the
# way a BBS's forkpty or socat's EXEC,pty,setsid,ctty starts it: its
# standard input and output and its controlling terminal are the caller's
# pty, reached here over loopback TCP.
#   - With PENDREL_CONSOLE unset and the line given as fd:0 or tty:PATH (or
#     stdio), the door takes no console: the caller sees no status
#     bar and no full-screen switch, F5 (ESC [ 15 ~) and typed commands run
#     no shell, and X ends the door with 0 as usual.
#   - PENDREL_CONSOLE naming that terminal (tty, or another name of the same
#     device) is refused: one line on standard error, exit 1, and nothing
#     reaches the caller.
#   - A door that cannot start does not tell the caller why.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# What the door runs under socat: the line setting from $CALLER_FORM, the
# console from $CALLER_CONSOLE ("unset" leaves it so; form "default" leaves
# PENDREL_COM1 unset); its code in rc.
cat > "$work/door.sh" <<'EOF'
#!/bin/sh
cd "$CALLER_DIR" || exit 2
case $CALLER_FORM in
    fd) PENDREL_COM1=fd:0 ;;
    tty) PENDREL_COM1=tty:$(tty) ;;
    stdio) PENDREL_COM1=stdio ;;
esac
[ "$CALLER_FORM" = default ] || export PENDREL_COM1
[ "$CALLER_CONSOLE" = unset ] || export PENDREL_CONSOLE="$CALLER_CONSOLE"
export TERM=xterm-256color SHELL=/bin/sh
"$CALLER_BIN" "${CALLER_CNF:-remote/PENDREL.CNF}" 2> door.err
echo $? > rc
EOF
chmod +x "$work/door.sh"

# Starts socat listening on a free loopback port; each connection runs
# door.sh on a new pty that is its controlling terminal, with the line form
# $1, the console $2 and the configuration file $3 (default
# remote/PENDREL.CNF). Sets port and listener_pid.
start_pty_door() {
    local try i
    for ((try = 0; try < 8; try++)); do
        port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
        rm -f "$work/examples/rc" "$work/examples/door.err"
        CALLER_DIR="$work/examples" CALLER_BIN="$bin" CALLER_FORM=$1 CALLER_CONSOLE=$2 CALLER_CNF=${3:-} \
            socat -d -d "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" \
            "EXEC:$work/door.sh,pty,setsid,ctty,raw,echo=0" 2> "$work/socat.err" &
        listener_pid=$!
        e2e_pids+=("$listener_pid")
        for ((i = 0; i < 100; i++)); do
            grep -q "listening on" "$work/socat.err" && return 0
            kill -0 "$listener_pid" 2>/dev/null || break
            sleep 0.1
        done
        wait "$listener_pid" 2>/dev/null
    done
    fail "socat would not listen on a loopback port: $(cat "$work/socat.err")"
}

# Waits until door.sh has written the door's exit code; sets rc.
wait_rc() {
    wait_value "$work/examples/rc" 20
    rc=$value
}


# The caller's screen shows nothing of the sysop's: no status bar, no
# switch to a full-screen buffer, no shell.
no_sysop_screen() {
    local out=$1 what=$2
    grep -qaF "[End]=Keys" "$out" && fail "$what: the caller received the sysop's status bar"
    grep -qaF $'\e[?1049h' "$out" && fail "$what: the caller's terminal was switched to a full screen"
    grep -qaF "Has Exited To Dos" "$out" && fail "$what: F5 from the caller started the sysop's shell"
    [ ! -e "$work/examples/P" ] || fail "$what: a command typed by the caller ran"
    return 0
}

# 1. No console setting: the door serves the caller and takes no console.
for form in fd tty stdio; do
    start_pty_door "$form" unset
    out=$work/caller-$form.bin
    caller_connect "$out"
    wait_bytes "$out" "Which Door Would You Like To Enter ?"
    # F5 as a terminal sends it, then a command for the shell it would open;
    # the door takes F5 as no key at all (Enter after it is an empty answer)
    # and the command as the caller's answer (a few bytes at a time, as
    # typed). Each answer is refused: "" and "TO" are no doors.
    send '\033[15~'
    send '\r'
    wait_count "$out" "Invalid Selection!" 0 15
    grep -qaF $'(1 - 4) \e[0;1;37m[' "$out" && fail "$form: F5 came as typed text"
    wait_count "$out" "Which Door Would You Like To Enter ?" 1 15
    for byte in t o u c h ' ' P '\r'; do
        send "$byte"
        sleep 0.05
    done
    wait_count "$out" "Invalid Selection!" 1 15
    no_sysop_screen "$out" "$form"
    wait_count "$out" "Which Door Would You Like To Enter ?" 2 15
    send 'X\r'
    wait_rc
    [ "$rc" = 0 ] || fail "$form: X ended the door with $rc, expected 0 ($(cat "$work/examples/door.err"))"
    wait_bytes "$out" "Returning to Harbour Light BBS."
    no_sysop_screen "$out" "$form"
    exec 3>&-
    wait "$caller_pid" 2>/dev/null
    kill "$listener_pid" 2>/dev/null
    wait "$listener_pid" 2>/dev/null
done

# 2. A console setting that names the caller's terminal: refused.
for setting in fd:tty tty:tty tty:/dev/stdin stdio:tty fd:/dev/stdout default:tty; do
    form=${setting%%:*}
    console=${setting#*:}
    start_pty_door "$form" "$console"
    out=$work/refused-$form.bin
    caller_connect "$out"
    wait_rc
    [ "$rc" = 1 ] || fail "$setting: the door ended with $rc, expected 1 for a console on the caller's line"
    lines=$(wc -l < "$work/examples/door.err")
    [ "$lines" = 1 ] || fail "$setting: expected one line on standard error, got: $(cat "$work/examples/door.err")"
    grep -qF "PENDREL_CONSOLE" "$work/examples/door.err" ||
        fail "$setting: the error does not name the setting: $(cat "$work/examples/door.err")"
    exec 3>&-
    wait "$caller_pid" 2>/dev/null
    [ ! -s "$out" ] || fail "$setting: the caller received $(wc -c < "$out") bytes before the refusal"
    kill "$listener_pid" 2>/dev/null
    wait "$listener_pid" 2>/dev/null
done
# 3. A door that cannot start says why to the sysop, never on the caller's
# terminal, though that is the controlling one.
mkdir -p nodrop
printf '%s\r\n' nodrop "Test BBS" 0 4 3E8 4 MENU DOORS.LST > nodrop.cnf
start_pty_door fd unset nodrop.cnf
out=$work/nodrop.bin
caller_connect "$out"
wait_rc
[ "$rc" = 1 ] || fail "no drop file: the door ended with $rc, expected 1"
exec 3>&-
wait "$caller_pid" 2>/dev/null
grep -qaF "Could Not" "$out" && fail "no drop file: the caller received the sysop's message"
kill "$listener_pid" 2>/dev/null
wait "$listener_pid" 2>/dev/null
echo "PASS: no console on the caller's pty (fd:0, tty:PATH, stdio); a console setting naming it is refused"
