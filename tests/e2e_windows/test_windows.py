"""End-to-end tests of the Windows build: quorvet.exe under Wine, each run in
its own directory, with a stand-in command interpreter (fakeComspec.exe)
that records its command line. Reports and failure reports are compared
byte for byte with those of the Linux build in the same situation.

Paths (defaults in the build tree): QUORVET_EXE, QUORVET_WIN32_HELPERS (the
folder of fakeComspec.exe, holdOpen.exe, platformProbe.exe) and
QUORVET_LINUX_BINARY. The Wine prefix lives in a temporary folder (under
QUORVET_WINE_TMP when set), is booted once for the suite, and its
wineserver is ended when the suite ends.

Run as root, every program runs as the user nobody: Wine run by root would
write to read-only files."""
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid

from quorvet_testing import (EXAMPLE as EXAMPLE_FILE, GOLDEN, PATH_CASES, TOP, as_user, failure_report,
                             HeldRun, hand_over, params, reported)

EXE = pathlib.Path(os.environ.get("QUORVET_EXE", TOP / "build" / "windows" / "quorvet.exe"))
HELPERS = pathlib.Path(os.environ.get("QUORVET_WIN32_HELPERS", TOP / "build" / "windows" / "tests" / "win32"))
LINUX = pathlib.Path(os.environ.get("QUORVET_LINUX_BINARY", TOP / "build" / "default" / "quorvet"))
EXAMPLE = EXAMPLE_FILE.read_bytes()

ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Suite:
    """The suite's shared state: the Wine prefix and the helpers' copies."""
    base = None
    own_base = False
    environment = {}
    bin = None


# Wine's own programs that outlive the runs of a prefix.
WINE_SERVICES = {"services.exe", "explorer.exe", "winedevice.exe", "svchost.exe", "plugplay.exe", "rpcss.exe"}
CASE_MARK = "QUORVET_WINE_CASE"


def processes_of(case):
    """The programs, other than Wine's services, started for `case`: its
    mark is in their environment, which they inherit from each other."""
    mark = f"{CASE_MARK}={case}".encode()
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and mark in (entry / "environ").read_bytes().split(b"\0"):
                command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
                program = command.split(" ")[0].replace("\\", "/").rsplit("/", 1)[-1].lower()
                if program not in WINE_SERVICES:
                    found.append(f"{entry.name}: {command.strip()}")
        except OSError:
            pass  # ended meanwhile, or not ours to read
    return found


def wine(arguments, cwd, env, check=False, closed=()):
    """Runs a Windows program, with the standard descriptors in `closed`
    closed, and returns once every program it started has ended as well:
    what the interpreter records is complete only then. Output goes to
    files, not pipes: a Wine service started meanwhile may keep a pipe open
    long after the run."""
    case = uuid.uuid4().hex
    env = dict(env, **{CASE_MARK: case})
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(as_user(["wine"] + arguments), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, timeout=120, check=check,
                                preexec_fn=(lambda: [os.close(fd) for fd in closed]) if closed else None)
        # The limit only keeps a program that never ends from stopping the suite.
        deadline = time.monotonic() + 120
        while (left := processes_of(case)) and time.monotonic() < deadline:
            time.sleep(0.05)
        if left:
            raise AssertionError(f"still running after the run: {left}")
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())


