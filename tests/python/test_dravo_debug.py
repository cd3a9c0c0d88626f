"""Debug sessions of dravo.py: a real interpreter, a debuggee in a temporary folder, the two
channels on 127.0.0.1."""

import glob
import json
import os
import unittest

from dravo_client import SCRIPT, TDebugSession, TDravo

# Line numbers below refer to these files.
MAIN = """\
import lib

def outer(n):
    a = lib.inner(n)
    b = a + 1
    return b

total = 0
for i in range(3):
    total += outer(i)
print(total)
"""
LIB = """\
def inner(x):
    y = x * 2
    return y
"""
PROGRAM = {"main.py": MAIN, "lib.py": LIB}

RAISES = """\
def risky(n):
    if n:
        raise ValueError("bad %d" % n)
    return n

try:
    risky(1)
except ValueError:
    pass
risky(2)
"""


def stop_of(event):
    """(file base name, line, function) of a "broken" event, checked for consistency."""
    top = event["callstack"][0]
    assert event["args"] == {"lineNo": top["lineNo"], "fileName": top["fileName"]}, event
    return os.path.basename(top["fileName"]), top["lineNo"], top["name"]


def thread_fields(text):
    """The fields of a length-prefixed thread text: (current index, [names])."""
    fields = []
    while text:
        length, _, rest = text.partition(",")
        fields.append(rest[:int(length)])
        text = rest[int(length) + 1:]
    return int(fields[0]), fields[1:]


COUNTING = """\
total = 0
for i in range(6):
    total += i
print(total)
"""

THREADED = """\
import threading
def work(n):
    x = n * 2
    return x
t = threading.Thread(target=work, args=(5,), name="worker")
t.start()
t.join()
print("done")
"""

# Frames that start, or resume, before a breakpoint is set in them: a generator suspended at
# its yield, a method the loop's call site may have specialised, the module's own loop.
LATE = """\
class Box:
    def __getitem__(self, i):
        return i * 2
def gen():
    for i in range(3):
        yield i
def run(b, n):
    total = 0
    for i in range(n):
        total += b[i]
    return total
def marker():
    return 0
g = gen()
next(g)
run(Box(), 2000)
marker()
for k in range(2):
    n = run(Box(), 1) + next(g)
print(n)
"""

# Steps across generators, coroutines and callers that ran untraced.
CROSSING = """\
import asyncio
def gen():
    for i in range(2):
        yield i
def inner(x):
    y = x + 1
    return y
def middle(x):
    z = inner(x)
    return z
async def co(x):
    await asyncio.sleep(0)
    return middle(x)
def outer():
    g = gen()
    a = next(g)
    b = next(g)
    c = middle(a + b)
    d = asyncio.run(co(c))
    return d
print(outer())
"""

HOT = """\
import sys
def hot():
    return sys._getframe().f_trace is None
def other():
    return 1
print(hot())
other()
"""


# Code of interest reached in every way a program can reach it: line numbers refer to these.
SPECIALISED = """\
class Counter:
    def add(self, x):
        y = x + 1
        return y
def marker():
    return 0
def run(c, n):
    t = 0
    for i in range(n):
        t += c.add(i)
    return t
run(Counter(), 2000)
marker()
print(run(Counter(), 2))
"""

DEFINED_LATER = """\
def run(f, n):
    t = 0
    for i in range(n):
        t += f(i)
    return t
def later(x):
    return x + 1
print(run(later, 2))
"""

MADE_BETWEEN_CALLS = """\
def helper():
    return 0
helper()
def later(x):
    return x + 1
for i in range(2):
    f = lambda y: (
        y * 2)
    helper()
print(later(1) + f(2))
"""

IMPORTING = """\
def load():
    import mod
    return mod
m = load()
print(m.twice(3))
"""

MADE = """\
def make(n):
    def closure(x):
        return n + x
    return closure
def make_lambda(k):
    return (lambda x:
            x * k)
def marker():
    return 0
def call_all(fs):
    return [f(2) for f in fs]
fs = [make(1), make_lambda(3)]
marker()
print(call_all(fs))
"""

