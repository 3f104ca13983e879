#!/bin/bash
# The start scripts of docs/INTEGRATION.md, taken out of the guide as they
# are written there, run the bundled example set-up for a caller: the caller
# chooses door 2, sees that door script's calendar, answers its Enter
# prompt, comes back to the menu and leaves with X. The node script (every
# BBS section) and the guest script (the plain telnet listener) are both
# run, on a pty as the guide's socat line runs them; the caller is a second
# program that socat joins to that pty. The node script and examples/start.sh
# are also run on a raw pty (no line editing, echo or CR to LF), as some BBS
# servers hand it over: door 2's "read" must still end at the caller's
# Enter. As root, the node script also runs as the BBS's own user (nobody)
# beside a door directory that user cannot write: it must work with the
# node directories made ahead as the guide says, and without them must exit
# 1 with a message in the system log (a logger stand-in) and on standard
# error. The ENiGMA socket wrapper is run as ENiGMA runs it: a pty nobody
# types on as standard input, and a port on 127.0.0.1 where the caller waits
# for the door to connect; the caller must get the menu and the door script
# over that socket, and nothing of them may go to the pty. The by-hand
# check of the guide's last section runs as written beside a live node,
# whose directory and session log it must leave alone. What each server's
# section says is checked against what was measured on the server of the
# version it names (Envy's doors.toml as Envy reads it), and the door's
# own answer to keys typed before its menu against what the guide says of
# it. No traffic leaves loopback.
#
#   test_integration_guide.sh PENDREL     (PENDREL_SOURCE_DIR: the checkout;
#                                          GUIDE_KEEP=1 keeps the work directory)

set -u
umask 022  # the node directories' parent must not be writable by others
pendrel=$(realpath "${1:?pendrel binary}")
src=${PENDREL_SOURCE_DIR:?}
tmp=$(mktemp -d /tmp/pendrel-guide.XXXXXX) || exit 1
[ -n "${GUIDE_KEEP:-}" ] || trap 'rm -rf "$tmp"' EXIT
chmod 0755 "$tmp"  # the run as another user reads the set-up

mkdir -p "$tmp/bin" "$tmp/drop" "$tmp/nodes"
# A copy, not a link: the run as the BBS's user must reach the program from
# a checkout anywhere, one in root's 0700 home too.
cp "$pendrel" "$tmp/bin/pendrel"
chmod 0755 "$tmp/bin/pendrel"
cp -rL "$src/examples" "$tmp/doors"
cp "$src/examples/remote/DOOR.SYS" "$tmp/drop/"
chmod -R a+rX "$tmp/doors" "$tmp/drop"
# A stand-in for logger(1): what the scripts send to the system log.
cat > "$tmp/bin/logger" <<EOF
#!/bin/sh
echo "\$*" >> "$tmp/syslog"
EOF
chmod 0755 "$tmp/bin/logger"
: > "$tmp/syslog"
chmod 0666 "$tmp/syslog"
export PATH="$tmp/bin:$PATH" PENDREL_COM1=stdio PENDREL_CONSOLE=none
unset PENDREL_COM2 PENDREL_COM3 PENDREL_COM4 PENDREL_LOG

