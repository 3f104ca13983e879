#!/usr/bin/env python3
"""The real binary with a caller who makes it send and then never reads.

Each run is one door on one kind of line, all on loopback:
  plain   a listen: line, the caller a TCP socket with a small receive
          buffer and segment size (so that the door's kernel send buffer
          stays small and its own queue fills within a second or two);
  telnet  the same with ,telnet;
  stdio   the door's standard input and output a pty whose master the
          caller holds.
The caller answers the prompt with "C" and Enter over and over (each makes
the door draw its menu again) and never reads, until the door's output is
held up: what the door has sent and the caller not taken (the door's socket
send queue, the pty's buffer) stops growing while the caller keeps typing. Then each run ends one way:
  time    the caller has one minute: the door must end by itself at its
          time limit (exit 0);
  f8      two seconds into the hold, the sysop presses F8 on the door's
          console, a tmux pane (exit 0);
  hangup  two seconds into the hold, the caller closes its end (exit 157).
How long each door took to end is printed: for time, from its 60th second
(the caller's time counts from the door's start); for f8 and hangup, from
the key or the close. A door still running well past that fails the run,
and so does one that spent more than a tenth of the hold on the processor
(a send that busy-waits instead of sleeping).

Usage: held_output.py PENDREL WORKDIR TMUX_SOCKET SOURCE_DIR
"""
import array
import fcntl
import os
import pty
import re
import shutil
import socket
import subprocess
import sys
import termios
import time

BIN, WORK, TMUX, SRC = sys.argv[1:5]
KINDS = ("plain", "telnet", "stdio")
ENDINGS = ("time", "f8", "hangup")
# Seconds a door may take to end after its limit, F8 or the hang-up: the
# door's own bounded farewell (3 s) and its exit's flush to a slow peer
# (3 s), with room for a loaded machine.
GRACE = {"time": 20, "f8": 20, "hangup": 10}
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def tmux(*args):
    return subprocess.run(["tmux", "-L", TMUX, *args], check=True, capture_output=True, text=True).stdout


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def pending(fd):
    """Bytes waiting to be read on fd (the caller's unread output)."""
    buf = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, buf)
    return buf[0]


def door_send_queue(caller):
    """Bytes the door's end of the caller's TCP connection holds unsent
    (its kernel send queue), from /proc/net/tcp: the connection whose remote
    port is the caller's own."""
    peer = "%04X" % caller.getsockname()[1]
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[2].endswith(":" + peer):
                return int(fields[4].split(":")[0], 16)
    return -1


class Run:
    def __init__(self, kind, ending):
        self.kind, self.ending, self.name = kind, ending, f"{kind}-{ending}"
        self.dir = os.path.join(WORK, self.name)
        os.makedirs(self.dir)
        for name in ("DOOR1.BAT", "DOOR2.BAT", "DOOR3.BAT", "MENU", "MENUG"):
            shutil.copy(os.path.join(SRC, "examples", name), self.dir)
        minutes = 1 if ending == "time" else 60
        with open(os.path.join(SRC, "examples", "remote", "DOOR.SYS"), newline="") as f:
            lines = f.read().split("\n")
        lines[18] = re.sub(r"^[0-9]+", str(minutes), lines[18])  # line 19: minutes left
        with open(os.path.join(self.dir, "DOOR.SYS"), "w", newline="") as f:
            f.write("\n".join(lines))
        with open(os.path.join(self.dir, "DOORS.LST"), "w", newline="") as f:
            f.write("DOOR1.BAT\r\nDOOR2.BAT\r\nDOOR3.BAT\r\n")
        with open(os.path.join(self.dir, "PENDREL.CNF"), "w", newline="") as f:
            f.write(".\r\nHarbour Light BBS\r\n0\r\n4\r\n3E8\r\n3\r\nMENU\r\nDOORS.LST\r\n")
        self.caller = None  # the caller's socket, or the pty master's descriptor
        self.held_at = self.acted_at = None
        self.last_backlog, self.steady_since, self.looked_at = -1, 0.0, 0.0

    def start(self):
        env = dict(os.environ, TERM="screen", SHELL="/bin/sh", PENDREL_CONSOLE="none")
        for var in ("PENDREL_COM2", "PENDREL_COM3", "PENDREL_COM4", "PENDREL_LOG"):
            env.pop(var, None)
        if self.ending == "f8":
            tmux("new-session", "-d", "-s", self.name, "-x", "80", "-y", "25", "sleep 600")
            env["PENDREL_CONSOLE"] = tmux("display-message", "-p", "-t", self.name, "#{pane_tty}").strip()
        self.err = open(os.path.join(self.dir, "door.err"), "w+")
        if self.kind == "stdio":
            master, slave = pty.openpty()
            env["PENDREL_COM1"] = "stdio"
            self.door = subprocess.Popen([BIN, "PENDREL.CNF"], cwd=self.dir, env=env, stdin=slave,
                                         stdout=slave, stderr=self.err, start_new_session=True)
            os.close(slave)
            os.set_blocking(master, False)
            self.caller = master
        else:
            env["PENDREL_COM1"] = "listen:127.0.0.1:0" + (",telnet" if self.kind == "telnet" else "")
            self.door = subprocess.Popen([BIN, "PENDREL.CNF"], cwd=self.dir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.err)
        self.started = time.monotonic()

    def connect(self):
        if self.kind == "stdio":
            return
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            with open(self.err.name) as f:
                m = re.search(r"waiting for a caller on 127\.0\.0\.1:(\d+)", f.read())
            if m:
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 536)
                s.connect(("127.0.0.1", int(m.group(1))))
                s.setblocking(False)
                self.caller = s
                return
            time.sleep(0.05)
        raise SystemExit(f"FAIL: {self.name}: the door did not listen: {open(self.err.name).read()}")

    def fd(self):
        return self.caller if isinstance(self.caller, int) else self.caller.fileno()

    def type(self, data):
        try:
            os.write(self.fd(), data)
        except (BlockingIOError, InterruptedError):
            pass  # the door is not reading either

    def backlog(self):
        """What the door has sent and the caller not taken: the door's
        kernel send queue on a socket, the pty's buffer on stdio."""
        return pending(self.caller) if self.kind == "stdio" else door_send_queue(self.caller)

    def hold_step(self):
        """One step of holding the door up: types C and Enter (each makes
        the door draw its menu again, over a kilobyte) and looks at the
        door's backlog; once that has not moved for two seconds while the
        caller typed, the door no longer gets its output out, its own queue
        is full and its sends are held up. True then."""
        if self.door.poll() is not None:
            raise SystemExit(f"FAIL: {self.name}: the door ended before its output was held up")
        self.type(b"C\r")
        if time.monotonic() - self.looked_at < 0.1:
            return False
        self.looked_at = time.monotonic()
        now = self.backlog()
        if now != self.last_backlog:
            self.last_backlog, self.steady_since = now, time.monotonic()
            return False
        if now <= 0 or time.monotonic() - self.steady_since < 2.0:
            return False
        self.held_at = time.monotonic()
        self.held_cpu = cpu_seconds(self.door.pid)
        return True

    def act(self):
        self.acted_at = time.monotonic()
        self.acted_cpu = cpu_seconds(self.door.pid)
        if self.ending == "f8":
            tmux("send-keys", "-t", self.name, "F8")
        elif self.ending == "hangup":
            if isinstance(self.caller, int):
                os.close(self.caller)
            else:
                self.caller.close()
            self.caller = None

    def due(self):
        """When the door should have ended, at the latest."""
        base = self.started + 60 if self.ending == "time" else self.acted_at
        return base + GRACE[self.ending]


