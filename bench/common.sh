# Shared set-up of the benchmark scripts, sourced after `set -u` with the
# script's name in $bench_name: the pendrel binary ($bin, from the first
# argument or ../build/pendrel), a temporary copy of the examples as the
# current directory, and $pids, whose processes are ended at exit.
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/pendrel}
case $bin in /*) ;; *) bin="$PWD/$bin" ;; esac
[ -x "$bin" ] || { echo "$bench_name: no pendrel at $bin" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrel-bench.XXXXXX") || exit 1
pids=()
cleanup() {
    local p
    exec 3>&- 2>/dev/null
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
cp -R "$here/../examples" "$work/examples"
cd "$work/examples" || exit 1
