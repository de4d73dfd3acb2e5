"""End-to-end tests: the real quorvet binary in a temporary directory, with a
stand-in editor that records how it was called."""
import os
import pathlib
import resource
import shutil
import subprocess
import tempfile
import unittest

from quorvet_testing import BINARY, EDITOR, EMULATOR, EXAMPLE, GOLDEN, NOBODY, Run, failure_report, params, reported


def echoed_real(record):
    """The real value of an echo record, "     1.000000000+154 = label"; an
    exponent of three digits has no letter."""
    text = record.partition(b" = ")[0].strip().decode()
    if "E" not in text:
        sign = max(text.rfind("+"), text.rfind("-"))
        text = text[:sign] + "E" + text[sign:]
    return float(text)


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class CompleteRun(unittest.TestCase):
    def test_example_report_byte_for_byte(self):
        r = Run(self)
        r.ent.write_bytes(EXAMPLE.read_bytes())
        r.run()
        self.assertEqual((r.status, r.stderr), (0, b""))
        self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())
        self.assertEqual(r.ent.read_bytes(), EXAMPLE.read_bytes())

    def test_editor_on_parameters_then_on_complete_report(self):
        r = Run(self)
        supply = r.dir.parent / (r.dir.name + ".supply")
        self.addCleanup(lambda: supply.unlink(missing_ok=True))
        supply.write_bytes(EXAMPLE.read_bytes())
        copy = r.dir / "report-as-seen"
        r.run(env={"QV_SUPPLY": str(supply), "QV_REPORT_COPY": str(copy)})
        self.assertEqual(r.status, 0)
        self.assertEqual(r.editor_calls(), ["quorvet.ent", "quorvet.txt"])
        self.assertEqual(copy.read_bytes(), GOLDEN.read_bytes())

    def test_longer_old_report_replaced_exactly(self):
        r = Run(self)
        r.ent.write_bytes(EXAMPLE.read_bytes())
        r.txt.write_bytes(b"old report\r\n" * 5000)
        r.run()
        self.assertEqual(r.status, 0)
        self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())

    def test_no_iterations_ends_with_column_heading(self):
        r = Run(self)
        r.ent.write_bytes(params(iterations="0"))
        r.run()
        self.assertEqual(r.status, 0)
        report = r.txt.read_bytes()
        heading = b"  Itera\xe7\xe3o   Pe (Pa)             Cf (adim)           Pc (Pa)             Dif (Pa)\r\n"
        self.assertEqual(len(heading), 83)
        self.assertTrue(report.endswith(b"\r\n\r\n" + heading), report[-200:])

    def test_zero_tolerance_writes_every_row(self):
        r = Run(self)
        r.ent.write_bytes(params(iterations="300", tolerance="0"))
        r.run()
        self.assertEqual(r.status, 0)
        rows = [l for l in r.txt.read_bytes().split(b"\r\n") if len(l) == 88]
        self.assertEqual(len(rows), 300)
        self.assertTrue(rows[-1].startswith(b"     300"))


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class Editor(unittest.TestCase):
    def test_visual_wins_over_editor_and_arguments_are_kept(self):
        r = Run(self)
        r.ent.write_bytes(EXAMPLE.read_bytes())
        r.run(env={"VISUAL": EDITOR + " --wait", "EDITOR": "false"})
        self.assertEqual(r.status, 0)
        self.assertEqual(r.editor_calls(), ["--wait quorvet.ent", "--wait quorvet.txt"])

    def test_without_variables_the_systems_editor_else_vi(self):
        # `editor` (Debian's alternative) where the PATH has one, else vi;
        # with neither, quorvet names vi at both editors and goes on.
        missing_vi = b"quorvet: cannot start the editor 'vi': No such file or directory\n"
        cases = [("editor and vi", ("editor", "vi"), ["editor quorvet.ent", "editor quorvet.txt"], b""),
                 ("vi only", ("vi",), ["vi quorvet.ent", "vi quorvet.txt"], b""),
                 ("neither", (), [], missing_vi * 2)]
        if EMULATOR:
            self.skipTest("the emulator is found on the PATH, which holds only the stand-ins here")
        for name, found, calls, said in cases:
            with self.subTest(name):
                r = Run(self)
                r.ent.write_bytes(EXAMPLE.read_bytes())
                bin_dir = r.dir.parent / (r.dir.name + ".bin")
                bin_dir.mkdir()
                self.addCleanup(shutil.rmtree, bin_dir, ignore_errors=True)
                for program in found:
                    (bin_dir / program).write_text(f"#!/bin/sh\nexec {EDITOR} {program} \"$@\"\n")
                    (bin_dir / program).chmod(0o755)
                # Only this folder on the PATH: the system's own editor and vi
                # are out of reach.
                r.run(env={"VISUAL": "", "EDITOR": "", "PATH": str(bin_dir)}, editor="")
                self.assertEqual((r.status, r.stderr), (0, said))
                self.assertEqual(r.editor_calls(), calls)
                self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())

    @unittest.skipIf(EMULATOR, "qemu-user starts a spawned program as a fork: the refused exec ends the child with "
                               "status 127, and its reason never reaches quorvet")
    def test_an_editor_that_cannot_start_is_named_and_the_run_goes_on(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-e2e-editors-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        (folder / "not-a-program").write_text("text\n")
        cases = [("nosuchedit", "No such file or directory"),
                 ("/nonexistent/editor", "No such file or directory"),
                 (str(folder / "not-a-program"), "Permission denied")]
        for editor, reason in cases:
            said = f"quorvet: cannot start the editor '{editor}': {reason}\n".encode()
            with self.subTest(editor=editor):
                r = Run(self)
                r.ent.write_bytes(EXAMPLE.read_bytes())
                r.run(editor=editor)
                self.assertEqual((r.status, r.stderr), (0, said * 2))
                self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())
            with self.subTest(editor=editor, folder="empty"):
                # Nothing to read: the name, then the failure report.
                r = Run(self)
                r.run(editor=editor)
                self.assertEqual(r.status, 1)
                self.assertEqual(r.stderr, said + reported("F6501", "READ", "quorvet.ent"))

    def test_missing_or_failing_editor_through_the_shell_changes_nothing(self):
        for editor, env in (("/nonexistent/editor --wait", {}), (EDITOR, {"QV_EDITOR_STATUS": "3"})):
            with self.subTest(editor=editor):
                r = Run(self)
                r.ent.write_bytes(EXAMPLE.read_bytes())
                r.run(editor=editor, env=env)
                # Only the shell speaks of the missing editor; quorvet says nothing.
                self.assertEqual(r.status, 0)
                self.assertNotIn(b"quorvet:", r.stderr)
                self.assertNotIn(b"run-time error", r.stderr)
                self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())

    def test_interrupt_that_the_editor_handles_does_not_end_the_run(self):
        r = Run(self)
        r.ent.write_bytes(EXAMPLE.read_bytes())
        r.run(env={"QV_INTERRUPT": "1"}, new_session=True)
        self.assertEqual(r.status, 0)
        self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
