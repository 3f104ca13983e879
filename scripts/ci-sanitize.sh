#!/bin/sh
# CI, after the plain build and tests: the whole project built and tested
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), then
# the libFuzzer targets built with clang (build-fuzz) and each run for a
# short, bounded time on a copy of its corpus, all at once. Any sanitizer
# report, test failure or fuzz finding fails the run.
#
#   sh scripts/ci-sanitize.sh [fuzz seconds per target, default 20]
#
# To fuzz one target for longer by hand (new inputs go to the first
# directory, findings to the absolute artifact prefix):
#   mkdir -p /tmp/menu && build-fuzz/menu_fuzz -dict=fuzz/menu.dict \
#     -artifact_prefix=/tmp/menu/ -runs=1000000 /tmp/menu fuzz/corpus/menu
set -e
cd "$(dirname "$0")/.."
fuzz_seconds="${1:-20}"
jobs="$(nproc)"
root="$PWD"

# Sanitizer reports end the process with a failure; LeakSanitizer runs at
# every normal exit (the test harness's children end through _exit by
# design, after their results are sent, and skip it). The fault tests put
# their failing-disk library in front with LD_PRELOAD: AddressSanitizer's
# run-time then no longer comes first, which it would refuse by default,
# though the library only wraps a few file calls and passes them on.
export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== build-asan: everything under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPENDREL_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs" >/dev/null
# The unit and scenario tests with AddressSanitizer's usual quarantine of
# freed memory (256 MB, so a late use of freed memory is caught); the tests
# of the built program (e2e, docs) with a 4 MB one, because some of them
# measure the door's own memory (a waiting door holds under 32 MB), and
# memory the door freed but the quarantine still holds would count as the
# door's.
# Every report of the two phases is also written to a file of its own, so
# that one from a process whose exit code and standard error no test looks
# at (a door expected to exit 1, one under tmux) still fails the run.
reports="$(mktemp -d "${TMPDIR:-/tmp}/pendrel-ci-reports-XXXXXX")"
report_options="log_path=$reports/report"
failed=""
ASAN_OPTIONS="$ASAN_OPTIONS:$report_options" UBSAN_OPTIONS="$UBSAN_OPTIONS:$report_options" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 -E '^(e2e|docs)[.]' || failed=1
ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=4:$report_options" UBSAN_OPTIONS="$UBSAN_OPTIONS:$report_options" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 -R '^(e2e|docs)[.]' || failed=1
if [ -n "$(ls -A "$reports")" ]; then
  echo "sanitizer reports:"
  for report in "$reports"/*; do echo "--- $report"; cat "$report"; done
  failed=1
else
  echo "sanitizer reports: none"
fi
rm -rf "$reports"
[ -z "$failed" ] || exit 1

echo "== build-fuzz: the fuzz targets (clang, libFuzzer)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENDREL_FUZZ=ON -DPENDREL_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null

# Each target works on its own copy of fuzz/corpus/NAME (the tree stays as
# it is), with fuzz/NAME.dict when there is one; standard output (messages
# the door prints before a session exists) is closed.
work="$(mktemp -d "${TMPDIR:-/tmp}/pendrel-ci-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT
pids=""
for source in fuzz/*_fuzz.cpp; do
  target="$(basename "$source" .cpp)"
  name="${target%_fuzz}"
  mkdir -p "$work/$name/corpus"
  cp fuzz/corpus/"$name"/* "$work/$name/corpus/"
  dict=""
  [ -f "fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
  (
    cd "$work/$name"
    "$root/build-fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=10 -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="$work/$name/" $dict corpus >log 2>&1
  ) &
  pids="$pids $!:$name"
done
failed=""
for entry in $pids; do
  pid="${entry%%:*}"
  name="${entry#*:}"
  if wait "$pid"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")"
    echo "fuzz $name: $runs runs in ${fuzz_seconds}s, no finding"
  else
    echo "fuzz $name: FINDING"
    tail -n 60 "$work/$name/log"
    failed="$failed $name"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz findings in:$failed"
  exit 1
fi
