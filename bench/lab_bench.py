#!/usr/bin/env python3
"""A device lab through the real adb: DEVICES fake devices (../shared/fake-adbd)
behind SERVERS private adb servers on loopback ports, each device sending RATE
lines a second, all streamed by one droidtail with --adb-server for each server
and --all-devices. Prints whether every line came once and in each device's
order, the per-line latency (p50, p99, max: from the moment the device was due
to send the line to the moment droidtail's output held it), the CPU time of
droidtail's main thread and of the whole process, and its peak memory; then,
with --stall SEC, the same with droidtail's output left unread for SEC seconds
(a stalled consumer): its resident memory before, during and after, and again
that nothing was lost.

usage: bench/lab_bench.py DROIDTAIL [--servers 2] [--devices 20] [--rate 2000]
                          [--seconds 10] [--stall 0]
"""
import argparse
import os
import pathlib
import pty
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

LINE = re.compile(rb"dev(\d+) seq (\d+)\n")


def fake_adbd():
    here = pathlib.Path(__file__).resolve().parent
    for parent in [here, *here.parents]:
        candidate = parent.parent / "shared" / "fake-adbd" / "fake_adbd.py"
        if candidate.is_file():
            return candidate
    sys.exit("lab_bench: ../shared/fake-adbd/fake_adbd.py not found beside the tree")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def adb(port, *words, check=True):
    return subprocess.run(["adb", "-H", "127.0.0.1", "-P", str(port), *words], capture_output=True, text=True,
                          check=check)


def wait_for(condition, seconds=30, what="a condition"):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            sys.exit("lab_bench: timed out waiting for " + what)
        time.sleep(0.05)


def proc_fields(pid, tid=None):
    path = f"/proc/{pid}/stat" if tid is None else f"/proc/{pid}/task/{tid}/stat"
    text = pathlib.Path(path).read_text()
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def status_kib(pid, key):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


class Lab:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.children = []
        self.servers = []
        self.devices = []  # (events file, server index)

    def start(self):
        home = self.work / "home"
        home.mkdir()
        env = dict(os.environ, HOME=str(home), ADB_LOCAL_TRANSPORT_MAX_PORT="5553")
        for _ in range(self.args.servers):
            port = free_port()
            log = open(self.work / f"server-{port}.log", "w")
            self.children.append(subprocess.Popen(["adb", "-P", str(port), "nodaemon", "server"], env=env,
                                                  stdout=log, stderr=subprocess.STDOUT, start_new_session=True))
            wait_for(lambda: adb(port, "devices", check=False).returncode == 0, what=f"adb server {port}")
            self.servers.append(port)
        lines = self.args.rate * self.args.seconds
        fake = fake_adbd()
        for d in range(self.args.devices):
            log = self.work / f"dev{d}.log"
            with open(log, "w") as out:
                for seq in range(1, lines + 1):
                    out.write(f"I/Bench   ( {1000 + d}): dev{d:02d} seq {seq}\n")
            port_file, events = self.work / f"dev{d}.port", self.work / f"dev{d}.events"
            model = self.work / f"dev{d}.model"
            model.write_text(f"Bench {d:02d}\n")
            self.children.append(subprocess.Popen(
                [sys.executable, str(fake), "--host", "127.0.0.1", "--port", "0", "--port-file", str(port_file),
                 "--log", str(log), "--lines-per-sec", str(self.args.rate), "--events", str(events),
                 "--shell", f"getprop ro.product.model={model}"],
                stdout=subprocess.DEVNULL, stderr=open(self.work / f"dev{d}.err", "w"), start_new_session=True))
            wait_for(lambda: port_file.exists() and port_file.read_text().strip(), what=f"fake device {d}")
            server = self.servers[d % len(self.servers)]
            serial = "127.0.0.1:" + port_file.read_text().strip()
            adb(server, "connect", serial)
            wait_for(lambda: serial + "\tdevice" in adb(server, "devices").stdout, what=f"device {d} on {server}")
            self.devices.append(events)

    def stop(self):
        for port in self.servers:
            adb(port, "kill-server", check=False)
        for child in self.children:
            if child.args[0] != "adb":
                child.terminate()  # a fake device listens until it is told to end
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()

    def opened_at(self, device, since):
        """When the device began to send its log (its logcat service opened) after `since`, by the wall clock."""
        for line in self.devices[device].read_text().splitlines():
            stamp, _, what = line.partition(" ")
            if what.startswith("OPEN ") and "logcat" in what and "'-c'" not in what and float(stamp) >= since:
                return float(stamp)
        return None