CLASS_BODY = """\
def build():
    class Box:
        size = 3
    return Box
def marker():
    return 0
marker()
print(build().size)
"""

THREAD = """\
import threading
def work(x):
    return x * 2
def runner(n):
    t = 0
    for i in range(n):
        t += work(i)
    print(t)
t = threading.Thread(target=runner, args=(2,), name="worker")
t.start()
t.join()
"""

FROM_C = """\
import copy, functools, pickle
def deco(f):
    @functools.wraps(f)
    def w(*a, **k):
        return f(*a, **k)
    return w
@deco
def decorated(x):
    return x
class C:
    def __init__(self, v):
        self.v = v
    @property
    def p(self):
        return self.v
def key(x):
    return -x
def main():
    decorated(1)
    C(2).p
    sorted([1, 2], key=key)
    print(pickle.loads(pickle.dumps(key)) is key, copy.deepcopy(key) is key)
main()
"""

GENERATOR = """\
def gen(n):
    for i in range(n):
        yield i * 2
def consume(g):
    return sum(g)
print(consume(gen(2)))
"""


class DebugSessionTest(unittest.TestCase):
    def session(self, *args, **kwargs):
        session = TDebugSession(*args, **kwargs)
        self.addCleanup(session.close)
        return session

    def command(self, session, command, breakpoints, watches=()):
        session.send({"command": command, "breakpoints": session.breakpoints(breakpoints),
                      "watches": list(watches)})

    def test_stops_and_steps_land_where_the_user_expects(self):
        # (what, breakpoints, [(command, new breakpoints or None to keep, expected stop)])
        cases = [
            ("go stops at a breakpoint, resume at its next hit", [("main.py", 4)],
             [("resume", None, ("main.py", 4, "outer"))]),
            ("step into enters the callee", [("main.py", 4)],
             [("stepInto", None, ("lib.py", 2, "inner")),
              ("stepInto", None, ("lib.py", 3, "inner"))]),
            ("step over stays in the frame", [("main.py", 4)],
             [("stepOver", None, ("main.py", 5, "outer"))]),
            ("run until return lands in the caller", [("lib.py", 2)],
             [("runUntilReturn", None, ("main.py", 5, "outer"))]),
            ("a step past the return lands in a caller that ran untraced", [("lib.py", 3)],
             [("stepOver", None, ("main.py", 5, "outer")),
              ("stepOver", None, ("main.py", 6, "outer"))]),
            ("step over the module's last call", [("main.py", 10)],
             [("stepOver", [], ("main.py", 9, "<module>"))]),
            ("resume takes the breakpoints it carries", [("lib.py", 2)],
             [("resume", [("main.py", 11)], ("main.py", 11, "<module>"))]),
        ]
        for what, breakpoints, steps in cases:
            with self.subTest(what):
                session = self.session(PROGRAM, "main.py", breakpoints=breakpoints)
                first = session.next_event()
                self.assertEqual(first["command"], "broken")
                self.assertEqual(stop_of(first)[:2], breakpoints[0])
                for command, new_breakpoints, expected in steps:
                    if new_breakpoints is not None:
                        breakpoints = new_breakpoints
                    self.command(session, command, breakpoints)
                    self.assertEqual(stop_of(session.next_event()), expected)
                # Removing every breakpoint lets the program run to its end.
                self.command(session, "resume", [])
                self.assertEqual(session.finish(), (0, "9\n", ""))

    def test_disabled_breakpoints_are_passed_by(self):
        # The IDE sends every breakpoint with its "enabled" flag; one without the flag counts
        # as enabled.
        def item(session, name, line, enabled):
            entry = {"fileName": session.path(name), "lineNo": line}
            if enabled is not None:
                entry["enabled"] = enabled
            return entry

        cases = [
            ("a disabled breakpoint before an enabled one",
             [("main.py", 4, False), ("lib.py", 3, True)], ("lib.py", 3, "inner")),
            ("a breakpoint without the flag", [("main.py", 4, None)], ("main.py", 4, "outer")),
        ]
        for what, breakpoints, expected in cases:
            with self.subTest(what):
                session = TDravo(PROGRAM, ["main.py"])
                self.addCleanup(session.close)
                session.connect()
                session.send({"command": "go", "module": "main.py",
                              "breakpoints": [item(session, *b) for b in breakpoints],
                              "watches": [], "options": {"excHandlerAction": 1}})
                self.assertEqual(stop_of(session.next_event()), expected)
                # A resume whose only breakpoint is disabled runs to the end.
                session.send({"command": "resume", "watches": [],
                              "breakpoints": [item(session, "lib.py", 3, False)]})
                self.assertEqual(session.finish(), (0, "9\n", ""))

    def test_call_stack_is_innermost_first_with_absolute_names(self):
        # The module is given relative to the working folder and the breakpoint through a
        # symbolic link to the folder: both name the same files.
        link = None

        class TLinked(TDebugSession):
            def breakpoints(self, pairs):
                nonlocal link
                if link is None:
                    link = self.folder + "-link"
                    os.symlink(self.folder, link)
                return [{"fileName": os.path.join(link, name), "lineNo": line}
                        for name, line in pairs]

        session = TLinked(PROGRAM, "main.py", breakpoints=[("lib.py", 2)])
        self.addCleanup(session.close)
        self.addCleanup(lambda: link and os.unlink(link))
        event = session.next_event()
        self.assertEqual(event["callstack"], [
            {"lineNo": 2, "fileName": session.path("lib.py"), "name": "inner"},
            {"lineNo": 4, "fileName": session.path("main.py"), "name": "outer"},
            {"lineNo": 10, "fileName": session.path("main.py"), "name": "<module>"},
        ])
        session.send({"command": "resume", "breakpoints": [], "watches": []})
        self.assertEqual(session.finish()[0], 0)

    def test_watches_are_values_or_errors_and_follow_the_ide(self):
        session = self.session(PROGRAM, "main.py", breakpoints=[("lib.py", 3)],
                               watches=["y + 1", "missing", "'\u00e9' * x", "1/0"])
        event = session.next_event()
        self.assertEqual(event["watches"], ["1", "NameError: name 'missing' is not defined",
                                            "''", "ZeroDivisionError: division by zero"])
        # A "watches" command while broken answers with new values and keeps the stop.
        session.send({"command": "watches", "watches": ["x", "inner.__name__"]})
        self.assertEqual(session.next_event(), {"command": "watches", "watches": ["0", "'inner'"]})
        session.send({"command": "resume", "breakpoints": session.breakpoints([("lib.py", 3)]),
                      "watches": ["'\u00e9' * x", "y"]})
        event = session.next_event()
        self.assertEqual((event["command"], event["watches"]), ("broken", ["'\u00e9'", "2"]))
        # Frames are ASCII, so the length counts characters and bytes alike.
        self.assertTrue(all(raw.isascii() for raw in session.events.raw))
        session.send({"command": "resume", "breakpoints": [], "watches": []})
        self.assertEqual(session.finish()[0], 0)

    def test_exception_actions(self):
        # action -> the stops (line, value of n) before the end; the exit is 1 every time.
        cases = [
            (0, []),
            (1, [(3, "2", [10])]),  # post mortem, in the frame of the unhandled exception
            (2, [(3, "1", [7]), (3, "2", [10])]),  # where each one is raised, once
        ]
        for action, stops in cases:
            with self.subTest(action=action):
                session = self.session({"raises.py": RAISES}, "raises.py", watches=["n"],
                                       action=action)
                for line, n, caller_lines in stops:
                    event = session.next_event()
                    self.assertEqual(stop_of(event), ("raises.py", line, "risky"))
                    self.assertEqual(event["watches"], [n])
                    self.assertEqual([f["lineNo"] for f in event["callstack"][1:]],
                                     caller_lines)
                    session.send({"command": "resume", "breakpoints": [], "watches": ["n"]})
                status, out, err = session.finish()
                self.assertEqual(status, 1)
                self.assertIn('File "raises.py", line 3, in risky', err)
                self.assertTrue(err.rstrip().endswith("ValueError: bad 2"), err)
                self.assertNotIn("dravo", err)
                self.assertNotIn("runpy", err)

    def test_exit_status_and_the_debuggee_view_of_argv_and_path(self):
        report = ("import json, sys\n"
                  "print(json.dumps([sys.argv, sys.path[0], %r in sys.path]))\n"
                  % os.path.dirname(os.path.realpath(SCRIPT)))
        cases = [
            ("", 0, ""),
            ("sys.exit(3)\n", 3, ""),
            ("raise SystemExit('bye')\n", 1, "bye\n"),
            ("import os\nos._exit(5)\n", 5, ""),
        ]
        for ending, status, err in cases:
            with self.subTest(ending=ending):
                session = self.session({"sub/run.py": report + ending}, "sub/run.py",
                                       params=["a b", "-x"], action=0)
                result = session.finish()
                self.assertEqual((result[0], result[2]), (status, err))
                argv, path0, own_folder_on_path = json.loads(result[1])
                self.assertEqual(argv, ["sub/run.py", "a b", "-x"])
                self.assertEqual(path0, session.path("sub"))
                self.assertFalse(own_folder_on_path)

    def breakpoint(self, session, name, line, condition="", hit_count=0):
        return {"fileName": session.path(name), "lineNo": line, "condition": condition,
                "hitCount": hit_count}

    def test_conditions_and_hit_counts_choose_the_stops_and_passes_are_counted(self):
        # (condition, hit count, [(i at the stop, passes reported then)])
        cases = [
            ("", 0, [(0, 1), (1, 2), (2, 3), (3, 4), (4, 5), (5, 6)]),
            ("i % 2", 0, [(1, 1), (3, 2), (5, 3)]),
            ("", 3, [(3, 4), (4, 5), (5, 6)]),
            ("i > 1", 2, [(4, 3), (5, 4)]),
        ]
        for condition, hit_count, stops in cases:
            with self.subTest(condition=condition, hit_count=hit_count):
                session = TDravo({"count.py": COUNTING}, ["count.py"])
                self.addCleanup(session.close)
                session.connect()
                breakpoints = [self.breakpoint(session, "count.py", 3, condition, hit_count)]
                session.send({"command": "go", "module": "count.py", "breakpoints": breakpoints,
                              "watches": ["i"], "options": {"excHandlerAction": 1}})
                seen = []
                for _ in stops:
                    event = session.next_event()
                    self.assertEqual(stop_of(event)[:2], ("count.py", 3))
                    self.assertNotIn("reason", event)
                    seen.append((int(event["watches"][0]),
                                 [(p["fileName"], p["lineNo"], p["count"])
                                  for p in event["passes"]]))
                    session.send({"command": "resume", "breakpoints": breakpoints,
                                  "watches": ["i"]})
                self.assertEqual(seen, [(i, [(session.path("count.py"), 3, n)])
                                        for i, n in stops])
                self.assertEqual(session.finish(), (0, "15\n", ""))

    def test_a_condition_that_cannot_be_evaluated_stops_and_says_why(self):
        cases = [
            ("undefined_name > 1", "NameError"),
            ("i >", "SyntaxError"),
        ]
        for condition, error in cases:
            with self.subTest(condition):
                session = TDravo({"count.py": COUNTING}, ["count.py"])
                self.addCleanup(session.close)
                session.connect()
                session.send({"command": "go", "module": "count.py",
                              "breakpoints": [self.breakpoint(session, "count.py", 3, condition)],
                              "watches": ["i"], "options": {"excHandlerAction": 1}})
                event = session.next_event()
                self.assertEqual(stop_of(event)[:2], ("count.py", 3))
                self.assertEqual(event["watches"], ["0"])
                self.assertIn(repr(condition), event["reason"])
                self.assertIn(error, event["reason"])
                session.send({"command": "resume", "breakpoints": [], "watches": []})
                self.assertEqual(session.finish(), (0, "15\n", ""))

    def test_a_breakpoint_in_a_thread_stops_there_and_steps_stay_in_it(self):
        session = self.session({"threads.py": THREADED}, "threads.py",
                               breakpoints=[("threads.py", 3)], watches=["n"])
        event = session.next_event()
        self.assertEqual(stop_of(event), ("threads.py", 3, "work"))
        self.assertEqual(event["watches"], ["5"])
        # Thread internals are not the user's frames.
        self.assertEqual([f["name"] for f in event["callstack"]], ["work"])
        current, names = thread_fields(event["threads"])
        self.assertEqual(len(names), 2)
        self.assertTrue(names[current].startswith("worker ("), names)
        self.assertTrue(names[1 - current].startswith("MainThread ("), names)
        self.command(session, "stepOver", [], ["x"])
        event = session.next_event()
        self.assertEqual(stop_of(event), ("threads.py", 4, "work"))
        self.assertEqual(event["watches"], ["10"])
        self.command(session, "resume", [])
        self.assertEqual(session.finish(), (0, "done\n", ""))

    def test_only_code_that_holds_a_breakpoint_line_is_traced(self):
        # hot() prints whether its own frame has a line tracer.
        cases = [
            ("a breakpoint elsewhere in the file", 5, "True\n", ("hot.py", 5, "other")),
            ("a breakpoint inside", 3, "False\n", ("hot.py", 3, "hot")),
        ]
        for what, line, printed, stop in cases:
            with self.subTest(what):
                session = self.session({"hot.py": HOT}, "hot.py", breakpoints=[("hot.py", line)])
                self.assertEqual(stop_of(session.next_event()), stop)
                self.command(session, "resume", [])
                self.assertEqual(session.finish(), (0, printed, ""))

    def test_breakpoints_set_at_a_stop_reach_frames_that_already_run(self):
        # At the stop in marker() the generator is suspended, run()'s call site has run 2000
        # times and the module's loop has not started; each is stopped in once the breakpoints
        # are there: (function, the watched value).
        session = self.session({"late.py": LATE}, "late.py", breakpoints=[("late.py", 13)])
        self.assertEqual(stop_of(session.next_event()), ("late.py", 13, "marker"))
        breakpoints = [("late.py", 3), ("late.py", 6), ("late.py", 19)]
        stops = []
        for _ in range(6):
            self.command(session, "resume", breakpoints, ["i", "k"])
            event = session.next_event()
            name = stop_of(event)[2]
            stops.append((name, event["watches"][1 if name == "<module>" else 0]))
        self.assertEqual(stops, [("<module>", "0"), ("__getitem__", "0"), ("gen", "1"),
                                 ("<module>", "1"), ("__getitem__", "0"), ("gen", "2")])
        self.command(session, "resume", [])
        self.assertEqual(session.finish(), (0, "2\n", ""))

    def test_breakpoints_stop_however_their_code_is_reached(self):
        # (what, files, breakpoints at the start, breakpoints from the first stop on or None to
        # keep them, the stops after the first one (line, function, watched value), output)
        cases = [
            ("a method set later, called from a call site that ran 2,000 times",
             {"p.py": SPECIALISED}, [("p.py", 6)], [("p.py", 3)],
             [(3, "add", "0"), (3, "add", "1")], "3\n"),
            ("a function defined after the breakpoint was set",
             {"p.py": DEFINED_LATER}, [("p.py", 7)], None, [(7, "later", "1")], "3\n"),
            ("functions the module makes after calls, one of them in a loop",
             {"p.py": MADE_BETWEEN_CALLS}, [("p.py", 5), ("p.py", 8)], None,
             [(8, "<lambda>", "None")], "6\n"),
            ("a module imported after the breakpoint was set",
             {"p.py": IMPORTING, "mod.py": "def twice(x):\n    return x * 2\n"},
             [("mod.py", 2)], None, [], "6\n"),
            ("a closure and a lambda made before the breakpoints were set",
             {"p.py": MADE}, [("p.py", 9)], [("p.py", 3), ("p.py", 7)],
             [(3, "closure", "2"), (7, "<lambda>", "2")], "[3, 6]\n"),
            ("a closure and a lambda made after the breakpoints were set",
             {"p.py": MADE}, [("p.py", 3), ("p.py", 7)], None,
             [(7, "<lambda>", "2")], "[3, 6]\n"),
            ("a class body, breakpoint set before the class is made",
             {"p.py": CLASS_BODY}, [("p.py", 6)], [("p.py", 3)], [(3, "Box", "None")], "3\n"),
            ("a thread's function", {"p.py": THREAD}, [("p.py", 3)], None,
             [(3, "work", "1")], "2\n"),
            ("functions called from C: a decorator's wrapper, a property, a sort key; pickled",
             {"p.py": FROM_C}, [("p.py", l) for l in (9, 12, 15, 17)], None,
             [(12, "__init__", "None"), (15, "p", "None"), (17, "key", "1"),
              (17, "key", "2")], "True True\n"),
            ("a generator, resumed from code without a breakpoint",
             {"p.py": GENERATOR}, [("p.py", 3)], None, [(3, "gen", "1")], "2\n"),
        ]
        for what, files, first, later, stops, output in cases:
            with self.subTest(what):
                main = "p.py"
                session = self.session(files, main, breakpoints=first, watches=["x"])
                event = session.next_event()
                self.assertEqual(stop_of(event)[:2], first[0], event)
                breakpoints = later if later is not None else first
                seen = []
                for _ in stops:
                    self.command(session, "resume", breakpoints,
                                 ["locals().get('x', locals().get('i', locals().get('size')))"])
                    event = session.next_event()
                    self.assertEqual(event["command"], "broken", event)
                    seen.append(stop_of(event)[1:] + (event["watches"][0],))
                self.assertEqual(seen, stops)
                self.command(session, "resume", [])
                self.assertEqual(session.finish(), (0, output, ""))

    def test_frames_are_evaluated_only_while_code_of_interest_can_start_unseen(self):
        if self.DISPATCH != "functions":
            self.skipTest("only function entries stop evaluating frames")
        program = ("import sys\n"
                   "def elsewhere():\n"
                   "    return 0\n"
                   "def gen():\n"
                   "    yield 1\n"
                   "def probe():\n"
                   "    return sys.modules['_dravo_speedups'].frames_evaluated()\n"
                   "print(probe())\n")
        # (breakpoint line, whether the hot code runs with its frames evaluated)
        cases = [
            (3, "False"),  # a function of interest, made before: its calls are caught
            (5, "True"),  # a generator of interest: resumptions need evaluated frames
        ]
        for line, evaluated in cases:
            with self.subTest(line=line):
                session = self.session({"p.py": program}, "p.py", breakpoints=[("p.py", line)])
                self.assertEqual(session.finish(), (0, evaluated + "\n", ""))

    def test_steps_cross_generators_coroutines_and_untraced_callers(self):
        # (first breakpoint line, commands, the stops (line, function) they lead to)
        cases = [
            (6, ["runUntilReturn", "stepOver", "stepOver", "runUntilReturn"],
             [(10, "middle"), (19, "outer"), (6, "inner"), (10, "middle")]),
            (16, ["stepInto", "stepInto", "stepOver", "stepOver"],
             [(3, "gen"), (4, "gen"), (3, "gen"), (4, "gen")]),
            (18, ["stepInto", "stepInto", "stepInto", "stepOver", "stepOver", "stepOver"],
             [(9, "middle"), (6, "inner"), (7, "inner"), (10, "middle"), (19, "outer"),
              (20, "outer")]),
            (12, ["stepOver", "stepInto", "stepOver"], [(13, "co"), (9, "middle"),
                                                        (10, "middle")]),
            (4, ["stepOver", "stepOver"], [(3, "gen"), (4, "gen")]),
        ]
        for line, commands, expected in cases:
            with self.subTest(line=line, commands=commands):
                session = self.session({"cross.py": CROSSING}, "cross.py",
                                       breakpoints=[("cross.py", line)])
                self.assertEqual(stop_of(session.next_event())[1], line)
                stops = []
                for command in commands:
                    self.command(session, command, [("cross.py", line)])
                    stops.append(stop_of(session.next_event())[1:])
                self.assertEqual(stops, expected)
                self.command(session, "resume", [])
                self.assertEqual(session.finish(), (0, "3\n", ""))

    def test_script_ends_when_the_ide_goes_away(self):
        # Whether stopped or running, a lost connection ends the process instead of leaving it.
        cases = [
            ("broken", [("loop.py", 2)]),
            ("running", []),
        ]
        for state, breakpoints in cases:
            with self.subTest(state):
                session = self.session({"loop.py": "while True:\n    pass\n"}, "loop.py",
                                       breakpoints=breakpoints)
                if breakpoints:
                    self.assertEqual(session.next_event()["command"], "broken")
                session.command.close()
                session.event.close()
                session.command = session.event = None
                status, _, err = session.finish()
                self.assertEqual(status, 1)
                self.assertIn("lost the connection to the IDE", err)

    # The dispatch each class of sessions expects the script to run.
    DISPATCH = "functions"

    def test_the_speedups_run_the_dispatch_they_were_asked_for(self):
        built = glob.glob(os.path.join(os.path.dirname(SCRIPT), "_dravo_speedups*.so"))
        if not built or self.DISPATCH == "python":
            self.skipTest("the speed-ups are not in use")
        program = {"hook.py": "import sys\n"
                              "def f():\n"
                              "    speedups = sys.modules.get('_dravo_speedups')\n"
                              "    if speedups and speedups.frame_eval() and speedups.frame_active():\n"
                              "        return 'functions' if speedups.functions_active() else 'frame'\n"
                              "    return type(sys.getprofile()).__name__\n"
                              "print(f())\n"
                              "x = 1\n"}
        session = self.session(program, "hook.py", breakpoints=[("hook.py", 8)])
        self.assertEqual(stop_of(session.next_event()), ("hook.py", 8, "<module>"))
        self.command(session, "resume", [])
        expected = {"frame": "frame", "functions": "functions",
                    "profile": "TSpeedups"}[self.DISPATCH]
        self.assertEqual(session.finish(), (0, expected + "\n", ""))


