"""What the Python suites share: the checkout's paths, the programs under
test, parameter files, the exact bytes of a failure report with the
descriptions the user must see, and running a program as the user nobody.

The suites find this module through PYTHONPATH, which the CTest
registration and the .ci scripts set to this folder."""
import fcntl
import os
import pathlib
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

TOP = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = TOP / "tests" / "fixtures"
EXAMPLE = TOP / "examples" / "quorvet.ent"
GOLDEN = FIXTURES / "example" / "quorvet.txt"

BINARY = os.environ.get("QUORVET_BINARY", "")
# The command that runs a program built for another processor (qemu-user),
# put before the binary's path in every run.
EMULATOR = shlex.split(os.environ.get("QUORVET_EMULATOR", ""))

NOBODY = 65534
# Run as root, the suites run the programs as nobody: a program run by root
# could write to read-only files.
AS_NOBODY = os.geteuid() == 0


def params(thrust="1000", ambient="1.0E5", ratio="10", gamma="1.2", diameter="0.02",
           iterations="50", tolerance="1.0E-3"):
    """A parameter file of the seven values, one per line; each value text or bytes."""
    values = [thrust, ambient, ratio, gamma, diameter, iterations, tolerance]
    return b"".join((v.encode() if isinstance(v, str) else v) + b"\r\n" for v in values)


# Parameter files that take the program down its different paths: complete
# runs, the read failures and the arithmetic faults. Every build must give
# the same exit status, standard error and report bytes for each.
PATH_CASES = [
    ("example", params()),
    ("no iteration", params(iterations="0")),
    ("every row, several buffers", params(iterations="300", tolerance="0")),
    ("solver not converging", params(ratio="0.5")),
    ("sonic throat", params(ratio="1", gamma="1.4")),
    ("subsonic start of the solver", params(ratio="10", gamma="1.4")),
    ("forms of numbers", b"1.0D3 thrust\r\n  1+5, ambient\r\n\r\n 3*10\n'' \r\n16#32\r\n"),
    ("forms of numbers, continued", b"1e3\n1e5\n10\n1.2\n0.02\n#32\n1.0E-3"),
    ("subnormal and negative zero", params(ambient="4e-320", tolerance="-0")),
    ("zero thrust, fault in the second iteration", params(thrust="0")),
    ("gamma 1", params(gamma="1")),
    ("zero diameter", params(diameter="0")),
    ("overflow", params(thrust="1e308")),
    ("overflow of the throat area", params(diameter="1e154")),
    ("overflow of the throat area, no iteration", params(diameter="1e154", iterations="0")),
    ("overflow of the first chamber pressure", params(thrust="1e308", iterations="1")),
    ("zero throat area, one iteration", params(diameter="0", iterations="1")),
    ("zero over zero", params(thrust="0", ambient="0")),
    ("negative base", params(gamma="-0.5")),
    ("real too large", params(diameter="1e400")),
    ("integer out of range", params(iterations="2147483648")),
    ("value too long", params(ratio="1" + "0" * 300)),
    ("quoted value", params(gamma="'1.2'")),
    ("five values", params()[:22]),
] + [(f"fixture {path.name}", path.read_bytes()) for path in sorted((FIXTURES / "parameters").glob("*.ent"))]


def example_values():
    return [line.strip() for line in EXAMPLE.read_text(encoding="ascii").splitlines() if line.strip()]


