#!/usr/bin/env python3
"""The real binary's sessions with one system call failing in each run.

Three sessions, each the caller's prompt, the choice of door 2 and the
hand-off:
  plain   the caller on an inherited socket (fd:N), no DOOR.BAT before;
  log     the same with a session log (PENDREL_LOG=FILE) and an old
          DOOR.BAT that holds another door;
  telnet  the caller on a ,telnet line the door listens for on loopback,
          with a lower-case door.bat beside (another spelling to remove).

Each session runs clean twice: under strace -k, to tell the calls made
before main() (the dynamic loader's, the sanitizer run-time's) from the
door's, and traced as the runs are, to count the door's calls of each
watched system call and see what each works on. Then the session runs once
per call, that call failing with an error a real system gives for it on
that kind of target (strace -e inject=SYSCALL:error=ERR:when=N). By
default each call gets one of its errors, a different one in each session;
PENDREL_FAULTS_EVERY_ERROR=1 tries every error at every call.

How many times the door reads and polls its line depends on its speed
(output goes out at least once a tick, and the line is read each time), so
the Nth read of a run may not be the Nth of the clean one. Every run's own
trace (strace -y) shows the call that failed; a run whose fault fell on a
call the error does not fit (EAGAIN on a file's read) or on no call at all
is run again at the nearest call that fits, and counted apart if that
never happens.

The driver is the caller: it answers the first two prompts with 2 (a
failed copy is asked again once), a third with X, the any-key prompt with
a space; when the door sends nothing for STALL seconds it types X, and a
door still running at the run's deadline is a hang.

What must hold after every run:
  - the door ended by itself (no signal, no sanitizer report, no hang);
  - no temporary file of the copy (.DOOR.BAT.*) is left;
  - DOOR.BAT is exactly the chosen door, or the old DOOR.BAT untouched, or
    gone after a failed copy (the caller was told "Unable to Door File!");
  - exit 157 with the exit banner sent only when DOOR.BAT is exactly the
    chosen door;
  - nothing is written outside the door's directory (a door that lost its
    current directory would write DOOR.BAT in the host's root);
  - EINTR and EAGAIN, which a retry gets past, change nothing: the door
    is chosen, handed off and reported as in the clean run.
The figures printed: the runs, and how many ended each way.

  faults_syscalls.py PENDREL [--only SESSION] [--calls SYSCALL,...]
                             [--case SESSION:SYSCALL:N[:ERROR]] [--keep]
"""

import argparse
import concurrent.futures
import contextlib
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

WATCHED = ["read", "write", "sendto", "poll", "openat", "close", "fsync", "rename", "fchmod",
           "newfstatat", "getdents64", "lseek", "pread64", "getcwd", "fcntl"]

PROMPT = b"Which Door Would You Like To Enter ?"
ANY_KEY = b"] To Continue"  # the any-key prompt, in colour or not
UNABLE = b"Unable to Door File!"
BANNER = b"Compile Date - 08/31/90"
CHOICE = "2"
TEMPORARY = re.compile(r"^\.door\.bat\.", re.IGNORECASE)

# Errors that only say "not now": the door must retry and carry on as if
# nothing had failed.
RETRIED = {"EINTR", "EAGAIN"}

STALL = 6.0      # seconds without a byte from the door before the driver types X
DEADLINE = 20.0  # seconds a run may take in all


