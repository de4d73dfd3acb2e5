"""Hostile parameter files: binary garbage, huge files and lines, overlong
values, NUL bytes and every byte value at the start of a value, each given
to the real quorvet binary in a temporary directory (EDITOR=true). Big
files are written in 1 MiB blocks and deleted afterwards."""
import concurrent.futures
import os
import pathlib
import random
import shlex
import shutil
import subprocess
import tempfile
import unittest

from quorvet_testing import BINARY, EMULATOR, EXAMPLE, FAILURES, GOLDEN, params, reported

MIB = 1 << 20
OLD_REPORT = b"the previous report\r\n"
# Read failures, as (failure, cause); their reports come from failures.tsv.
OVERLONG = "overlong"
NOT_A_REAL = ("F6103", None)
NOT_AN_INTEGER = ("F6101", None)
END_OF_FILE = ("F6501", None)
NO_REPEAT_COUNT = ("F6502", None)
# Every report of a read failure that the values' text can cause (not F6500,
# a refused read).
READ_REPORTS = {reported(row[0], "READ", "quorvet.ent", row[3]) for row in FAILURES
                if row[2] == ("READ",) and row[0] != "F6500"}
# The peak memory of a run may exceed a tiny file's by this much, far less
# than any of the big files.
MEMORY_MARGIN_KIB = 8 * 1024


FIRST_FIVE_LINES = params().split(b"50\r\n")[0]


class Result:
    def __init__(self, status, stderr, report, peak_kib):
        self.status, self.stderr, self.report, self.peak_kib = status, stderr, report, peak_kib

    def echoed(self):
        """The iteration limit and the tolerance as the parameter echo shows them."""
        lines = self.report.split(b"\r\n")
        return int(lines[11].split(b"=")[0]), float(lines[12].split(b"=")[0])


