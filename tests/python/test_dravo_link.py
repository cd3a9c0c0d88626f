"""Who may connect to dravo.py, and what it does with a broken link."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from dravo_client import (PYTHON, SCRIPT, WAIT, TDravo, connect_one, frame, free_port_pair,
                          new_secret, prove)

NOBODY = 65534

# Exit statuses of the child that connects as another user.
CLOSED, ANSWERED, SILENT, NO_CONNECTION, CANNOT_SWITCH = 0, 1, 2, 3, 77


def connect_as_nobody(port, send=b"", close_at_once=False):
    """Connect to port from a child running as nobody, send send; answer what the child saw.

    With close_at_once the child closes right after sending, leaving a socket in FIN_WAIT2
    behind, which /proc/net/tcp lists as root's.
    """
    pid = os.fork()
    if pid == 0:
        try:
            try:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            except OSError:
                os._exit(CANNOT_SWITCH)
            # Nothing may be imported from here on: the new user cannot read every folder.
            for _ in range(100):
                sock = socket.socket()
                try:
                    sock.connect(("127.0.0.1", port))
                    break
                except OSError:
                    sock.close()
                    time.sleep(0.2)
            else:
                os._exit(NO_CONNECTION)
            if send:
                sock.sendall(send)
            if close_at_once:
                sock.close()
                os._exit(CLOSED)
            sock.settimeout(10)
            try:
                os._exit(ANSWERED if sock.recv(1) else CLOSED)
            except socket.timeout:
                os._exit(SILENT)
        finally:
            os._exit(99)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None


def intrusion(marker):
    """A "go" that would make the debuggee stop on its first line and evaluate a watch that
    leaves marker behind."""
    return frame(json.dumps({
        "command": "go", "module": "main.py",
        "breakpoints": [{"fileName": "main.py", "lineNo": 1}],
        "watches": ["open(%r, 'w').close()" % marker], "options": {"excHandlerAction": 1}}))


def connect_plain(port):
    """A connection to port without any proof, waiting for the script to listen."""
    for _ in range(200):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            time.sleep(0.1)
    raise ConnectionError("the script does not listen on %d" % port)


class LinkTest(unittest.TestCase):
    def run_after_intruders(self, intrude):
        """Start a session, let intrude(dravo, marker) try its connections, then connect as the
        IDE; answer the script's standard error after the debuggee ran. intrude may answer the
        IDE's channels that it connected already, by number."""
        dravo = TDravo({"main.py": "print('ran')\n"}, ["main.py"])
        self.addCleanup(dravo.close)
        marker = dravo.path("intruded")
        sockets = intrude(dravo, marker) or {}
        for channel in (0, 1):
            if channel not in sockets:
                sockets[channel] = connect_one(dravo.port + channel, dravo.secret, patience=WAIT)
        dravo.adopt(sockets[0], sockets[1])
        dravo.send({"command": "go", "module": "main.py", "breakpoints": [], "watches": [],
                    "options": {"excHandlerAction": 1}})
        status, out, err = dravo.finish()
        self.assertEqual((status, out), (0, "ran\n"))
        self.assertFalse(os.path.exists(marker))
        return err

    def test_a_connection_that_does_not_prove_the_secret_is_refused_and_said(self):
        def no_proof(sock, marker):
            sock.sendall(intrusion(marker))

        def another_secret(sock, marker):
            prove(sock, new_secret())
            sock.sendall(intrusion(marker))

        def a_made_up_proof(sock, marker):
            sock.recv(4096)
            sock.sendall(frame(json.dumps({"proof": "0" * 64})) + intrusion(marker))

        for attempt in (no_proof, another_secret, a_made_up_proof):
            for channel in (0, 1):
                with self.subTest(attempt=attempt.__name__, channel=channel):
                    port = []

                    def intrude(dravo, marker):
                        port.append(dravo.port + channel)
                        sockets = {}
                        if channel == 1:
                            # The command channel proved itself; the event channel is next.
                            sockets[0] = connect_one(dravo.port, dravo.secret, patience=WAIT)
                        sock = connect_plain(port[0])
                        attempt(sock, marker)
                        # The script closes a connection it refuses.
                        try:
                            while sock.recv(4096):
                                pass
                        except ConnectionResetError:
                            pass
                        sock.close()
                        return sockets

                    err = self.run_after_intruders(intrude)
                    self.assertIn("dravo: refused a connection to port %d: it did not prove the "
                                  "session secret" % port[0], err)

    def test_another_user_that_sends_and_closes_at_once_is_refused_when_running_as_root(self):
        # A socket closed at once lingers in FIN_WAIT2, which /proc/net/tcp lists with uid 0:
        # the owner check alone takes it for root's own.
        if os.getuid() != 0:
            self.skipTest("only root can connect as another user")

        def intrude(dravo, marker):
            for _ in range(5):
                status = connect_as_nobody(dravo.port, intrusion(marker), close_at_once=True)
                if status == CANNOT_SWITCH:
                    self.skipTest("cannot switch to another user here")
                self.assertEqual(status, CLOSED)

        err = self.run_after_intruders(intrude)
        self.assertIn("dravo: refused a connection to port", err)

    def test_a_script_without_a_secret_refuses_to_start(self):
        for secret in (b"", b"short"):
            with self.subTest(secret=secret):
                dravo = TDravo({"main.py": "print('ran')\n"}, ["main.py"], secret=secret)
                self.addCleanup(dravo.close)
                status, out, err = dravo.finish()
                self.assertEqual((status, out), (2, ""))
                self.assertIn("no session secret on standard input", err)

    def test_a_secret_file_that_cannot_serve_is_refused_and_removed(self):
        # A debuggee whose standard input is the user's terminal gets its secret in a file.
        folder = tempfile.mkdtemp(prefix="dravo-test-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "main.py"), "w") as program:
            program.write("print('ran')\n")
        for name, content in (("missing", None), ("short", b"short\n"), ("empty", b"")):
            with self.subTest(name=name):
                path = os.path.join(folder, name)
                if content is not None:
                    with open(path, "wb") as secret:
                        secret.write(content)
                done = subprocess.run(
                    [PYTHON, SCRIPT, "--secret-file=" + path, str(free_port_pair()), "main.py"],
                    cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertIn("dravo: no session secret in %s" % path, done.stderr.decode())
                self.assertFalse(os.path.exists(path))

    def test_a_connection_of_another_user_is_closed_and_the_ide_still_gets_in(self):
        if os.getuid() != 0:
            self.skipTest("only root can connect as another user")
        for channel in (0, 1):
            with self.subTest(channel=channel):
                dravo = TDravo({"main.py": "print('ran')\n"}, ["main.py"])
                self.addCleanup(dravo.close)
                sockets = {}
                if channel == 1:
                    sockets[0] = connect_one(dravo.port, dravo.secret, patience=WAIT)
                status = connect_as_nobody(dravo.port + channel)
                if status == CANNOT_SWITCH:
                    self.skipTest("cannot switch to another user here")
                self.assertEqual(status, CLOSED)
                for other in (0, 1):
                    if other not in sockets:
                        sockets[other] = connect_one(dravo.port + other, dravo.secret)
                dravo.adopt(sockets[0], sockets[1])
                dravo.send({"command": "go", "module": "main.py", "breakpoints": [],
                            "watches": [], "options": {"excHandlerAction": 1}})
                self.assertEqual(dravo.finish(), (
                    0, "ran\n", "dravo: refused a connection to port %d: it belongs to another "
                    "user (uid %d).\n" % (dravo.port + channel, NOBODY)))

    def test_a_malformed_frame_ends_the_session_with_a_clear_error(self):
        cases = [
            (b"go\n", "a frame does not start with its length"),
            (b"12345678901234567890", "a frame does not start with its length"),
            (b"999999999999\n", "a frame of 999999999999 bytes is too long"),
            (frame("[" * 5000), "a frame cannot be decoded (RecursionError)"),
            (b"1\n\xff", "a frame cannot be decoded (UnicodeDecodeError)"),
            (frame('{"command": "go"'), "a frame cannot be decoded (JSONDecodeError)"),
        ]
        for data, message in cases:
            with self.subTest(data=data):
                dravo = TDravo({"main.py": "print('ran')\n"}, ["main.py"])
                self.addCleanup(dravo.close)
                dravo.connect()
                dravo.command.sendall(data)
                status, out, err = dravo.finish()
                self.assertEqual((status, out), (1, ""))
                self.assertIn("dravo: lost the connection to the IDE (%s); ending." % message, err)


if __name__ == "__main__":
    unittest.main()
