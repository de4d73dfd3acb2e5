"""Two runs that share a report: in one folder, or in two folders whose
reports are one file through a hard or a symbolic link. While one run has
the report connected, the other ends at once with F6414, before it reads
the parameter file or writes the report; a run killed meanwhile leaves no
lock, and no lock file, behind.

A run is held with the report connected by its own failure report: its
parameter file is empty, so it fails with F6501 after connecting both
files, and its standard error is a pipe with room for the report's first
piece (CR LF) only. Once that piece is in the pipe, the run is blocked in
its report and holds the lock until the pipe is read."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from quorvet_testing import BINARY, EMULATOR, EXAMPLE, GOLDEN, HeldRun, Run, params, reported

ANOTHER_RUN = reported("F6414", "OPEN", "quorvet.txt", "locked")
OLD_REPORT = b"old report\r\n" * 200


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ("VISUAL", "EDITOR")}
    env["EDITOR"] = "true"
    return env


def held_run(test, folder):
    """A run of the program held in `folder` (see HeldRun)."""
    return HeldRun(test, EMULATOR + [BINARY], folder, environment())


def shared_report(test, link):
    """The folder of the held run, whose report holds OLD_REPORT, and a
    Run in a second folder with the example, whose report is that one."""
    first = Run(test)
    first.ent.write_bytes(b"")
    first.txt.write_bytes(OLD_REPORT)
    second = Run(test)
    second.ent.write_bytes(EXAMPLE.read_bytes())
    link(first.txt, second.txt)
    return first, second


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class SharedReport(unittest.TestCase):
    def test_second_run_in_the_same_folder_ends_before_reading(self):
        # Both runs read the same empty parameter file: had the second one
        # read it, it would fail with F6501.
        r = Run(self)
        r.ent.write_bytes(b"")
        r.txt.write_bytes(OLD_REPORT)
        held = held_run(self, r.dir)
        r.run()
        self.assertEqual((r.status, r.stderr), (1, ANOTHER_RUN))
        self.assertEqual(r.editor_calls(), ["quorvet.ent"])
        self.assertEqual(r.txt.read_bytes(), OLD_REPORT)
        held.release()
        self.assertEqual(r.txt.read_bytes(), OLD_REPORT)
        r.ent.write_bytes(EXAMPLE.read_bytes())
        r.run()
        self.assertEqual((r.status, r.stderr), (0, b""))
        self.assertEqual(r.txt.read_bytes(), GOLDEN.read_bytes())

    def test_a_report_linked_from_another_folder_is_the_same_report(self):
        for link in (os.link, os.symlink):
            with self.subTest(link.__name__):
                first, second = shared_report(self, link)
                held = held_run(self, first.dir)
                second.run()
                self.assertEqual((second.status, second.stderr), (1, ANOTHER_RUN))
                self.assertEqual(second.editor_calls(), ["quorvet.ent"])
                self.assertEqual(first.txt.read_bytes(), OLD_REPORT)
                held.release()
                second.run()
                self.assertEqual((second.status, second.stderr), (0, b""))
                self.assertEqual(first.txt.read_bytes(), GOLDEN.read_bytes())
                self.assertEqual(second.txt.is_symlink(), link is os.symlink)

    def test_a_killed_run_leaves_no_lock_and_no_file(self):
        for link in (None, os.link):
            with self.subTest(link and link.__name__):
                if link is None:
                    first = second = Run(self)
                    first.ent.write_bytes(b"")
                    first.txt.write_bytes(OLD_REPORT)
                else:
                    first, second = shared_report(self, link)
                held_run(self, first.dir).kill()
                if link is None:
                    second.ent.write_bytes(EXAMPLE.read_bytes())
                second.run()
                self.assertEqual((second.status, second.stderr), (0, b""))
                self.assertEqual(first.txt.read_bytes(), GOLDEN.read_bytes())
                for folder in {first.dir, second.dir}:
                    self.assertEqual(sorted(p.name for p in folder.iterdir()), ["quorvet.ent", "quorvet.txt"])

    def test_runs_at_once_never_mix_their_reports(self):
        # Reports of different lengths, so that two that mixed would match
        # none: each folder's report is the first folder's, by a hard or a
        # symbolic link. Every run completes or ends with F6414, and the
        # report is that of one run that completed.
        top = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-shared-"))
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        runs = 6
        files = [params(thrust=str(1000 + 100 * i), iterations=str(20000 * (i + 1)), tolerance="0")
                 for i in range(runs)]
        expected = []
        for i, parameters in enumerate(files):
            alone = top / f"alone{i}"
            alone.mkdir()
            (alone / "quorvet.ent").write_bytes(parameters)
            subprocess.run(EMULATOR + [BINARY], cwd=alone, env=environment(), check=True, timeout=120,
                           stdin=subprocess.DEVNULL)
            expected.append((alone / "quorvet.txt").read_bytes())
        self.assertEqual(len(set(map(len, expected))), runs)
        for round_ in range(3):
            folders = [top / f"round{round_}-{i}" for i in range(runs)]
            for i, folder in enumerate(folders):
                folder.mkdir()
                (folder / "quorvet.ent").write_bytes(files[i])
                if i == 0:
                    (folder / "quorvet.txt").write_bytes(OLD_REPORT)
                elif i % 2:
                    os.link(folders[0] / "quorvet.txt", folder / "quorvet.txt")
                else:
                    os.symlink(folders[0] / "quorvet.txt", folder / "quorvet.txt")
            started = [subprocess.Popen(EMULATOR + [BINARY], cwd=folder, env=environment(),
                                        stdin=subprocess.DEVNULL, stderr=subprocess.PIPE) for folder in folders]
            outcomes = [(p.wait(timeout=120), p.stderr.read()) for p in started]
            for p in started:
                p.stderr.close()
            with self.subTest(round=round_, outcomes=[status for status, _ in outcomes]):
                for outcome in outcomes:
                    self.assertIn(outcome, [(0, b""), (1, ANOTHER_RUN)])
                completed = [expected[i] for i, (status, _) in enumerate(outcomes) if status == 0]
                self.assertTrue(completed)
                report = (folders[0] / "quorvet.txt").read_bytes()
                # Not assertIn: a report of megabytes would fill the log.
                self.assertTrue(report in completed,
                                f"a report of {len(report)} bytes, not one of {sorted(map(len, completed))}")


if __name__ == "__main__":
    unittest.main()
