#!/usr/bin/python3
"""Screen probes for keystroke_latency.sh, on the X display in $DISPLAY (python3-xlib).

  keystroke_probe.py settle WINDOW PID TIMEOUT
      Waits until the window shows nothing new for two seconds and the process is idle; prints
      the seconds waited (or "timeout").
  keystroke_probe.py measure WINDOW PID TRIALS
      Types "x" TRIALS times where the caret is, each once the editor is idle, and prints the
      milliseconds from each key press to the first change on screen, one per line.

The key goes in through XTEST, the extension xdotool types with, from this process: the clock
starts as the request leaves, without the start-up of another program in the figure. The screen
is polled on a thin band around the caret found by typing twice first. A blinking caret changes
the band as well, so a change counts only when the band shows something it did not show in the
second before the key.
"""
import hashlib
import os
import sys
import time

from Xlib import X, XK, display
from Xlib.ext import xtest

POLL_S = 0.0005
BASELINE_S = 1.3
TRIAL_TIMEOUT_S = 20.0


def digest(image):
    return hashlib.blake2b(image.data, digest_size=16).digest()


class Screen:
    def __init__(self, window_id):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.window = self.d.create_resource_object("window", window_id)
        geometry = self.window.get_geometry()
        origin = self.window.translate_coords(self.root, 0, 0)
        self.x, self.y = -origin.x, -origin.y
        self.width, self.height = geometry.width, geometry.height
        self.keycode = self.d.keysym_to_keycode(XK.string_to_keysym("x"))

    def grab(self, x=0, y=0, w=None, h=None):
        w = self.width if w is None else w
        h = self.height if h is None else h
        return self.root.get_image(self.x + x, self.y + y, w, h, X.ZPixmap, 0xFFFFFFFF)

    def press(self):
        xtest.fake_input(self.d, X.KeyPress, self.keycode)
        xtest.fake_input(self.d, X.KeyRelease, self.keycode)
        self.d.sync()


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def settle(screen, pid, timeout, quiet_s=2.0, region=None):
    """Waits until no new picture for quiet_s and under 10% of a CPU; seconds or None."""
    start = time.monotonic()
    seen = set()
    last_new = start
    ticks = cpu_ticks(pid) if pid else None
    tick_time = start
    busy = False
    hz = os.sysconf("SC_CLK_TCK")
    while time.monotonic() - start < timeout:
        now = time.monotonic()
        h = digest(screen.grab(*region) if region else screen.grab())
        if h not in seen:
            seen.add(h)
            last_new = now
        if pid and now - tick_time >= 1.0:
            t = cpu_ticks(pid)
            busy = t is not None and ticks is not None and (t - ticks) / hz > 0.1 * (now - tick_time)
            ticks, tick_time = t, now
        if now - last_new >= quiet_s and not busy and (not pid or now - start >= 1.0):
            return now - start
        time.sleep(0.1)
    return None


def changed_band(before, after, width, height):
    """Rows and columns of the band of change with the most changed pixels."""
    a, b = before.data, after.data
    stride = width * 4
    rows = {}
    for y in range(height):
        ra, rb = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
        if ra == rb:
            continue
        cols = [x for x in range(width) if ra[x * 4:x * 4 + 4] != rb[x * 4:x * 4 + 4]]
        rows[y] = cols
    bands, current = [], []
    for y in sorted(rows):
        if current and y - current[-1] > 6:
            bands.append(current)
            current = []
        current.append(y)
    if current:
        bands.append(current)
    if not bands:
        return None
    best = max(bands, key=lambda band: sum(len(rows[y]) for y in band))
    cols = [x for y in best for x in rows[y]]
    return best[0], best[-1], min(cols), max(cols)


def measure(screen, pid, trials):
    # Twice first: the first key may also change a title or a modified mark. An editor may
    # work for a while after a key (parsing the file again), so each waits until it is idle.
    band = None
    for _ in range(3):
        screen.press()
        settle(screen, pid, 300, quiet_s=1.0)
        before = screen.grab()
        screen.press()
        settle(screen, pid, 300, quiet_s=1.0)
        band = changed_band(before, screen.grab(), screen.width, screen.height)
        if band:
            break
    if band is None:
        print("no change on screen after a key", file=sys.stderr)
        return 1
    top, bottom, left, right = band
    y0 = max(0, top - 4)
    y1 = min(screen.height, bottom + 5)
    # Room to the right for the characters still to come.
    x0 = max(0, left - 40)
    x1 = min(screen.width, right + 40 + 12 * trials)
    region = (x0, y0, x1 - x0, y1 - y0)
    print(f"# band {region}", file=sys.stderr)
    for _ in range(trials):
        settle(screen, pid, 300, quiet_s=0.6, region=region)
        baseline = set()
        end = time.monotonic() + BASELINE_S
        while time.monotonic() < end:
            baseline.add(digest(screen.grab(*region)))
            time.sleep(0.01)
        t0 = time.perf_counter()
        screen.press()
        while True:
            elapsed = time.perf_counter() - t0
            if digest(screen.grab(*region)) not in baseline:
                print(f"{elapsed * 1000:.2f}", flush=True)
                break
            if elapsed > TRIAL_TIMEOUT_S:
                print("timeout", flush=True)
                break
            time.sleep(POLL_S)
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "settle":
        waited = settle(Screen(int(argv[2], 0)), int(argv[3]), float(argv[4]))
        print("timeout" if waited is None else f"{waited:.1f}")
        return 0
    if len(argv) == 5 and argv[1] == "measure":
        return measure(Screen(int(argv[2], 0)), int(argv[3]), int(argv[4]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