def can_mount_tmpfs():
    """Whether a test may mount a small file system of its own: root, in a
    mount namespace of its own."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs /mnt"], capture_output=True)
    return probe.returncode == 0


def failure_report(letter_number, category, file_name=None, description=""):
    """The exact bytes a failure writes to standard error: letter_number as
    "F6501", category as the report shows it ("READ", "MATH") or "GENERAL"."""
    head = b"\r\nrun-time error " + letter_number.encode()
    if category == "MATH":
        return head + b": MATH\r\n- " + description.encode() + b"\r\n"
    if category == "GENERAL":
        return head + b"\r\n- " + description.encode() + b"\r\n"
    tail = b")\r\n- " if description else b")\r\n"
    return head + b": " + category.encode() + b"(" + file_name.encode() + tail + description.encode() + b"\r\n"


# The failure reports as the user must see them: tests/common/failures.tsv,
# written from the README and the manual page, shared with the C++ tests.
def _failure_rows():
    rows = []
    for line in (TOP / "tests" / "common" / "failures.tsv").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            failure, category, operations, cause, description = line.split("\t")
            rows.append((failure, category, tuple(operations.split(",")) if operations != "-" else (),
                         None if cause == "-" else cause, description))
    return rows


FAILURES = _failure_rows()


def described(failure, cause=None):
    """The description of failure ("F6414") for cause, or the failure's own
    where the cause has none of its own."""
    for row in FAILURES:
        if row[0] == failure and row[3] == cause:
            return row[4]
    if cause is not None:
        return described(failure)
    raise KeyError(f"{failure} has no description of its own in failures.tsv")


def reported(failure, operation=None, file_name=None, cause=None):
    """The exact bytes of failure's report: operation as the report names
    it ("READ"; none for memory), file_name for a file failure."""
    operations = next((row[2] for row in FAILURES if row[0] == failure), None)
    if operations is None:
        raise KeyError(f"{failure} is not in failures.tsv")
    if operations and operation not in operations or not operations and operation is not None:
        raise ValueError(f"{failure} is not reported with {operation}")
    return failure_report(failure, operation or "GENERAL", file_name, described(failure, cause))


# The descriptions of the F failures by number, and of the file errors that
# name their cause whatever the failure, by the error's name. (An open
# refused for no known reason, "other", has a description of its own; any
# other refusal for no known reason has its failure's.)
DESCRIPTIONS = {int(row[0][1:]): row[4] for row in FAILURES if row[0][0] == "F" and row[3] is None}
CAUSES = {row[3]: row[4] for row in FAILURES if row[1] == "file" and row[3] not in (None, "other", "overlong")}


def dropped_to_nobody(command):
    """The command, run as the user nobody (by root only)."""
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command


def as_user(command):
    """The command, run as the user who runs the programs (AS_NOBODY)."""
    return dropped_to_nobody(command) if AS_NOBODY else command


def hand_over(*tops):
    """Gives the folders and everything in them to the user who runs the programs."""
    if not AS_NOBODY:
        return
    for top in tops:
        for folder, _, names in os.walk(top):
            os.chown(folder, NOBODY, NOBODY)
            for name in names:
                os.chown(os.path.join(folder, name), NOBODY, NOBODY, follow_symlinks=False)


# The end-to-end suites' editor: a stand-in that records how it was called.
EDITOR = f"{shlex.quote(sys.executable)} {shlex.quote(str(TOP / 'tests' / 'e2e' / 'fake_editor.py'))}"


class Run:
    """One run of quorvet in its own directory."""

    def __init__(self, test):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-e2e-"))
        test.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.log = self.dir.parent / (self.dir.name + ".editor-log")
        test.addCleanup(lambda: self.log.unlink(missing_ok=True))
        self.ent = self.dir / "quorvet.ent"
        self.txt = self.dir / "quorvet.txt"
        self.cleanups = []
        test.addCleanup(lambda: [shutil.rmtree(p, ignore_errors=True) for p in self.cleanups])

    def run(self, env=None, as_nobody=False, editor=EDITOR, new_session=False, preexec=None, stderr=None,
            arguments=()):
        """Runs quorvet here, with `arguments` on its command line. `preexec` runs in the child before quorvet
        starts (closing descriptors, limits); `stderr` is a descriptor to
        use as standard error instead of a captured pipe."""
        environment = {k: v for k, v in os.environ.items() if k not in ("VISUAL", "EDITOR")}
        environment.update({"EDITOR": editor, "QV_EDITOR_LOG": str(self.log)})
        environment.update(env or {})
        command = EMULATOR + [BINARY]
        if as_nobody:
            # The checkout may lie where that user cannot reach it.
            os.chmod(self.dir, 0o777)
            private = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-bin-"))
            os.chmod(private, 0o755)
            shutil.copy2(BINARY, private / "quorvet")
            self.cleanups.append(private)
            command = EMULATOR + [str(private / "quorvet")]
            command = dropped_to_nobody(command)
        result = subprocess.run(command + list(arguments), cwd=self.dir, env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE if stderr is None else stderr,
                                stdin=subprocess.DEVNULL, timeout=120, start_new_session=new_session,
                                preexec_fn=preexec)
        self.status, self.stdout, self.stderr = result.returncode, result.stdout, result.stderr or b""
        return self

    def editor_calls(self):
        return self.log.read_text().splitlines() if self.log.exists() else []


def pending(descriptor):
    """The bytes waiting in a pipe."""
    return int.from_bytes(fcntl.ioctl(descriptor, termios.FIONREAD, bytes(4)), "little")


class HeldRun:
    """A run blocked in its failure report with the report connected: its
    parameter file is empty, so it fails with F6501 once both files are
    connected, and its standard error is a pipe with room for the report's
    first piece (CR LF) only. Once that piece is in the pipe, the run holds
    the report's lock until release() reads the pipe. `command` starts it in
    `folder`, whose parameter file the caller has emptied."""

    TIMEOUT = 60  # seconds for each wait

    def __init__(self, test, command, folder, env):
        reader, writer = os.pipe()
        capacity = fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 65536)
        os.set_blocking(writer, False)
        self.filler = capacity - 2
        test.assertEqual(os.write(writer, b"x" * self.filler), self.filler)
        os.set_blocking(writer, True)
        self.reader, self.test = reader, test
        self.process = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=writer)
        os.close(writer)
        test.addCleanup(self.end)
        deadline = time.monotonic() + self.TIMEOUT
        while pending(reader) < capacity:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the held run ended or never reached its failure report")
            time.sleep(0.005)

    def release(self):
        """Reads its standard error: the run ends with its own failure."""
        with os.fdopen(self.reader, "rb") as stderr:
            self.reader = None
            written = stderr.read()
        self.test.assertEqual(self.process.wait(timeout=self.TIMEOUT), 1)
        self.test.assertEqual(written[self.filler:], reported("F6501", "READ", "quorvet.ent"))

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.test.assertEqual(self.process.wait(timeout=self.TIMEOUT), -signal.SIGKILL)

    def end(self):
        if self.process.poll() is None:
            self.kill()
        if self.reader is not None:
            os.close(self.reader)
            self.reader = None
