"""The Python side of Velmor's debug and shell sessions (started through dravo.py).

The IDE is the client of two TCP connections on 127.0.0.1: commands arrive on the command
channel (PORT), events leave on the event channel (PORT + 1). Every message is one frame: the
decimal length of a text, a line feed, the text; debug messages are compact ASCII JSON objects.
"""

import _thread
import bdb
import gc
import hashlib
import hmac
import io
import json
import os
import queue
import runpy
import signal
import socket
import struct
import sys
import threading
import time
import traceback
import types
import warnings
import weakref

# The C speed-ups, built for the interpreter the IDE was built with; any other interpreter, or
# VELMOR_DRAVO_PURE=1 in the environment, takes the Python dispatch below. Where the speed-ups
# can evaluate frames themselves they do, only while something needs it (function entries catch
# the calls of functions of interest meanwhile), unless VELMOR_DRAVO_HOOK=frame asks for frames
# evaluated all the time or VELMOR_DRAVO_HOOK=profile for their profile hook.
# They sit beside this script in the build tree, and with the compiled helpers once installed
# (<prefix>/lib/velmor beside <prefix>/share/velmor/scripts).
_installed_speedups = os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "lib", "velmor"))
_added_to_path = False
try:
    if os.environ.get("VELMOR_DRAVO_PURE") == "1":
        raise ImportError("the Python dispatch was asked for")
    if os.path.isdir(_installed_speedups) and _installed_speedups not in sys.path:
        sys.path.append(_installed_speedups)
        _added_to_path = True
    import _dravo_speedups as speedups
except ImportError:
    speedups = None
finally:
    # The debugged program must find its imports as it would without the debugger.
    if _added_to_path:
        sys.path.remove(_installed_speedups)


def _speedups_hook():
    """Which dispatch of the speed-ups runs: "functions", "frame", "profile", or None without
    them."""
    if speedups is None:
        return None
    asked = os.environ.get("VELMOR_DRAVO_HOOK")
    if asked != "profile" and speedups.frame_eval():
        return "frame" if asked == "frame" else "functions"
    return "profile"


# What the speed-ups' frame evaluation is told about a code object (see _code_flags).
CODE_HOLDS_BREAKPOINT, CODE_INTERNAL, CODE_ENCLOSES, CODE_NEEDS_FRAMES = 1, 2, 4, 8
# Code that the interpreter resumes without any call (generators, coroutines), and the methods
# that making a class treats differently when they are plain functions: their code is of
# interest only while frames are evaluated.
_RESUMED_CODE = bdb.GENERATOR_AND_COROUTINE_FLAGS
_CLASS_MADE_METHODS = ("__new__", "__init_subclass__", "__class_getitem__")
# The code flag of function bodies (not module or class bodies).
_CO_OPTIMIZED = 0x1


HOST = "127.0.0.1"

# A peer that does not connect in time is not coming: the IDE tries for about three seconds, and
# for a shell it tries from its start until ten seconds have passed; the window counts from our
# own start-up, so it leaves ample margin.
DEBUG_ACCEPT_SECONDS = 30.0
SHELL_ACCEPT_SECONDS = 10.0

# A running shell line's output goes to the IDE in pieces of at most SHELL_PIECE_BYTES bytes:
# what the line's standard output buffered is handed on at least every SHELL_PIECE_SECONDS, and
# a line that prints faster than the IDE takes it waits once SHELL_QUEUE_BYTES are queued.
SHELL_PIECE_SECONDS = 0.02
SHELL_PIECE_BYTES = 1 << 20
SHELL_BUFFER_BYTES = 1 << 16
SHELL_QUEUE_BYTES = 4 << 20

# Bounds for what a frame may claim, so that garbage on the socket cannot make us allocate
# without limit.
MAX_LENGTH_DIGITS = 12
MAX_FRAME_BYTES = 64 << 20

# Every connection proves that it knows the session's secret before anything it sends is obeyed:
# the IDE hands the secret to this process alone, as the first line of its standard input. A
# connection answers a random challenge with HMAC-SHA256(secret, challenge) in hexadecimal.
MIN_SECRET_CHARS = 32
MAX_SECRET_CHARS = 256
PROOF_SECONDS = 3.0
MAX_PROOF_BYTES = 1024

USAGE = ("usage: dravo.py [--secret-file=PATH] PORT MODULE [ARGS...] | dravo.py PORT shell\n")
SECRET_FILE_OPTION = "--secret-file="

# Values of the "excHandlerAction" option.
BREAK_NEVER, BREAK_UNHANDLED, BREAK_ALWAYS = 0, 1, 2


class LinkClosed(Exception):
    """The IDE closed a connection or sent something that is not a frame."""


class FrameError(LinkClosed):
    """A frame that cannot be read or decoded; the stream cannot go on after it."""


# --- Frames ----------------------------------------------------------------------------------


