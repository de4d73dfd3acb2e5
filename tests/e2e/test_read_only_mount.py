"""End-to-end test of a report on a read-only file system: a small file
system of its own, in a mount namespace that ends with the run, made
read-only after both files are in place."""
import subprocess
import unittest

from quorvet_testing import BINARY, EMULATOR, EXAMPLE, Run, can_mount_tmpfs, reported


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
@unittest.skipUnless(can_mount_tmpfs(), "needs root and a mount namespace of its own")
class ReadOnlyFileSystem(unittest.TestCase):
    def test_report_on_a_read_only_file_system(self):
        # With contents the report fails at the cut, empty at its first
        # buffer write (the example's report fills more than one buffer);
        # either way it is left as it was.
        for old in (b"old report\r\n", b""):
            with self.subTest(old=old):
                outside = Run(self)
                (outside.dir / "source.ent").write_bytes(EXAMPLE.read_bytes())
                (outside.dir / "source.txt").write_bytes(old)
                script = ('d=$(mktemp -d) && mount -t tmpfs -o size=1m tmpfs "$d" && cd "$d" && '
                          'cp "$1/source.ent" quorvet.ent && cp "$1/source.txt" quorvet.txt && '
                          'mount -o remount,ro "$d" && shift && '
                          '{ EDITOR=true VISUAL= "$@"; status=$?; }; cp quorvet.txt "$0"; exit $status')
                result = subprocess.run(["unshare", "-m", "sh", "-c", script, str(outside.txt), str(outside.dir)]
                                        + EMULATOR + [BINARY], capture_output=True, stdin=subprocess.DEVNULL,
                                        timeout=120)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, reported("F6421", "WRITE", "quorvet.txt", "readOnlyMedium")))
                self.assertEqual(outside.txt.read_bytes(), old)


if __name__ == "__main__":
    unittest.main()