def errors_for(call, target):
    """The errors a real system gives for this call on this kind of target
    (socket, file, new-file, dir, path, fd, std, other); none for the
    sanitizer run-time's own pipe (it checks memory by writing to one)."""
    if target == "runtime":
        return []
    if call == "read":
        return ["EINTR", "EAGAIN", "ECONNRESET"] if target == "socket" else ["EIO", "EINTR"]
    if call == "write":
        if target == "file":
            return ["ENOSPC", "EIO", "EINTR"]
        return ["EPIPE", "EAGAIN", "EINTR"]
    if call == "sendto":
        return ["EPIPE", "EAGAIN", "EINTR"]
    if call == "poll":
        return ["EINTR"]
    if call == "openat":
        if target == "new-file":
            return ["ENOSPC", "EACCES", "EMFILE", "EINTR"]
        if target == "dir":
            return ["EACCES", "EMFILE", "ENOENT"]
        return ["ENOENT", "EACCES", "EMFILE", "EIO", "EINTR"]
    if call == "close":
        return ["EIO", "EINTR"]
    if call == "fsync":
        return ["EIO", "ENOSPC"]
    if call == "rename":
        return ["EXDEV", "EACCES", "ENOSPC", "EIO"]
    if call == "fchmod":
        return ["EPERM", "EIO"]
    if call == "newfstatat":
        return ["ENOENT", "EACCES", "EIO"] if target == "path" else ["EIO"]
    if call == "getdents64":
        return ["EIO", "ENOENT"]
    if call == "lseek":
        return ["EIO"]
    if call == "pread64":
        return ["EIO", "EINTR"]
    if call == "getcwd":
        return ["ENOENT", "EACCES", "ENAMETOOLONG"]
    if call == "fcntl":
        return ["EINVAL", "EBADF"]
    raise ValueError(call)


def target_of(name, line, pipes):
    """What a call in a strace -y line works on; pipes are the inode numbers
    of the door's standard output and error."""
    if name == "openat":
        return "dir" if "O_DIRECTORY" in line else "new-file" if "O_CREAT" in line else "file"
    if name == "newfstatat" and "AT_EMPTY_PATH" not in line:
        return "path"
    m = re.match(r"^\d+\s+\w+\(\d+<([^>]*)>", line)
    if not m:
        return "other"
    what = m.group(1)
    if what.startswith(("socket:", "TCP", "UDP", "UNIX")):
        return "socket"
    if what.startswith("pipe:"):
        return "std" if what[6:-1] in pipes else "runtime"
    if what.startswith("/dev/"):
        return "std"
    return "file" if name != "newfstatat" else "fd"


def fits(name, target, error):
    """True when error is one a real system gives for this call here."""
    return error in errors_for(name, target)


class Session:
    """One of the three scripted sessions: its set-up and its settings."""

    def __init__(self, name, telnet=False, log=False, old=None, lower=None):
        self.name, self.telnet, self.log, self.old, self.lower = name, telnet, log, old, lower


SESSIONS = [
    Session("plain"),
    Session("log", log=True, old=b"rem the door the last caller chose\r\n"),
    Session("telnet", telnet=True, lower=b"rem another spelling of the name\r\n"),
]


class Run:
    """What one run of a session did."""

    def __init__(self):
        self.rc = None          # exit code, or -signal
        self.hang = False
        self.received = b""
        self.stderr = b""
        self.stdout = b""
        self.dialled = False
        self.driver_x = False   # the driver typed X after a stall
        self.door_bat = None    # "chosen", "old", "absent" or "other"
        self.leftover = None    # a temporary file left behind
        self.seconds = 0.0


def prepare(examples, where, session, tag):
    """A fresh copy of the examples for one run, with the session's files.
    The chosen door's file ends in a line of the run's own, so that a
    DOOR.BAT found anywhere tells which run wrote it. Returns its bytes."""
    shutil.copytree(examples, where, symlinks=True)
    for name in ("DOOR.BAT", "door.bat"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(where, name))
    if session.old is not None:
        with open(os.path.join(where, "DOOR.BAT"), "wb") as f:
            f.write(session.old)
    if session.lower is not None:
        with open(os.path.join(where, "door.bat"), "wb") as f:
            f.write(session.lower)
    with open(os.path.join(where, "DOOR%s.BAT" % CHOICE), "ab") as f:
        f.write(b"rem %s\r\n" % tag.encode())
    with open(os.path.join(where, "DOOR%s.BAT" % CHOICE), "rb") as f:
        return f.read()


def door_environment(where, session):
    """The door's environment for a session run in where."""
    env = dict(os.environ)
    for k in ("PENDREL_COM1", "PENDREL_COM2", "PENDREL_COM3", "PENDREL_COM4", "PENDREL_LOG"):
        env.pop(k, None)
    env["PENDREL_CONSOLE"] = "none"
    # LeakSanitizer stops the process with ptrace to look for leaks, which a
    # process strace already traces refuses; the other tests look for leaks.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    if session.log:
        env["PENDREL_LOG"] = os.path.join(where, "session.log")
    return env


