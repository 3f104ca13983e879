#!/bin/bash
# pendrel --check on the example set-up and on broken copies of it: the
# example (and its remote caller on a listen: line) passes with exit code 0
# and names what it found; each broken set-up exits 1 with its own one
# problem line. In every case the check runs under strace and must make no
# call that writes, binds, listens or connects, and the set-up's tree
# (names, types, modes, link targets, bytes) is the same afterwards.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

command -v strace > /dev/null || fail "strace is not installed"

# Every entry below a directory: name, type, mode, link target, and the
# bytes' checksum for files.
manifest() {
    find "$1" -mindepth 1 -printf '%P %y %m %l\n' | sort | while read -r name type mode target; do
        if [ "$type" = f ]; then
            echo "$name $type $mode $target $(md5sum < "$1/$name" | cut -c1-32)"
        else
            echo "$name $type $mode $target"
        fi
    done
}

# The calls of a traced run that would change something or reach a line:
# an open for writing or creating, a file made, removed, renamed or
# changed, a socket bound, listening or connected.
changing_calls() {
    grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|(^|[0-9] )(mkdir|mkdirat|rmdir|mknod|mknodat|unlink|unlinkat|rename|renameat2?|link|linkat|symlink|symlinkat|truncate|ftruncate|chmod|fchmod|fchmodat|chown|fchown|fchownat|lchown|bind|listen|connect|accept4?|utimensat)\(' "$1" |
        grep -v ' = -1 ' || true
}

checker=$bin
trace=$work/trace
# Runs the check in directory $1 with the environment words after it, under
# strace; sets rc and out (standard output), and fails when the tree under
# $1 changed or the trace shows a changing call.
run_check() {
    local dir=$1
    shift
    manifest "$dir" > "$work/before"
    (cd "$dir" && env ASAN_OPTIONS="$(untraced_leak_check)" "$@" timeout 20 \
        strace -f -qq -o "$trace" -e trace=file,desc,network "$checker" --check) > "$work/out" 2> "$work/err"
    rc=$?
    out=$(cat "$work/out")
    manifest "$dir" > "$work/after"
    diff "$work/before" "$work/after" > /dev/null || fail "$case: the check changed the set-up: $(diff "$work/before" "$work/after")"
    local calls
    calls=$(changing_calls "$trace" | grep -v -E "setpriv|/proc/self|/dev/tty" | grep -v 'openat(AT_FDCWD, "/etc/' )
    [ -z "$calls" ] || fail "$case: the check made calls that change something: $calls"
    [ ! -s "$work/err" ] || fail "$case: the check wrote to standard error: $(cat "$work/err")"
}

# A fresh copy of the example for case $1, in $dir.
fresh() {
    case=$1
    dir=$work/case-$1
    rm -rf "$dir"
    cp -R "$work/examples" "$dir"
}

# The example as it is, and its remote caller on a loopback listen: line.
fresh example
run_check "$dir"
[ "$rc" = 0 ] || fail "the example: exit code $rc, expected 0: $out"
for want in "config: PENDREL.CNF ($dir/PENDREL.CNF)" "drop file: $dir/DOOR.SYS (52 lines, CR LF line ends" \
    "caller Ada Thornbury, 60 minutes left, ANSI yes, local" "menu for ANSI callers: MENUG ($dir/MENUG)" \
    "menu for plain callers: MENU ($dir/MENU)" "door list: DOORS.LST" "door 4: DOOR4.BAT ($dir/DOOR4.BAT)" \
    "hand-off: DOOR.BAT in $dir"; do
    grep -qF "$want" <<< "$out" || fail "the example's check does not say '$want': $out"
done
[ "$(tail -1 <<< "$out")" = "check: no problems; a caller would get the menu" ] ||
    fail "the example's check does not end with its summary: $out"
grep -q '^problem:' <<< "$out" && fail "the example's check found a problem: $out"

fresh remote
cp remote/PENDREL.CNF "$dir/PENDREL.CNF"
run_check "$dir" PENDREL_COM1=listen:127.0.0.1:1,telnet,utf8
[ "$rc" = 0 ] || fail "the remote example: exit code $rc, expected 0: $out"
grep -qF "remote, COM1, rate 38400, node 2" <<< "$out" || fail "the remote drop file's values are not shown: $out"
grep -qF "caller's line: COM1 through PENDREL_COM1=listen:127.0.0.1:1,telnet,utf8 (not bound by the check)" <<< "$out" ||
    fail "the caller's line is not shown: $out"

# The broken set-ups: a name, what breaks it (shell code run in the copy),
# the environment, and the problem line it must give (a grep -E pattern).
cases=(
    "missing-drop-dir@sed -i '1s|.*|/srv/no-such-bbs/node1\r|' PENDREL.CNF@@^problem: drop-file directory /srv/no-such-bbs/node1: No such file or directory — "
    "relative-drop-dir@sed -i '1s|.*|tmp\r|' PENDREL.CNF@@^problem: drop-file directory tmp \\([^)]*/tmp\\): No such file or directory — .*absolute path"
    "missing-door-sys@rm DOOR.SYS@@^problem: cannot read the drop file .*DOOR.SYS.*: No such file or directory — "
    "missing-door-file@rm DOOR3.BAT@@^problem: door 3: DOOR3.BAT \\([^)]*/DOOR3.BAT\\): No such file or directory — "
    "fifo-menu@rm MENUG; mkfifo MENUG@@^problem: menu MENUG \\([^)]*\\) cannot be read: not a regular file but a FIFO — "
    "shared-console-dir@mkdir shared; chmod 1777 shared@PENDREL_CONSOLE=socket:$work/case-shared-console-dir/shared/node1.sock@^problem: console socket directory [^ ]*/shared can be written by users other than .* — "
    "bad-com1@:@PENDREL_COM1=listen:bbs.example:23@^problem: PENDREL_COM1: 'bbs.example' is not a numeric IPv4 or \\[IPv6\\] address — "
    "missing-tty@:@PENDREL_COM2=tty:/dev/no-such-serial@^problem: PENDREL_COM2: /dev/no-such-serial: No such file or directory — "
    "log-link@touch other.log; ln -s other.log node.log@PENDREL_LOG=$work/case-log-link/node.log@^problem: PENDREL_LOG: [^ ]*/node.log: a symbolic link — "
)
for entry in "${cases[@]}"; do
    IFS='@' read -r name breaks environment want <<< "$entry"
    fresh "$name"
    (cd "$dir" && eval "$breaks") || fail "$name: could not break the set-up"
    # shellcheck disable=SC2086
    run_check "$dir" $environment
    [ "$rc" = 1 ] || fail "$name: exit code $rc, expected 1: $out"
    grep -qE "$want" <<< "$out" || fail "$name: no problem line like '$want': $out"
    [ "$(grep -c '^problem:' <<< "$out")" = 1 ] || fail "$name: not one problem alone: $out"
    [ "$(tail -1 <<< "$out")" = "check: 1 problem" ] || fail "$name: no summary last: $out"
done

# An unreadable menu: another user's 0600 file, the check run as nobody.
if [ "$(id -u)" = 0 ] && id nobody > /dev/null 2>&1; then
    fresh unreadable-menu
    chmod o+x "$work"
    cp "$bin" "$work/pendrel-check" && chmod 755 "$work/pendrel-check"
    checker=$work/pendrel-check
    mkdir "$work/traces" && chown nobody "$work/traces"
    trace=$work/traces/trace
    chown -R nobody "$dir"
    chown root "$dir/MENU" && chmod 600 "$dir/MENU"
    run_check "$dir" setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups
    [ "$rc" = 1 ] || fail "unreadable-menu: exit code $rc, expected 1: $out"
    grep -qE "^problem: menu MENU \([^)]*/MENU\) cannot be read: Permission denied — " <<< "$out" ||
        fail "unreadable-menu: no problem line for the menu: $out"
    [ "$(grep -c '^problem:' <<< "$out")" = 1 ] || fail "unreadable-menu: not one problem alone: $out"
else
    echo "skipped: the unreadable menu needs root and the user nobody"
fi
echo "PASS"