# Prints the guide's sh block that holds the line "# NAME", with the paths
# of the guide replaced: the door directory by the test's copy of the
# examples, the node directories by $nodes (default $tmp/nodes), the
# installed program by the one under test, Envy's temp path by $tmp/envy.
guide_script() {
    awk -v name="# $1" '
        /^```(sh|bash)$/ { inblock = 1; block = ""; found = 0; next }
        /^```/ && inblock { if (found) { printf "%s", block; exit } inblock = 0; next }
        inblock { block = block $0 "\n"; if (index($0, name) == 1) found = 1 }
    ' "$src/docs/INTEGRATION.md" |
        sed -e "s|/srv/bbs/doors/pendrel|$tmp/doors|g" \
            -e "s|/var/lib/pendrel|${nodes:-$tmp/nodes}|g" \
            -e "s|/usr/bin/pendrel|$tmp/bin/pendrel|g" \
            -e "s|/srv/envy/temp|$tmp/envy|g"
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

# A script block is saved as it stands, so its "#!" line must be its first.
misplaced=$(awk '
    /^```(sh|bash)$/ { inblock = 1; n = 0; next }
    /^```/ { inblock = 0; next }
    inblock { n++; if (n > 1 && /^#!/) print FILENAME ":" NR ": " $0 }
' "$src/docs/INTEGRATION.md")
if [ -n "$misplaced" ]; then
    echo "FAIL: a script block has its #! line below its first line:"
    echo "$misplaced"
    status=1
fi

# The guide's section NUMBER as one line of text (line breaks and runs of
# blanks as one space), so that a phrase is found across its line breaks.
guide_section() {
    awk -v head="## $1. " 'index($0, head) == 1 { inside = 1; next } inside && /^## / { exit } inside' \
        "$src/docs/INTEGRATION.md" | tr -s ' \n' '  '
}
# What each server section must say (+) and must no longer say (-), as
# measured on the server of the version it names: section|+ or -|text.
while IFS='|' read -r number sign text; do
    case $(guide_section "$number") in
        *"$text"*) found=+ ;;
        *) found=- ;;
    esac
    if [ "$found" != "$sign" ]; then
        if [ "$sign" = + ]; then echo "FAIL: section $number of the guide does not say '$text'"
        else echo "FAIL: section $number of the guide still says '$text'"; fi
        status=1
    fi
done <<'EOF'
3|+|checked with 3.22
3|+|| … Translate Character Set | Yes, the default
3|-|Translate Character Set | No
3|-|"binary"/"raw" output settings at their defaults
3|-|empty answer
3|+|ESC at a follow-up question still keeps the new I/O Method
3|+|in Synchronet's own log
3|+|reaches the door 0.4 to 0.9 s late, as end of file
4|+|checked with 0.5.0-beta
4|+|doorsMainMenu: {
4|-|doorMenu: {
4|+|leave `,utf8` off
4|+|it takes the user name of account 1
4|-|config.hjson
5|+|checked with 0.1
5|+|`temp path = tmp`
5|-|command = "
7|+|checked with 5.9
7|+|`//CE`
7|-|`wwivconfig` → **Chains**
7|+|| Exec Mode | STDIO
7|+|| Multi user | Yes
7|+|`%I`
7|+|Every node reads as node 0
7|+|wwivd binds every address
EOF
# WWIV's Filename field holds at most 79 characters.
filename=$(guide_section 7 | grep -o '| Filename | `[^`]*`' | sed 's/^| Filename | `//; s/`$//')
[ -n "$filename" ] && [ "${#filename}" -le 79 ] ||
    { echo "FAIL: WWIV's Filename in the guide is missing or longer than 79 characters: '$filename'"; status=1; }
# Envy loads a [[door]] only with key, name and script; one per kind of caller.
awk '/^```toml$/ { inblock = 1; next } /^```/ { inblock = 0 } inblock' "$src/docs/INTEGRATION.md" > "$tmp/doors.toml"
python3 - "$tmp/doors.toml" <<'EOF' || status=1
import sys, tomllib
with open(sys.argv[1], "rb") as f:
    doors = tomllib.load(f).get("door", [])
bad = [d for d in doors if not all(isinstance(d.get(k), str) and d[k] for k in ("key", "name", "script"))]
if len(doors) < 2 or bad or len({d["key"] for d in doors}) < len(doors) or len({d["script"] for d in doors}) < len(doors):
    sys.exit("FAIL: the guide's doors.toml needs two [[door]] entries, each with its own key and script, and a name: %r" % doors)
EOF
grep -q '^| WWIV 5.9 | .*38400 on lines 2 and 5 over telnet' "$src/docs/DROPFILES.md" ||
    { echo "FAIL: DROPFILES.md does not give WWIV's rate as 38400 over telnet"; status=1; }

# Keys on the line before the door shows its menu are no answer, and a
# number and Enter sent in one write at the prompt choose that door: a
# socket with an Enter already waiting when the door starts, then "2\r".
mkdir "$tmp/typeahead"
cp -r "$tmp/doors/." "$tmp/typeahead/"
python3 - "$tmp/bin/pendrel" "$tmp/typeahead" <<'EOF' || status=1
import os, socket, subprocess, sys, time
pendrel, work = sys.argv[1], sys.argv[2]
caller, door = socket.socketpair()
caller.sendall(b"\r")
env = dict(os.environ, PENDREL_COM1="fd:%d" % door.fileno(), PENDREL_CONSOLE="none")
p = subprocess.Popen([pendrel, "remote/PENDREL.CNF"], cwd=work, env=env, pass_fds=[door.fileno()],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
door.close()
caller.settimeout(20)
seen, sent = b"", False
try:
    while True:
        data = caller.recv(4096)
        if not data:
            break
        seen += data
        if not sent and b"Which Door" in seen:
            caller.sendall(b"2\r")
            sent = True
except socket.timeout:
    pass
rc = p.wait(timeout=20)
bat = open(os.path.join(work, "DOOR.BAT")).read() if os.path.exists(os.path.join(work, "DOOR.BAT")) else ""
if b"Invalid Selection!" in seen or rc != 157 or bat != open(os.path.join(work, "DOOR2.BAT")).read():
    sys.exit("FAIL: an Enter before the menu, then 2 and Enter in one write: exit %d, %s, DOOR.BAT %s"
             % (rc, "Invalid Selection!" if b"Invalid Selection!" in seen else "no Invalid Selection!",
                "is DOOR2.BAT" if bat else "missing or another door's"))
EOF

# Checks what the caller saw in $2 for the run named $1: door 2's calendar,
# the farewell, and the menu a second time after the door script.
caller_saw_all() {
    local label=$1 text ok=1
    text=$(tr -d '\r' < "$2")
    for want in "Today is" "Returning to Harbour Light BBS."; do
        case $text in
            *"$want"*) ;;
            *) echo "FAIL: $label: the caller never saw '$want'"; ok=0 ;;
        esac
    done
    case $text in
        *"Unable to Door File"*) echo "FAIL: $label: door 2 was not found"; ok=0 ;;
    esac
    [ "$(grep -a -o "Which Door" "$2" | wc -l)" -ge 2 ] ||
        { echo "FAIL: $label: the menu did not come back after the door script"; ok=0; }
    if [ "$ok" -eq 0 ]; then
        status=1
        echo "--- what the caller saw:"
        printf '%s\n' "$text" | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | tail -15
    fi
}

# Runs COMMAND on a fresh pty (its session and controlling terminal) with
# the caller on the other side; the caller's view goes to OUT.
run_on_pty() {  # run_on_pty OUT SECONDS COMMAND
    timeout "$2" socat SYSTEM:"bash $tmp/caller.sh $1" SYSTEM:"$3",pty,setsid,ctty 2>/dev/null
}

# Extracts a script of the guide to $tmp/NAME; returns 1 when it is missing.
extract() {
    guide_script "$1" > "$tmp/$1"
    if ! [ -s "$tmp/$1" ]; then
        echo "FAIL: no sh block with '# $1' in docs/INTEGRATION.md"
        status=1
        return 1
    fi
    chmod 0755 "$tmp/$1"
}

# The node script and the guest script on an ordinary pty.
for script in pendrel-node.sh pendrel-guest.sh; do
    extract "$script" || continue
    rm -rf "$tmp/nodes"/*
    run_on_pty "$tmp/${script%.sh}.out" 60 "sh $tmp/$script $tmp/drop 1"
    caller_saw_all "$script" "$tmp/${script%.sh}.out"
done

# Runs the node script for node NODE with its log= line replaced by SETTING
# and fresh node directories; the caller's side goes to OUT.
node_with_log() {  # node_with_log SETTING OUT NODE
    rm -rf "$tmp/nodes"/*
    sed -i "s|^log=.*|$1|" "$tmp/pendrel-node.sh"
    run_on_pty "$2" 60 "sh $tmp/pendrel-node.sh $tmp/drop $3"
}

# The node script's log setting: the session log names the door chosen as
# the node's door list writes it, in full.
if extract pendrel-node.sh; then
    node_with_log "log=$tmp/nodes/pendrel.log" "$tmp/node-log.out" 1
    grep -qF "door 2 chosen ($tmp/doors/DOOR2.BAT)" "$tmp/nodes/pendrel.log" 2>/dev/null ||
        { echo "FAIL: the session log does not name door 2 as the door list writes it:";
          cat "$tmp/nodes/pendrel.log" 2>/dev/null; status=1; }
fi

# Under WWIV every node reads as node 0: the guide's session log of a file
# per node, set as it says in the node script, is named by the node number
# the script was given.
per_node=$(guide_section 7 | grep -o '`log="[^`]*"`' | tr -d '`' | sed "s|/var/lib/pendrel|$tmp/nodes|")
if [ -z "$per_node" ]; then
    echo "FAIL: the WWIV section gives no log= setting of a file per node"
    status=1
elif extract pendrel-node.sh; then
    node_with_log "$per_node" "$tmp/node-per-node-log.out" 3
    grep -q "session begins" "$tmp/nodes/node3.log" 2>/dev/null ||
        { echo "FAIL: the WWIV section's log setting ($per_node) did not log node 3 to node3.log:";
          ls "$tmp/nodes"; status=1; }
fi

# A raw pty as standard input: the door gives it back raw, and the door
# script's read must still end at the caller's CR.
raw="stty raw -echo && exec"
if extract pendrel-node.sh; then
    rm -rf "$tmp/nodes"/*
    run_on_pty "$tmp/node-raw.out" 30 "$raw sh $tmp/pendrel-node.sh $tmp/drop 1"
    caller_saw_all "pendrel-node.sh on a raw pty" "$tmp/node-raw.out"
fi
# Envy: a raw pty, the node number alone, a lower-case door.sys under its
# temp path; the wrapper runs the node script from the door directory.
guide_script pendrel-node.sh > "$tmp/doors/pendrel-node.sh"
chmod +x "$tmp/doors/pendrel-node.sh"  # as the guide says to make it
mkdir -p "$tmp/envy/1"
cp "$src/examples/remote/DOOR.SYS" "$tmp/envy/1/door.sys"
chmod -R a+rX "$tmp/envy"
if extract pendrel-envy.sh; then
    rm -rf "$tmp/nodes"/*
    run_on_pty "$tmp/envy.out" 30 "$raw sh $tmp/pendrel-envy.sh 1"
    caller_saw_all "pendrel-envy.sh on a raw pty" "$tmp/envy.out"
fi
rm -f "$tmp/doors/remote/DOOR.BAT" "$tmp/doors/DOOR.BAT"
run_on_pty "$tmp/start-raw.out" 30 "$raw env PENDREL=$pendrel sh $tmp/doors/start.sh remote/PENDREL.CNF"
caller_saw_all "examples/start.sh on a raw pty" "$tmp/start-raw.out"

# The BBS as a user of its own, which cannot write the door directory.
if [ "$(id -u)" -eq 0 ]; then
    as_bbs="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    rm -rf "$tmp/doors"/node*  # left by the runs as root
    chown -R root:root "$tmp/doors"
    chmod -R go-w "$tmp/doors"
    # The node directories made ahead, owned by the BBS's user.
    rm -rf "$tmp/nodes"
    install -d -o nobody -g nogroup -m 0700 "$tmp/nodes"
    if extract pendrel-node.sh; then
        run_on_pty "$tmp/node-bbsuser.out" 30 "$as_bbs sh $tmp/pendrel-node.sh $tmp/drop 1"
        caller_saw_all "pendrel-node.sh as the BBS's user" "$tmp/node-bbsuser.out"
    fi
    # Without them: exit 1, and a message where a sysop finds it.
    nodes="$tmp/nonodes"
    if extract pendrel-node.sh; then
        : > "$tmp/syslog"
        $as_bbs sh "$tmp/pendrel-node.sh" "$tmp/drop" 1 < /dev/null > "$tmp/unready.out" 2> "$tmp/unready.err"
        rc=$?
        [ "$rc" -eq 1 ] ||
            { echo "FAIL: node script without its node directories: exit code $rc, not 1"; status=1; }
        grep -q "node 1" "$tmp/syslog" ||
            { echo "FAIL: node script without its node directories: nothing in the system log"; status=1; }
        grep -q "node 1" "$tmp/unready.err" ||
            { echo "FAIL: node script without its node directories: nothing on standard error"; status=1; }
    fi
    unset nodes
    rm -rf "$tmp/nodes"; mkdir "$tmp/nodes"
    # The by-hand check, as the guide writes it, beside a live node: the
    # live node script keeps a session log, and the drop file is a live
    # node's. The try must work and leave the live node directories and
    # the log as they were.
    awk '/^ *```sh$/ { inblock = 1; block = ""; next }
         /^ *```/ && inblock { if (found) { printf "%s", block; exit } inblock = 0; next }
         inblock { sub(/^  /, ""); block = block $0 "\n"; if (index($0, "# by hand:") == 1) found = 1 }' \
        "$src/docs/INTEGRATION.md" |
        sed -e "s|-o bbs -g bbs|-o nobody -g nogroup|g" -e "s|runuser -u bbs|runuser -u nobody|g" \
            -e "s|/path/to/a/copy/DOOR.SYS|$tmp/drop/DOOR.SYS|g" \
            -e "s|/srv/bbs/doors/pendrel|$tmp/doors|g" > "$tmp/by-hand.sh"
    if grep -q 'runuser -u nobody' "$tmp/by-hand.sh"; then
        install -d -o nobody -g nogroup -m 0700 "$tmp/nodes/node2"
        echo "a live line" > "$tmp/nodes/pendrel.log"
        chown nobody:nogroup "$tmp/nodes" "$tmp/nodes/pendrel.log"
        sed -i "s|^log=.*|log=$tmp/nodes/pendrel.log|" "$tmp/doors/pendrel-node.sh"
        mkdir -m 0755 "$tmp/try"  # where its mktemp makes the directory
        run_on_pty "$tmp/by-hand.out" 30 "TMPDIR=$tmp/try sh $tmp/by-hand.sh"
        caller_saw_all "the by-hand check" "$tmp/by-hand.out"
        [ "$(cat "$tmp/nodes/pendrel.log")" = "a live line" ] && [ -z "$(ls -A "$tmp/nodes/node2")" ] &&
            [ "$(ls "$tmp/nodes")" = "$(printf 'node2\npendrel.log')" ] ||
            { echo "FAIL: the by-hand check touched the live nodes:"; ls -lR "$tmp/nodes"; status=1; }
        ls -d "$tmp/try"/*/nodes/node99 > /dev/null 2>&1 ||
            { echo "FAIL: the by-hand check did not run in its own node directory"; status=1; }
    else
        echo "FAIL: no sh block with '# by hand:' running the node script as the BBS's user"
        status=1
    fi
else
    echo "SKIP: the run as the BBS's own user needs root"
fi
# The node directories' parent as the cases below make it: this user's own,
# writable by nobody else (the runs as the BBS's user gave it to that user).
rm -rf "$tmp/nodes" && mkdir -m 0755 "$tmp/nodes"

# ---- The start scripts' own cases: the visit's time, a relative drop-file
# directory, a hang-up inside a door script on a socket, telnet's CR NUL in
# a door script, and node directories another user could change.

# A caller for these cases (visit-caller.sh OUT MODE), like caller.sh: it
# chooses door 2 and, at that door script's Enter prompt, by MODE:
#   hangup  hangs up there;
#   crnul   presses Enter as telnet sends it, CR NUL;
#   visit   first waits until a minute and a second have passed since the
#           visit's start (the time the date stand-in handed out);
# then, but for hangup, comes back to the menu and leaves with X.
real_date=$(command -v date)
cat > "$tmp/visit-caller.sh" <<EOF
#!/bin/bash
out=\$1 mode=\$2
exec 3<&0
cat <&3 > "\$out" &
count() { grep -a -o "\$1" "\$out" 2>/dev/null | wc -l; }
wait_for() {
    local i
    for i in \$(seq 100); do
        [ "\$(count "\$1")" -ge "\$2" ] && return 0
        sleep 0.1
    done
    return 1
}
wait_for "Which Door" 1 && printf '2\r' && wait_for "Press Enter to return" 1 || exit 1
case \$mode in
    hangup) exit 0 ;;
    crnul) printf '\r\0' ;;
    visit)
        start=\$(cat "$tmp/visit-start")
        while [ "\$($real_date +%s)" -lt \$((start + 61)) ]; do sleep 0.2; done
        printf '\r' ;;
