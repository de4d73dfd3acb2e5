"""End-to-end tests of the command line: --help, -h, --version and any other
argument are answered without a run, in a folder that stays as it was."""
import os
import pathlib
import re
import signal
import subprocess
import unittest

from quorvet_testing import BINARY, EMULATOR, EXAMPLE, Run

TOP = pathlib.Path(__file__).resolve().parent.parent.parent


def project_version():
    text = (TOP / "CMakeLists.txt").read_text()
    return re.search(r"project\(quorvet VERSION ([0-9.]+)", text).group(1)


def copyright_line():
    lines = (TOP / "LICENSE").read_text().splitlines()
    return next(line for line in lines if line.startswith("Copyright "))


def folder_state(folder):
    """Every entry of the folder with its bytes and modification time."""
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in sorted(folder.iterdir())}


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class CommandLine(unittest.TestCase):
    def answer(self, *arguments, files=True):
        """Runs quorvet with the arguments in a folder with both files (or
        none), checks that neither the editor nor the folder was touched,
        and returns (status, stdout, stderr)."""
        r = Run(self)
        if files:
            r.ent.write_bytes(EXAMPLE.read_bytes())
            r.txt.write_bytes(b"old report\r\n")
        before = folder_state(r.dir)
        r.run(arguments=list(arguments))
        self.assertEqual(r.editor_calls(), [])
        self.assertEqual(folder_state(r.dir), before)
        return r.status, r.stdout, r.stderr

    def test_help(self):
        for option in ("--help", "-h", "--help --version"):
            for files in (True, False):
                with self.subTest(option=option, files=files):
                    status, out, err = self.answer(*option.split(), files=files)
                    self.assertEqual((status, err), (0, b""))
                    text = out.decode()
                    self.assertTrue(text.startswith("Usage: quorvet"), text)
                    # The editor: VISUAL, EDITOR, the system's `editor`, vi.
                    for needed in ("quorvet.ent", "quorvet.txt", "VISUAL", "EDITOR", "else editor", "else vi",
                                   "man quorvet",
                                   "0 after a complete run", "1 after a failure", "2 for an unknown argument"):
                        self.assertIn(needed, text)

    def test_version(self):
        expected = f"quorvet {project_version()}\n{copyright_line()}\n".encode()
        for option in ("--version", "--version --help"):
            for files in (True, False):
                with self.subTest(option=option, files=files):
                    self.assertEqual(self.answer(*option.split(), files=files), (0, expected, b""))

    def test_any_other_argument(self):
        # "/?" asks for the usage on Windows only. An argument after a known
        # option is no less unknown; a line end in one is shown as "?", however
        # long the argument.
        cases = [(["foo"], "foo"), (["-x"], "-x"), (["--"], "--"), (["/?"], "/?"), ([""], ""),
                 (["--help", "quorvet.ent"], "quorvet.ent"), (["--versio"], "--versio"),
                 (["a\nb\r"], "a?b?"), (["x\t" * 300], "x?" * 300), (["del\x7f"], "del?"),
                 (["\x01\x1f \x7e"], "?? ~")]
        # Shown through a buffer of 256 bytes: lengths on either side of
        # one and two buffers full, each ending in a character shown as "?".
        for length in (255, 256, 257, 511, 512, 513):
            argument = "".join(chr(ord("a") + i % 26) for i in range(length - 1)) + "\x7f"
            cases.append(([argument], argument[:-1] + "?"))
        for arguments, shown in cases:
            for files in (True, False):
                with self.subTest(arguments=arguments, files=files):
                    status, out, err = self.answer(*arguments, files=files)
                    self.assertEqual((status, out), (2, b""))
                    self.assertEqual(err, f"quorvet: unknown argument '{shown}'; see quorvet --help\n".encode())


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class RefusedOutput(unittest.TestCase):
    def test_standard_output_that_refuses_the_text(self):
        # As GNU's commands: one line on standard error naming the write
        # error, and status 1.
        for option in ("--help", "--version"):
            with self.subTest(option=option):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run(EMULATOR + [BINARY, option], stdout=full, stderr=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, b"quorvet: write error: No space left on device\n"))

    def test_a_pipe_whose_reader_has_gone_ends_it_by_sigpipe(self):
        # The convention of every command: killed by SIGPIPE, saying nothing.
        for option in ("--help", "--version"):
            with self.subTest(option=option):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    result = subprocess.run(EMULATOR + [BINARY, option], stdout=writer, stderr=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, timeout=60)
                finally:
                    os.close(writer)
                stderr = result.stderr
                if EMULATOR:  # qemu-user says of its own that its program died of a signal
                    stderr = b"".join(line for line in stderr.splitlines(keepends=True)
                                      if not line.startswith(b"qemu: uncaught target signal"))
                self.assertEqual((result.returncode, stderr), (-signal.SIGPIPE, b""))


if __name__ == "__main__":
    unittest.main()
