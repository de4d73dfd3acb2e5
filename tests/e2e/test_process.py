"""End-to-end tests of how quorvet behaves as a POSIX process: closed
standard descriptors, a standard error whose reader has gone, the signals
its editor starts with, special files and links at the two names, blank
editor variables and an editor that an interrupt ends."""
import os
import pathlib
import resource
import shutil
import signal
import socket
import stat
import subprocess
import unittest

from quorvet_testing import BINARY, EDITOR, EMULATOR, EXAMPLE, GOLDEN, Run, can_mount_tmpfs, described, failure_report, params, reported

NOT_REGULAR = described("F6414", "notRegular")
NAMES = ("quorvet.ent", "quorvet.txt")


def closing(*descriptors):
    return lambda: [os.close(fd) for fd in descriptors]


def prepared(r, name):
    """The parameter file in place, unless the case puts something else at it."""
    if name == "quorvet.txt":
        r.ent.write_bytes(EXAMPLE.read_bytes())


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class StandardDescriptors(unittest.TestCase):
    def test_closed_descriptors_are_opened_on_dev_null(self):
        # The editor tells what quorvet's descriptors 0, 1 and 2 lead to
        # (quorvet is the interpreter's parent); a closed one must lead to
        # /dev/null, and the parameter file must never take its place.
        for closed in ((0,), (1,), (2,), (0, 1, 2)):
            with self.subTest(closed=closed):
                r = Run(self)
                r.ent.write_bytes(EXAMPLE.read_bytes())
                seen = r.dir.parent / (r.dir.name + ".descriptors")
                self.addCleanup(lambda path=seen: path.unlink(missing_ok=True))
                editor = f"readlink /proc/$PPID/fd/0 /proc/$PPID/fd/1 /proc/$PPID/fd/2 >> {seen}; :"
                r.run(editor=editor, preexec=closing(*closed))
                self.assertEqual(r.status, 0)
                lines = seen.read_text().splitlines()
                self.assertEqual(len(lines), 6)  # both editors, three descriptors each
                for fd in closed:
                    self.assertEqual((lines[fd], lines[3 + fd]), ("/dev/null", "/dev/null"))
                self.assertEqual(r.ent.read_bytes(), EXAMPLE.read_bytes())
                self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())

    def test_nothing_reaches_the_parameter_file(self):
        # A failure report with no standard error, an editor that prints the
        # file on a closed standard output, a shell's complaint with no
        # standard error: each goes nowhere.
        cases = [
            ("failure report, stderr closed", (2,), EDITOR, b"1000\r\n", 1),
            ("editor output, stdout closed", (1,), "cat", EXAMPLE.read_bytes(), 0),
            ("a missing editor named, stderr closed", (2,), "/nonexistent/editor", EXAMPLE.read_bytes(), 0),
            ("shell's complaint, stderr closed", (2,), "/nonexistent/editor --wait", EXAMPLE.read_bytes(), 0),
            ("everything closed", (0, 1, 2), "cat", b"1000\r\n", 1),
        ]
        for name, closed, editor, content, status in cases:
            with self.subTest(name):
                r = Run(self)
                r.ent.write_bytes(content)
                r.run(editor=editor, preexec=closing(*closed))
                self.assertEqual(r.status, status)
                self.assertEqual(r.ent.read_bytes(), content)
                self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes() if status == 0 else b"")


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class Signals(unittest.TestCase):
    def test_standard_error_without_reader(self):
        # A zero thrust fails in the second iteration; the report is lost
        # in the broken pipe, the report file keeps what came before.
        reference = Run(self)
        reference.ent.write_bytes(params(thrust="0"))
        reference.run()
        self.assertEqual(reference.status, 1)
        r = Run(self)
        r.ent.write_bytes(params(thrust="0"))
        reader, writer = os.pipe()
        os.close(reader)
        try:
            r.run(stderr=writer)
        finally:
            os.close(writer)
        self.assertEqual(r.status, 1)
        self.assertEqual(r.txt.read_bytes(), reference.txt.read_bytes())
        self.assertGreater(len(r.txt.read_bytes()), 0)

    def test_editor_starts_with_default_signals_and_none_blocked(self):
        # quorvet itself starts with a signal ignored and one blocked, and
        # ignores others on its own; its editor must have none of that.
        r = Run(self)
        r.ent.write_bytes(EXAMPLE.read_bytes())
        seen = r.dir.parent / (r.dir.name + ".signals")
        self.addCleanup(lambda: seen.unlink(missing_ok=True))

        def hostile():
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})

        # The interpreter becomes grep, which reads its own state.
        r.run(editor=f"exec grep -E '^Sig(Blk|Ign):' /proc/self/status >> {seen}; :", preexec=hostile)
        self.assertEqual(r.status, 0)
        lines = seen.read_text().split("\n")[:-1]
        self.assertEqual(len(lines), 4)
        # Signals 1 to 31; the C library keeps two above them for itself.
        for line in lines:
            self.assertEqual(int(line.split()[1], 16) & 0x7FFFFFFF, 0, line)


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class SpecialFiles(unittest.TestCase):
    def make(self, r, name, kind):
        path = r.dir / name
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "socket":
            listener = socket.socket(socket.AF_UNIX)
            self.addCleanup(listener.close)
            listener.bind(str(path))
        elif kind == "device":
            path.symlink_to("/dev/zero" if name == "quorvet.ent" else "/dev/null")
        return path

    def test_only_regular_files_are_connected(self):
        # Nothing waits for a pipe's other end and nothing vanishes into it.
        checks = {"fifo": stat.S_ISFIFO, "socket": stat.S_ISSOCK, "device": stat.S_ISCHR}
        for name in NAMES:
            for kind, is_kind in checks.items():
                with self.subTest(name=name, kind=kind):
                    r = Run(self)
                    prepared(r, name)
                    path = self.make(r, name, kind)
                    r.run(editor="true")
                    self.assertEqual(r.status, 1)
                    self.assertEqual(r.stderr, failure_report("F6414", "OPEN", name, NOT_REGULAR))
                    self.assertTrue(is_kind(os.stat(path).st_mode))

    def test_links_that_lead_nowhere(self):
        # Nothing is created through the link; the failure says what is wrong.
        cases = [("dangling", "missing-target", described("F6415", "danglingLink")),
                 ("loop", None, described("F6415", "linkLoop"))]
        for name in NAMES:
            for kind, target, description in cases:
                with self.subTest(name=name, kind=kind):
                    r = Run(self)
                    prepared(r, name)
                    if target is None:
                        (r.dir / "other").symlink_to(name)
                        (r.dir / name).symlink_to("other")
                    else:
                        (r.dir / name).symlink_to(target)
                    r.run(editor="true")
                    self.assertEqual(r.status, 1)
                    self.assertEqual(r.stderr, failure_report("F6415", "OPEN", name, description))
                    if target is not None:
                        self.assertFalse((r.dir / target).exists())
                    self.assertTrue((r.dir / name).is_symlink())


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
@unittest.skipUnless(can_mount_tmpfs(), "needs root and a mount namespace of its own")
class FullFileSystem(unittest.TestCase):
    """A small file system of its own, in a mount namespace that ends with
    the run: quorvet runs in it with the parameter file in place."""

    def run_full(self, options, content):
        outside = Run(self)
        source = outside.dir / "source.ent"
        source.write_bytes(content)
        # The program's command (through the emulator of a cross build) ends
        # the script's arguments.
        script = ('options=$1 source=$2 kept=$3; shift 3; '
                  'd=$(mktemp -d) && mount -t tmpfs -o "$options" tmpfs "$d" && cd "$d" && cp "$source" quorvet.ent && '
                  '{ EDITOR=true VISUAL= "$@"; status=$?; }; [ -e quorvet.txt ] && cp quorvet.txt "$kept"; exit $status')
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", options, str(source), str(outside.txt)]
                                + EMULATOR + [BINARY], capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        report = outside.txt.read_bytes() if outside.txt.exists() else None
        return result.returncode, result.stderr, report

    def test_quota_exceeded(self):
        # A user quota of one page: the parameter file fits, the report not.
        options = "size=1m,usrquota,usrquota_block_hardlimit=4k"
        probe = subprocess.run(["unshare", "-m", "sh", "-c", f"mount -t tmpfs -o {options} tmpfs /mnt"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("tmpfs here has no quotas")
        status, stderr, left = self.run_full(options, EXAMPLE.read_bytes())
        self.assertEqual((status, stderr), (1, reported("F6422", "WRITE", "quorvet.txt", "quotaExceeded")))
        self.assertEqual(left, b"")

    def test_no_room(self):
        # The folder and the parameter file take the only two inodes; one
        # page of data holds the parameter file and nothing more.
        cases = [("no inode for the report", "nr_inodes=2,size=1m", "OPEN", None),
                 ("no space for the report", "size=4k", "WRITE", b"")]
        for name, options, category, report in cases:
            with self.subTest(name):
                status, stderr, left = self.run_full(options, EXAMPLE.read_bytes())
                self.assertEqual((status, stderr),
                                 (1, reported("F6422", category, "quorvet.txt")))
                self.assertEqual(left, report)


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class BlankEditorVariables(unittest.TestCase):
    def test_blank_variables_count_as_unset(self):
        # The system's editor on the path records its calls; "." on the
        # path would run an executable parameter file given as the command.
        cases = [
            ("blank VISUAL", {"VISUAL": "   ", "EDITOR": EDITOR}, ["quorvet.ent", "quorvet.txt"], False),
            ("tabs in VISUAL", {"VISUAL": "\t \t", "EDITOR": EDITOR}, ["quorvet.ent", "quorvet.txt"], False),
            ("both blank", {"VISUAL": " ", "EDITOR": "\t"}, ["quorvet.ent", "quorvet.txt"], True),
            ("VISUAL unset, EDITOR blank", {"EDITOR": "  "}, ["quorvet.ent", "quorvet.txt"], True),
        ]
        for name, variables, calls, through_editor in cases:
            with self.subTest(name):
                r = Run(self)
                content = b"1000 ; touch executed\r\n" + EXAMPLE.read_bytes().split(b"\r\n", 1)[1]
                r.ent.write_bytes(content)
                r.ent.chmod(0o755)
                bin_dir = r.dir / "bin"
                bin_dir.mkdir()
                (bin_dir / "editor").write_text(f"#!/bin/sh\nexec {EDITOR} \"$@\"\n")
                (bin_dir / "editor").chmod(0o755)
                env = {"PATH": f".:{bin_dir}:{os.environ['PATH']}", **variables}
                r.run(env=env, editor=variables.get("EDITOR"))
                self.assertEqual((r.status, r.stderr), (0, b""))
                self.assertEqual(r.editor_calls(), calls)
                self.assertEqual([p.name for p in r.dir.iterdir() if p.name.startswith("executed")], [])


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class LongEditorCommand(unittest.TestCase):
    def test_an_editor_command_over_1012_characters_starts_nothing(self):
        # The blank and "quorvet.ent" make the command 12 characters longer;
        # the blanks inside it count, the shell passes over them.
        for length, calls in ((1012, ["quorvet.ent", "quorvet.txt"]), (1013, [])):
            with self.subTest(length=length):
                r = Run(self)
                r.ent.write_bytes(EXAMPLE.read_bytes())
                r.run(editor=EDITOR.ljust(length))
                self.assertEqual((r.status, r.stderr), (0, b""))
                self.assertEqual(r.editor_calls(), calls)
                self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class InterruptedEditor(unittest.TestCase):
    # How the editor's command ends: the interpreter killed by the signal,
    # the interpreter reporting an editor killed by it, or a status of
    # 128 + the signal.
    ENDINGS = {
        "interpreter killed": "kill -{name} $$",
        "editor killed": "sh -c 'kill -{name} $$'",
        "status": "exit {status}",
    }

    def test_an_interrupted_editor_ends_the_run_by_the_same_signal(self):
        for number in (signal.SIGINT, signal.SIGQUIT):
            for ending, action in self.ENDINGS.items():
                for target in NAMES:
                    with self.subTest(signal=number.name, ending=ending, editor_on=target):
                        r = Run(self)
                        r.ent.write_bytes(EXAMPLE.read_bytes())
                        act = action.format(name=number.name[3:], status=128 + number)
                        editor = f'f() {{ if [ "$1" = {target} ]; then {act}; fi; }}; f'
                        no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                        r.run(editor=editor, preexec=no_core)
                        # The interpreter may say "Quit" of its own.
                        self.assertEqual(r.status, -number)
                        self.assertNotIn(b"run-time error", r.stderr)
                        self.assertEqual(r.ent.read_bytes(), EXAMPLE.read_bytes())
                        # At the first editor nothing is read or connected; at
                        # the second the report is complete.
                        expected = None if target == "quorvet.ent" else GOLDEN.read_bytes()
                        self.assertEqual(r.txt.read_bytes() if r.txt.exists() else None, expected)

    def script_editor(self, r, body):
        """An editor that is a script of its own, named by its path alone,
        so that it starts without the shell in between."""
        folder = r.dir.parent / (r.dir.name + ".editor")
        folder.mkdir()
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        script = folder / "editor"
        script.write_text("#!/bin/sh\n" + body + "\n")
        script.chmod(0o755)
        return str(script)

    def test_an_editor_that_handles_the_interrupt_lets_the_run_go_on(self):
        # The editor takes the interrupt sent to the whole process group
        # (quorvet's own session, as a terminal's foreground job) for its
        # own use and ends normally: the run goes on.
        r = Run(self)
        r.ent.write_bytes(EXAMPLE.read_bytes())
        editor = self.script_editor(r, "trap 'echo caught >> \"$0.log\"' INT\nkill -INT 0\nexit 0")
        r.run(editor=editor, new_session=True)
        self.assertEqual((r.status, r.stderr), (0, b""))
        self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())
        self.assertEqual(pathlib.Path(editor + ".log").read_text(), "caught\ncaught\n")

    def test_interrupts_ignored_at_start_still_end_the_run_by_the_signal(self):
        # A parent that started quorvet with the signal ignored (a script's
        # trap '' INT, a job started with &) must still see it die of the
        # signal, as its editor did.
        for number in (signal.SIGINT, signal.SIGQUIT):
            for how in ("direct", "through the shell"):
                with self.subTest(signal=number.name, editor=how):
                    r = Run(self)
                    r.ent.write_bytes(EXAMPLE.read_bytes())
                    act = f"kill -{number.name[3:]} $$"
                    editor = self.script_editor(r, act) if how == "direct" else act

                    def ignoring(number=number):
                        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                        signal.signal(number, signal.SIG_IGN)

                    r.run(editor=editor, preexec=ignoring)
                    # qemu-user says of its own that its program died of a
                    # signal; quorvet itself writes nothing.
                    stderr = r.stderr
                    if EMULATOR:
                        stderr = b"".join(line for line in stderr.splitlines(keepends=True)
                                          if not line.startswith(b"qemu: uncaught target signal"))
                    self.assertEqual((r.status, stderr), (-number, b""))
                    self.assertFalse(r.txt.exists())
                    self.assertEqual(r.ent.read_bytes(), EXAMPLE.read_bytes())

    def test_other_endings_let_the_run_go_on(self):
        for status in (2, 128, 128 + signal.SIGTERM, 129 + signal.SIGQUIT):
            with self.subTest(status=status):
                r = Run(self)
                r.ent.write_bytes(EXAMPLE.read_bytes())
                r.run(editor=f"exit {status}; :")
                self.assertEqual((r.status, r.stderr), (0, b""))
                self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())