class TChannel:
    """One accepted connection carrying length-prefixed frames."""

    def __init__(self, sock):
        self.sock = sock
        # What arrived past the last frame: at most a length line and one read's worth.
        self.pending = bytearray()

    def send_text(self, text):
        # Output may hold lone surrogates (bytes that were not UTF-8); they go as escapes.
        data = text.encode("utf-8", "backslashreplace")
        try:
            self.sock.sendall(b"%d\n" % len(data) + data)
        except OSError as error:
            raise LinkClosed(str(error))

    def send_bytes(self, data):
        try:
            self.sock.sendall(b"%d\n" % len(data) + data)
        except OSError as error:
            raise LinkClosed(str(error))

    def send(self, message):
        # json.dumps escapes every non-ASCII character, so the length in characters is the
        # length in bytes, as the IDE's reader expects.
        self.send_text(json.dumps(message, separators=(",", ":")))

    def _recv_into(self, view):
        try:
            count = self.sock.recv_into(view)
        except OSError as error:
            raise LinkClosed(str(error))
        if not count:
            raise LinkClosed("the connection was closed")
        return count

    def receive_bytes(self, limit=MAX_FRAME_BYTES):
        """The next frame's bytes. A frame is read into a buffer of its announced size, so a
        large one costs time in proportion to its length."""
        while True:
            end = self.pending.find(b"\n")
            if end >= 0:
                break
            if len(self.pending) > MAX_LENGTH_DIGITS:
                raise FrameError("a frame does not start with its length")
            chunk = bytearray(4096)
            count = self._recv_into(memoryview(chunk))
            self.pending += chunk[:count]
        head = bytes(self.pending[:end])
        del self.pending[:end + 1]
        if not head.isdigit() or len(head) > MAX_LENGTH_DIGITS:
            raise FrameError("a frame does not start with its length")
        length = int(head)
        if length > limit:
            raise FrameError("a frame of %d bytes is too long" % length)
        data = bytearray(length)
        have = min(length, len(self.pending))
        data[:have] = self.pending[:have]
        del self.pending[:have]
        view = memoryview(data)
        while have < length:
            have += self._recv_into(view[have:])
        return data

    def receive_message(self, limit=MAX_FRAME_BYTES):
        """The next frame as a JSON object; a JSON text that is not an object yields an empty
        dict. A frame that cannot be decoded at all (not UTF-8, not JSON, nested too deeply,
        too large to hold) raises FrameError."""
        return decode_message(self.receive_bytes(limit))

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def decode_message(data):
    """A frame's bytes as a JSON object (an empty dict for other JSON); FrameError when they
    cannot be decoded for whatever reason."""
    try:
        message = json.loads(data.decode("utf-8"))
    except Exception as error:
        raise FrameError("a frame cannot be decoded (%s)" % type(error).__name__)
    return message if isinstance(message, dict) else {}


# --- Accepting only our own user ---------------------------------------------------------------


def _proc_net_keys(address):
    """How /proc/net/tcp and /proc/net/tcp6 write an IPv4 address and port."""
    host, port = address[0], address[1]
    packed = socket.inet_aton(host)
    v4 = "%08X:%04X" % (struct.unpack("=I", packed)[0], port)
    mapped = b"\0" * 10 + b"\xff\xff" + packed
    words = struct.unpack("=4I", mapped)
    v6 = "%08X%08X%08X%08X:%04X" % (words + (port,))
    return v4, v6


def peer_uid(conn):
    """The owner of the socket at the other end of the accepted conn, or None if not found.

    The peer is the connecting socket whose local address is conn's remote address and whose
    remote address is conn's local address.
    """
    peer_keys = _proc_net_keys(conn.getpeername())
    our_keys = _proc_net_keys(conn.getsockname())
    for table, peer_key, our_key in (("/proc/net/tcp", peer_keys[0], our_keys[0]),
                                     ("/proc/net/tcp6", peer_keys[1], our_keys[1])):
        try:
            with open(table) as rows:
                next(rows, None)
                for row in rows:
                    fields = row.split()
                    if len(fields) > 7 and fields[1] == peer_key and fields[2] == our_key:
                        return int(fields[7])
        except OSError:
            continue
    return None