esac
wait_for "Which Door" 2 && printf 'x\r'
wait
EOF

# A stand-in for date(1) in $tmp/visitbin: "date +%s" (the start scripts'
# note of the visit's start) answers VISIT_AGO seconds before now and keeps
# the answer in $tmp/visit-start; everything else is the real date.
mkdir -p "$tmp/visitbin"
cat > "$tmp/visitbin/date" <<EOF
#!/bin/sh
if [ "\$*" = "+%s" ]; then
    t=\$(( \$($real_date +%s) - \${VISIT_AGO:-0} ))
    echo "\$t" > "$tmp/visit-start"
    echo "\$t"
else
    exec $real_date "\$@"
fi
EOF
chmod 0755 "$tmp/visitbin/date"
# Runs a command with the stand-in, for a visit that began 55 s before.
cat > "$tmp/in-visit" <<EOF
#!/bin/sh
PATH="$tmp/visitbin:\$PATH" VISIT_AGO=55 exec "\$@"
EOF

# Runs COMMAND on a fresh pty with visit-caller.sh in MODE on the other side.
visit_on_pty() {  # visit_on_pty OUT MODE SECONDS COMMAND
    timeout "$3" socat SYSTEM:"bash $tmp/visit-caller.sh $1 $2" SYSTEM:"$4",pty,setsid,ctty 2>/dev/null
}

