"""The external shell served by dravo.py PORT shell."""

import os
import sys
import time
import unittest

from dravo_client import TDravo, connect


def traceback_of(last_line):
    return ('Traceback (most recent call last):\n  File "<console>", line 1, in <module>\n'
            + last_line + "\n")


def output_of(shell):
    """What one line printed: the pieces sent while it ran, up to the empty frame that ends
    them on the event channel, then the reply on the command channel."""
    pieces = []
    while True:
        piece = shell.events.read()
        if not piece:
            break
        pieces.append(piece)
    return "".join(pieces) + shell.commands.read(), pieces


class ShellTest(unittest.TestCase):
    def test_every_input_gets_exactly_one_reply(self):
        shell = TDravo({}, ["shell"])
        self.addCleanup(shell.close)
        shell.connect()
        self.assertEqual(output_of(shell)[0], sys.version)
        # The IDE never sends an empty line: an unindented line closes an open block, and
        # the block's output comes with that line's reply.
        exchanges = [
            ("def double(n):", ""),
            ("    return n * 2", ""),
            ("for i in range(2):", ""),
            ("    print(double(i))", ""),
            ("total = 5", "0\n2\n"),
            ("total", "5\n"),
            ("if total > 3:", ""),
            ("    size = 'big'", ""),
            ("else:", ""),
            ("    size = 'small'", ""),
            ("size", "'big'\n"),
            ("pair = (1,", ""),
            ("2)", ""),
            ("pair", "(1, 2)\n"),
            ("import sys; print('to stderr', file=sys.stderr)", "to stderr\n"),
            ("print('caf\u00e9')", "caf\u00e9\n"),
            ("1/0", traceback_of("ZeroDivisionError: division by zero")),
            ("input()", traceback_of("EOFError: EOF when reading a line")),
            ("def broken(:", '  File "<console>", line 1\n    def broken(:\n               ^\n'
                             "SyntaxError: invalid syntax\n"),
        ]
        for line, reply in exchanges:
            shell.send({"input": line})
            self.assertEqual(output_of(shell)[0], reply, line)
        # Closing the connection ends the shell; nothing went to its standard output.
        shell.command.close()
        shell.command = None
        self.assertEqual(shell.finish()[:2], (0, ""))

    def test_shell_waits_for_an_ide_that_connects_after_its_start_up_pause(self):
        # The IDE waits two seconds after the start before its only attempt; the shell must
        # still be listening then, however long its own start-up took.
        shell = TDravo({}, ["shell"])
        self.addCleanup(shell.close)
        time.sleep(3.0)
        shell.adopt(*connect(shell.port, shell.secret))
        self.assertEqual(output_of(shell)[0], sys.version)
        shell.send({"input": "6 * 7"})
        self.assertEqual(output_of(shell)[0], "42\n")

    def test_output_streams_while_the_line_runs_and_nothing_is_lost_or_repeated(self):
        shell = TDravo({}, ["shell"])
        self.addCleanup(shell.close)
        shell.connect()
        output_of(shell)
        go = os.path.join(shell.folder, "go")
        shell.send({"input": "import os, time"})
        output_of(shell)
        # The line waits for a file that only appears once its first output has arrived.
        shell.send({"input": "print('started'); exec(%r); print('done')"
                    % ("while not os.path.exists(%r): time.sleep(0.005)" % go)})
        self.assertEqual(shell.events.read(), "started\n")
        open(go, "w").close()
        self.assertEqual(output_of(shell)[0], "done\n")
        # Much output, printed line by line and written at once: in pieces of bounded size,
        # whole and in order; unencodable characters go as escapes.
        cases = [
            ("exec('for i in range(300000): print(i)')",
             "".join("%d\n" % i for i in range(300000))),
            ("import sys; sys.stdout.write('x' * 3000000) and None", "x" * 3000000),
            ("print('a\\udcffb')", "a\\udcffb\n"),
            # Two-byte characters over several pieces: no piece ends inside one.
            ("print('\u00e9' * 1500000)", "\u00e9" * 1500000 + "\n"),
            ("import sys; sys.stdout.buffer.write(b'ok\\n') and None", "ok\n"),
        ]
        for line, expected in cases:
            shell.send({"input": line})
            text, pieces = output_of(shell)
            self.assertEqual(text, expected, line)
            self.assertTrue(all(len(piece) <= 1 << 20 for piece in pieces), line)
            if len(expected) > 1 << 20:
                self.assertGreater(len(pieces), 1, line)


    def test_shell_ends_when_nobody_connects_in_time(self):
        shell = TDravo({}, ["shell"])
        self.addCleanup(shell.close)
        status, out, err = shell.finish(timeout=30)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("did not connect", err)


if __name__ == "__main__":
    unittest.main()