def run(content):
    """Runs quorvet on a parameter file given as bytes, or as a procedure
    that writes it to an open file. The editor records quorvet's peak
    memory (VmHWM): when it is started on the report, reading and writing
    are over. (The peak that wait4 reports would include the memory of this
    Python process, from before the program started.)"""
    work = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-hostile-"))
    try:
        with open(work / "quorvet.ent", "wb") as ent:
            content(ent) if callable(content) else ent.write(content)
        (work / "quorvet.txt").write_bytes(OLD_REPORT)
        peaks = work / "peaks"
        env = {k: v for k, v in os.environ.items() if k not in ("VISUAL", "EDITOR")}
        env["EDITOR"] = f"grep VmHWM /proc/$PPID/status >> {shlex.quote(str(peaks))}; true"
        result = subprocess.run(EMULATOR + [BINARY], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        lines = peaks.read_text().splitlines() if peaks.exists() else []
        peak = int(lines[1].split()[1]) if len(lines) == 2 else None
        return Result(result.returncode, result.stderr, (work / "quorvet.txt").read_bytes(), peak)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_many(contents):
    with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
        return list(pool.map(run, contents))


def blocks(*pieces):
    """A writer of the pieces in order; a piece (block, count) is written count times."""
    def write(ent):
        for piece in pieces:
            block, count = piece if isinstance(piece, tuple) else (piece, 1)
            for _ in range(count):
                ent.write(block)
    return write


def real_expected(first):
    """What the reading rules make of the tolerance value chr(first) + "5"."""
    c = bytes([first])
    if c in b" \t\n":
        return 5.0
    if c in b",/":
        return 0.0  # an empty value leaves the parameter at zero
    if c in b"\r'\"(":
        return END_OF_FILE  # the rest of the line is lost, or the quote never closes
    if c == b"*":
        return NO_REPEAT_COUNT
    if c in b"0123456789+-.":
        return float(c + b"5")
    return NOT_A_REAL


def integer_expected(first):
    """What the reading rules make of the iteration limit chr(first) + "5"."""
    c = bytes([first])
    if c in b" \t\n#":
        return 5  # blanks are skipped; "#5" is 5 in base 16
    if c in b",/\0\x1a":
        return 0  # empty value; a NUL or Ctrl-Z ends the digits at once
    if c in b"\r'\"(":
        return END_OF_FILE
    if c == b"*":
        return NO_REPEAT_COUNT
    if c in b"0123456789+-":
        return int(c + b"5")
    return NOT_AN_INTEGER


def integer_before_nul(text):
    """An integer value text read up to its first NUL."""
    digits = text.split(b"\0")[0]
    if b"#" in digits:
        radix, digits = digits.split(b"#")
        return int(digits, int(radix or b"16")) if digits else 0
    return int(digits) if digits.strip(b"+-") else 0


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the binary under test")
class HostileFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tiny = run(EXAMPLE.read_bytes())

    def assertReadFailure(self, result, failure, cause=None):
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stderr, reported(failure, "READ", "quorvet.ent", cause))
        self.assertEqual(result.report, OLD_REPORT)

    def assertCompleteExample(self, result):
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertEqual(result.report, GOLDEN.read_bytes())

    def assertSmallMemory(self, result):
        self.assertIsNotNone(self.tiny.peak_kib)
        self.assertIsNotNone(result.peak_kib)
        self.assertLess(result.peak_kib, self.tiny.peak_kib + MEMORY_MARGIN_KIB)

    def test_binary_garbage_is_one_read_failure(self):
        sizes = [1, 100, 1023, 1024, 1025, 4096, 65536, MIB]
        contents = [random.Random(seed).randbytes(size) for seed, size in enumerate(sizes)]
        for size, result in zip(sizes, run_many(contents)):
            with self.subTest(size=size):
                self.assertIn(result.stderr, READ_REPORTS)
                self.assertEqual(result.status, 1)
                self.assertEqual(result.report, OLD_REPORT)

    def test_huge_files_are_read_in_constant_memory(self):
        self.assertCompleteExample(self.tiny)
        rest = EXAMPLE.read_bytes().split(b"\r\n", 1)[1]
        # Each file is several times the margin: a reader whose memory grew
        # with the file would pass it.
        cases = {
            "64 MiB of blank lines before the values": blocks((b"\r\n" * (MIB // 2), 64), EXAMPLE.read_bytes()),
            "32 MiB of blanks before the value": blocks((b" " * MIB, 32), EXAMPLE.read_bytes()),
            "32 MiB comment after the value": blocks(b"1000 ", (b"x" * MIB, 32), b"\r\n", rest),
        }
        for name, content in cases.items():
            with self.subTest(name):
                result = run(content)
                self.assertCompleteExample(result)
                self.assertSmallMemory(result)

    def test_overlong_values(self):
        ten_mib = (b"1" * MIB, 10)
        cases = [
            ("10 MiB real", blocks(ten_mib, params()), NOT_A_REAL[0]),
            ("10 MiB integer", blocks(FIRST_FIVE_LINES, ten_mib, b"\r\n1.0E-3\r\n"), NOT_AN_INTEGER[0]),
            ("260-character real", params(thrust=b"0" * 256 + b"1000"), NOT_A_REAL[0]),
            ("260-character integer", params(iterations=b"0" * 258 + b"50"), NOT_AN_INTEGER[0]),
        ]
        for name, content, number in cases:
            with self.subTest(name):
                result = run(content)
                self.assertReadFailure(result, number, OVERLONG)
        for name, content in (("259-character real", params(thrust=b"0" * 255 + b"1000")),
                              ("259-character integer", params(iterations=b"0" * 257 + b"50"))):
            with self.subTest(name):
                self.assertCompleteExample(run(content))

    def test_nul_in_every_position_of_a_value(self):
        def with_nul(text, i):
            return text[:i] + b"\0" + text[i:]

        real = b"1.0E-3"
        texts = [with_nul(real, i) for i in range(len(real) + 1)]
        for nul_text, result in zip(texts, run_many([params(tolerance=t) for t in texts])):
            with self.subTest(value=nul_text):
                self.assertReadFailure(result, *NOT_A_REAL)
        for text in (b"50", b"16#32"):
            texts = [with_nul(text, i) for i in range(len(text) + 1)]
            for nul_text, result in zip(texts, run_many([params(iterations=t) for t in texts])):
                with self.subTest(value=nul_text):
                    self.assertEqual((result.status, result.stderr), (0, b""))
                    self.assertEqual(result.echoed()[0], integer_before_nul(nul_text))

    def test_every_byte_first_in_a_value(self):
        positions = [
            ("tolerance", real_expected, lambda c: params(iterations=b"3", tolerance=c + b"5"), 1),
            ("iteration limit", integer_expected, lambda c: params(iterations=c + b"5", tolerance=b"0"), 0),
        ]
        for name, expected_of, content_of, field in positions:
            results = run_many([content_of(bytes([b])) for b in range(256)])
            for b, result in enumerate(results):
                expected = expected_of(b)
                with self.subTest(name, byte=b):
                    if isinstance(expected, tuple):
                        self.assertReadFailure(result, *expected)
                    else:
                        self.assertEqual((result.status, result.stderr), (0, b""))
                        self.assertEqual(result.echoed()[field], expected)


if __name__ == "__main__":
    unittest.main()
