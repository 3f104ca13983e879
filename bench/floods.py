#!/usr/bin/env python3
"""Floods against a running door, with the figures they cost it.

    python3 bench/floods.py [PENDREL] [--minutes N] [--seconds S]

The example door (a copy of examples/, the caller with N minutes left, one
by default) runs with its caller on a socket pair and its console on a
socket. Three runs, each to the door's end:

  line   the caller floods bytes the line drops (FFh on a ,utf8 line, IAC
         NOP on a ,telnet line, the Up key's ESC [ A on a plain line) from
         four processes; printed: the door's processor use over S seconds
         of it, and when the time limit ended the door
  keys   the attached sysop's client sends keys (F1, no key of the door's)
         from four processes while the caller types at the prompt; printed:
         the door's memory before and under the flood, the longest wait for
         the echo of a caller's key, and when the time limit ended the door

A benchmark, not a test: it prints figures and exits 0 unless the door did
not start. Everything runs on this machine; nothing leaves it.
"""
import argparse
import multiprocessing
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def door_dir(minutes):
    """A copy of the examples whose remote caller has `minutes` left."""
    work = tempfile.mkdtemp(prefix="pendrel-floods.")
    shutil.copytree(os.path.join(HERE, "..", "examples"), os.path.join(work, "examples"))
    path = os.path.join(work, "examples", "remote", "DOOR.SYS")
    with open(path, newline="") as f:
        lines = f.read().split("\n")
    lines[18] = str(minutes)  # line 19: the minutes left
    with open(path, "w", newline="") as f:
        f.write("\n".join(lines))
    return work


def start_door(binary, work, options):
    """The door with its caller on a socket pair; returns (process, caller socket, console path)."""
    door, caller = socket.socketpair()
    console = os.path.join(work, "node.sock")
    env = dict(os.environ, PENDREL_COM1="fd:%d%s" % (door.fileno(), options), PENDREL_CONSOLE="socket:" + console)
    process = subprocess.Popen([binary, "remote/PENDREL.CNF"], cwd=os.path.join(work, "examples"), env=env,
                               pass_fds=[door.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    door.close()
    return process, caller, console


class Received:
    """What the caller receives, read on a thread of its own."""

    def __init__(self, caller):
        self.data = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(caller,), daemon=True).start()

    def _read(self, caller):
        while True:
            try:
                chunk = caller.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.data.extend(chunk)

    def size(self):
        with self.lock:
            return len(self.data)

    def has(self, text, since=0):
        with self.lock:
            return text in self.data[since:]


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def send_forever(fd, data):
    """A flooding process: sends data on fd until the peer goes."""
    sock = socket.socket(fileno=fd)
    try:
        while True:
            sock.send(data)
    except OSError:
        pass


def keys_forever(path):
    """A flooding process: connects to the console socket and sends F1 keys."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    sock.connect(path)
    try:
        while True:
            sock.send(b"K\x00\x3b")
    except OSError:
        pass


def floods(target, args):
    procs = [multiprocessing.Process(target=target, args=args, daemon=True) for _ in range(4)]
    for p in procs:
        p.start()
    return procs


def wait_prompt(process, received):
    deadline = time.time() + 15
    while not received.has(b"Which Door"):
        if process.poll() is not None or time.time() > deadline:
            sys.exit("floods: the door did not show its prompt")
        time.sleep(0.01)


def line_run(binary, minutes, seconds, option, junk):
    work = door_dir(minutes)
    started = time.time()
    process, caller, _ = start_door(binary, work, option)
    received = Received(caller)
    wait_prompt(process, received)
    procs = floods(send_forever, (os.dup(caller.fileno()), junk))
    time.sleep(0.5)
    c0, t0 = cpu_seconds(process.pid), time.time()
    time.sleep(seconds)
    cpu = 100 * (cpu_seconds(process.pid) - c0) / (time.time() - t0)
    process.wait(timeout=minutes * 60 + 300)
    ended = time.time() - started
    for p in procs:
        p.kill()
    print("line %-8s processor %5.1f %% of a core during the flood; the time limit (%d min) ended the door %.1f s after it started"
          % (option or "plain", cpu, minutes, ended))
    shutil.rmtree(work)


def keys_run(binary, minutes):
    work = door_dir(minutes)
    started = time.time()
    process, caller, console = start_door(binary, work, "")
    received = Received(caller)
    wait_prompt(process, received)
    before = rss_mb(process.pid)
    procs = floods(keys_forever, (console,))
    most, longest, echoes = before, 0.0, 0
    while process.poll() is None:
        mark, t0 = received.size(), time.time()
        try:
            caller.send(b"1")
        except OSError:
            break
        while process.poll() is None and not received.has(b"1", mark) and time.time() - t0 < 30:
            time.sleep(0.001)
        if process.poll() is None:
            longest, echoes = max(longest, time.time() - t0), echoes + 1
            most = max(most, rss_mb(process.pid))
        try:
            caller.send(b"\b")
        except OSError:
            break
        time.sleep(0.05)
    ended = time.time() - started
    for p in procs:
        p.kill()
    print("keys           memory %.1f MB before the flood, %.1f MB at most under it; a caller's echo took %.3f s at most"
          " (%d keys); the time limit (%d min) ended the door %.1f s after it started"
          % (before, most, longest, echoes, minutes, ended))
    shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pendrel", nargs="?", default=os.path.join(HERE, "..", "build", "pendrel"))
    parser.add_argument("--minutes", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args()
    binary = os.path.abspath(args.pendrel)
    for option, junk in ((",utf8", b"\xff" * 65536), (",telnet", b"\xff\xf1" * 32768), ("", b"\x1b[A" * 21845)):
        line_run(binary, args.minutes, args.seconds, option, junk)
    keys_run(binary, args.minutes)


if __name__ == "__main__":
    main()
