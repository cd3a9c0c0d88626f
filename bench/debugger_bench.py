#!/usr/bin/env python3
"""Speed of the debugger script (build/bin/dravo.py) against its goals.

  (1) the first break: from starting the script to the "broken" event of a breakpoint on a
      program's third line; goal: under 500 ms;
  (2) round trip of one step over, from the command sent to the "broken" event received,
      inside a 1,000-iteration loop; goal: under 5 ms at the median;
  (3) the cost of running under the debugger, against a plain python3 run of the same program
      in the same run, in the CPU time of the workload's thread: a call-heavy fib(27) and a 2-million-iteration loop, each
        (a) without breakpoints,
        (b) with a breakpoint in another file only,
        (c) with a breakpoint in the same file, outside the hot function,
      with the C speed-ups (goals: (a) and (b) at most 1.5 times plain, (c) at most 2 times;
      where the interpreter allows it they evaluate frames only while something needs it,
      shown beside frames evaluated all the time, VELMOR_DRAVO_HOOK=frame, and beside their
      profile hook, VELMOR_DRAVO_HOOK=profile, which other interpreters run) and with the
      Python dispatch (VELMOR_DRAVO_PURE=1; goal: (c) no worse than (b));
  (4) the script's reading of one 64 MiB frame (the largest it takes) from a socket, and of 16
      MiB and 4 MiB ones to show that the time grows with the length; goal: 64 MiB well under
      a second (0.5 s).

Usage: bench/debugger_bench.py [--build DIR] [--steps N] [--fib N] [--loop N] [--runs N]
                               [--frames-only]
"""

import argparse
import glob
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

WORK = """\
import sys
import time
import helper

def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)

def loop(count):
    total = 0
    for i in range(count):
        total += i
    return total

def elsewhere():
    return 0

def main():
    kind, size = sys.argv[1], int(sys.argv[2])
    start = time.thread_time()
    if kind == "fib":
        fib(size)
    else:
        loop(size)
    print(time.thread_time() - start)

main()
"""
# WORK times its workload in the CPU time of its thread: on a loaded machine the time the
# process waits for a processor would otherwise swamp the ratios.

# The line of elsewhere()'s body in WORK: a breakpoint in the same file that the hot code never
# reaches.
SAME_FILE_LINE = 15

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


def first_break(client):
    start = time.perf_counter()
    session = client.TDebugSession({"loop.py": LOOP}, "loop.py", breakpoints=[("loop.py", 3)])
    try:
        event = session.next_event()
        seconds = time.perf_counter() - start
        assert event["command"] == "broken", event
        session.send({"command": "resume", "breakpoints": [], "watches": []})
        assert session.finish()[0] == 0
        return seconds
    finally:
        session.close()


def plain_env():
    env = dict(os.environ)
    env.pop("PYTHONUNBUFFERED", None)
    return env


def timed_plain(folder, kind, size, prefix=()):
    """CPU seconds the workload took in a python3 run of the program."""
    result = subprocess.run([sys.executable] + list(prefix) + [os.path.join(folder, "work.py"),
                                                                kind, str(size)],
                            check=True, capture_output=True, text=True, env=plain_env(),
                            timeout=600)
    return float(result.stdout)


def timed_debugged(client, kind, size, breakpoints, variables):
    """CPU seconds the workload took under dravo.py with the environment variables given."""
    saved = {name: os.environ.get(name) for name in DISPATCH_VARIABLES}
    for name in DISPATCH_VARIABLES:
        os.environ[name] = variables.get(name, "")
    try:
        session = client.TDebugSession({"work.py": WORK, "helper.py": HELPER}, "work.py",
                                       params=[kind, str(size)], breakpoints=breakpoints,
                                       action=1)
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
    try:
        status, out, err = session.finish(timeout=600)
        assert status == 0, err
        return float(out)
    finally:
        session.close()


# The dispatches compared: (name, environment, whether the speed-ups are needed).
DISPATCH_VARIABLES = ("VELMOR_DRAVO_PURE", "VELMOR_DRAVO_HOOK")
DISPATCHES = [("C", {}, True), ("C, frames", {"VELMOR_DRAVO_HOOK": "frame"}, True),
              ("C, profile", {"VELMOR_DRAVO_HOOK": "profile"}, True),
              ("Python", {"VELMOR_DRAVO_PURE": "1"}, False)]

CASES = [("(a) none", []), ("(b) other file", [("helper.py", 2)]),
         ("(c) same file", [("work.py", SAME_FILE_LINE)])]