def main():
    runs = [Run(k, e) for k in KINDS for e in ENDINGS]
    failures = []
    try:
        for r in runs:
            r.start()
        for r in runs:
            r.connect()
        holding, deadline = list(runs), time.monotonic() + 50
        while holding:
            if time.monotonic() > deadline:
                raise SystemExit("FAIL: the backlog of " + ", ".join(r.name for r in holding) +
                                 " never stopped growing")
            holding = [r for r in holding if not r.hold_step()]
            time.sleep(0.005)
        time.sleep(2)
        for r in runs:
            if r.ending != "time":
                r.act()
        pendings = list(runs)
        while pendings:
            for r in list(pendings):
                code = r.door.poll()
                if code is not None:
                    r.ended_at = time.monotonic()
                    r.code = code
                    pendings.remove(r)
                elif time.monotonic() > r.due():
                    failures.append(f"{r.name}: the door was still running {GRACE[r.ending]} s past its end")
                    r.door.kill()
                    r.door.wait()
                    r.code = None
                    pendings.remove(r)
                elif r.ending == "time" and r.acted_at is None and time.monotonic() >= r.started + 59:
                    r.acted_cpu = cpu_seconds(r.door.pid)  # the hold's processor time, just before the limit
                    r.acted_at = time.monotonic()
            time.sleep(0.02)
        for r in runs:
            if r.code is None:
                continue
            want = 157 if r.ending == "hangup" else 0
            base = r.started + 60 if r.ending == "time" else r.acted_at
            if r.acted_at is None:  # ended before its 59th second: no processor figure
                r.acted_at, r.acted_cpu = r.ended_at, r.held_cpu
            held_for = r.acted_at - r.held_at
            cpu = r.acted_cpu - r.held_cpu
            print(f"{r.name:14} exit {r.code:3}  ended {r.ended_at - base:5.2f} s after "
                  f"{'its 60th second' if r.ending == 'time' else 'the ' + ('F8' if r.ending == 'f8' else 'hang-up')}"
                  f"  (held {held_for:5.1f} s, {cpu:.2f} s of processor)")
            if r.code != want:
                failures.append(f"{r.name}: exit {r.code}, not {want}: {open(r.err.name).read().strip()}")
            if r.ending == "time" and r.ended_at < r.started + 60:
                failures.append(f"{r.name}: ended before its time was up")
            if cpu > held_for / 10:
                failures.append(f"{r.name}: {cpu:.2f} s of processor in a hold of {held_for:.1f} s")
    finally:
        for r in runs:
            if getattr(r, "door", None) is not None and r.door.poll() is None:
                r.door.kill()
                r.door.wait()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
