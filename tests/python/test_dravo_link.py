"""Who may connect to dravo.py, and what it does with a broken link."""

import os
import socket
import time
import unittest

from dravo_client import TDravo, connect_one

NOBODY = 65534

# Exit statuses of the child that connects as another user.
CLOSED, ANSWERED, SILENT, NO_CONNECTION, CANNOT_SWITCH = 0, 1, 2, 3, 77


def connect_as_nobody(port):
    """Connect to port from a child running as nobody; answer what the child saw."""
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
            for _ in range(30):
                sock = socket.socket()
                try:
                    sock.connect(("127.0.0.1", port))
                    break
                except OSError:
                    sock.close()
                    time.sleep(0.2)
            else:
                os._exit(NO_CONNECTION)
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


class LinkTest(unittest.TestCase):
    def test_a_connection_of_another_user_is_closed_and_the_ide_still_gets_in(self):
        if os.getuid() != 0:
            self.skipTest("only root can connect as another user")
        for channel in (0, 1):
            with self.subTest(channel=channel):
                dravo = TDravo({"main.py": "print('ran')\n"}, ["main.py"])
                self.addCleanup(dravo.close)
                sockets = {}
                if channel == 1:
                    sockets[0] = connect_one(dravo.port)
                status = connect_as_nobody(dravo.port + channel)
                if status == CANNOT_SWITCH:
                    self.skipTest("cannot switch to another user here")
                self.assertEqual(status, CLOSED)
                for other in (0, 1):
                    if other not in sockets:
                        sockets[other] = connect_one(dravo.port + other)
                dravo.adopt(sockets[0], sockets[1])
                dravo.send({"command": "go", "module": "main.py", "breakpoints": [],
                            "watches": [], "options": {"excHandlerAction": 1}})
                self.assertEqual(dravo.finish(), (0, "ran\n", ""))

    def test_a_malformed_frame_ends_the_session_with_a_clear_error(self):
        cases = [
            (b"go\n", "a frame does not start with its length"),
            (b"12345678901234567890", "a frame does not start with its length"),
            (b"999999999999\n", "a frame of 999999999999 bytes is too long"),
        ]
        for data, message in cases:
            with self.subTest(data=data):
                dravo = TDravo({"main.py": "print('ran')\n"}, ["main.py"])
                self.addCleanup(dravo.close)
                dravo.connect()
                dravo.command.sendall(data)
                status, out, err = dravo.finish()
                self.assertEqual((status, out), (1, ""))
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
