#!/usr/bin/env python3
"""Speed of the debugger script (build/bin/dravo.py) against its goals.

  (a) round trip of one step over, from the command sent to the "broken" event received,
      inside a 1,000-iteration loop; goal: under 5 ms at the median;
  (b) slowdown of a call-heavy program (recursive fib) run under the script with a breakpoint
      in another file only, against a plain python3 run; goal: under 3 times;
  (c) the script's reading of one 64 MiB frame (the largest it takes) from a socket, and of 16
      MiB and 4 MiB ones to show that the time grows with the length; goal: 64 MiB well under
      a second (0.5 s).

Usage: bench/debugger_bench.py [--build DIR] [--steps N] [--fib N] [--runs N] [--frames-only]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))

LOOP = """\
total = 0
for i in range(1000):
    total += i
print(total)
"""

FIB = """\
import sys
import time
import helper

def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)

start = time.perf_counter()
fib(int(sys.argv[1]))
print(time.perf_counter() - start)
"""

# The same program under a global trace function that does nothing: what tracing alone costs
# this interpreter, whatever the debugger does in its trace function.
EMPTY_TRACE = ("import os, runpy, sys\n"
               "sys.argv = sys.argv[1:]\n"
               "sys.path[0] = os.path.dirname(sys.argv[0])\n"
               "sys.settrace(lambda frame, event, arg: None)\n"
               "runpy.run_path(sys.argv[0], run_name='__main__')\n")

HELPER = """\
def never_called():
    return 1
"""


def frame_read_seconds(build, size, raw=False):
    """Seconds the script's reader takes for one frame of size bytes from a local socket written
    by another process; with raw, what plain recv_into calls into one buffer take instead (the
    floor any reader has on this machine)."""
    import socket
    sys.path.insert(0, os.path.join(build, "bin"))
    import dravo_impl
    ours, theirs = socket.socketpair()
    payload = b"%d\n" % size + b"x" * size
    pid = os.fork()
    if pid == 0:
        ours.close()
        theirs.sendall(payload)
        os._exit(0)
    theirs.close()
    start = time.perf_counter()
    if raw:
        view = memoryview(bytearray(len(payload)))
        have = 0
        while have < len(payload):
            have += ours.recv_into(view[have:have + (1 << 20)])
    else:
        assert len(dravo_impl.TChannel(ours).receive_bytes()) == size
    seconds = time.perf_counter() - start
    os.waitpid(pid, 0)
    ours.close()
    return seconds


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def step_round_trip(client, steps):
    session = client.TDebugSession({"loop.py": LOOP}, "loop.py", breakpoints=[("loop.py", 3)])
    try:
        session.next_event()
        breakpoints = session.breakpoints([])
        times = []
        for _ in range(steps):
            start = time.perf_counter()
            session.send({"command": "stepOver", "breakpoints": breakpoints, "watches": ["i"]})
            event = session.next_event()
            times.append(time.perf_counter() - start)
            assert event["command"] == "broken", event
        session.send({"command": "resume", "breakpoints": [], "watches": []})
        status = session.finish()[0]
        assert status == 0, status
        return times
    finally:
        session.close()


def plain_env():
    env = dict(os.environ)
    env.pop("PYTHONUNBUFFERED", None)
    return env


def timed_plain(folder, n, prefix=()):
    """Seconds fib(n) took in a python3 run of the program."""
    result = subprocess.run([sys.executable] + list(prefix) + [os.path.join(folder, "work.py"),
                                                                str(n)],
                            check=True, capture_output=True, text=True, env=plain_env(),
                            timeout=600)
    return float(result.stdout)


def timed_debugged(client, n):
    """Seconds fib(n) took under dravo.py, with a breakpoint in another file."""
    session = client.TDebugSession({"work.py": FIB, "helper.py": HELPER}, "work.py",
                                   params=[str(n)], breakpoints=[("helper.py", 2)], action=1)
    try:
        status, out, err = session.finish(timeout=600)
        assert status == 0, err
        return float(out)
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--steps", type=int, default=200)
    parser.add_argument("--fib", type=int, default=32)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--frames-only", action="store_true", help="measure (c) alone")
    options = parser.parse_args()
    os.environ["VELMOR_BUILD_ROOT"] = os.path.abspath(options.build)
    import dravo_client as client

    print("interpreter: %s (%s)" % (sys.executable, sys.version.split()[0]))
    if options.frames_only:
        measure_frames(options)
        return
    times = step_round_trip(client, options.steps)
    median, p90 = statistics.median(times) * 1000, percentile(times, 0.9) * 1000
    print("(a) step over round trip, %d steps: median %.2f ms, p90 %.2f ms (goal: median < 5 ms)"
          " %s" % (len(times), median, p90, "OK" if median < 5 else "MISSED"))

    with tempfile.TemporaryDirectory(prefix="dravo-bench-") as folder:
        for name, text in (("work.py", FIB), ("helper.py", HELPER)):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        plain, debugged, floor = [], [], []
        # Interleaved, so that a change of machine load hits every side alike.
        for _ in range(options.runs):
            plain.append(timed_plain(folder, options.fib))
            debugged.append(timed_debugged(client, options.fib))
            floor.append(timed_plain(folder, options.fib, ["-c", EMPTY_TRACE]))
    plain_s, debugged_s, floor_s = (statistics.median(v) for v in (plain, debugged, floor))
    slowdown = debugged_s / plain_s
    print("(b) fib(%d), median of %d: plain %.2f s, under the debugger %.2f s: slowdown %.2fx"
          " (goal: < 3x) %s" % (options.fib, options.runs, plain_s, debugged_s, slowdown,
                                "OK" if slowdown < 3 else "MISSED"))
    print("    for reference, under an empty sys.settrace function: %.2f s (%.2fx)"
          % (floor_s, floor_s / plain_s))

    measure_frames(options)


def measure_frames(options):
    reads = {mib: statistics.median(frame_read_seconds(options.build, mib << 20)
                                    for _ in range(options.runs)) for mib in (4, 16, 64)}
    floor = statistics.median(frame_read_seconds(options.build, 64 << 20, raw=True)
                              for _ in range(options.runs))
    print("(c) one frame read by the script: %s (goal: 64 MiB < 0.5 s) %s"
          % (", ".join("%d MiB %.3f s" % item for item in reads.items()),
             "OK" if reads[64] < 0.5 else "MISSED"))
    print("    for reference, plain recv_into of 64 MiB: %.3f s (the reader takes %.2fx)"
          % (floor, reads[64] / floor))


if __name__ == "__main__":
    main()