def measure_slowdowns(client, options):
    workloads = [("fib", options.fib, "fib(%d)" % options.fib),
                 ("loop", options.loop, "loop of %d" % options.loop)]
    speedups = glob.glob(os.path.join(options.build, "bin", "_dravo_speedups*.so"))
    modes = [(name, variables) for name, variables, needed in DISPATCHES
             if speedups or not needed]
    if speedups:
        sys.path.insert(0, os.path.join(options.build, "bin"))
        import _dravo_speedups
        print("(3) the C speed-ups evaluate frames here: %s"
              % ("yes" if _dravo_speedups.frame_eval() else "no (their profile hook runs)"))
    else:
        print("(3) the C speed-ups are not built: only the Python dispatch is measured")
    verdicts = []
    rows = []
    with tempfile.TemporaryDirectory(prefix="dravo-bench-") as folder:
        for name, text in (("work.py", WORK), ("helper.py", HELPER)):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        for kind, size, title in workloads:
            plain, floor = [], []
            debugged = {(mode, case): [] for mode, _ in modes for case, _ in CASES}
            # Interleaved, so that a change of machine load hits every side alike.
            for _ in range(options.runs):
                plain.append(timed_plain(folder, kind, size))
                floor.append(timed_plain(folder, kind, size, ["-c", EMPTY_TRACE]))
                for mode, variables in modes:
                    for case, breakpoints in CASES:
                        debugged[mode, case].append(
                            timed_debugged(client, kind, size, breakpoints, variables))
            for measure in (statistics.median, min):
                plain_s = measure(plain)
                floor_s = measure(floor)
                for mode, _ in modes:
                    ratios = {case: measure(debugged[mode, case]) / plain_s
                              for case, _ in CASES}
                    rows.append((measure, title, plain_s, mode, ratios, floor_s / plain_s))
                    which = "median" if measure is statistics.median else "best"
                    if mode == "C":
                        verdicts += [("%s, C, %s, %s" % (title, case, which), ratios[case] <= goal)
                                     for case, goal in zip([c for c, _ in CASES],
                                                           (1.5, 1.5, 2.0))]
                    elif mode == "Python":
                        # Timing noise aside: 10 % of slack.
                        verdicts.append(("%s, Python, (c) no worse than (b), %s" % (title, which),
                                         ratios["(c) same file"]
                                         <= ratios["(b) other file"] * 1.1))
    for measure, what in ((statistics.median, "median"), (min, "best")):
        print("(3) slowdown against plain python3 in the workload thread's CPU time (%s of %d"
              " runs each, against plain's %s):" % (what, options.runs, what))
        print("    %-18s %9s  %-10s %14s %16s %15s   %s" % ("workload", "plain", "dispatch",
                                                            *[c for c, _ in CASES],
                                                            "empty settrace"))
        for row_measure, title, plain_s, mode, ratios, floor_ratio in rows:
            if row_measure is measure:
                print("    %-18s %8.3fs  %-10s %13.2fx %15.2fx %14.2fx   %.2fx" % (
                    title, plain_s, mode, *[ratios[c] for c, _ in CASES], floor_ratio))
    print("    goals: with C, (a) and (b) at most 1.5x, (c) at most 2x; with"
          " Python, (c) no worse than (b)")
    print("    load average after: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    for what, ok in verdicts:
        print("    %-58s %s" % (what, "OK" if ok else "MISSED"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--steps", type=int, default=200)
    parser.add_argument("--fib", type=int, default=27)
    parser.add_argument("--loop", type=int, default=2000000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--frames-only", action="store_true", help="measure (4) alone")
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    os.environ["VELMOR_BUILD_ROOT"] = options.build
    import dravo_client as client

    print("interpreter: %s (%s); load average %s" % (
        sys.executable, sys.version.split()[0], " ".join("%.2f" % v for v in os.getloadavg())))
    if options.frames_only:
        measure_frames(options)
        return
    first = statistics.median(first_break(client) for _ in range(options.runs)) * 1000
    print("(1) first break: median %.0f ms (goal: < 500 ms) %s"
          % (first, "OK" if first < 500 else "MISSED"))
    times = step_round_trip(client, options.steps)
    median, p90 = statistics.median(times) * 1000, percentile(times, 0.9) * 1000
    print("(2) step over round trip, %d steps: median %.2f ms, p90 %.2f ms (goal: median < 5 ms)"
          " %s" % (len(times), median, p90, "OK" if median < 5 else "MISSED"))
    measure_slowdowns(client, options)
    measure_frames(options)


def measure_frames(options):
    reads = {mib: statistics.median(frame_read_seconds(options.build, mib << 20)
                                    for _ in range(options.runs)) for mib in (4, 16, 64)}
    floor = statistics.median(frame_read_seconds(options.build, 64 << 20, raw=True)
                              for _ in range(options.runs))
    print("(4) one frame read by the script: %s (goal: 64 MiB < 0.5 s) %s"
          % (", ".join("%d MiB %.3f s" % item for item in reads.items()),
             "OK" if reads[64] < 0.5 else "MISSED"))
    print("    for reference, plain recv_into of 64 MiB: %.3f s (the reader takes %.2fx)"
          % (floor, reads[64] / floor))


if __name__ == "__main__":
    main()