def run(lab, args, stall):
    servers = [w for port in lab.servers for w in ("--adb-server", f"127.0.0.1:{port}")]
    began = time.time()
    master, slave = pty.openpty()
    env = dict(os.environ, COLUMNS="200", HOME=str(lab.work / "home"))
    env.pop("ANDROID_ADB_SERVER_PORT", None)
    proc = subprocess.Popen([args.droidtail, "-N", "-a", "-k", "-m", "8", "--all-devices", *servers], stdin=slave,
                            stdout=subprocess.PIPE, stderr=open(lab.work / "droidtail.err", "w"), env=env,
                            start_new_session=True)
    os.close(slave)
    expected = args.rate * args.seconds
    seen = [0] * args.devices
    bad_order = 0
    latencies = []
    buffer = b""
    rss = {"before": 0, "during": 0, "after": 0}
    stall_at = time.monotonic() + args.seconds / 3 if stall else None
    deadline = time.monotonic() + args.seconds * 4 + stall + 60
    fd = proc.stdout.fileno()
    opened = [None] * args.devices
    while sum(seen) < expected * args.devices and time.monotonic() < deadline:
        if stall_at and time.monotonic() >= stall_at:
            rss["before"] = status_kib(proc.pid, "VmRSS")
            end = time.monotonic() + stall
            while time.monotonic() < end:  # the consumer stops reading
                rss["during"] = max(rss["during"], status_kib(proc.pid, "VmRSS"))
                time.sleep(0.1)
            stall_at = None
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            continue
        chunk = os.read(fd, 1 << 20)
        now = time.time()
        if not chunk:
            break
        buffer += chunk
        start = 0
        for match in LINE.finditer(buffer):
            device, seq = int(match.group(1)), int(match.group(2))
            if seq != seen[device] + 1:
                bad_order += 1
            seen[device] = seq
            if not stall:
                if opened[device] is None:
                    opened[device] = lab.opened_at(device, began)
                if opened[device] is not None:
                    latencies.append(now - (opened[device] + (seq - 1) / args.rate))
            start = match.end()
        buffer = buffer[buffer.rfind(b"\n") + 1:] if b"\n" in buffer else buffer
    rss["after"] = status_kib(proc.pid, "VmRSS")
    main_cpu, all_cpu = proc_fields(proc.pid, proc.pid), proc_fields(proc.pid)
    peak = status_kib(proc.pid, "VmHWM")
    os.killpg(proc.pid, signal.SIGINT)  # Ctrl-C: droidtail and its adb children
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    os.close(master)
    lost = expected * args.devices - sum(seen)
    return {"lost": lost, "bad_order": bad_order, "latencies": latencies, "main_cpu": main_cpu, "all_cpu": all_cpu,
            "peak": peak, "rss": rss, "status": proc.returncode}


def adb_alone(lab, args):
    """The same lab read by one adb logcat a device, no droidtail: the latency that adb and the fakes add."""
    env = dict(os.environ, HOME=str(lab.work / "home"))
    began = time.time()
    clients = []
    for d in range(args.devices):
        port = lab.servers[d % len(lab.servers)]
        serial = "127.0.0.1:" + (lab.work / f"dev{d}.port").read_text().strip()
        clients.append(subprocess.Popen(["adb", "-H", "127.0.0.1", "-P", str(port), "-s", serial, "logcat"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env))
    expected = args.rate * args.seconds
    seen = [0] * args.devices
    latencies = []
    opened = [None] * args.devices
    buffers = {c.stdout.fileno(): b"" for c in clients}
    deadline = time.monotonic() + args.seconds * 4 + 60
    while sum(seen) < expected * args.devices and time.monotonic() < deadline:
        ready, _, _ = select.select(list(buffers), [], [], 1.0)
        now = time.time()
        for fd in ready:
            buffers[fd] += os.read(fd, 1 << 20)
            for match in LINE.finditer(buffers[fd]):
                device, seq = int(match.group(1)), int(match.group(2))
                seen[device] = seq
                if opened[device] is None:
                    opened[device] = lab.opened_at(device, began)
                if opened[device] is not None:
                    latencies.append(now - (opened[device] + (seq - 1) / args.rate))
            cut = buffers[fd].rfind(b"\n")
            buffers[fd] = buffers[fd][cut + 1:]
    for client in clients:
        client.terminate()
        client.wait()
    return latencies


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))] if ordered else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("droidtail")
    parser.add_argument("--servers", type=int, default=2)
    parser.add_argument("--devices", type=int, default=20)
    parser.add_argument("--rate", type=int, default=2000)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--stall", type=float, default=0)
    args = parser.parse_args()
    if not shutil.which("adb"):
        sys.exit("lab_bench: adb is not on PATH")
    work = pathlib.Path(tempfile.mkdtemp(prefix="lab-bench-"))
    lab = Lab(args, work)
    try:
        lab.start()
        total = args.devices * args.rate * args.seconds
        print(f"{args.devices} devices on {args.servers} adb servers, {args.rate} lines/s each, {args.seconds} s: "
              f"{total} lines")
        result = run(lab, args, 0)
        lat = [v * 1000 for v in result["latencies"]]
        print(f"  lost {result['lost']}, out of order {result['bad_order']}, status {result['status']}")
        print(f"  latency: p50 {percentile(lat, 0.5):.1f} ms, p99 {percentile(lat, 0.99):.1f} ms, "
              f"max {max(lat) if lat else float('nan'):.1f} ms ({len(lat)} lines)")
        print(f"  CPU: main thread {result['main_cpu']:.2f} s ({result['main_cpu'] / args.seconds * 100:.0f} % of "
              f"one core), whole process {result['all_cpu']:.2f} s; peak RSS {result['peak'] / 1024:.1f} MiB")
        alone = [v * 1000 for v in adb_alone(lab, args)]
        print(f"  adb alone (one adb logcat a device, no droidtail): p50 {percentile(alone, 0.5):.1f} ms, "
              f"p99 {percentile(alone, 0.99):.1f} ms, max {max(alone) if alone else float('nan'):.1f} ms")
        if args.stall:
            stalled = run(lab, args, args.stall)
            rss = stalled["rss"]
            print(f"  output unread for {args.stall:g} s: RSS {rss['before'] / 1024:.1f} MiB before, "
                  f"{rss['during'] / 1024:.1f} MiB at most during, {rss['after'] / 1024:.1f} MiB after; "
                  f"lost {stalled['lost']}, out of order {stalled['bad_order']}")
    finally:
        lab.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
