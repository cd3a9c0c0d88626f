#!/usr/bin/python3
"""Screen probes for keystroke_latency.sh, on the X display in $DISPLAY (python3-xlib).

  keystroke_probe.py settle WINDOW PID TIMEOUT
      Waits until the window shows nothing new for two seconds and the process is idle; prints
      the seconds waited (or "timeout").
  keystroke_probe.py measure WINDOW PID TRIALS
      Types "x" TRIALS times where the caret is, each once the editor is idle, and prints the
      milliseconds from each key press to the first change on screen, one per line.
  keystroke_probe.py jump WINDOW PID
      From the start of the text (Ctrl+Home, then idle), presses Ctrl+End and prints
      "jump MS": the milliseconds from the key press to the first change on screen.
  keystroke_probe.py burst WINDOW PID ROUNDS KEYS PAUSE_S
      ROUNDS times: starts a new line, waits PAUSE_S seconds (past the editor's idle delay, so
      that whatever waits for a typing pause runs), then types "x" KEYS times as a fast typist
      does (a key every 80 ms, or as soon as the last one showed). Prints one line per key,
      "key MS", and last "stall MS CPU_MS": the longest time the process's main thread wanted
      the CPU without a break, sampled every millisecond over the whole run, and the time it ran
      within it (the rest it waited for a CPU of a loaded machine).

The typed line is found by typing a few keys at once and taking the band of the window that
changed most right after them: before any idle-time work (an output message, a status line)
can change another part of the window.

The key goes in through XTEST, the extension xdotool types with, from this process: the clock
starts as the request leaves, without the start-up of another program in the figure. The screen
is polled on a thin band around the caret found by typing twice first. A blinking caret changes
the band as well, so a change counts only when the band shows something it did not show in the
second before the key.
"""
import bisect
import hashlib
import os
import sys
import threading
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

    def press(self, keycode=None):
        keycode = self.keycode if keycode is None else keycode
        xtest.fake_input(self.d, X.KeyPress, keycode)
        xtest.fake_input(self.d, X.KeyRelease, keycode)
        self.d.sync()

    def press_return(self):
        self.press(self.d.keysym_to_keycode(XK.string_to_keysym("Return")))

    def press_with_control(self, keysym):
        control = self.d.keysym_to_keycode(XK.string_to_keysym("Control_L"))
        key = self.d.keysym_to_keycode(XK.string_to_keysym(keysym))
        xtest.fake_input(self.d, X.KeyPress, control)
        xtest.fake_input(self.d, X.KeyPress, key)
        xtest.fake_input(self.d, X.KeyRelease, key)
        xtest.fake_input(self.d, X.KeyRelease, control)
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


def wait_change(screen, before, timeout, region=None):
    """Polls until the picture differs from before; the new picture, or None."""
    end = time.perf_counter() + timeout
    while time.perf_counter() < end:
        image = screen.grab(*region) if region else screen.grab()
        if image.data != before.data:
            return image
        time.sleep(POLL_S)
    return None


def find_band(screen, pid, keys=3):
    """The band of the typed line: a few keys typed at once, the window read right after."""
    settle(screen, pid, 300, quiet_s=1.0)
    before = screen.grab()
    for _ in range(keys):
        screen.press()
        time.sleep(0.02)
    if wait_change(screen, before, 5.0) is None:
        return None
    # Long enough for the last key to show, far shorter than any editor's idle delay.
    time.sleep(0.08)
    band = changed_band(before, screen.grab(), screen.width, screen.height)
    if band is None:
        return None
    top, bottom, left, right = band
    y0 = max(0, top - 4)
    y1 = min(screen.height, bottom + 5)
    return y0, y1, left


def measure(screen, pid, trials):
    # A key first: the first key of a file may also change a title or a modified mark. An
    # editor may work for a while after a key (parsing the file again), so it is waited for.
    screen.press()
    settle(screen, pid, 300, quiet_s=1.0)
    found = find_band(screen, pid)
    if found is None:
        print("no change on screen after a key", file=sys.stderr)
        return 1
    y0, y1, left = found
    # Room to the right for the characters still to come.
    x0 = max(0, left - 40)
    x1 = min(screen.width, left + 80 + 12 * trials)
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


