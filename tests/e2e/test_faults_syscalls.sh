#!/bin/bash
# The built program's sessions with one system call failing in each run: the
# prompt, the choice of a door and the hand-off, plain, with a session log
# and on a telnet line, each run once for every call it makes of read,
# write, sendto, poll, openat, close, fsync, rename, fchmod, newfstatat,
# getdents64, lseek, pread64, getcwd and fcntl, that call failing with an
# error a real system gives for it (strace's fault injection). After every
# run: no crash and no hang, no temporary file, DOOR.BAT the chosen door,
# the old one or gone after a failed copy, a door reported chosen only when
# DOOR.BAT is that door, and EINTR or EAGAIN retried. faults_syscalls.py
# drives the runs and prints how many ended each way.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

command -v strace >/dev/null || fail "strace is not installed (scripts/install-deps.sh)"
command -v python3 >/dev/null || fail "python3 is not installed (scripts/install-deps.sh)"
# A container that forbids ptrace cannot run this test at all: skipped
# (ctest shows it), not passed.
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP: strace cannot trace here (ptrace refused)"
    exit 77
fi
python3 "$src/tests/e2e/faults_syscalls.py" "$bin" || fail "a run with a failing system call broke a rule (above)"