def instrumented():
    """A build whose runtime wants more address space than the program
    (AddressSanitizer's shadow) or writes its counters at the end (gcov)."""
    return BINARY and any(mark in pathlib.Path(BINARY).read_bytes() for mark in (b"__asan_init", b"__gcov_dump"))


def statically_linked():
    """A program with no dynamic loader named in its ELF program headers.
    Such a program is mapped whole before it runs; under the tightest
    limits the kernel then cannot set up its stack and environment, and
    kills it before it starts, which a sweep could not tell from a crash."""
    if not BINARY:
        return False
    with open(BINARY, "rb") as f:
        head = f.read(64)
        if head[:4] != b"\x7fELF":
            return False
        wide, order = head[4] == 2, "little" if head[5] == 1 else "big"
        at = (lambda o, n: int.from_bytes(head[o:o + n], order))
        phoff, phentsize, phnum = (at(32, 8), at(54, 2), at(56, 2)) if wide else (at(28, 4), at(42, 2), at(44, 2))
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    interp = 3  # PT_INTERP
    return all(int.from_bytes(table[i * phentsize:i * phentsize + 4], order) != interp for i in range(phnum))


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
@unittest.skipIf(EMULATOR, "an emulator's own memory counts towards the limit")
@unittest.skipIf(instrumented(), "a sanitizer's or coverage runtime needs memory of its own")
@unittest.skipIf(statically_linked(), "a static program is killed by the kernel before it starts under the tightest limits")
class MemoryLimits(unittest.TestCase):
    """quorvet under an address-space limit (ulimit -v): from the tightest
    limit that still lets it start, upwards until it runs to the end. Memory
    refused on the way ends the run with its own failure report; never by a
    signal."""

    COMMAND = reported("F6772")
    CONNECTION = reported("F6700")
    STEP = 8  # KiB

    def run_limited(self, kib, editor):
        r = Run(self)
        r.ent.write_bytes(EXAMPLE.read_bytes())
        limit = kib * 1024
        r.run(editor=editor, env={"VISUAL": ""},
              preexec=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        return r

    @staticmethod
    def started(r):
        # Below some limit the dynamic loader cannot map the libraries.
        return r.status != 127 or b"run-time error" in r.stderr

    def sweep(self, editor):
        low, high = 1024, 256 * 1024
        while high - low > self.STEP:
            middle = (low + high) // 2
            low, high = (low, middle) if self.started(self.run_limited(middle, editor)) else (middle, high)
        seen, complete_in_a_row, kib = set(), 0, high
        while complete_in_a_row < 8 and kib < high + 8192:
            r = self.run_limited(kib, editor)
            # A statically linked quorvet starts below the limit at which the
            # editor's own dynamic loader can map its libraries: what that
            # loader says is the editor's, not quorvet's.
            stderr = b"".join(line for line in r.stderr.splitlines(keepends=True)
                              if b": error while loading shared libraries: " not in line)
            # An editor that the system cannot start for lack of memory is
            # named, and the run goes on.
            lines = stderr.splitlines(keepends=True)
            refused = [line for line in lines if line.startswith(b"quorvet:")]
            stderr = b"".join(line for line in lines if not line.startswith(b"quorvet:"))
            with self.subTest(limit_kib=kib):
                for line in refused:
                    self.assertEqual(line, f"quorvet: cannot start the editor '{editor}': Cannot allocate memory\n"
                                     .encode())
                if self.started(r):
                    self.assertIn((r.status, stderr), [(0, b""), (1, self.COMMAND), (1, self.CONNECTION)])
                    if r.status == 0:
                        self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())
                    seen.add(stderr)
                complete_in_a_row = complete_in_a_row + 1 if (r.status, r.stderr) == (0, b"") else 0
            kib += self.STEP
        self.assertEqual(complete_in_a_row, 8, "no limit let the run complete")
        return seen

    def test_short_editor_variable(self):
        seen = self.sweep("true")
        self.assertIn(self.COMMAND, seen, "no limit refused the editor's command line")

    def test_editor_variable_of_131000_characters(self):
        # Too long to run, so no command line is made; the run goes on.
        self.sweep("e" * 131000)


if __name__ == "__main__":
    unittest.main()
