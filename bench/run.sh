#!/bin/bash
# Pendrel benchmarks: builds a Release pendrel in build-release, builds the
# measuring client (bench/tools/door_bench.cpp) beside it, runs the example
# door with a remote caller on a socket pair and prints one table: each
# figure, its target and whether it is met. When bench/anchor/run.sh is
# there and nasm and dosbox are installed, the same figures for a DOS door
# under dosbox stand in a column beside ours, with the ratios.
#
#   bench/run.sh [--quick] [--build-dir DIR] [--no-anchor]
#
#   --quick      a short run (3 s waits, 15 s of wake-up counting, 20 and
#                200 doors, 200 keys, a 4 MB file)
#   --build-dir  the build directory (default: build-release in the checkout)
#   --no-anchor  leave out the DOS door under dosbox
#
# A full run takes two to three minutes. These are benchmarks, not tests: the
# exit status is 0 whatever the figures say; it is 1 only when the build
# fails or a measurement could not be made (the door did not work). MB is
# 1,000,000 bytes; processor use is in percent of one core. Every caller is
# a socket pair or a pseudo terminal of this machine; nothing leaves it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build-release
quick=0
anchor=1
while [ $# -gt 0 ]; do
    case $1 in
    --quick) quick=1 ;;
    --build-dir) build=$2; shift ;;
    --no-anchor) anchor=0 ;;
    *) echo "usage: bench/run.sh [--quick] [--build-dir DIR] [--no-anchor]" >&2; exit 2 ;;
    esac
    shift