# Listens on a free port of 127.0.0.1 for one caller, whom the command
# CALLER then serves; sets $port, and $listener to the listener's process
# id, or to "" when no port could be had ($tmp/listen.err says why).
listen_for_caller() {  # listen_for_caller CALLER
    local try i
    for try in 1 2 3 4 5 6 7 8; do
        port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
        : > "$tmp/listen.err"
        socat -d -d TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr SYSTEM:"$1" 2> "$tmp/listen.err" &
        listener=$!
        for i in $(seq 50); do
            grep -q "listening on" "$tmp/listen.err" && return 0
            kill -0 "$listener" 2>/dev/null || break
            sleep 0.1
        done
        kill "$listener" 2>/dev/null
        wait "$listener" 2>/dev/null
        listener=""
    done
}

# Runs the ENiGMA socket wrapper (the socket form of the node script) with
# visit-caller.sh in MODE on the port it connects to; the node script's
# exit code is left in $socket_rc (124: it was still running at the end).
visit_on_socket() {  # visit_on_socket OUT MODE
    listen_for_caller "bash $tmp/visit-caller.sh $1 $2"
    if [ -z "$listener" ]; then
        echo "FAIL: no loopback port to listen on: $(cat "$tmp/listen.err")"
        status=1
        socket_rc=-1
        return
    fi
    rm -f "$tmp/visit-socket.rc"
    (unset PENDREL_COM1 PENDREL_CONSOLE
     timeout 30 socat -u SYSTEM:"bash $tmp/enigma-socket.sh $tmp/drop 1 $port; echo \$? > $tmp/visit-socket.rc",pty,setsid,ctty \
         OPEN:"$tmp/visit-bbs-pty.out",creat,trunc 2>/dev/null)
    socket_rc=$(cat "$tmp/visit-socket.rc" 2>/dev/null || echo 124)
    kill "$listener" 2>/dev/null
    wait "$listener" 2>/dev/null
}

