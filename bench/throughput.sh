#!/bin/bash
# Output throughput to a caller: a 1 MB menu file (page length 0, so no
# MORE pauses) sent to a socat caller on a loopback TCP line, timed from
# the connection to the prompt that follows the menu. Prints bytes per
# second; it never fails on the figure.
#
#   bench/throughput.sh [PATH-TO-PENDREL] [MEGABYTES]
set -u
megabytes=${2:-1}
bench_name=throughput
. "$(dirname "$0")/common.sh"

# The big menu: "{" (no pauses), then 80-byte lines of text, CR LF.
lines=$(( megabytes * 1048576 / 80 ))
awk -v n="$lines" 'BEGIN {
    printf "{"
    for (i = 1; i <= n; i++)
        printf "%06d The quick brown fox jumps over the lazy dog; pack my box with jugs.\r\n", i
}' > BIG
size=$(wc -c < BIG)
# Plain text (NG) and page length 0 in the remote caller's drop file.
awk 'NR == 20 { print "NG"; next } NR == 21 { print "0"; next } { print }' remote/DOOR.SYS > remote/D && mv remote/D remote/DOOR.SYS
printf '%s\n' remote "Bench BBS" 0 4 3E8 4 BIG DOORS.LST > bench.cnf

port=$(( 20000 + (RANDOM * 32768 + RANDOM + $$) % 40000 ))
PENDREL_CONSOLE=none PENDREL_COM1="listen:127.0.0.1:$port" "$bin" bench.cnf \
    < /dev/null > /dev/null 2> "$work/door.err" &
pids+=("$!")
for ((i = 0; i < 100; i++)); do
    grep -q "waiting for a caller" "$work/door.err" && break
    sleep 0.1
done
mkfifo "$work/in"
start=$(date +%s.%N)
socat - "TCP:127.0.0.1:$port,retry=50,interval=0.1" < "$work/in" > "$work/caller.bin" 2>/dev/null &
pids+=("$!")
exec 3> "$work/in"
done_at=""
for ((i = 0; i < 1200; i++)); do
    if grep -qaF "Which Door Would You Like To Enter ?" "$work/caller.bin"; then
        done_at=$(date +%s.%N)
        break
    fi
    sleep 0.05
done
if [ -z "$done_at" ]; then
    echo "throughput: the prompt did not arrive within 60 s ($(wc -c < "$work/caller.bin") bytes received)"
    exit 0
fi
received=$(wc -c < "$work/caller.bin")
awk -v b="$received" -v f="$size" -v s="$start" -v e="$done_at" 'BEGIN {
    t = e - s
    printf "menu file %d bytes, caller received %d bytes in %.2f s: %.0f bytes/s (%.0f bits/s)\n", f, b, t, b / t, 8 * b / t
}'
exit 0
