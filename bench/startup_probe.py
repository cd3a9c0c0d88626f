#!/usr/bin/python3
"""Start-up probe for startup_bench.sh, on the X display in $DISPLAY (python3-xlib).

  startup_probe.py TIMEOUT COMMAND [ARGS...]

Starts COMMAND (in a session of its own, with this process's environment) and watches the
screen from the moment before it starts. Prints one line of milliseconds since the start:

  map=<ms> paint=<ms> settled=<ms> cpu=<ms> exit=<ms> pid=<pid>

  map      the first top-level window of at least 300x200 is mapped;
  paint    that window first shows more than one colour (something drawn beyond a background);
  settled  the last moment the window showed a picture it had not shown before, once it has
           shown nothing new for QUIET_S seconds (a blinking caret only repeats pictures);
  cpu      the processor time the process (all its threads) had used by then: on a busy machine
           the figures above stretch with the load, this one much less;
  exit     once settled, the time from a SIGTERM sent to the process to its end (what a
           session's log-out or a shutdown waits for).

The window is sampled as STRIPS one-pixel rows spread over its height, which costs a few
kilobytes per look instead of the whole window, so the look can be repeated every few
milliseconds. "timeout" replaces a figure that was not reached within TIMEOUT seconds. The
process is left running when it has not settled or did not end within EXIT_TIMEOUT_S of the
SIGTERM; the caller stops it (its process group is its pid). With
STARTUP_PROBE_FRAMES=1 each new picture is logged to stderr with the strips (0 at the top) that
differ from the picture before, to see what changed late.
"""
import hashlib
import os
import select
import signal
import subprocess
import sys
import time

from Xlib import X, display, error

QUIET_S = 2.0
EXIT_TIMEOUT_S = 10.0
STRIPS = 24
POLL_S = 0.003
MIN_W, MIN_H = 300, 200


def cpu_ms(pid):
    """User and system time of the process so far, in milliseconds; None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def main():
    timeout = float(sys.argv[1])
    command = sys.argv[2:]
    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()

    t0 = time.monotonic()
    child = subprocess.Popen(command, start_new_session=True, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    since = lambda: (time.monotonic() - t0) * 1000.0

    mapped = {}  # window id -> map time
    window = None
    t_map = t_paint = t_settled = None
    seen = set()
    last_new = None
    cpu_at_new = None
    log_frames = os.environ.get("STARTUP_PROBE_FRAMES") == "1"
    previous_rows = None
    deadline = t0 + timeout
    while time.monotonic() < deadline:
        while d.pending_events():
            ev = d.next_event()
            if ev.type == X.MapNotify:
                mapped[ev.window.id] = since()
            elif ev.type in (X.UnmapNotify, X.DestroyNotify):
                mapped.pop(ev.window.id, None)
                if window is not None and ev.window.id == window.id:
                    window = None
        if window is None:
            for wid, at in sorted(mapped.items(), key=lambda item: item[1]):
                w = d.create_resource_object("window", wid)
                try:
                    g = w.get_geometry()
                except error.XError:
                    continue
                if g.width >= MIN_W and g.height >= MIN_H:
                    window = w
                    if t_map is None:
                        t_map = at
                    break
        if window is not None:
            try:
                g = window.get_geometry()
                rows = []
                for k in range(STRIPS):
                    y = int((k + 0.5) * g.height / STRIPS)
                    rows.append(window.get_image(0, y, g.width, 1, X.ZPixmap, 0xFFFFFFFF).data)
            except error.XError:
                window = None
                continue
            now = since()
            data = b"".join(rows)
            digest = hashlib.blake2b(data + bytes(str((g.width, g.height)), "ascii"),
                                     digest_size=16).digest()
            if t_paint is None and len(set(data[i:i + 4] for i in range(0, len(data), 4))) > 1:
                t_paint = now
            if t_paint is not None and digest not in seen:
                seen.add(digest)
                last_new = now
                cpu_at_new = cpu_ms(child.pid)
                if log_frames:
                    changed = [k for k in range(len(rows))
                               if previous_rows is None or len(previous_rows) != len(rows)
                               or rows[k] != previous_rows[k]]
                    print("frame %.0f ms, %dx%d, strips %s" % (now, g.width, g.height, changed),
                          file=sys.stderr)
            previous_rows = rows
            if last_new is not None and now - last_new >= QUIET_S * 1000.0:
                t_settled = last_new
                break
        if child.poll() is not None and window is None:
            break
        time.sleep(POLL_S)

    t_exit = None
    if t_settled is not None and child.poll() is None:
        # The process's end is seen through a pidfd the moment it comes (waiting with a
        # timeout polls at doubling intervals, which would round the figure up to 32 or 64 ms).
        ended = os.pidfd_open(child.pid)
        try:
            t_term = time.monotonic()
            os.kill(child.pid, signal.SIGTERM)
            if select.select([ended], [], [], EXIT_TIMEOUT_S)[0]:
                t_exit = (time.monotonic() - t_term) * 1000.0
                child.wait()
        finally:
            os.close(ended)

    fmt = lambda v: "timeout" if v is None else "%.0f" % v
    fmt1 = lambda v: "timeout" if v is None else "%.1f" % v
    print("map=%s paint=%s settled=%s cpu=%s exit=%s pid=%d" % (
        fmt(t_map), fmt(t_paint), fmt(t_settled), fmt(cpu_at_new if t_settled else None),
        fmt1(t_exit), child.pid))


if __name__ == "__main__":
    main()