# Counts the occurrences of TEXT in FILE.
occurrences() { grep -a -o -F "$1" "$2" 2>/dev/null | wc -l; }

# The visit's time: a drop file with 6 minutes left, and a visit that began
# 55 s before the first run (the date stand-in), so that the first run has
# its 6 minutes and the run after the door script, a minute into the visit,
# has 5: the five-minute warning comes then, and only then.
visit_time_check() {  # visit_time_check LABEL OUT
    local before after
    before=$(awk '/Press Enter to return/ { exit } { print }' "$2")
    after=$(awk 'seen { print } /Press Enter to return/ { seen = 1 }' "$2")
    case $before in
        *"Less Than 5 Minutes"*) echo "FAIL: $1: the first run of the visit was warned"; status=1 ;;
    esac
    case $after in
        *"You Have Less Than 5 Minutes Left!"*) ;;
        *) echo "FAIL: $1: the run a minute into the visit still had its 6 minutes (no warning)"
           status=1 ;;
    esac
    caller_saw_all "$1" "$2"
}
visit_drop_file() {  # visit_drop_file FROM TO: FROM with 6 minutes left
    awk 'NR == 18 { $0 = "360\r" } NR == 19 { $0 = "6\r" } { print }' "$1" > "$2"
}
mkdir -p "$tmp/visit-drop"
visit_drop_file "$src/examples/remote/DOOR.SYS" "$tmp/visit-drop/DOOR.SYS"
chmod -R a+rX "$tmp/visit-drop"
if extract pendrel-node.sh; then
    rm -rf "$tmp/nodes"/*
    visit_on_pty "$tmp/visit-node.out" visit 60 \
        "sh $tmp/in-visit sh $tmp/pendrel-node.sh $tmp/visit-drop 1"
    visit_time_check "pendrel-node.sh over a visit" "$tmp/visit-node.out"
fi
rm -rf "$tmp/visit-doors"
cp -r "$tmp/doors" "$tmp/visit-doors"
rm -f "$tmp/visit-doors/DOOR.BAT" "$tmp/visit-doors/remote/DOOR.BAT"
visit_drop_file "$src/examples/remote/DOOR.SYS" "$tmp/visit-doors/remote/DOOR.SYS"
visit_on_pty "$tmp/visit-start.out" visit 60 \
    "sh $tmp/in-visit env PENDREL=$pendrel sh $tmp/visit-doors/start.sh remote/PENDREL.CNF"
visit_time_check "examples/start.sh over a visit" "$tmp/visit-start.out"

# Envy's shipped temp path is relative ("tmp", from Envy's working
# directory, where it starts the door): the node script must still find
# the drop file from the node's own directory.
if extract pendrel-envy.sh; then
    sed -i 's|^envy_temp=.*|envy_temp=tmp|' "$tmp/pendrel-envy.sh"
    mkdir -p "$tmp/envyhome/tmp/1"
    cp "$src/examples/remote/DOOR.SYS" "$tmp/envyhome/tmp/1/door.sys"
    chmod -R a+rX "$tmp/envyhome"
    rm -rf "$tmp/nodes"/*
    run_on_pty "$tmp/envy-relative.out" 30 "cd $tmp/envyhome && $raw sh $tmp/pendrel-envy.sh 1"
    caller_saw_all "pendrel-envy.sh with Envy's relative temp path" "$tmp/envy-relative.out"
fi

# Telnet's Enter, CR NUL, typed into a door script (a stdio line on a raw
# pty, as WWIV passes it, and the socket form): the caller sees no "^@".
if extract pendrel-node.sh; then
    rm -rf "$tmp/nodes"/*
    visit_on_pty "$tmp/crnul-stdio.out" crnul 30 "$raw sh $tmp/pendrel-node.sh $tmp/drop 1"
    caller_saw_all "CR NUL into a door script on a stdio line" "$tmp/crnul-stdio.out"
    grep -qaF '^@' "$tmp/crnul-stdio.out" &&
        { echo "FAIL: a door script on a stdio line echoed telnet's CR NUL as ^@"; status=1; }
fi
guide_script pendrel-enigma-socket.sh > "$tmp/enigma-socket.sh"
guide_script pendrel-node.sh > "$tmp/doors/pendrel-node.sh"
sed -i "s|^log=.*|log=$tmp/visit-socket.log|" "$tmp/doors/pendrel-node.sh"
rm -rf "$tmp/nodes"/*
visit_on_socket "$tmp/crnul-socket.out" crnul
caller_saw_all "CR NUL into a door script on a socket" "$tmp/crnul-socket.out"
grep -qaF '^@' "$tmp/crnul-socket.out" &&
    { echo "FAIL: a door script on a socket echoed telnet's CR NUL as ^@"; status=1; }

# A hang-up inside a door script in the socket form: the node script ends
# there, and the log has the one session the caller had.
rm -f "$tmp/visit-socket.log"
visit_on_socket "$tmp/hangup-socket.out" hangup
[ "$socket_rc" != 124 ] ||
    { echo "FAIL: the node script went on after a hang-up inside a door script on a socket"; status=1; }
[ "$(occurrences "session begins" "$tmp/visit-socket.log")" -eq 1 ] &&
    [ "$(occurrences "; exit " "$tmp/visit-socket.log")" -eq 1 ] ||
    { echo "FAIL: a hang-up inside a door script on a socket: the log is not one session:"
      cat "$tmp/visit-socket.log" 2>/dev/null; status=1; }
guide_script pendrel-node.sh > "$tmp/doors/pendrel-node.sh"

# Node directories another user could change are refused, before anything
# is written (exit 1, the reason on standard error); and after the cd the
# script checks the directory it is in, so a node directory that leads
# elsewhere (a link, as a race between a check and the cd would leave it)
# is never written into. NODES and the node directory are set up by SETUP.
node_dir_refused() {  # node_dir_refused LABEL SETUP
    rm -rf "$tmp/nodes2" "$tmp/elsewhere"
    mkdir -m 0755 "$tmp/nodes2"
    mkdir -m 0700 "$tmp/elsewhere"
    eval "$2"
    nodes="$tmp/nodes2" guide_script pendrel-node.sh > "$tmp/node-dirs.sh"
    sh "$tmp/node-dirs.sh" "$tmp/drop" 1 < /dev/null > /dev/null 2> "$tmp/node-dirs.err"
    rc=$?
    if [ "$rc" -ne 1 ] || ! grep -q "node 1: .*$tmp/nodes2" "$tmp/node-dirs.err"; then
        echo "FAIL: node directories $1: exit code $rc, not 1 with a reason:"
        cat "$tmp/node-dirs.err"
        status=1
    fi
    if [ -n "$(find "$tmp/nodes2" "$tmp/elsewhere" -name PENDREL.CNF)" ]; then
        echo "FAIL: node directories $1: PENDREL.CNF was written"
        status=1
    fi
}
node_dir_refused "writable by every user" 'chmod 0777 "$tmp/nodes2"'
node_dir_refused "group-writable" 'chmod 0775 "$tmp/nodes2"'
node_dir_refused "with a node directory others can write" 'mkdir -m 0700 "$tmp/nodes2/node1"; chmod 0777 "$tmp/nodes2/node1"'
node_dir_refused "with a node directory that is a link" 'ln -s "$tmp/elsewhere" "$tmp/nodes2/node1"'
if [ "$(id -u)" -eq 0 ]; then
    node_dir_refused "of another user" 'chown nobody "$tmp/nodes2"'
    node_dir_refused "with another user's node directory" 'mkdir -m 0700 "$tmp/nodes2/node1"; chown nobody "$tmp/nodes2/node1"'
fi

# The socket form under ENiGMA: its wrapper, with the node script beside it.
guide_script pendrel-enigma-socket.sh > "$tmp/enigma-socket.sh"
if ! [ -s "$tmp/enigma-socket.sh" ]; then
    echo "FAIL: no sh block with '# pendrel-enigma-socket.sh' in docs/INTEGRATION.md"
    exit 1
fi
out="$tmp/enigma-socket.out"
listen_for_caller "bash $tmp/caller.sh $out"
if [ -z "$listener" ]; then
    echo "FAIL: no loopback port to listen on: $(cat "$tmp/listen.err")"
    exit 1
fi
# ENiGMA's pty: only read, never typed on; what reaches it is kept.
unset PENDREL_COM1 PENDREL_CONSOLE
timeout 60 socat -u SYSTEM:"bash $tmp/enigma-socket.sh $tmp/drop 1 $port",pty,setsid,ctty \
    OPEN:"$tmp/bbs-pty.out",creat,trunc 2>/dev/null
wait "$listener"
caller_saw_all pendrel-enigma-socket.sh "$out"
for unwanted in "Which Door" "Today is"; do
    if grep -qaF "$unwanted" "$tmp/bbs-pty.out"; then
        echo "FAIL: pendrel-enigma-socket.sh: '$unwanted' went to the BBS's pty"
        status=1
    fi
done
exit "$status"