def changed_width(before, after, width):
    """How many pixels wide the change between two pictures of a band is."""
    a, b = before.data, after.data
    stride = width * 4
    first, last = None, None
    for y in range(len(a) // stride):
        ra, rb = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
        if ra == rb:
            continue
        # The first and last differing byte, by bisection over slices compared in C.
        lo = bisect.bisect_left(range(stride), True, key=lambda i: ra[:i + 1] != rb[:i + 1])
        hi = bisect.bisect_left(range(stride), True, key=lambda i: ra[stride - i - 1:] != rb[stride - i - 1:])
        f, l = lo // 4, (stride - hi - 1) // 4
        first = f if first is None else min(first, f)
        last = l if last is None else max(last, l)
    return 0 if first is None else last - first + 1


class StallSampler(threading.Thread):
    """Samples the main thread's time on the CPU and waiting for it (schedstat) every
    millisecond; a stall is a run of samples in which it wanted the CPU nearly all the time. On
    a loaded machine part of a stall is time spent waiting for a CPU, so the time it ran within
    the stall is kept too."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.path = f"/proc/{pid}/task/{pid}/schedstat"
        self.samples = []
        self.running = True

    def read(self):
        try:
            with open(self.path) as f:
                run, wait = f.read().split()[:2]
            return int(run), int(wait)
        except (OSError, ValueError):
            return None

    def run(self):
        while self.running:
            got = self.read()
            if got is not None:
                self.samples.append((time.perf_counter(), got[0], got[1]))
            time.sleep(0.001)

    def longest_ms(self):
        """The longest stall and the CPU time within it, in milliseconds; where it lay goes to
        stderr, in the monotonic clock's seconds."""
        longest, longest_cpu, start, where = 0.0, 0.0, None, None
        for (t0, r0, w0), (t1, r1, w1) in zip(self.samples, self.samples[1:]):
            wanted = ((r1 - r0) + (w1 - w0)) / 1e9 >= 0.8 * (t1 - t0)
            if wanted:
                if start is None:
                    start, run_start = t0, r0
                if t1 - start > longest:
                    longest, longest_cpu = t1 - start, (r1 - run_start) / 1e9
                    where = (start, t1)
            else:
                start = None
        if where:
            # perf_counter and the monotonic clock are the same clock on Linux.
            print(f"# longest stall from {where[0]:.3f} to {where[1]:.3f} s", file=sys.stderr)
        return longest * 1000, longest_cpu * 1000


JUMP_STRIPS = 12


def jump(screen, pid):
    screen.press_with_control("Home")
    settle(screen, pid, 300, quiet_s=1.0)
    # One-pixel rows spread over the window, cheap enough to read every poll: the jump changes
    # the text in most of them, a blinking caret in one at most.
    ys = [int((k + 0.5) * screen.height / JUMP_STRIPS) for k in range(JUMP_STRIPS)]
    strips = lambda: [screen.grab(0, y, screen.width, 1).data for y in ys]
    before = strips()
    t0 = time.perf_counter()
    screen.press_with_control("End")
    shown = None
    while time.perf_counter() - t0 < TRIAL_TIMEOUT_S:
        now = strips()
        at = time.perf_counter() - t0
        if sum(a != b for a, b in zip(before, now)) >= 3:
            shown = at
            break
        time.sleep(POLL_S)
    print("jump timeout" if shown is None else f"jump {shown * 1000:.2f}", flush=True)
    settle(screen, pid, 300, quiet_s=1.0)
    return 0


# A caret blinking changes a column or two; a typed character is wider.
MIN_CHANGE_PX = 4
KEY_SPACING_S = 0.08


def burst(screen, pid, rounds, keys, pause):
    screen.press()
    settle(screen, pid, 300, quiet_s=1.0)
    sampler = StallSampler(pid)
    sampler.start()
    for _ in range(rounds):
        # A fresh line for each burst, found again by a few keys typed before the pause.
        before = screen.grab()
        screen.press_return()
        wait_change(screen, before, 5.0)
        time.sleep(0.3)
        found = find_band(screen, pid)
        if found is None:
            print("no change on screen after a key", file=sys.stderr)
            sampler.running = False
            return 1
        y0, y1, left = found
        x0 = max(0, left - 40)
        x1 = min(screen.width, left + 80 + 12 * keys)
        region = (x0, y0, x1 - x0, y1 - y0)
        print(f"# band {region}, pause from {time.perf_counter():.3f} s", file=sys.stderr)
        time.sleep(pause)
        next_at = time.perf_counter()
        for _ in range(keys):
            while time.perf_counter() < next_at:
                time.sleep(POLL_S)
            baseline = screen.grab(*region)
            t0 = time.perf_counter()
            screen.press()
            next_at = t0 + KEY_SPACING_S
            shown = None
            while time.perf_counter() - t0 < TRIAL_TIMEOUT_S:
                image = screen.grab(*region)
                at = time.perf_counter() - t0
                if image.data != baseline.data and changed_width(baseline, image, region[2]) >= MIN_CHANGE_PX:
                    shown = at
                    break
                time.sleep(POLL_S)
            print("key timeout" if shown is None else f"key {shown * 1000:.2f}", flush=True)
    sampler.running = False
    sampler.join()
    wall, cpu = sampler.longest_ms()
    print(f"stall {wall:.1f} {cpu:.1f}", flush=True)
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "settle":
        waited = settle(Screen(int(argv[2], 0)), int(argv[3]), float(argv[4]))
        print("timeout" if waited is None else f"{waited:.1f}")
        return 0
    if len(argv) == 5 and argv[1] == "measure":
        return measure(Screen(int(argv[2], 0)), int(argv[3]), int(argv[4]))
    if len(argv) == 4 and argv[1] == "jump":
        return jump(Screen(int(argv[2], 0)), int(argv[3]))
    if len(argv) == 7 and argv[1] == "burst":
        return burst(Screen(int(argv[2], 0)), int(argv[3]), int(argv[4]), int(argv[5]),
                     float(argv[6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
