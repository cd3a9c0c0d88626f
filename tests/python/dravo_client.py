"""A small stand-in for the IDE's side of the debugger link, for tests and benchmarks.

It starts build/bin/dravo.py on a free pair of ports with a debuggee written to a temporary
folder, connects like the IDE does (nine attempts about 350 ms apart), sends command frames and
reads event frames. Every wait is bounded.
"""

import hashlib
import hmac
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_ROOT = os.environ.get("VELMOR_BUILD_ROOT", os.path.join(HERE, "..", "..", "build"))
SCRIPT = os.path.join(BUILD_ROOT, "bin", "dravo.py")
PYTHON = sys.executable

CONNECT_ATTEMPTS = 9
CONNECT_PAUSE = 0.35
WAIT = 20.0


def free_port_pair():
    """A port p such that p and p + 1 were both free a moment ago."""
    for _ in range(50):
        first = socket.socket()
        first.bind(("127.0.0.1", 0))
        port = first.getsockname()[1]
        second = socket.socket()
        try:
            if port < 65534:
                second.bind(("127.0.0.1", port + 1))
                return port
        except OSError:
            pass
        finally:
            first.close()
            second.close()
    raise RuntimeError("no free pair of ports")


def frame(text):
    data = text.encode("utf-8")
    return b"%d\n" % len(data) + data


class TFrameReader:
    """Reads frames from a socket, each wait bounded."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""
        self.raw = []

    def _fill(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([self.sock], [], [], remaining)[0]:
            raise TimeoutError("no frame in time")
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("the connection was closed")
        self.pending += chunk

    def read(self, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            self._fill(deadline)
        head, _, self.pending = self.pending.partition(b"\n")
        length = int(head)
        while len(self.pending) < length:
            self._fill(deadline)
        data, self.pending = self.pending[:length], self.pending[length:]
        self.raw.append(data)
        return data.decode("utf-8")


def new_secret():
    return os.urandom(16).hex().encode("ascii")


def prove(sock, secret):
    """Answer the script's challenge on a fresh connection as the IDE does."""
    reader = TFrameReader(sock)
    challenge = json.loads(reader.read())["challenge"]
    proof = hmac.new(secret, challenge.encode("ascii"), hashlib.sha256).hexdigest()
    sock.sendall(frame(json.dumps({"proof": proof})))


def connect_one(port, secret, attempts=CONNECT_ATTEMPTS, patience=0.0):
    """One connection to port that proved secret, retrying like the IDE; with patience, for
    that many seconds at least (an interpreter starts slowly on a loaded machine)."""
    deadline = time.monotonic() + patience
    attempt = 0
    while True:
        attempt += 1
        time.sleep(0.05)
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        except OSError:
            if attempt >= attempts and time.monotonic() > deadline:
                raise
            time.sleep(CONNECT_PAUSE - 0.05)
            continue
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            prove(sock, secret)
        except (OSError, EOFError, ValueError, KeyError):
            sock.close()
            raise ConnectionError("the script did not ask for the secret")
        return sock


def connect(port, secret):
    """The command channel on port, then the event channel on port + 1."""
    command = connect_one(port, secret)
    try:
        return command, connect_one(port + 1, secret, attempts=1)
    except OSError:
        command.close()
        raise


class TDravo:
    """One dravo.py process with its debuggee files in a temporary folder."""

    def __init__(self, files, args, cwd=None, python=PYTHON, secret=None):
        self.secret = secret if secret is not None else new_secret()
        self.folder = tempfile.mkdtemp(prefix="dravo-test-")
        for name, text in files.items():
            path = os.path.join(self.folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        self.command_line = [python, SCRIPT], list(args), cwd or self.folder
        self.command = self.event = None
        self.commands = self.events = None
        self.start()

    def start(self):
        python_and_script, args, cwd = self.command_line
        self.port = free_port_pair()
        # Buffered output as the IDE starts it, whatever the test's own environment says.
        env = dict(os.environ)
        env.pop("PYTHONUNBUFFERED", None)
        self.process = subprocess.Popen(
            python_and_script + [str(self.port)] + args, cwd=cwd, env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The session secret goes to the script alone, as the first line of its input.
        self.process.stdin.write(self.secret + b"\n")
        self.process.stdin.close()
        self.process.stdin = None

    def path(self, name):
        return os.path.join(self.folder, name)

    def connect(self):
        """Connect like the IDE.

        On a loaded machine the interpreter may take longer to start than the IDE's attempts
        last, so the attempts go on while the process lives; a port taken by someone else
        between its choice and the script's start gets a new start on other ports.
        """
        for _ in range(3):
            deadline = time.monotonic() + WAIT
            while self.process.poll() is None:
                try:
                    self.adopt(*connect(self.port, self.secret))
                    return
                except OSError:
                    if time.monotonic() > deadline:
                        raise
            err = self.process.communicate()[1].decode("utf-8", "replace")
            if "cannot listen" not in err:
                raise ConnectionError("dravo.py ended before accepting: " + err)
            self.start()
        raise ConnectionError("no free ports for dravo.py")

    def adopt(self, command, event):
        self.command, self.event = command, event
        self.commands = TFrameReader(self.command)
        self.events = TFrameReader(self.event)

    def send(self, message):
        self.command.sendall(frame(json.dumps(message, separators=(",", ":"))))

    def send_text(self, text):
        self.command.sendall(frame(text))

    def next_event(self, timeout=WAIT):
        return json.loads(self.events.read(timeout))

    def finish(self, timeout=WAIT):
        """Wait for the end of the process; answer (status, stdout, stderr)."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            raise
        return self.process.returncode, out.decode("utf-8", "replace"), err.decode(
            "utf-8", "replace")

    def close(self):
        for sock in (self.command, self.event):
            if sock is not None:
                sock.close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()
        shutil.rmtree(self.folder, ignore_errors=True)


class TDebugSession(TDravo):
    """A debug session: dravo.py PORT MODULE [params...], connected and sent "go"."""

    def __init__(self, files, module, params=(), breakpoints=(), watches=(), action=1, cwd=None):
        super().__init__(files, [module] + list(params), cwd=cwd)
        try:
            self.connect()
        except BaseException:
            self.close()
            raise
        self.send({"command": "go", "module": module,
                   "breakpoints": self.breakpoints(breakpoints), "watches": list(watches),
                   "options": {"excHandlerAction": action}})

    def breakpoints(self, pairs):
        """[(file name in the folder, line)] as the IDE sends them."""
        return [{"fileName": self.path(name), "lineNo": line} for name, line in pairs]