def play(binary, where, session, strace):
    """Runs the door under the strace command given and plays the caller.
    Returns a Run."""
    run = Run()
    env = door_environment(where, session)
    ours = theirs = port = None
    pass_fds = ()
    if session.telnet:
        # A port the kernel has just handed out, so that the driver needs
        # nothing the door prints (its lines on standard error may be the
        # call that fails).
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        env["PENDREL_COM1"] = "listen:127.0.0.1:%d,telnet" % port
    else:
        ours, theirs = socket.socketpair()
        env["PENDREL_COM1"] = "fd:%d" % theirs.fileno()
        pass_fds = (theirs.fileno(),)
    enter = b"\r\0" if session.telnet else b"\r"
    started = time.monotonic()
    door = subprocess.Popen(strace + [binary, "remote/PENDREL.CNF"], cwd=where, env=env,
                            pass_fds=pass_fds, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    if theirs is not None:
        theirs.close()
    run.pipes = {str(os.fstat(f.fileno()).st_ino) for f in (door.stdout, door.stderr)}
    caller = ours
    answered = any_keys = 0
    last_news = last_dial = started
    pipes = {door.stdout.fileno(): "stdout", door.stderr.fileno(): "stderr"}
    try:
        while True:
            now = time.monotonic()
            if now - started > DEADLINE:
                run.hang = True
                break
            watch = list(pipes) + ([caller.fileno()] if caller is not None else [])
            ready, _, _ = select.select(watch, [], [], 0.05)
            for fd in ready:
                if caller is not None and fd == caller.fileno():
                    try:
                        data = caller.recv(65536)
                    except OSError:
                        data = b""
                    if not data:
                        caller.close()
                        caller = None
                    run.received += data
                    last_news = now
                    continue
                data = os.read(fd, 65536)
                if not data:
                    del pipes[fd]
                elif pipes[fd] == "stdout":
                    run.stdout += data
                else:
                    run.stderr += data
            # The telnet caller dials until the door answers.
            if port is not None and not run.dialled and now - last_dial > 0.05:
                last_dial = now
                try:
                    caller = socket.create_connection(("127.0.0.1", port), timeout=1)
                    caller.setblocking(False)
                    run.dialled = True
                    last_news = now
                except OSError:
                    caller = None
            if caller is not None:
                try:
                    if run.received.count(ANY_KEY) > any_keys:
                        any_keys += 1
                        caller.sendall(b" ")
                    if run.received.count(PROMPT) > answered:
                        answered += 1
                        caller.sendall((CHOICE if answered <= 2 else "X").encode() + enter)
                    if now - last_news > STALL and not run.driver_x:
                        run.driver_x = True
                        last_news = now
                        caller.sendall(b"X" + enter)
                except OSError:
                    pass
            if door.poll() is not None and not pipes:
                break
    finally:
        if door.poll() is None:
            os.killpg(door.pid, signal.SIGKILL)
        door.wait()
        door.stdout.close()
        door.stderr.close()
        if caller is not None:
            # What the door sent last, before its exit.
            with contextlib.suppress(OSError):
                caller.setblocking(True)
                caller.settimeout(0.2)
                while True:
                    data = caller.recv(65536)
                    if not data:
                        break
                    run.received += data
            caller.close()
    run.rc = door.returncode
    run.seconds = time.monotonic() - started
    return run


def inspect(run, where, session, door_bytes):
    """Notes what the run left in its directory."""
    path = os.path.join(where, "DOOR.BAT")
    if not os.path.lexists(path):
        run.door_bat = "absent"
    elif os.path.islink(path) or not os.path.isfile(path):
        run.door_bat = "other"
    else:
        with open(path, "rb") as f:
            data = f.read()
        run.door_bat = ("chosen" if data == door_bytes else
                        "old" if session.old is not None and data == session.old else "other")
    for name in os.listdir(where):
        if TEMPORARY.match(name):
            run.leftover = name


def outside_writes():
    """A DOOR.BAT or temporary file in the host's root directory, where a
    door that lost its current directory would put them."""
    try:
        names = os.listdir("/")
    except OSError:
        return []
    return ["/" + n for n in names if n.upper() == "DOOR.BAT" or TEMPORARY.match(n)]


def outcome(run):
    """How the run ended, in a few words."""
    if run.hang:
        return "hang"
    if run.rc is not None and run.rc < 0:
        return "crash (signal %d)" % -run.rc
    if b"Sanitizer" in run.stderr or b"runtime error:" in run.stderr:
        return "sanitizer report"
    unable = UNABLE in run.received
    if run.rc == 157:
        if BANNER in run.received:
            return "chosen after a failed copy" if unable else "chosen"
        return "157 with no banner (the line failed), DOOR.BAT " + run.door_bat
    if run.rc == 0:
        return ("X by the driver" if run.driver_x else "X") + (" after a failed copy" if unable else "")
    if run.rc == 1:
        if b"Could Not Read" in run.stdout + run.stderr:
            return "exit 1, a file could not be read"
        if b"PENDREL_COM" in run.stderr or b"caller" in run.stderr:
            return "exit 1, port error"
        return "exit 1"
    if run.rc == 255:
        return "exit 255, menu or door list missing"
    return "exit %d" % run.rc


def failures(run, session, error):
    """What the run broke of the rules above (empty when it held)."""
    broken = []
    kind = outcome(run)
    if kind == "hang" or kind.startswith("crash") or kind == "sanitizer report":
        broken.append(kind)
    if run.leftover:
        broken.append("temporary file left: " + run.leftover)
    if run.door_bat == "other":
        broken.append("DOOR.BAT is neither the chosen door nor the old one")
    if run.door_bat == "absent" and session.old is not None and UNABLE not in run.received:
        broken.append("the old DOOR.BAT went without a failed copy")
    if run.rc == 157 and BANNER in run.received and run.door_bat != "chosen":
        broken.append("door reported chosen but DOOR.BAT is " + run.door_bat)
    if error in RETRIED and not (kind == "chosen" and run.door_bat == "chosen"):
        broken.append("%s was not retried: the session ended \"%s\"" % (error, kind))
    return broken


def describe_call(line):
    """A short text of a strace line (the call and its result)."""
    line = re.sub(r"^\d+\s+", "", line.strip())
    line = re.sub(r"AT_FDCWD<[^>]*>", "AT_FDCWD", line)
    line = re.sub(r"/[^\s\"<>]*/clean-[a-z]+-calls/?", "./", line)
    return line if len(line) <= 110 else line[:107] + "..."


def read_trace(trace_path):
    """The calls of a strace output file: (name, line, stack frames)."""
    entries = []
    current = None
    with open(trace_path, errors="replace") as f:
        for line in f:
            if line.startswith(" > "):
                if current is not None:
                    current[2].append(line)
                continue
            m = re.match(r"^\d+\s+(\w+)\(", line)
            if not m or "resumed>" in line:
                current = None
                continue
            current = (m.group(1), line, [])
            entries.append(current)
    return entries


def calls_before_main(entries):
    """From a strace -k trace: how many calls of each watched system call
    come before main() (the dynamic loader's, the sanitizer run-time's)."""
    before = {name: 0 for name in WATCHED}
    seen_main = set()
    for name, line, frames in entries:
        if name not in before or name in seen_main:
            continue
        if any("__libc_start_call_main" in fr or "(main+" in fr for fr in frames):
            seen_main.add(name)
        else:
            before[name] += 1
    return before


def door_calls(entries, before, pipes):
    """For each watched system call, its calls after the first before[name]:
    (what it works on, its text)."""
    calls = {name: [] for name in WATCHED}
    seen = {name: 0 for name in WATCHED}
    for name, line, frames in entries:
        if name not in calls:
            continue
        seen[name] += 1
        if seen[name] > before[name]:
            calls[name].append((target_of(name, line, pipes), describe_call(line)))
    return calls


def strace_command(output, calls, inject=None):
    """strace stopping the door only at the calls named (-y: with what each
    descriptor is), its output to a file, with one fault when asked."""
    command = ["strace", "-f", "-qq", "-y", "--seccomp-bpf", "-e", "trace=" + ",".join(calls),
               "-o", output]
    return command + (["-e", "inject=" + inject] if inject else [])


def injected(trace_path, name, pipes):
    """From a fault run's trace: the targets of the run's calls of name in
    order, and the number of the one that failed (or None)."""
    targets, hit = [], None
    for call, line, frames in read_trace(trace_path):
        if call != name:
            continue
        targets.append(target_of(name, line, pipes))
        if "(INJECTED)" in line and hit is None:
            hit = len(targets)
    return targets, hit


def nearest_fitting(targets, when, name, error):
    """The number of the run's call closest to when that error fits."""
    order = sorted(range(1, len(targets) + 1), key=lambda n: (abs(n - when), n))
    for n in order:
        if fits(name, targets[n - 1], error):
            return n
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--only", help="one session: plain, log or telnet")
    parser.add_argument("--calls", help="only these system calls (comma-separated)")
    parser.add_argument("--case", help="only SESSION:SYSCALL:N, with ERROR when given")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    source = os.environ.get("PENDREL_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    examples = os.path.join(source, "examples")
    every_error = os.environ.get("PENDREL_FAULTS_EVERY_ERROR") == "1"
    watched = args.calls.split(",") if args.calls else list(WATCHED)
    only_case = args.case.split(":") if args.case else None
    if only_case:
        args.only, watched = only_case[0], [only_case[1]]
    sessions = [s for s in SESSIONS if not args.only or s.name == args.only]
    if shutil.which("strace") is None:
        print("FAIL: strace is not installed (scripts/install-deps.sh)")
        return 1

    # A run is asleep nearly all its time (the banner's second, the door in
    # poll()): about 40 ms of processor time in 1.2 s, 90 ms under the
    # sanitizers. So several runs a core, at least 16 even on two cores,
    # and at most 32 beside the other tests CI runs.
    cores = len(os.sched_getaffinity(0)) or 2  # what nproc says
    workers = max(16, min(32, 4 * cores))
    work = tempfile.mkdtemp(prefix="pendrel-faults-")
    started = time.monotonic()
    try:
        # A door whose current directory cannot be read may write DOOR.BAT
        # in the host's root: one that is there already is left alone, and
        # then no run fails getcwd.
        outside_before = outside_writes()
        if outside_before and "getcwd" in watched:
            print("note: %s exists, so no run fails getcwd" % " ".join(outside_before))
            watched.remove("getcwd")

        cases = []
        for number, session in enumerate(sessions):
            traces = {}
            for how in ("stacks", "calls"):
                where = os.path.join(work, "clean-%s-%s" % (session.name, how))
                door_bytes = prepare(examples, where, session, "clean")
                trace = where + ".trace"
                if how == "stacks":
                    command = ["strace", "-f", "-qq", "-k", "-o", trace, "-e", "trace=" + ",".join(WATCHED)]
                else:
                    command = strace_command(trace, WATCHED)
                run = play(binary, where, session, command)
                inspect(run, where, session, door_bytes)
                if outcome(run) != "chosen" or run.door_bat != "chosen":
                    print("FAIL: the clean %s session ended \"%s\" (DOOR.BAT %s): %s" %
                          (session.name, outcome(run), run.door_bat, run.stderr.decode(errors="replace")))
                    return 1
                traces[how] = read_trace(trace)
                pipes = run.pipes
            before = calls_before_main(traces["stacks"])
            calls = door_calls(traces["calls"], before, pipes)
            print("  %s session, the door's calls: %s" %
                  (session.name, ", ".join("%s %d" % (n, sum(t != "runtime" for t, _ in calls[n])) for n in watched)))
            for name in watched:
                for k, (target, text) in enumerate(calls[name]):
                    errors = errors_for(name, target)
                    if not errors:
                        continue
                    chosen = errors if every_error else [errors[(k + number) % len(errors)]]
                    for error in chosen:
                        cases.append([session, name, before[name] + k + 1, error, text])
        if only_case:
            cases = [c for c in cases if c[2] == int(only_case[2])][:1]
            if len(only_case) > 3 and cases:
                cases[0][3] = only_case[3]
        print("%d clean sessions counted in %.0f s; %d runs, %d at a time" %
              (len(sessions), time.monotonic() - started, len(cases), workers))
        sys.stdout.flush()

        def one(index):
            """Runs case index until its fault falls on a call it fits."""
            session, name, when, error, text = cases[index]
            where = os.path.join(work, "run-%d" % index)
            trace = where + ".trace"
            landed = False
            for attempt in range(4):
                shutil.rmtree(where, ignore_errors=True)
                door_bytes = prepare(examples, where, session, "%s run %d" % (os.path.basename(work), index))
                inject = "%s:error=%s:when=%d" % (name, error, when)
                run = play(binary, where, session, strace_command(trace, [name], inject))
                if b"Address already in use" in run.stderr:
                    continue  # another run took the port between the probe and the door
                targets, hit = injected(trace, name, run.pipes)
                if hit is not None and fits(name, targets[hit - 1], error):
                    landed = True
                    break
                when = nearest_fitting(targets, when, name, error)
                if when is None:
                    break
            inspect(run, where, session, door_bytes)
            broken = failures(run, session, error) if landed else []
            # A DOOR.BAT written outside the run's directory: its last line
            # tells which run wrote it, and it goes at once.
            for path in outside_writes():
                if path in outside_before:
                    continue
                with contextlib.suppress(OSError), open(path, "rb") as f:
                    if f.read() == door_bytes:
                        broken.append("wrote " + path + ", outside the door's directory")
                        os.unlink(path)
            if not broken and not args.keep:
                shutil.rmtree(where, ignore_errors=True)
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(trace)
            return index, run, broken, landed, when

        tally = {}
        by_fault = {}
        bad = []
        missed = 0
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            for index, run, broken, landed, when in pool.map(one, range(len(cases))):
                if not landed:
                    missed += 1
                    continue
                kind = outcome(run)
                tally[kind] = tally.get(kind, 0) + 1
                fault = "%s %s" % (cases[index][1], cases[index][3])
                by_fault.setdefault(fault, {})
                by_fault[fault][kind] = by_fault[fault].get(kind, 0) + 1
                if broken:
                    bad.append((index, run, broken, when))
        # One that a run wrote and no run took for its own (the machine may
        # run other doors: only a file with this test's mark counts).
        for path in outside_writes():
            with contextlib.suppress(OSError), open(path, "rb") as f:
                if path not in outside_before and os.path.basename(work).encode() in f.read():
                    bad.append((None, None, ["a run wrote " + path + ", outside the door's directory"], 0))
                    os.unlink(path)
        print("%d runs in %.0f s; %d with the fault on a call it fits, ended:" %
              (len(cases), time.monotonic() - started, len(cases) - missed))
        for kind, count in sorted(tally.items(), key=lambda kv: -kv[1]):
            print("  %5d  %s" % (count, kind))
        if missed:
            print("  %5d  the fault found no call it fits (the door's speed changed its calls)" % missed)
        print("what each fault did (runs):")
        for fault in sorted(by_fault):
            kinds = sorted(by_fault[fault].items(), key=lambda kv: -kv[1])
            print("  %-18s %s" % (fault, "; ".join("%s %d" % kv for kv in kinds)))
        per_call = {}
        for case in cases:
            per_call[case[1]] = per_call.get(case[1], 0) + 1
        print("runs per system call: " + ", ".join("%s %d" % (n, per_call.get(n, 0)) for n in watched))
        for index, run, broken, when in bad:
            if index is None:
                print("FAIL: " + broken[0])
                continue
            session, name, _, error, text = cases[index]
            print("FAIL: %s session, %s call %d (in the clean run: %s) failing with %s: %s "
                  "[exit %s after %.1f s; stderr: %s]" %
                  (session.name, name, when, text, error, "; ".join(broken), run.rc, run.seconds,
                   run.stderr.decode(errors="replace").strip().replace("\n", " | ")[:200]))
        if bad:
            print("%d of %d runs broke a rule" % (len(bad), len(cases)))
            return 1
        print("ok: every run held")
        return 0
    finally:
        if args.keep:
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