@unittest.skipIf(EMULATOR, "examples/run.sh starts the program itself, without the emulator")
class ExampleScript(unittest.TestCase):
    def test_run_sh_in_a_folder_with_a_blank_and_an_apostrophe(self):
        # A copy of examples/ in such a folder: both files are shown, the
        # report converted to UTF-8 without its CRs.
        top = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-e2e-")) / "the designer's nozzle"
        self.addCleanup(shutil.rmtree, top.parent, ignore_errors=True)
        shutil.copytree(EXAMPLE.parent, top / "examples")
        result = subprocess.run(["bash", str(top / "examples" / "run.sh"), BINARY], capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        report = GOLDEN.read_bytes().decode("cp1252").replace("\r\n", "\n")
        shown = (f"---- quorvet.ent\n{EXAMPLE.read_text().replace(chr(13), '')}---- quorvet.txt\n{report}"
                 f"(report kept in {top}/build/example/quorvet.txt)\n")
        self.assertEqual(result.stdout.decode(), shown)
        self.assertEqual((top / "build" / "example" / "quorvet.txt").read_bytes(), GOLDEN.read_bytes())


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class Failures(unittest.TestCase):
    def assertFailure(self, r, expected):
        self.assertEqual(r.status, 1)
        self.assertEqual(r.stderr, expected)

    def test_read_failures_report_the_users_words(self):
        # A parameter file for each read failure and cause that a file can
        # give, each report as the user must see it.
        cases = [
            ("empty file", b"", "F6501", None),
            ("five values", params()[:22], "F6501", None),
            ("iteration limit too large", params(iterations="2147483648"), "F6100", None),
            ("fractional iteration limit", params(iterations="50.0"), "F6101", None),
            ("260-character iteration limit", params(iterations="0" * 258 + "50"), "F6101", "overlong"),
            ("real too large", params(diameter="1e400"), "F6102", None),
            ("text glued to a real", params(gamma="1.4adim"), "F6103", None),
            ("260-character real", params(ratio="1" + "0" * 259), "F6103", "overlong"),
            ("second radix mark", params(iterations="16#3#2"), "F6302", None),
            ("radix 37", params(iterations="37#1"), "F6303", None),
            ("zero repeat count", params(gamma="0*1.2"), "F6502", None),
            ("second repeat count", params(gamma="2*3*1.2"), "F6503", None),
            ("quoted value", params(gamma="'1.2'"), "F6504", None),
        ]
        for name, content, failure, cause in cases:
            with self.subTest(name):
                r = Run(self)
                r.ent.write_bytes(content)
                r.txt.write_bytes(b"previous report\r\n")
                r.run()
                self.assertFailure(r, reported(failure, "READ", "quorvet.ent", cause))
                self.assertEqual(r.txt.read_bytes(), b"previous report\r\n")
                self.assertEqual(r.editor_calls(), ["quorvet.ent"])

    def test_missing_parameter_file_is_created_empty_and_old_report_kept(self):
        r = Run(self)
        r.txt.write_bytes(b"previous report\r\n")
        r.run()
        self.assertEqual(r.status, 1)
        self.assertTrue(r.stderr.startswith(b"\r\nrun-time error F6501: READ(quorvet.ent)\r\n- "))
        self.assertTrue(r.stderr.endswith(b"\r\n") and r.stderr.count(b"\r\n") == 3)
        self.assertEqual(r.ent.read_bytes(), b"")
        self.assertEqual(r.txt.read_bytes(), b"previous report\r\n")
        self.assertEqual(r.editor_calls(), ["quorvet.ent"])  # not on the report

    def test_both_files_missing_are_created_empty(self):
        r = Run(self)
        r.run()
        self.assertEqual(r.status, 1)
        self.assertEqual((r.ent.read_bytes(), r.txt.read_bytes()), (b"", b""))

    def test_read_failure_leaves_old_report_untouched(self):
        r = Run(self)
        r.ent.write_bytes(params(gamma="1.4adim"))
        r.txt.write_bytes(b"keep me")
        r.run()
        self.assertEqual(r.status, 1)
        self.assertTrue(r.stderr.startswith(b"\r\nrun-time error F6103: READ(quorvet.ent)\r\n- "))
        self.assertEqual(r.txt.read_bytes(), b"keep me")
        self.assertEqual(r.editor_calls(), ["quorvet.ent"])

    def test_math_faults_end_the_run_with_their_reports(self):
        cases = [
            ("gamma 1", params(gamma="1"), "M6103"),
            ("overflow", params(thrust="1e308"), "M6104"),
            ("zero over zero", params(thrust="0", ambient="0"), "M6101"),
            ("negative base", params(gamma="-0.5"), "M6201", "power"),
        ]
        for name, content, number, *cause in cases:
            with self.subTest(name):
                r = Run(self)
                r.ent.write_bytes(content)
                r.run()
                self.assertFailure(r, reported(number, "MATH", cause=cause[0] if cause else None))
                self.assertEqual(r.editor_calls(), ["quorvet.ent"])

    def test_fault_in_the_throat_area_comes_before_the_solution_heading(self):
        r = Run(self)
        r.ent.write_bytes(params(diameter="1e154"))  # squared it fits; times pi it does not
        r.run()
        self.assertFailure(r, reported("M6104", "MATH"))
        report = r.txt.read_bytes()
        self.assertTrue(report.endswith(b" = Toler\xe2ncia na press\xe3o (Pa)\r\n\r\n"), report[-80:])
        self.assertNotIn(b"Solu\xe7\xe3o", report)

    def test_fault_during_iteration_keeps_every_row_before_it(self):
        # A zero thrust makes the second chamber pressure zero; the second
        # iteration then divides by it.
        r = Run(self)
        r.ent.write_bytes(params(thrust="0"))
        r.run()
        self.assertFailure(r, reported("M6103", "MATH"))
        report = r.txt.read_bytes()
        self.assertTrue(report.endswith(b"\r\n"))
        rows = [l for l in report.split(b"\r\n") if len(l) == 88]
        self.assertEqual(len(rows), 1)
        self.assertTrue(rows[0].startswith(b"       1"))
        # Every byte before the fault is what a clean one-iteration run writes,
        # but for the echoed iteration limit.
        clean = Run(self)
        clean.ent.write_bytes(params(thrust="0", iterations="1"))
        clean.run()
        self.assertEqual(clean.status, 0)
        limit = lambda text: text.replace(b"        50        = N", b"         1        = N")
        self.assertEqual(limit(report), clean.txt.read_bytes())

    def test_faults_found_from_their_values_end_the_report_where_they_occur(self):
        # Each fault ends the run at its operation, with its report, and the
        # report holds exactly what a clean run of the example (with the same
        # iteration limit) writes up to that point, but for the records that
        # show the changed values.
        heading = b"  Itera\xe7\xe3o   Pe (Pa)             Cf (adim)           Pc (Pa)             Dif (Pa)\r\n"
        after_echo = b" = Toler\xe2ncia na press\xe3o (Pa)\r\n\r\n"
        after_solution_heading = b"Solu\xe7\xe3o com Newton-Raphson do Mach na sa\xedda\r\n\r\n"
        thrust = b"Empuxo (N)"
        gamma = b"Raz\xe3o entre os calores espec\xedficos (adim.)"
        diameter = b"Di\xe2metro da garganta da tubeira (m)"
        area = b"\xc1rea da garganta da tubeira (m2)"
        cases = [
            # name, parameters, iteration limit, failure, the report's last bytes, the changed records
            ("gamma 1: b divides 2 by zero", dict(gamma="1"), "50",
             "M6103", after_solution_heading, {gamma: 1.0}),
            ("thrust 1e308: the first Pc overflows", dict(thrust="1e308"), "1",
             "M6104", heading, {thrust: 1e308}),
            ("diameter 0: the first Pc divides by a zero throat area", dict(diameter="0"), "1",
             "M6103", heading, {diameter: 0.0, area: 0.0}),
            ("diameter 1e154: the throat area overflows", dict(diameter="1e154"), "0",
             "M6104", after_echo, {diameter: 1e154}),
        ]
        for name, changed, iterations, number, last_bytes, shown in cases:
            with self.subTest(name):
                r = Run(self)
                r.ent.write_bytes(params(iterations=iterations, **changed))
                r.run()
                self.assertFailure(r, reported(number, "MATH"))
                self.assertEqual(r.editor_calls(), ["quorvet.ent"])
                clean = Run(self)
                clean.ent.write_bytes(params(iterations=iterations))
                clean.run()
                self.assertEqual(clean.status, 0)
                twin = clean.txt.read_bytes()
                expected = twin[:twin.index(last_bytes) + len(last_bytes)].split(b"\r\n")
                report = r.txt.read_bytes().split(b"\r\n")
                self.assertEqual(len(report), len(expected))
                for got, want in zip(report, expected):
                    label = want.partition(b" = ")[2]
                    if label in shown:
                        self.assertEqual(got.partition(b" = ")[2], label)
                        self.assertEqual(echoed_real(got), shown[label])
                    else:
                        self.assertEqual(got, want)

    def test_report_linked_to_parameter_file(self):
        for link in (os.link, os.symlink):
            with self.subTest(link.__name__):
                r = Run(self)
                r.ent.write_bytes(EXAMPLE.read_bytes())
                link(r.ent, r.txt)
                r.run()
                self.assertFailure(r, reported("F6413", "OPEN", "quorvet.txt"))
                self.assertEqual(r.ent.read_bytes(), EXAMPLE.read_bytes())

    def test_directory_where_a_file_should_be(self):
        for name in ("quorvet.txt", "quorvet.ent"):
            with self.subTest(name):
                r = Run(self)
                if name == "quorvet.txt":
                    r.ent.write_bytes(EXAMPLE.read_bytes())
                (r.dir / name).mkdir()
                r.run()
                self.assertFailure(r, reported("F6414", "OPEN", name, "isFolder"))

    def test_file_size_limit(self):
        # The limit stops the report within its second buffer write; SIGXFSZ
        # is ignored, so the write is refused and the bytes before it stay.
        # A report shorter than one buffer reaches the file only when it is
        # disconnected: no iteration rows.
        cases = [("within the report", 1500, EXAMPLE.read_bytes(), "WRITE"),
                 ("at disconnection", 0, params(iterations="0"), "CLOSE")]
        for name, limit, content, category in cases:
            with self.subTest(name):
                r = Run(self)
                r.ent.write_bytes(content)
                # The editor writes nothing: the limit holds for it too.
                r.run(editor="true", preexec=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
                self.assertFailure(r, reported("F6422", category, "quorvet.txt", "tooLarge"))
                self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes()[:limit])


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
@unittest.skipUnless(shutil.which("setpriv") or os.geteuid() != 0, "needs setpriv to drop root")
class Permissions(unittest.TestCase):
    """File permissions, tested as an unprivileged user (root bypasses them)."""

    def run_as_user(self, r):
        return r.run(as_nobody=os.geteuid() == 0, editor="true")

    def prepare(self, r, ent_mode, txt_content, txt_mode):
        r.ent.write_bytes(EXAMPLE.read_bytes())
        r.ent.chmod(ent_mode)
        if txt_content is not None:
            r.txt.write_bytes(txt_content)
            r.txt.chmod(txt_mode)
        if os.geteuid() == 0:  # the files belong to the user who runs quorvet
            for path in (r.ent, r.txt):
                if path.exists():
                    os.chown(path, NOBODY, NOBODY)

    def test_read_only_report_with_contents_fails_at_the_cut(self):
        r = Run(self)
        self.prepare(r, 0o644, b"old", 0o444)
        self.run_as_user(r)
        self.assertEqual(r.status, 1)
        self.assertEqual(r.stderr, reported("F6421", "WRITE", "quorvet.txt"))
        self.assertEqual(r.txt.read_bytes(), b"old")

    def test_empty_read_only_report_fails_at_its_first_buffer_write(self):
        r = Run(self)
        self.prepare(r, 0o644, b"", 0o444)
        self.run_as_user(r)
        self.assertEqual(r.stderr, reported("F6421", "WRITE", "quorvet.txt"))

    def test_read_only_parameter_file_is_read(self):
        r = Run(self)
        self.prepare(r, 0o444, None, 0)
        self.run_as_user(r)
        self.assertEqual((r.status, r.stderr), (0, b""))
        self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())

    def test_write_only_parameter_file_cannot_be_read(self):
        r = Run(self)
        self.prepare(r, 0o200, None, 0)
        self.run_as_user(r)
        self.assertEqual(r.stderr, reported("F6500", "READ", "quorvet.ent"))

    def test_unreadable_unwritable_report(self):
        r = Run(self)
        self.prepare(r, 0o644, b"old", 0o000)
        self.run_as_user(r)
        self.assertEqual(r.stderr, reported("F6414", "OPEN", "quorvet.txt"))
        r.txt.chmod(0o644)
        self.assertEqual(r.txt.read_bytes(), b"old")


if __name__ == "__main__":
    unittest.main()
