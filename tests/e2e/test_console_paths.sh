#!/bin/bash
# Console and line paths that are not what they should be.
#   1. The console socket's name is swapped for a link to another file just
#      after bind(): the door must not change that file's mode (it never
#      acts on the name after making the socket), and it refuses to go on.
#   2. PENDREL_CONSOLE naming a FIFO, a regular file or a directory, and
#      tty:PATH naming a FIFO or a regular file: refused at once with one
#      line on standard error and exit code 1, never waited on.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"
command -v strace > /dev/null || { echo "SKIP: strace is not installed"; exit 0; }

# 1. bind() is held back 1.5 s on its way out, so the name can be swapped
# while the door is between bind and what follows it.
sockdir=$(mktemp -d "${TMPDIR:-/tmp}/pendrel-sock.XXXXXX") || fail "mktemp"
trap 'rm -rf "$sockdir"; e2e_cleanup' EXIT
printf 'private\n' > "$work/victim"
chmod 644 "$work/victim"
tmux_start "PENDREL_CONSOLE=socket:$sockdir/s ASAN_OPTIONS='$(untraced_leak_check)' strace -qq -f -o /dev/null -e trace=bind \
-e inject=bind:delay_exit=1500000 '$bin' 2> '$work/sock.err'; echo \$? > '$work/rc'"
for ((i = 0; i < 100; i++)); do
    [ -S "$sockdir/s" ] && break
    sleep 0.05
done
[ -S "$sockdir/s" ] || fail "the console socket did not appear"
mv "$sockdir/s" "$sockdir/moved" && ln -s "$work/victim" "$sockdir/s" || fail "could not swap the socket's name"
for ((i = 0; i < 100; i++)); do
    [ -s "$work/rc" ] && break
    sleep 0.1
done
mode=$(stat -c %a "$work/victim")
[ "$mode" = 644 ] || fail "the door changed the mode of the file the socket's name was linked to (now $mode)"
[ -s "$work/rc" ] || fail "the door went on with a console socket replaced under it"
[ "$(cat "$work/rc")" = 1 ] || fail "the door went on with a console socket replaced under it (exit $(cat "$work/rc"))"
grep -qF "was replaced" "$work/sock.err" || fail "no word of the replaced socket: $(cat "$work/sock.err")"
[ "$(readlink "$sockdir/s")" = "$work/victim" ] || fail "the door removed the link put in its socket's place"
tmux_stop

# 2. Files that are no terminal. Each run is bounded by timeout, so a door
# that waits on one fails the test instead of hanging it.
mkfifo "$work/fifo"
printf 'not a terminal\n' > "$work/file"
mkdir "$work/dir"
for setting in CONSOLE=fifo:FIFO CONSOLE=file:"regular file" CONSOLE=dir:directory \
    COM1=fifo:"not a terminal" COM1=file:"not a terminal"; do
    name=${setting%%=*}
    rest=${setting#*=}
    target=$work/${rest%%:*}
    want=${rest#*:}
    case $name in
    CONSOLE) env_setting=(PENDREL_CONSOLE="$target") ;;
    COM1) env_setting=(PENDREL_CONSOLE=none PENDREL_COM1="tty:$target") ;;
    esac
    rc=0
    env "${env_setting[@]}" timeout 10 "$bin" < /dev/null > "$work/out" 2> "$work/err" || rc=$?
    [ "$rc" != 124 ] || fail "$name=$target: the door waited on it"
    [ "$rc" = 1 ] || fail "$name=$target: exit $rc, expected 1 ($(cat "$work/err"))"
    [ "$(wc -l < "$work/err")" = 1 ] || fail "$name=$target: expected one line, got: $(cat "$work/err")"
    grep -qF "PENDREL_$name" "$work/err" || fail "$name=$target: the line does not name the setting: $(cat "$work/err")"
    grep -qF "$want" "$work/err" || fail "$name=$target: the line does not say \"$want\": $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$name=$target: the door wrote to its standard output"
done
[ "$(cat "$work/file")" = "not a terminal" ] || fail "a regular file named as a terminal was changed"

echo "PASS: the console socket's mode is set without its name; FIFOs, files and directories are refused as console or tty line"