class TDispatchChoice:
    """Runs the sessions of a test class with the dispatch asked for in the environment."""

    VARIABLES = {}

    def setUp(self):
        for name, value in self.VARIABLES.items():
            self.addCleanup(self._restore, name, os.environ.get(name))
            os.environ[name] = value

    @staticmethod
    def _restore(name, saved):
        if saved is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = saved


class FrameEvaluationDebugSessionTest(TDispatchChoice, DebugSessionTest):
    """The same sessions with the speed-ups evaluating every frame all the time."""

    VARIABLES = {"VELMOR_DRAVO_HOOK": "frame"}
    DISPATCH = "frame"


class ProfileHookDebugSessionTest(TDispatchChoice, DebugSessionTest):
    """The same sessions with the speed-ups' profile hook, which interpreters whose frames the
    speed-ups do not know run."""

    VARIABLES = {"VELMOR_DRAVO_HOOK": "profile"}
    DISPATCH = "profile"


class PythonDispatchDebugSessionTest(TDispatchChoice, DebugSessionTest):
    """The same sessions without the C speed-ups, as any interpreter they were not built for
    runs them."""

    VARIABLES = {"VELMOR_DRAVO_PURE": "1"}
    DISPATCH = "python"


if __name__ == "__main__":
    unittest.main()