def setUpModule():
    missing = [p for p in (EXE, HELPERS / "fakeComspec.exe", LINUX) if not p.exists()]
    if missing:
        raise RuntimeError(f"not built: {', '.join(map(str, missing))} (.ci/windows.sh builds them)")
    given = os.environ.get("QUORVET_WINE_TMP")
    Suite.own_base = not given
    Suite.base = pathlib.Path(given or tempfile.mkdtemp(prefix="quorvet-wine-"))
    os.chmod(Suite.base, 0o755)
    prefix, home, Suite.bin = Suite.base / "prefix", Suite.base / "home", Suite.base / "bin"
    for folder in (prefix, home, Suite.bin):
        folder.mkdir(exist_ok=True)
    for name in ("fakeComspec.exe", "holdOpen.exe", "platformProbe.exe"):
        shutil.copy2(HELPERS / name, Suite.bin / name)
    shutil.copy2(EXE, Suite.bin / "quorvet.exe")
    shutil.copy2(LINUX, Suite.bin / "quorvet")
    hand_over(Suite.base)

    Suite.environment = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(home),
        "WINEPREFIX": str(prefix),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=d",
    }
    try:
        # One wineserver for the whole suite, booted once. Its services
        # outlive every run, so their output goes to a file.
        with open(Suite.base / "wineboot.log", "wb") as log:
            for command in (["wineserver", "-p"], ["wineboot", "-i"]):
                subprocess.run(as_user(command), env=Suite.environment, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log, check=True, timeout=300)
        # Wine puts its own ComSpec in every process's environment; without
        # it the program sees COMSPEC exactly as each test sets it.
        wine(["reg", "delete", ENVIRONMENT_KEY, "/v", "ComSpec", "/f"], Suite.base, Suite.environment,
             check=True)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    if Suite.environment:
        for command in (["wineserver", "-k"], ["wineserver", "-w"]):
            subprocess.run(as_user(command), env=Suite.environment, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if Suite.own_base and Suite.base:
        shutil.rmtree(Suite.base, ignore_errors=True)


def fake_comspec():
    return windows_path(Suite.bin / "fakeComspec.exe")


class Run:
    """One run in its own folder; `aside` holds what the interpreter records."""

    def __init__(self, test, parameters=None):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=Suite.base))
        self.aside = pathlib.Path(tempfile.mkdtemp(prefix="aside-", dir=Suite.base))
        test.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        test.addCleanup(shutil.rmtree, self.aside, ignore_errors=True)
        self.ent, self.txt = self.dir / "quorvet.ent", self.dir / "quorvet.txt"
        self.log = self.aside / "interpreter.log"
        if parameters is not None:
            self.ent.write_bytes(parameters)

    def windows(self, comspec="fake", program=None, env=None, closed=()):
        """Runs quorvet.exe; comspec None leaves COMSPEC unset, "fake" names fakeComspec.exe."""
        environment = dict(Suite.environment, FAKE_COMSPEC_LOG=windows_path(self.log), **(env or {}))
        if comspec is not None:
            environment["COMSPEC"] = fake_comspec() if comspec == "fake" else comspec
        hand_over(self.dir, self.aside)
        result = wine([str(program or Suite.bin / "quorvet.exe")], self.dir, environment, closed=closed)
        self.status, self.stderr = result.returncode, result.stderr
        return self

    def linux(self):
        """Runs the Linux build, with an editor that changes nothing."""
        environment = dict(os.environ, EDITOR="true")
        environment.pop("VISUAL", None)
        hand_over(self.dir)
        result = subprocess.run(as_user([str(Suite.bin / "quorvet")]), cwd=self.dir, env=environment,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.status, self.stderr = result.returncode, result.stderr
        return self

    def report(self):
        return self.txt.read_bytes() if self.txt.exists() else None

    def interpreter_calls(self):
        return self.log.read_text(encoding="latin-1").splitlines() if self.log.exists() else []


def linux_reference(test, parameters, setup=None):
    reference = Run(test, parameters)
    if setup:
        setup(reference)
    return reference.linux()


def editor_calls(interpreter):
    """What the interpreter logs in a complete run; a failure leaves the first line only."""
    return [f"{interpreter} /c notepad quorvet.ent", f"{interpreter} /c notepad quorvet.txt",
            "  quorvet.ent: inherited, shared"]


class CompleteRun(unittest.TestCase):
    def test_report_matches_linux_and_is_complete_when_the_editor_starts(self):
        reference = linux_reference(self, EXAMPLE)
        self.assertEqual((reference.status, reference.stderr), (0, b""))
        if GOLDEN.exists():
            self.assertEqual(reference.report(), GOLDEN.read_bytes())
        else:
            self.assertTrue(reference.report())
        for old_report in (None, b"old report line\r\n" * 400):
            with self.subTest(old_report=old_report and len(old_report)):
                r = Run(self)
                supply, copy = r.aside / "supply.ent", r.aside / "report-copy.txt"
                supply.write_bytes(EXAMPLE)
                if old_report:
                    r.txt.write_bytes(old_report)
                r.windows(env={"FAKE_COMSPEC_SUPPLY": windows_path(supply),
                               "FAKE_COMSPEC_REPORT_COPY": windows_path(copy)})
                self.assertEqual((r.status, r.stderr), (0, b""))
                self.assertEqual(r.interpreter_calls(), editor_calls(fake_comspec()))
                self.assertEqual(r.report(), reference.report())
                self.assertEqual(copy.read_bytes(), reference.report())
                self.assertEqual(r.ent.read_bytes(), EXAMPLE)


class FailureReports(unittest.TestCase):
    CASES = [
        ("empty parameter file", b"", b"\r\nrun-time error F6501: READ(quorvet.ent)\r\n- "),
        ("ratio of specific heats 1", params(gamma="1"),
         b"\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n"),
        ("bad real", params(ambient="1.0E5x"), b"\r\nrun-time error F6103: READ(quorvet.ent)\r\n- "),
    ]

    def test_same_bytes_as_linux(self):
        for name, parameters, head in self.CASES:
            with self.subTest(name):
                reference = linux_reference(self, parameters)
                r = Run(self, parameters).windows()
                self.assertEqual(r.status, 1)
                self.assertTrue(r.stderr.startswith(head), r.stderr)
                self.assertEqual(r.stderr, reference.stderr)
                self.assertEqual(r.report(), reference.report())
                self.assertEqual(r.interpreter_calls(), editor_calls(fake_comspec())[:1])


class StandardHandles(unittest.TestCase):
    def test_missing_standard_error(self):
        # Without standard error a failure report is lost and the run ends
        # the same way; no file ever takes its place. (Only descriptor 2 is
        # closed: Wine itself needs the others.)
        for name, parameters in (("complete", EXAMPLE), ("failing", params(gamma="1"))):
            with self.subTest(name):
                reference = linux_reference(self, parameters)
                r = Run(self, parameters).windows(closed=(2,))
                self.assertEqual((r.status, r.stderr), (reference.status, b""))
                self.assertEqual(r.ent.read_bytes(), parameters)
                self.assertEqual(r.report(), reference.report())


class SameAsLinux(unittest.TestCase):
    """Parameter files that take the shared code down its different paths:
    both builds must give the same status, standard error and report bytes."""
    CASES = PATH_CASES

    def test_same_bytes_as_linux(self):
        for name, parameters in self.CASES:
            with self.subTest(name):
                reference = linux_reference(self, parameters)
                r = Run(self, parameters).windows()
                self.assertEqual((r.status, r.stderr), (reference.status, reference.stderr))
                self.assertEqual(r.report(), reference.report())
                self.assertEqual(r.ent.read_bytes(), parameters)


class Help(unittest.TestCase):
    def test_usage_names_readme_not_man(self):
        # Windows has no manual pages: the usage points to the README that
        # comes with the program, and names Notepad as the editor.
        for option in ("/?", "--help", "-h"):
            with self.subTest(option=option):
                r = Run(self)
                result = wine([str(Suite.bin / "quorvet.exe"), option], r.dir, Suite.environment)
                text = result.stdout.decode("ascii")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(text.startswith("Usage: quorvet"), text)
                self.assertIn("every failure: README.txt, beside quorvet.exe", text)
                self.assertIn("The editor is Notepad.", text)
                self.assertIn("-h, --help, /?", text)
                self.assertNotIn("man quorvet", text)
                self.assertEqual(list(r.dir.iterdir()), [])


class Interpreter(unittest.TestCase):
    def test_comspec_unset_or_empty_runs_cmd_exe(self):
        # A cmd.exe beside the program is found before the system's own.
        for comspec in (None, ""):
            with self.subTest(comspec=comspec):
                r = Run(self, EXAMPLE)
                shutil.copy2(Suite.bin / "quorvet.exe", r.dir / "quorvet.exe")
                shutil.copy2(Suite.bin / "fakeComspec.exe", r.dir / "cmd.exe")
                r.windows(comspec=comspec, program=r.dir / "quorvet.exe")
                self.assertEqual((r.status, r.stderr), (0, b""))
                self.assertEqual(r.interpreter_calls(), editor_calls("cmd.exe"))

    def test_comspec_of_260_characters_is_used_unchanged(self):
        comspec = fake_comspec().ljust(260)
        r = Run(self, EXAMPLE).windows(comspec=comspec)
        self.assertEqual((r.status, r.stderr), (0, b""))
        self.assertEqual(r.interpreter_calls(), editor_calls(comspec))

    def test_run_goes_on_when_nothing_is_started(self):
        # The interpreter that cannot start is named, with the system's
        # reason, at each editor; the run goes on.
        reference = linux_reference(self, EXAMPLE)
        for name, comspec in (("261 characters", fake_comspec().ljust(261)),
                              ("missing interpreter", windows_path(Suite.base / "missing.exe"))):
            with self.subTest(name):
                r = Run(self, EXAMPLE).windows(comspec=comspec)
                self.assertEqual(r.status, 0)
                lines = r.stderr.split(b"\r\n")
                self.assertEqual(len(lines), 3, r.stderr)
                said = f"quorvet: cannot start the command interpreter '{comspec}': ".encode()
                for line in lines[:2]:
                    self.assertTrue(line.startswith(said), line)
                    self.assertGreater(len(line), len(said), "no reason given")
                self.assertEqual(lines[2], b"")
                self.assertEqual(r.interpreter_calls(), [])
                self.assertEqual(r.report(), reference.report())


class ConnectionRefusals(unittest.TestCase):
    OLD_REPORT = b"an old report\r\n"

    def check(self, r, reference, head):
        self.assertEqual(r.status, 1)
        self.assertTrue(r.stderr.startswith(head), r.stderr)
        self.assertEqual(r.stderr, reference.stderr)
        self.assertEqual(r.ent.read_bytes(), EXAMPLE)
        self.assertEqual(r.interpreter_calls(), editor_calls(fake_comspec())[:1])

    def test_report_held_open_without_sharing_or_a_folder(self):
        head = b"\r\nrun-time error F6414: OPEN(quorvet.txt)\r\n- "
        reference = linux_reference(self, EXAMPLE, lambda run: run.txt.mkdir())
        self.assertEqual(reference.stderr, reported("F6414", "OPEN", "quorvet.txt", "isFolder"))
        with self.subTest("folder"):
            r = Run(self, EXAMPLE)
            r.txt.mkdir()
            self.check(r.windows(), reference, head)
        with self.subTest("held open"):
            r = Run(self, EXAMPLE)
            r.txt.write_bytes(self.OLD_REPORT)
            hand_over(r.dir)
            holder = subprocess.Popen(as_user(["wine", str(Suite.bin / "holdOpen.exe"), "quorvet.txt"]),
                                      cwd=r.dir, env=Suite.environment, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE)
            try:
                self.assertEqual(holder.stdout.readline().strip(), b"ready")
                r.windows()
            finally:
                holder.stdin.close()
                holder.wait(timeout=60)
                holder.stdout.close()
            # Linux has no such lock: the description is the Windows build's own.
            self.assertEqual(r.status, 1)
            self.assertEqual(r.stderr, reported("F6414", "OPEN", "quorvet.txt", "busy"))
            self.assertEqual(r.ent.read_bytes(), EXAMPLE)
            self.assertEqual(r.interpreter_calls(), editor_calls(fake_comspec())[:1])
            self.assertEqual(r.report(), self.OLD_REPORT)

    def test_read_only_report_with_contents(self):
        def read_only(run):
            run.txt.write_bytes(self.OLD_REPORT)
            run.txt.chmod(0o444)

        reference = linux_reference(self, EXAMPLE, read_only)
        r = Run(self, EXAMPLE)
        read_only(r)
        self.check(r.windows(), reference, b"\r\nrun-time error F6421: WRITE(quorvet.txt)\r\n- ")
        self.assertEqual(r.report(), self.OLD_REPORT)

    def test_report_is_a_hard_link_to_the_parameter_file(self):
        reference = linux_reference(self, EXAMPLE, lambda run: os.link(run.ent, run.txt))
        r = Run(self, EXAMPLE)
        os.link(r.ent, r.txt)
        self.check(r.windows(), reference, b"\r\nrun-time error F6413: OPEN(quorvet.txt)\r\n- ")


class WindowsHeldRun(HeldRun):
    """A run of quorvet.exe under Wine held with its report connected (see
    HeldRun), marked so that every program of it can be found."""

    TIMEOUT = 120

    def __init__(self, test, r):
        r.ent.write_bytes(b"")
        hand_over(r.dir, r.aside)
        self.case = uuid.uuid4().hex
        environment = dict(Suite.environment, COMSPEC=fake_comspec(), **{CASE_MARK: self.case})
        super().__init__(test, as_user(["wine", str(Suite.bin / "quorvet.exe")]), r.dir, environment)

    def kill(self):
        """Kills every program of the run, as the user would from outside."""
        for line in processes_of(self.case):
            os.kill(int(line.split(":")[0]), signal.SIGKILL)
        self.process.wait(timeout=self.TIMEOUT)
        deadline = time.monotonic() + self.TIMEOUT
        while processes_of(self.case) and time.monotonic() < deadline:
            time.sleep(0.05)


class SharedReport(unittest.TestCase):
    """Two runs whose report is one file: in one folder, or through a hard
    or a symbolic link from another folder. While the first has it
    connected, the second ends with F6414 before reading or writing."""
    ANOTHER_RUN = reported("F6414", "OPEN", "quorvet.txt", "locked")
    OLD_REPORT = b"an old report\r\n" * 100

    def second_run_fails_then_completes(self, first, second):
        held = WindowsHeldRun(self, first)
        second.windows()
        self.assertEqual((second.status, second.stderr), (1, self.ANOTHER_RUN))
        self.assertEqual(second.interpreter_calls(), editor_calls(fake_comspec())[:1])
        self.assertEqual(first.txt.read_bytes(), self.OLD_REPORT)
        held.release()
        self.assertEqual(first.txt.read_bytes(), self.OLD_REPORT)
        second.ent.write_bytes(EXAMPLE)
        second.windows()
        self.assertEqual((second.status, second.stderr), (0, b""))
        self.assertEqual(first.txt.read_bytes(), GOLDEN.read_bytes())

    def test_second_run_in_the_same_folder(self):
        # Both read the same empty parameter file: had the second run read
        # it, it would fail with F6501.
        r = Run(self)
        r.txt.write_bytes(self.OLD_REPORT)
        self.second_run_fails_then_completes(r, r)

    def test_report_linked_from_another_folder(self):
        for link in (os.link, os.symlink):
            with self.subTest(link.__name__):
                first, second = Run(self), Run(self, EXAMPLE)
                first.txt.write_bytes(self.OLD_REPORT)
                link(first.txt, second.txt)
                self.second_run_fails_then_completes(first, second)

    def test_a_killed_run_leaves_no_lock_and_no_file(self):
        r = Run(self)
        r.txt.write_bytes(self.OLD_REPORT)
        WindowsHeldRun(self, r).kill()
        r.ent.write_bytes(EXAMPLE)
        r.windows()
        self.assertEqual((r.status, r.stderr), (0, b""))
        self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())
        self.assertEqual(sorted(p.name for p in r.dir.iterdir()), ["quorvet.ent", "quorvet.txt"])


class Platform(unittest.TestCase):
    """The platform layer through platformProbe.exe."""

    def probe(self, *arguments, env=None):
        r = Run(self)
        hand_over(r.dir)
        result = wine([str(Suite.bin / "platformProbe.exe"), *arguments], r.dir,
                      dict(Suite.environment, **(env or {})))
        return r, result

    def test_interpreter_status_is_passed_back_as_32_bits(self):
        for status, shown in (("300", "300"), ("4294967295", "-1"), ("2147483648", "-2147483648")):
            with self.subTest(status=status):
                _, result = self.probe("launch", "notepad", "x",
                                       env={"COMSPEC": fake_comspec(), "FAKE_COMSPEC_STATUS": status})
                self.assertEqual(result.stdout.decode().split(), [shown])

    def test_files(self):
        result = self.probe("files")[1]
        self.assertEqual(result.returncode, 0, result.stdout.decode())


if __name__ == "__main__":
    unittest.main()