def listen(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((HOST, port))
    listener.listen(8)
    return listener


def read_session_secret(fd=0):
    """The session secret: the first line of standard input, None when there is none.

    Read byte by byte, so that nothing after the line is taken from the debuggee.
    """
    line = b""
    while len(line) <= MAX_SECRET_CHARS:
        try:
            byte = os.read(fd, 1)
        except OSError:
            break
        if not byte or byte == b"\n":
            break
        line += byte
    secret = line.strip()
    if not MIN_SECRET_CHARS <= len(secret) <= MAX_SECRET_CHARS:
        return None
    return secret


def read_session_secret_file(path):
    """The session secret from the file at path, which is deleted; None when it is unusable.

    The IDE uses a file when our standard input is the user's terminal.
    """
    try:
        with open(path, "rb") as source:
            line = source.read(MAX_SECRET_CHARS + 2)
    except OSError:
        return None
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass
    secret = line.split(b"\n", 1)[0].strip()
    if not MIN_SECRET_CHARS <= len(secret) <= MAX_SECRET_CHARS:
        return None
    return secret


def proof_of(secret, challenge):
    """What a connection answers to challenge (both ASCII bytes)."""
    return hmac.new(secret, challenge, hashlib.sha256).hexdigest()


def _refuse(conn, port, reason):
    try:
        conn.close()
    finally:
        sys.stderr.write("dravo: refused a connection to port %d: %s.\n" % (port, reason))
        sys.stderr.flush()


def _proof_problem(channel, secret, seconds):
    """Why channel did not prove the secret within seconds, "" when it did."""
    challenge = os.urandom(32).hex()
    channel.sock.settimeout(max(seconds, 0.05))
    try:
        channel.send({"challenge": challenge})
        answer = channel.receive_message(MAX_PROOF_BYTES)
    except LinkClosed as error:
        return "it did not prove the session secret (%s)" % error
    proof = answer.get("proof")
    expected = proof_of(secret, challenge.encode("ascii")).encode("ascii")
    if not isinstance(proof, str) or not hmac.compare_digest(
            proof.encode("utf-8", "replace"), expected):
        return "it did not prove the session secret"
    return ""


def accept_own(listener, seconds, secret):
    """Accept the first connection that proves the session secret.

    Any local user can reach 127.0.0.1, and the script evaluates whatever the IDE sends, so a
    connection is obeyed only once it answered the challenge with the secret. The socket's owner
    is checked first, as a second line of defence: a connection of another user is closed
    unanswered. Each refusal is said on standard error.
    """
    deadline = time.monotonic() + seconds
    port = listener.getsockname()[1]
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise socket.timeout("no connection within %g s" % seconds)
        listener.settimeout(remaining)
        conn, _ = listener.accept()
        owner = peer_uid(conn)
        if owner != os.getuid():
            _refuse(conn, port, "it belongs to another user (uid %s)" % owner)
            continue
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        channel = TChannel(conn)
        problem = _proof_problem(channel, secret,
                                 min(PROOF_SECONDS, deadline - time.monotonic()))
        if problem:
            _refuse(conn, port, problem)
            continue
        conn.settimeout(None)
        return channel


def connect_ide(port, seconds, secret):
    """Listen on port and port + 1, then accept the command and the event channel."""
    listeners = [listen(port), listen(port + 1)]
    try:
        commands = accept_own(listeners[0], seconds, secret)
        try:
            events = accept_own(listeners[1], seconds, secret)
        except BaseException:
            commands.close()
            raise
    finally:
        # A second IDE or shell must not find a stale listener to attach to.
        for listener in listeners:
            listener.close()
    return commands, events


# --- Debugging ---------------------------------------------------------------------------------


def _exception_text(error):
    return "%s: %s" % (type(error).__name__, error)


class TCommandReader:
    """Reads the command channel on its own thread.

    The debuggee runs on the main thread, so a lost IDE would otherwise go unnoticed until the
    next stop; the reader ends the process as soon as the connection goes away.
    """

    def __init__(self, channel):
        self.channel = channel
        self.commands = queue.Queue()
        self.closing = False
        _thread.start_new_thread(self._run, ())

    def _run(self):
        # Whatever stops the reader ends the process: the debuggee waits for its commands.
        try:
            while True:
                self.commands.put(self.channel.receive_message())
        except LinkClosed as error:
            if not self.closing:
                _end_without_ide(str(error))
        except BaseException as error:
            if not self.closing:
                _end_without_ide(_exception_text(error))

    def next(self):
        return self.commands.get()


def _say_lost(reason):
    sys.stderr.write("dravo: lost the connection to the IDE (%s); ending.\n" % reason)
    sys.stdout.flush()
    sys.stderr.flush()


def _end_without_ide(reason):
    try:
        _say_lost(reason)
    finally:
        os._exit(1)


class TBreakpoint:
    """One enabled breakpoint as the IDE sent it."""

    __slots__ = ("name", "line", "condition", "code", "problem", "hit_count")

    def __init__(self, name, line, condition, hit_count):
        self.name = name
        self.line = line
        self.condition = condition
        self.code = None
        self.problem = ""
        self.hit_count = hit_count
        if condition:
            try:
                self.code = compile(condition, "<condition>", "eval")
            except (SyntaxError, ValueError, OverflowError) as error:
                self.problem = _exception_text(error)


def code_lines(code):
    """The lines that code's own instructions sit on (nested functions and classes have code
    objects of their own)."""
    lines = getattr(code, "co_lines", None)
    if lines is not None:
        return {line for _, _, line in lines() if line is not None}
    import dis
    return {line for _, line in dis.findlinestarts(code)}


def thread_text(names, current):
    """The thread list as length-prefixed fields: the index of the current thread, then one
    name per thread."""
    fields = [str(current)] + list(names)
    return "".join("%d,%s " % (len(field), field) for field in fields)


class TDebugger(bdb.Bdb):
    """Runs the debuggee and reports its stops to the IDE.

    While running to a breakpoint only code objects that hold a breakpoint line are traced line
    by line: every other function leaves the trace at its call event, so a breakpoint elsewhere
    in the same file costs a hot function nothing but that call event. Without breakpoints or
    stepping, and unless every exception breaks, nothing is traced at all.

    Threads started with threading are traced as well and stop at breakpoints; one thread at a
    time talks to the IDE, and a step stays in the thread that stepped.

    With the speed-ups' frame evaluation a frame that cannot stop (its code holds no breakpoint
    line and no step waits for it) runs with the interpreter's tracing off, so that it costs
    nothing even in a traced thread; the trace functions below see only the other frames.

    Evaluating frames stops the interpreter from inlining Python calls, which makes call-heavy
    code about twice as slow. With the "functions" hook frames are therefore evaluated only
    while something needs it: a step, a frame of interest that runs, a frame that can still make
    code of interest (a function, lambda or class whose code holds a breakpoint line), or code
    of interest that can start without a call (a generator's resumption, which then keeps frames
    evaluated). Meanwhile every function of interest has an entry of its own, given by a walk
    of the heap (_sweep) whenever functions of interest may have been made, and module code of
    interest is caught as it is executed.
    """

    def __init__(self, events, commands, start_folder, action):
        super().__init__()
        self.events = events
        self.commands = commands
        self.start_folder = start_folder
        self.action = action
        self.watches = []
        # canonic file name -> {line: TBreakpoint}
        self.breaks = {}
        # (canonic file name, line) -> passes this session, kept while breakpoints come and go.
        self.passes = {}
        self.stepping_out = None
        self.step_thread = None
        self.stop_reason = ""
        self.last_break_exception = None
        self._talking = threading.Lock()
        self._local_trace = self.trace_dispatch
        own = os.path.dirname(os.path.realpath(__file__))
        self._internal_paths = {os.path.join(own, "dravo.py"), os.path.join(own, "dravo_impl.py"),
                                os.path.realpath(bdb.__file__), os.path.realpath(runpy.__file__),
                                os.path.realpath(threading.__file__)}
        self._internal = {}
        # code object -> the local tracer when the code holds a breakpoint line, else None. An
        # exact dict looked up in the trace function: it runs at every call of the debuggee.
        by_code = self.tracer_by_code = {}

        def trace_breakpoint_code(frame, event, arg):
            try:
                tracer = by_code[frame.f_code]
            except KeyError:
                tracer = self._code_tracer(frame.f_code)
            if tracer is None and self._evaluate_frames is not None:
                # With function entries, tracing that an exception turned on in code run
                # without evaluated frames goes on in every call it makes: evaluated frames
                # set it right again.
                self._evaluate_frames()
            return tracer

        self._fast_trace = trace_breakpoint_code
        self.speedups = speedups
        # Every exception event is wanted when every exception breaks: then frames are left to
        # the trace functions.
        self.hook = _speedups_hook() if action != BREAK_ALWAYS else (
            "profile" if speedups is not None else None)
        self._frames_started = False
        # With the "functions" hook: code object -> its flags, for the current breakpoints, and
        # the functions given an entry of their own.
        self._flags_by_code = {}
        self._entries = weakref.WeakSet()
        self._evaluate_frames = None

        def no_new_frames(frame, event, arg):
            return None

        def lines_on(on):
            sys.settrace(no_new_frames if on else None)

        self._lines_on = lines_on

    def _apply(self, tracer, frame):
        """Makes tracer the calling thread's trace function from frame on. With the speed-ups'
        profile hook the breakpoint dispatch runs in C, and line tracing is on only while a
        frame with a breakpoint line is on the stack; with their frame evaluation only frames
        that can stop are traced."""
        if self.hook is None:
            sys.settrace(tracer)
        elif self.hook in ("frame", "functions"):
            if tracer is not None and not self._frames_started:
                self._frames_started = True
                self.speedups.frame_start(self._code_flags)
                if self.hook == "functions":
                    if self.speedups.functions_start(self._sweep, self._reach):
                        self._evaluate_frames = self.speedups.frame_enter
                    else:
                        self.hook = "frame"
            sys.settrace(tracer)
        elif tracer is self._fast_trace:
            self.speedups.install(self.tracer_by_code, self._code_tracer, self._lines_on, frame)
        else:
            self.speedups.uninstall()
            sys.settrace(tracer)

    # - Files and code

    def _code_flags(self, code):
        """What the frame evaluation needs to know of code: CODE_HOLDS_BREAKPOINT when it holds
        a breakpoint line, CODE_INTERNAL when it is the debugger's own; with the "functions"
        hook also CODE_ENCLOSES when it makes code of interest (code that holds a breakpoint
        line or makes such code), and CODE_NEEDS_FRAMES when some code of interest in it can
        start without a call of its function (a generator's resumption)."""
        flags = self._flags_by_code.get(code)
        if flags is not None:
            return flags
        if self.is_internal(code.co_filename):
            flags = CODE_INTERNAL
        else:
            flags = 0 if self._code_tracer(code) is None else CODE_HOLDS_BREAKPOINT
            if self.hook == "functions":
                for const in code.co_consts:
                    if isinstance(const, types.CodeType):
                        inner = self._code_flags(const)
                        if inner & (CODE_HOLDS_BREAKPOINT | CODE_ENCLOSES):
                            flags |= CODE_ENCLOSES
                        flags |= inner & CODE_NEEDS_FRAMES
                if flags & (CODE_HOLDS_BREAKPOINT | CODE_ENCLOSES) and (
                        code.co_flags & _RESUMED_CODE or code.co_name in _CLASS_MADE_METHODS):
                    flags |= CODE_NEEDS_FRAMES
        self._flags_by_code[code] = flags
        return flags

    def _reach(self, code):
        """One byte per code unit of code: 1 where execution can still get to the making of
        code of interest (loading its code object), following jumps and exception handlers."""
        import dis
        instructions = list(dis.get_instructions(code))
        size = len(code.co_code)
        at = {instruction.offset: index for index, instruction in enumerate(instructions)}
        handlers = []
        parse = getattr(dis, "_parse_exception_table", None)
        if parse is not None:
            handlers = [(entry.start, entry.end, entry.target) for entry in parse(code)]
        elif code.co_exceptiontable:
            return b"\1" * (size // 2)
        ends = {"RETURN_VALUE", "RAISE_VARARGS", "RERAISE", "JUMP_FORWARD", "JUMP_BACKWARD",
                "JUMP_BACKWARD_NO_INTERRUPT", "JUMP_ABSOLUTE", "JUMP"}
        successors = []
        for index, instruction in enumerate(instructions):
            following = []
            if instruction.opname not in ends and index + 1 < len(instructions):
                following.append(index + 1)
            if instruction.opcode in dis.hasjrel or instruction.opcode in dis.hasjabs:
                if instruction.argval in at:
                    following.append(at[instruction.argval])
            for start, end, target in handlers:
                if start <= instruction.offset < end and target in at:
                    following.append(at[target])
            successors.append(following)
        reaches = [instruction.opname == "LOAD_CONST" and isinstance(
            instruction.argval, types.CodeType) and bool(self._code_flags(instruction.argval) & (
                CODE_HOLDS_BREAKPOINT | CODE_ENCLOSES)) for instruction in instructions]
        changed = True
        while changed:
            changed = False
            for index in range(len(instructions) - 1, -1, -1):
                if not reaches[index] and any(reaches[n] for n in successors[index]):
                    reaches[index] = changed = True
        units = bytearray(size // 2)
        for index, instruction in enumerate(instructions):
            end = instructions[index + 1].offset if index + 1 < len(instructions) else size
            if reaches[index]:
                units[instruction.offset // 2:end // 2] = b"\1" * ((end - instruction.offset) // 2)
        return bytes(units)

    def _sweep(self):
        """Gives every function of interest its own entry; False when some code of interest
        can start in a way that entry does not catch."""
        interesting = CODE_HOLDS_BREAKPOINT | CODE_ENCLOSES
        resumed = (types.GeneratorType, types.CoroutineType, types.AsyncGeneratorType)
        catchable = True
        for item in gc.get_objects():
            kind = type(item)
            if kind is types.FunctionType:
                flags = self._code_flags(item.__code__)
                if flags & interesting and not flags & CODE_INTERNAL:
                    if flags & CODE_NEEDS_FRAMES:
                        catchable = False
                        continue
                    if not item.__code__.co_flags & _CO_OPTIMIZED:
                        # A class body, run once by the class statement, with frames evaluated.
                        continue
                    if self.speedups.function_entry(item):
                        self._entries.add(item)
            elif kind in resumed:
                code = getattr(item, "gi_code", None) or getattr(item, "cr_code", None) or \
                    getattr(item, "ag_code", None)
                if code is not None and self._code_flags(code) & interesting:
                    catchable = False
        return catchable

    def _drop_entries(self):
        for function in list(self._entries):
            self.speedups.function_plain(function)
        self._entries.clear()

    def _code_tracer(self, code):
        lines = self.breaks.get(self.canonic(code.co_filename))
        traced = (lines is not None and not self.is_internal(code.co_filename)
                  and not lines.keys().isdisjoint(code_lines(code)))
        tracer = self.tracer_by_code[code] = self._local_trace if traced else None
        return tracer

    def canonic(self, filename):
        if filename[:1] == "<" and filename[-1:] == ">":
            return filename
        canonic = self.fncache.get(filename)
        if canonic is None:
            canonic = os.path.realpath(os.path.join(self.start_folder, filename))
            self.fncache[filename] = canonic
        return canonic

    def shown_name(self, filename):
        if filename[:1] == "<" and filename[-1:] == ">":
            return filename
        return os.path.normpath(os.path.join(self.start_folder, filename))

    def is_internal(self, filename):
        """Whether a code file is the debugger's own, where the user never stops."""
        internal = self._internal.get(filename)
        if internal is None:
            internal = filename.startswith("<frozen ") or self.canonic(filename) in self._internal_paths
            self._internal[filename] = internal
        return internal

    # - What the IDE sends

    def take(self, message):
        """Every command replaces the breakpoints and watches it carries."""
        if isinstance(message.get("watches"), list):
            self.watches = [w if isinstance(w, str) else "" for w in message["watches"]]
        if isinstance(message.get("breakpoints"), list):
            breaks = {}
            for item in message["breakpoints"]:
                if not isinstance(item, dict):
                    continue
                # A disabled breakpoint is sent too; only an explicit false disables it.
                if item.get("enabled", True) is False:
                    continue
                name, line = item.get("fileName"), item.get("lineNo")
                if not isinstance(name, str) or not _is_int(line):
                    continue
                condition = item.get("condition")
                condition = condition.strip() if isinstance(condition, str) else ""
                hit_count = item.get("hitCount")
                hit_count = hit_count if _is_int(hit_count) and hit_count > 0 else 0
                breaks.setdefault(self.canonic(name), {})[line] = TBreakpoint(
                    name, line, condition, hit_count)
            changed = {name: set(lines) for name, lines in breaks.items()} != {
                name: set(lines) for name, lines in self.breaks.items()}
            self.breaks = breaks
            if changed:
                self.tracer_by_code.clear()
                self._flags_by_code.clear()
                if self._frames_started:
                    self._drop_entries()
                    self.speedups.frame_invalidate()

    # - Stopping

    def stop_here(self, frame):
        if self.step_thread is not None and self.step_thread != _thread.get_ident():
            return False
        if self.is_internal(frame.f_code.co_filename):
            return False
        return super().stop_here(frame)

    def break_here(self, frame):
        """Whether a breakpoint stops at frame's line: its condition holds (or cannot be
        evaluated, which stops and says why) and its passes exceed its hit count. Every pass
        whose condition holds is counted."""
        filename = self.canonic(frame.f_code.co_filename)
        lines = self.breaks.get(filename)
        if lines is None:
            return False
        breakpoint = lines.get(frame.f_lineno)
        if breakpoint is None:
            return False
        if breakpoint.problem:
            self.stop_reason = self._condition_failure(breakpoint, breakpoint.problem)
            return True
        if breakpoint.code is not None:
            try:
                holds = eval(breakpoint.code, frame.f_globals, frame.f_locals)
            except BaseException as error:
                self.stop_reason = self._condition_failure(breakpoint, _exception_text(error))
                return True
            if not holds:
                return False
        key = (filename, breakpoint.line)
        count = self.passes[key] = self.passes.get(key, 0) + 1
        return count > breakpoint.hit_count

    @staticmethod
    def _condition_failure(breakpoint, problem):
        return "The condition %r of the breakpoint at %s:%d cannot be evaluated: %s" % (
            breakpoint.condition, breakpoint.name, breakpoint.line, problem)

    def break_anywhere(self, frame):
        return self._code_tracer(frame.f_code) is not None

    def dispatch_line(self, frame):
        # The breakpoint first, so that a pass is counted while stepping too.
        hit = self.break_here(frame)
        if self.stop_here(frame) or hit:
            self.user_line(frame)
        return self.trace_dispatch

    def dispatch_call(self, frame, arg):
        # Reached only while stepping or breaking on every exception.
        if self.is_internal(frame.f_code.co_filename):
            return None
        if self.stop_here(frame) or self.break_anywhere(frame):
            frame.f_trace_lines = True
            return self._local_trace
        if self.action == BREAK_ALWAYS:
            # Exception events only.
            frame.f_trace_lines = False
            return self._local_trace
        return None

    def dispatch_exception(self, frame, arg):
        if self.action == BREAK_ALWAYS and not self.is_internal(frame.f_code.co_filename):
            exc_type, exc = arg[0], arg[1]
            ending = issubclass(exc_type, (SystemExit, KeyboardInterrupt, GeneratorExit))
            generator_end = (issubclass(exc_type, StopIteration)
                             and frame.f_code.co_flags & bdb.GENERATOR_AND_COROUTINE_FLAGS)
            # An exception raises an event in every frame it leaves; break where it starts.
            if not ending and not generator_end and exc is not self.last_break_exception:
                self.last_break_exception = exc
                self.interaction(frame)
        return self._local_trace

    def user_line(self, frame):
        self.interaction(frame)

    def user_return(self, frame, return_value):
        # Run until return stops in the caller, not on the return itself.
        if frame is self.stepping_out:
            self.stepping_out = None
            self.set_step()
            caller = frame.f_back
            if caller is not None and not self.is_internal(caller.f_code.co_filename):
                caller.f_trace = self._local_trace
                caller.f_trace_lines = True

    def set_continue(self):
        self._set_stopinfo(self.botframe, None, -1)

    def _set_stopinfo(self, stopframe, returnframe, stoplineno=0):
        super()._set_stopinfo(stopframe, returnframe, stoplineno)
        if self._frames_started:
            # Where the step of this thread may stop: anywhere, or in these frames (and at
            # breakpoints).
            if stopframe is self.botframe and stoplineno == -1:
                self.speedups.frame_step(0, None, None)
            elif stopframe is None:
                self.speedups.frame_step(1, None, None)
            else:
                self.speedups.frame_step(2, stopframe, returnframe)

    def set_return(self, frame):
        self._set_stopinfo(frame.f_back, frame)
        self.stepping_out = frame

    def _trace_callers(self, frame):
        # Callers may run untraced; they need line events for a step to land in them.
        while frame is not None and frame is not self.botframe:
            if not self.is_internal(frame.f_code.co_filename):
                frame.f_trace = self._local_trace
                frame.f_trace_lines = True
            frame = frame.f_back

    def _settle_stack(self, frame):
        """With the frame evaluation, where the thread goes on after a stop without a step: a
        frame of its stack keeps its line tracer only if it or one of its callers can stop at a
        breakpoint. A frame hands its tracing on to its caller when it ends, so one that
        returns into a caller with a breakpoint line must be traced until then."""
        frames = []
        while frame is not None and frame is not self.botframe:
            if not self.is_internal(frame.f_code.co_filename):
                frames.append(frame)
            frame = frame.f_back
        needed = False
        for frame in reversed(frames):
            needed = needed or self._code_tracer(frame.f_code) is not None
            frame.f_trace = self._local_trace if needed else None

    def _stepping(self):
        return self.stopframe is not self.botframe or self.stoplineno != -1

    def _chosen_tracer(self):
        if self._stepping() or self.action == BREAK_ALWAYS:
            return self.trace_dispatch
        if self.breaks:
            return self._fast_trace
        return None

    def _thread_tracer(self):
        """The tracer of a thread that does not step: a step stays in the thread that made
        it, but a new breakpoint may come while any thread is stopped."""
        if self.action == BREAK_ALWAYS:
            return self.trace_dispatch
        if self.breaks or self._stepping():
            return self._fast_trace
        return None

    def _start_trace(self, frame, event, arg):
        # runpy's own work before the debuggee starts (finding importers, importing helpers)
        # is not the user's: tracing begins with the module's code.
        back = frame.f_back
        if (back is None or back.f_code.co_name != "_run_code"
                or not self.is_internal(back.f_code.co_filename)):
            return None
        return self._start_with(self._chosen_tracer(), frame, event, arg)

    def _start_thread_trace(self, frame, event, arg):
        # threading installs this in every new thread before its run() is called. With the
        # "functions" hook the thread's first frames are evaluated, so that they run untraced.
        tracer = self._thread_tracer()
        result = self._start_with(tracer, frame, event, arg)
        if tracer is not None and self.hook == "functions" and self._frames_started:
            self.speedups.frame_enter()
        return result

    def _start_with(self, tracer, frame, event, arg):
        self._apply(tracer, frame)
        if tracer is None:
            return None
        if tracer is self._fast_trace and self.hook == "profile":
            # The hook gave the frame its line tracer already.
            return frame.f_trace
        return tracer(frame, event, arg)

    # - Talking to the IDE

    def watch_values(self, frame):
        values = []
        for expression in self.watches:
            try:
                values.append(repr(eval(expression, frame.f_globals, frame.f_locals)))
            except BaseException as error:
                values.append(_exception_text(error))
        return values

    def _stack(self, entries):
        return [{"lineNo": line, "fileName": self.shown_name(frame.f_code.co_filename),
                 "name": frame.f_code.co_name}
                for frame, line in entries if not self.is_internal(frame.f_code.co_filename)]

    def _passes(self):
        passes = []
        for filename, lines in self.breaks.items():
            for line, breakpoint in lines.items():
                count = self.passes.get((filename, line), 0)
                if count:
                    passes.append({"fileName": breakpoint.name, "lineNo": line, "count": count})
        return passes

    @staticmethod
    def _threads():
        current = threading.current_thread()
        threads = threading.enumerate()
        names = ["%s (%d)" % (thread.name, thread.ident or 0) for thread in threads]
        index = threads.index(current) if current in threads else 0
        if current not in threads:
            names.insert(0, "%s (%d)" % (current.name, _thread.get_ident()))
        return thread_text(names, index)

    def interaction(self, frame, stack=None):
        """Report a stop and follow the IDE's commands until it lets the debuggee go on.

        stack lists (frame, line) innermost first; it is given after the end of the frames
        (post mortem), else it is read from the live frames. One thread at a time talks to the
        IDE; another that stops meanwhile waits for its turn.
        """
        with self._talking:
            self._interact(frame, stack)

    def _interact(self, frame, stack):
        post_mortem = stack is not None
        reason, self.stop_reason = self.stop_reason, ""
        self.stepping_out = None
        self.step_thread = None
        if not post_mortem:
            stack = []
            walk = frame
            while walk is not None and walk is not self.botframe:
                stack.append((walk, walk.f_lineno))
                walk = walk.f_back
            self._trace_callers(frame)
        callstack = self._stack(stack)
        sys.stdout.flush()
        sys.stderr.flush()
        message = {"command": "broken", "watches": self.watch_values(frame),
                   "callstack": callstack,
                   "args": {"lineNo": callstack[0]["lineNo"],
                            "fileName": callstack[0]["fileName"]},
                   "passes": self._passes(), "threads": self._threads()}
        if reason:
            message["reason"] = reason
        self._send(message)
        while True:
            message = self.commands.next()
            command = message.get("command")
            self.take(message)
            if command == "watches":
                self._send({"command": "watches", "watches": self.watch_values(frame)})
                continue
            if command == "stepInto":
                self.set_step()
            elif command == "stepOver":
                self.set_next(frame)
            elif command == "runUntilReturn":
                self.set_return(frame)
            elif command == "resume":
                self.set_continue()
            else:
                continue
            break
        if self._stepping():
            self.step_thread = _thread.get_ident()
        if not post_mortem:
            self._apply(self._chosen_tracer(), frame)
            if self._frames_started and not self._stepping():
                self._settle_stack(frame)
        threading.settrace(self._start_thread_trace if self._thread_tracer() else None)

    def _send(self, message):
        try:
            self.events.send(message)
        except LinkClosed as error:
            _end_without_ide(str(error))

    # - Running

    def run_module(self, module):
        """Run module as __main__; answer the exit status (a SystemExit code)."""
        self.reset()
        self.botframe = sys._getframe()
        self.set_continue()
        if self.hook in ("frame", "functions"):
            # The frame evaluation leaves the debugger's and runpy's frames untraced.
            self._apply(self._chosen_tracer(), None)
        elif self._chosen_tracer() is not None:
            sys.settrace(self._start_trace)
        if self._thread_tracer() is not None:
            threading.settrace(self._start_thread_trace)
        try:
            runpy.run_path(module, run_name="__main__")
        except SystemExit as error:
            return error.code
        except BaseException as error:
            self._apply(None, None)
            if (self.action != BREAK_NEVER and not isinstance(error, KeyboardInterrupt)
                    and error is not self.last_break_exception):
                self._post_mortem(error.__traceback__)
            self._print_exception(error)
            return 1
        finally:
            self._apply(None, None)
            self._join_threads()
            if self._frames_started:
                self.speedups.frame_stop()
                self._drop_entries()
        return 0

    @staticmethod
    def _join_threads():
        # The interpreter would wait for them at its end; the link must stay open meanwhile,
        # since one of them may stop at a breakpoint.
        main = threading.main_thread()
        for thread in threading.enumerate():
            if thread is not main and not thread.daemon:
                thread.join()

    def _post_mortem(self, tb):
        entries = []
        while tb is not None:
            entries.append((tb.tb_frame, tb.tb_lineno))
            tb = tb.tb_next
        entries.reverse()
        while entries and self.is_internal(entries[0][0].f_code.co_filename):
            entries.pop(0)
        if entries:
            self.interaction(entries[0][0], entries)

    def _print_exception(self, error):
        tb = error.__traceback__
        while tb is not None and self.is_internal(tb.tb_frame.f_code.co_filename):
            tb = tb.tb_next
        traceback.print_exception(type(error), error, tb)
        sys.stderr.flush()


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _break_action(options):
    action = options.get("excHandlerAction") if isinstance(options, dict) else None
    if action in (BREAK_NEVER, BREAK_UNHANDLED, BREAK_ALWAYS) and not isinstance(action, bool):
        return action
    return BREAK_UNHANDLED


def debug(port, module, params, own_folder, secret):
    start_folder = os.getcwd()
    commands, events = connect_ide(port, DEBUG_ACCEPT_SECONDS, secret)
    reader = TCommandReader(commands)
    while True:
        go = reader.next()
        if go.get("command") == "go":
            break

    sys.argv = [module] + list(params)
    own = os.path.realpath(own_folder)
    sys.path[:] = [os.path.dirname(os.path.realpath(module))] + [
        entry for entry in sys.path[1:] if os.path.realpath(entry or ".") != own]
    # The IDE shows the output while the debuggee runs, not when a buffer fills.
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.reconfigure(line_buffering=True)
        except (AttributeError, ValueError):
            pass

    debugger = TDebugger(events, reader, start_folder, _break_action(go.get("options")))
    debugger.take(go)
    try:
        return debugger.run_module(module)
    finally:
        sys.stdout.flush()
        sys.stderr.flush()
        reader.closing = True
        commands.close()
        events.close()


# --- Shell -------------------------------------------------------------------------------------


def _starts_new_statement(buffered, line):
    """Whether line, unindented after an open block, cannot continue the buffered statement.

    The IDE never sends the empty line that closes a block, so such a line closes it; "else:",
    "except ...:", a def after a decorator or the rest of an open bracket continue it instead.
    """
    import codeop
    if line[:1] in (" ", "\t"):
        return False
    source = "\n".join(buffered + [line])
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            codeop.compile_command(source, "<input>", "single")
    except (SyntaxError, ValueError, OverflowError):
        return True
    return False


def _utf8_tail(data):
    """How many bytes at the end of data begin a UTF-8 character that is not complete."""
    for back in range(1, min(4, len(data)) + 1):
        byte = data[-back]
        if byte < 0x80:
            return 0
        if byte >= 0xC0:
            need = 2 if byte < 0xE0 else 3 if byte < 0xF0 else 4
            return back if back < need else 0
    return 0


def _display(value):
    """sys.displayhook while a shell line runs: the default hook looks the builtins module up
    even for None, which a loop such as ``for i in r: print(i)`` meets once a step."""
    if value is not None:
        sys.__displayhook__(value)


def _shell_console():
    """The shell's console. Expression statements show their values as in any interactive
    Python, inside loops too; a hook the line sets itself stays."""
    # Only the shell needs it; a debug session starts without it.
    import code

    class TConsole(code.InteractiveConsole):
        def runcode(self, code):
            quick = sys.displayhook is sys.__displayhook__
            if quick:
                sys.displayhook = _display
            try:
                super().runcode(code)
            finally:
                if quick and sys.displayhook is _display:
                    sys.displayhook = sys.__displayhook__

    return TConsole({"__name__": "__console__", "__doc__": None})


class _TPieceSink(io.RawIOBase):
    """The bytes under a shell line's standard output: queued for the thread that sends them."""

    def __init__(self, output):
        super().__init__()
        self.output = output

    def writable(self):
        return True

    def write(self, data):
        output = self.output
        with output.lock:
            # Room first: a line interrupted while it waits loses nothing, the buffer above
            # keeps what it was handing on.
            while (output.queued >= SHELL_QUEUE_BYTES and not output.flushing
                   and threading.current_thread() is not output.thread):
                output.lock.wait(SHELL_PIECE_SECONDS)
            data = bytes(data)
            output.queue.append(data)
            output.queued += len(data)
            output.lock.notify_all()
        return len(data)


class TStreamedOutput:
    """What a running shell line prints, sent to the IDE while the line runs.

    The line writes into an ordinary buffered text stream (print() costs what it costs into a
    file); what it buffers goes to a queue, and a thread of its own sends the queue on the
    event channel, taking what is still buffered at least every SHELL_PIECE_SECONDS. A line that
    prints faster than the IDE takes it waits for the IDE, so it neither fills our memory nor
    floods the window. Each piece is whole UTF-8 where the line wrote text. At the end of a
    line an empty frame ends its pieces. Only that thread sends pieces: an interrupt arriving
    in the middle of a send would cut a frame in two.
    """

    def __init__(self, events):
        self.events = events
        self.lock = threading.Condition()
        self.queue = []
        self.queued = 0
        self.running = False
        # The sending thread is taking what the stream buffered: writers never wait meanwhile,
        # since the stream's own lock may be what the thread waits for.
        self.flushing = False
        # Held by whoever sends pieces: the thread while the line runs, the line at its end.
        self.sending = threading.Lock()
        self.stream = io.TextIOWrapper(
            io.BufferedWriter(_TPieceSink(self), SHELL_BUFFER_BYTES),
            encoding="utf-8", errors="backslashreplace", newline="\n")
        self.thread = threading.Thread(target=self._pump, name="velmor-shell-output")
        self.thread.daemon = True
        self.thread.start()

    def _take(self):
        """Up to SHELL_PIECE_BYTES of the queue, ending on a whole character; called locked."""
        size = 0
        count = 0
        while count < len(self.queue) and size < SHELL_PIECE_BYTES:
            size += len(self.queue[count])
            count += 1
        data = b"".join(self.queue[:count])
        rest = data[SHELL_PIECE_BYTES:]
        data = data[:SHELL_PIECE_BYTES]
        if self.running or rest:
            tail = _utf8_tail(data)
            if tail:
                rest = data[-tail:] + rest
                data = data[:-tail]
        del self.queue[:count]
        if rest:
            self.queue.insert(0, rest)
        self.queued -= len(data)
        return data

    def _sendable(self):
        """Something queued can go now: not only the start of a character; called locked."""
        if not self.queued:
            return False
        return self.queued > 3 or not _utf8_tail(b"".join(self.queue)[-4:])

    def _pump(self):
        lock = self.lock
        while True:
            flush = False
            with lock:
                if not (self.running and self._sendable()):
                    timed_out = not lock.wait(SHELL_PIECE_SECONDS if self.running else None)
                    # Nothing came for a while: what the line printed may wait in the stream.
                    flush = timed_out and self.running
                    if flush:
                        self.flushing = True
                        lock.notify_all()
            if flush:
                try:
                    self.stream.flush()
                except Exception:  # the line's own writes report their errors
                    pass
                with lock:
                    self.flushing = False
            while True:
                with self.sending:
                    with lock:
                        if not (self.running and self._sendable()):
                            break
                        data = self._take()
                        lock.notify_all()
                    self._send(data)

    def _send(self, data):
        try:
            self.events.send_bytes(data)
        except LinkClosed:
            # The IDE is gone; the command channel tells the main loop so.
            with self.lock:
                self.running = False
                self.queue = []
                self.queued = 0

    def begin(self):
        with self.lock:
            self.running = True
            self.lock.notify_all()

    def end(self):
        """Ends the line's pieces with an empty frame; answers what is left for the reply.

        The line's own thread sends the rest: handing it to the other thread would cost a
        switch between the two for every short line. A short rest goes with the reply.
        """
        try:
            self.stream.flush()
        except Exception:
            pass
        with self.sending:
            pieces = []
            with self.lock:
                self.running = False
                while self.queued:
                    pieces.append(self._take())
                self.lock.notify_all()
            rest = b""
            if pieces and sum(map(len, pieces)) <= SHELL_BUFFER_BYTES:
                rest = b"".join(pieces)
                pieces = []
            for data in pieces:
                self._send(data)
            self._send(b"")
        return rest


class TInterrupts:
    """SIGINT from the IDE interrupts the line that runs, and nothing else.

    Arriving while we wait for the next line or send a reply, it would end the shell or cut a
    frame in two; there it is ignored.
    """

    def __init__(self):
        self.armed = False
        try:
            signal.signal(signal.SIGINT, self._on_signal)
        except (ValueError, OSError):  # not the main thread, or no signals here
            pass

    def _on_signal(self, signum, frame):
        if self.armed:
            self.armed = False
            raise KeyboardInterrupt


def shell(port, secret):
    commands, events = connect_ide(port, SHELL_ACCEPT_SECONDS, secret)
    console = _shell_console()
    # Nobody can type into the shell's standard input: input() meets its end at once.
    sys.stdin = io.StringIO()
    interrupts = TInterrupts()
    output = TStreamedOutput(events)
    status = 0
    try:
        events.send_text("")
        commands.send_text(sys.version)
        while True:
            try:
                message = commands.receive_message()
            except FrameError as error:
                _say_lost(str(error))
                status = 1
                break
            except LinkClosed:
                break
            line = message.get("input")
            saved = sys.stdout, sys.stderr
            sys.stdout = sys.stderr = output.stream
            output.begin()
            try:
                if isinstance(line, str):
                    interrupts.armed = True
                    try:
                        if console.buffer and _starts_new_statement(console.buffer, line):
                            console.push("")
                        console.push(line)
                    except KeyboardInterrupt:
                        # Caught outside the code the line ran (compiling it, say).
                        console.resetbuffer()
                        output.stream.write("KeyboardInterrupt\n")
                    finally:
                        interrupts.armed = False
            except SystemExit as error:
                status = error.code
                break
            finally:
                sys.stdout, sys.stderr = saved
            try:
                commands.send_bytes(output.end())
            except LinkClosed:
                break
    finally:
        commands.close()
        events.close()
    return status


# --- Start -------------------------------------------------------------------------------------


def main(args, own_folder):
    secret_file = None
    if args and args[0].startswith(SECRET_FILE_OPTION):
        secret_file = args[0][len(SECRET_FILE_OPTION):]
        args = args[1:]
    if len(args) < 2 or not args[0].isdigit() or not 0 < int(args[0]) < 65535:
        sys.stderr.write(USAGE)
        return 2
    port = int(args[0])
    if secret_file is not None:
        secret = read_session_secret_file(secret_file)
        if secret is None:
            sys.stderr.write("dravo: no session secret in %s.\n" % secret_file)
            return 2
    else:
        secret = read_session_secret()
        if secret is None:
            sys.stderr.write("dravo: no session secret on standard input; the IDE writes one "
                             "there when it starts this script.\n")
            return 2
    try:
        if args[1:] == ["shell"]:
            return shell(port, secret)
        return debug(port, args[1], args[2:], own_folder, secret)
    except socket.timeout:
        sys.stderr.write("dravo: the IDE did not connect to port %d in time.\n" % port)
        return 1
    except LinkClosed as error:
        sys.stderr.write("dravo: the IDE closed the connection (%s).\n" % error)
        return 1
    except OSError as error:
        sys.stderr.write("dravo: cannot listen on %s:%d: %s\n" % (HOST, port, error))
        return 1