done
case $build in /*) ;; *) build=$PWD/$build ;; esac

if [ "$quick" = 1 ]; then
    wait_s=3 wakes_s=15 doors=20 crowd=200 keys=200 file_mb=4 display_cap_s=5 starts=5
else
    wait_s=10 wakes_s=60 doors=100 crowd=1000 keys=1000 file_mb=20 display_cap_s=25 starts=20
fi
crowd_key_s=60 # the crowd's doors are waiting: each gets a key once a minute
paste_bytes=4000 paste_cap_s=10   # the chat paste and how long it may take at most
key_gap_ms=3   # between the keys of the echo measurement
# The many-doors targets: 5 % of a core for 100 doors typed at once a
# second, 0.05 % a door; 1 % for 1000 waiting doors (a BBS's crowd, each
# typed at once a minute), 0.001 % a door, and at most 1 MB of memory
# (proportional set size) for each door after the first. A waiting door
# wakes at most once a minute with no console, and with one on a terminal
# once a minute (its status clock) plus the events.

# The Release binary and the measuring client.
echo "Building the Release binary in $build ..." >&2
log=$(mktemp "${TMPDIR:-/tmp}/pendrel-bench-build.XXXXXX")
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j"$(nproc)" --target pendrel; } > "$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "bench: the build failed" >&2
    exit 1
fi
rm -f "$log"
tool=$build/door_bench
if [ ! -x "$tool" ] || [ "$here/tools/door_bench.cpp" -nt "$tool" ]; then
    g++ -O2 -std=c++20 -Wall -Wextra -o "$tool" "$here/tools/door_bench.cpp" -lutil || {
        echo "bench: the measuring client did not build" >&2
        exit 1
    }
fi

# A copy of the examples as the door's directory (common.sh): the remote
# caller's drop file with plain text (NG) and page length 0, a configuration
# for the example menu and one for a big menu that starts with "{" (no MORE
# pauses): 80-byte lines, CR LF.
set -- "$build/pendrel"
bench_name=bench
. "$here/common.sh"
awk 'NR == 20 { print "NG"; next } NR == 21 { print "0"; next } { print }' remote/DOOR.SYS > remote/D &&
    mv remote/D remote/DOOR.SYS
printf '%s\n' remote "Bench BBS" 0 4 3E8 4 MENU DOORS.LST > bench.cnf
printf '%s\n' remote "Bench BBS" 0 4 3E8 4 BIG DOORS.LST > big.cnf
awk -v n=$(( file_mb * 1000000 / 80 )) 'BEGIN {
    printf "{"
    for (i = 1; i <= n; i++)
        printf "%06d The quick brown fox jumps over the lazy dog; pack my box with six jugs.\r\n", i
}' > BIG

# Figures by name: ours in fig, the anchor's in anc.
declare -A fig anc
status=0

# Runs one measurement of the client and keeps its figures.
measure() {
    local config=$1 key value out
    shift
    echo "Measuring: $*" >&2
    if ! out=$("$tool" "$bin" "$PWD" "$config" "$@"); then
        echo "bench: measurement '$*' failed; the door's messages:" >&2
        tail -n 20 doors.err >&2 2>/dev/null
        status=1
    fi
    while read -r key value; do
        [ -n "$key" ] && fig[$key]=$value
    done <<< "$out"
}

measure bench.cnf idle "$wait_s"
measure bench.cnf wakes "$wakes_s"
# Many doors at once, twice, their figures kept as many_* and crowd_*.
measure bench.cnf many "$crowd" "$wait_s" "$crowd_key_s"
for k in "${!fig[@]}"; do
    case $k in many_*) fig[crowd_${k#many_}]=${fig[$k]}; unset "fig[$k]" ;; esac
done
measure bench.cnf many "$doors" "$wait_s"
measure bench.cnf echo "$keys" "$key_gap_ms"
# The display twice, its figures kept as headless_* and tty_*.
for console in none pty; do
    prefix=headless
    [ "$console" = pty ] && prefix=tty
    for k in mb_s complete bytes seconds tty_bytes maxrss_kb; do unset "fig[display_$k]"; done
    measure big.cnf display "$console" "$display_cap_s"
    for k in mb_s complete bytes seconds tty_bytes maxrss_kb; do fig[${prefix}_$k]=${fig[display_$k]-}; done
done
measure big.cnf cat BIG
measure bench.cnf first-byte "$starts"
measure bench.cnf paste "$paste_bytes" "$paste_cap_s"

# The DOS door under dosbox, when it can be run: lines "name value".
anchor_note=""
if [ "$anchor" = 1 ]; then
    if [ ! -f "$here/anchor/run.sh" ]; then
        anchor_note="no bench/anchor/run.sh"
    elif ! command -v nasm > /dev/null || ! command -v dosbox > /dev/null; then
        anchor_note="nasm or dosbox is not installed"
    else
        echo "Measuring: the DOS door under dosbox (bench/anchor/run.sh)" >&2
        # At most two minutes; timeout ends the script by its pid, and the
        # script ends its dosbox.
        out=$(ANCHOR_SECONDS=$wait_s timeout -k 10 120 bash "$here/anchor/run.sh" 2> "$work/anchor.err") ||
            anchor_note="bench/anchor/run.sh failed"
        while read -r key value _; do
            case $key in
            idle_cpu_percent | first_byte_ms | peak_rss_kb) anc[$key]=$value ;;
            esac
        done <<< "$out"
        [ -z "$anchor_note" ] && [ ${#anc[@]} = 0 ] && anchor_note="bench/anchor/run.sh gave no figures"
        [ -n "$anchor_note" ] && tail -n 20 "$work/anchor.err" >&2
    fi
fi

# One table row: label, our figure, unit, the target as "<= N" or ">= N"
# (or "-"), the anchor's key (or "-"), and the ratio wanted (or "-").
row() {
    local label=$1 value=$2 unit=$3 target=$4 akey=$5 want=$6
    local avalue=""
    [ "$akey" != - ] && avalue=${anc[$akey]-}
    awk -v l="$label" -v v="$value" -v u="$unit" -v t="$target" -v a="$avalue" -v w="$want" '
    function num(x) { return x ~ /^-?[0-9.]+(e[-+]?[0-9]+)?$/ }
    function show(x) {
        if (!num(x)) return "n/a"
        if (x !~ /[.e]/) return sprintf("%d", x)
        if (x + 0 >= 100) return sprintf("%.0f", x)
        if (x + 0 >= 10) return sprintf("%.1f", x)
        if (x + 0 >= 1) return sprintf("%.2f", x)
        return sprintf("%.3f", x)
    }
    BEGIN {
        met = "-"
        if (t != "-" && num(v)) {
            split(t, p, " ")
            met = (p[1] == "<=" ? v + 0 <= p[2] + 0 : v + 0 >= p[2] + 0) ? "yes" : "NO"
        }
        anchor = ""; ratio = ""
        if (a != "") {
            anchor = show(a) " " u
            if (num(v) && v + 0 > 0) ratio = sprintf("%.1fx", a / v)
            else if (num(v)) ratio = "inf"
            if (w != "-") {
                split(w, q, " ")
                ok = num(v) && (v + 0 == 0 || a / v >= q[2] + 0)
                ratio = ratio " (want " w ": " (ok ? "yes" : "NO") ")"
            }
        }
        printf "%-46s %12s %-6s %-12s %-4s %12s  %s\n", l, show(v), u, (t == "-" ? "" : t " " u), met, anchor, ratio
    }'
}

# Figures of a display: the rate, and a note when the cap cut it short.
display_label() {
    local what=$1 prefix=$2
    if [ "${fig[${prefix}_complete]-1}" = 0 ]; then
        awk -v w="$what" -v b="${fig[${prefix}_bytes]-0}" -v s="${fig[${prefix}_seconds]-0}" \
            'BEGIN { printf "%s (%.1f MB in %.0f s)", w, b / 1e6, s }'
    else
        echo "$what"
    fi
}

# The paste's label: a note when the cap cut it short or the echo was not
# the paste.
paste_label() {
    if [ "${fig[paste_complete]-1}" = 0 ]; then
        echo "4 KB paste in a chat, only ${fig[paste_echoed]-0} of $paste_bytes echoed"
    elif [ "${fig[paste_intact]-1}" = 0 ]; then
        echo "time to echo a 4 KB paste, echo NOT INTACT"
    else
        echo "time to echo a 4 KB paste in a chat"
    fi
}

echo
echo "Pendrel benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "$(nproc) cores, $(uname -sr), $( [ "$quick" = 1 ] && echo "quick run" || echo "full run"); Release build $build"
[ -n "$anchor_note" ] && echo "Anchor column: none ($anchor_note)"
echo
printf "%-46s %12s %-6s %-12s %-4s %12s  %s\n" "figure" "pendrel" "" "target" "met" "anchor" "anchor / pendrel"
row "idle CPU, one door at the prompt (${wait_s} s)" "${fig[idle_cpu_percent]-}" "%" "<= 0.2" idle_cpu_percent ">= 50x"
row "  its wake-ups while it waits" "${fig[idle_wakeups_per_s]-}" "/s" - - -
row "wake-ups of a door at the prompt, no console" "${fig[wakes_none_per_min]-}" "/min" "<= 1" - -
row "  its console on a terminal (${wakes_s} s)" "${fig[wakes_tty_per_min]-}" "/min" "<= 1" - -
row "idle CPU, ${doors} doors at once, total" "${fig[many_cpu_percent]-}" "%" "<= $(( doors / 20 ))" - -
row "  slowest echo while they wait (${fig[many_echoes]-0} keys)" "${fig[many_echo_max_ms]-}" "ms" "<= 5" - -
row "  echoes that never came" "${fig[many_echo_lost]-}" "" "<= 0" - -
row "idle CPU, ${crowd} doors, a key a minute each" "${fig[crowd_cpu_percent]-}" "%" "<= $(awk -v n="$crowd" 'BEGIN { print n / 1000 }')" - -
row "  slowest echo while they wait (${fig[crowd_echoes]-0} keys)" "${fig[crowd_echo_max_ms]-}" "ms" - - -
row "  echoes that never came" "${fig[crowd_echo_lost]-}" "" "<= 0" - -
row "  memory per door after the first (PSS)" "${fig[crowd_pss_extra_kb]-}" "kB" "<= 1024" - -
row "  memory of all ${crowd} doors (PSS)" "$(awk -v k="${fig[crowd_pss_kb]-}" 'BEGIN { if (k != "") printf "%.1f", k / 1024 }')" "MB" - - -
row "echo latency, median of ${keys} keys" "${fig[echo_p50_ms]-}" "ms" - - -
row "echo latency, 99th percentile" "${fig[echo_p99_ms]-}" "ms" "<= 1" - -
row "$(display_label "display, ${file_mb} MB menu, console headless" headless)" "${fig[headless_mb_s]-}" "MB/s" ">= 10" - -
row "$(display_label "display, console rendering on a pty" tty)" "${fig[tty_mb_s]-}" "MB/s" ">= 5" - -
row "  drawn meanwhile on the sysop's terminal" "$(awk -v b="${fig[tty_tty_bytes]-}" 'BEGIN { if (b != "") printf "%.0f", b / 1000 }')" "kB" - - -
row "cat of the same file, same socket pair" "${fig[cat_mb_s]-}" "MB/s" - - -
row "start to first byte, median of ${starts}" "${fig[first_byte_ms]-}" "ms" "<= 20" first_byte_ms -
row "  slowest start" "${fig[first_byte_max_ms]-}" "ms" - - -
row "$(paste_label)" "${fig[paste_ms]-}" "ms" "<= 50" - -
row "peak RSS, one node at the prompt (VmHWM)" "${fig[peak_rss_kb]-}" "kB" "<= 4096" peak_rss_kb ">= 10x"
row "peak RSS after the ${file_mb} MB display" "${fig[headless_maxrss_kb]-}" "kB" "<= 4096" - -
exit "$status"
