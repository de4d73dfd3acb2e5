"""The fault walk: quorvet_faulty (QUORVET_FAULTY) runs a design once
cleanly, with a trace of its system calls (files, environment, starting
and waiting for the editor, standard error), and then once for every call
and every way that call can go wrong, each run in a fresh directory. Each
run must give the exact failure report (or none), the exit status, the
parameter file unchanged and the report file holding exactly the bytes
passed before the failure."""
import concurrent.futures
import dataclasses
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from quorvet_testing import BINARY, EMULATOR, EXAMPLE, described, failure_report, reported

FAULTY = os.environ.get("QUORVET_FAULTY", "")

ENT, TXT = "quorvet.ent", "quorvet.txt"
# The number each injected error must give, by where it is met.
OPEN_REFUSALS = {"notFound": 6416, "accessDenied": 6414, "exists": 6415, "tooManyOpen": 6417,
                 "invalidName": 6412, "noSpace": 6422, "quotaExceeded": 6422, "tooLarge": 6422,
                 "other": 6414, "isFolder": 6414, "notRegular": 6414, "readOnlyMedium": 6414, "busy": 6414,
                 "danglingLink": 6415, "linkLoop": 6415}
WRITE_REFUSALS = {"noSpace": 6422, "quotaExceeded": 6422, "tooLarge": 6422, "accessDenied": 6421,
                  "readOnlyMedium": 6421, "busy": 6421, "other": 6421, "zeroWrite": 6422}
TRUNCATE_REFUSALS = {"accessDenied": 6421, "other": 6421, "noSpace": 6422, "tooLarge": 6422}
# The report's lock: held by another run, or refused by the system.
LOCK_REFUSALS = {"locked": described("F6414", "locked"),
                 "other": described("F6414", "lockRefused"),
                 "accessDenied": described("F6414", "lockRefused")}


def refusal_report(number, category, file_name, cause=None):
    """A refusal's report: the cause's own description where it has one."""
    return reported(f"F{number}", category, file_name, cause)


def example_with(thrust=None):
    """The bundled example with 40 rows (tolerance 0), so that the report
    takes several buffers, and a comment after the thrust that spreads the
    parameter file over three reads."""
    lines = EXAMPLE.read_bytes().split(b"\r\n")
    if thrust is not None:
        lines[0] = thrust
    lines[0] += b" " + b"required thrust, in newtons; " * 70
    lines[5], lines[6] = b"40", b"0"
    return b"\r\n".join(lines)


OLD_REPORT = b"old report\r\n" * 300


@dataclasses.dataclass(frozen=True)
class Scenario:
    name: str
    ent: bytes
    old_report: bytes | None  # None: no report file before the run


SCENARIOS = [
    Scenario("old report", example_with(), OLD_REPORT),
    Scenario("no report", example_with(), None),
    # The second iteration divides by zero; the report is written out by the
    # end-of-run actions.
    Scenario("arithmetic fault", example_with(thrust=b"0"), OLD_REPORT),
]


@dataclasses.dataclass(frozen=True)
class Call:
    index: int
    kind: str
    name: str
    phase: str
    argument: str
    result: str
    injected: bool
    system_calls: int  # the interruptible system calls it made, an interrupted one included


@dataclasses.dataclass(frozen=True)
class Allocation:
    index: int
    by_new: bool  # made by operator new (the C++ runtime), not by malloc
    size: int
    injected: bool


@dataclasses.dataclass(frozen=True)
class Outcome:
    status: int
    stderr: bytes
    report: bytes | None  # None: no report file
    ent: bytes = b""
    trace: tuple = ()
    allocations: tuple = ()


def run(binary, scenario, fault="", allocation=0):
    work = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-faults-"))
    try:
        (work / ENT).write_bytes(scenario.ent)
        if scenario.old_report is not None:
            (work / TXT).write_bytes(scenario.old_report)
        trace = work.parent / (work.name + ".trace")
        # When the editor variable cannot be read, the editor is the
        # system's `editor`: a stand-in that changes nothing.
        tools = work.parent / (work.name + ".bin")
        tools.mkdir()
        (tools / "editor").write_text("#!/bin/sh\nexit 0\n")
        (tools / "editor").chmod(0o755)
        env = {k: v for k, v in os.environ.items() if k not in ("VISUAL", "EDITOR")}
        env.update({"EDITOR": "true", "QUORVET_FAULT": fault, "QUORVET_FAULT_TRACE": str(trace),
                    "QUORVET_FAIL_ALLOCATION": str(allocation), "PATH": f"{tools}:{os.environ['PATH']}"})
        result = subprocess.run(EMULATOR + [binary], cwd=work, env=env, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=120)
        calls, allocations = [], []
        if trace.exists():
            for f in (line.split() for line in trace.read_text().splitlines()):
                if f[1] == "allocation":
                    allocations.append(Allocation(int(f[0]), f[2] == "new", int(f[4]), f[6] == "injected"))
                else:
                    calls.append(Call(int(f[0]), f[1], f[2], f[3], f[4], f[5], f[6] == "injected", int(f[7])))
            trace.unlink()
        report = (work / TXT).read_bytes() if (work / TXT).exists() else None
        return Outcome(result.returncode, result.stderr, report, (work / ENT).read_bytes(), tuple(calls),
                       tuple(allocations))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(work.parent / (work.name + ".bin"), ignore_errors=True)


def faults_and_outcomes(scenario, clean):
    """Every fault of the walk with the outcome it must have: (label, the
    QUORVET_FAULT value, the call that must show the injection, Outcome)."""
    calls = clean.trace
    writes = [c for c in calls if c.kind == "write"]
    offsets = {c.index: 1024 * k for k, c in enumerate(writes)}
    connected = scenario.old_report if scenario.old_report is not None else b""
    complete = Outcome(clean.status, clean.stderr, clean.report)

    def failed(number, category, name, report, earlier=b"", cause=None):
        return Outcome(1, earlier + refusal_report(number, category, name, cause), report)

    # Where each piece of the failure reports starts on standard error.
    pieces = [c for c in calls if c.kind == "stderr"]
    starts = {c.index: sum(int(p.result) for p in pieces[:k]) for k, c in enumerate(pieces)}

    for c in calls:
        n = c.index
        if c.kind == "exists":
            follows = calls[n] if n < len(calls) else None  # the call after this one
            if follows is not None and follows.kind == "open" and follows.name == c.name:
                # The file appears or vanishes between the test and the open.
                number = 6415 if c.result == "yes" else 6416
                yield "flip", f"{n}:exists:flip", n, failed(number, "OPEN", c.name, scenario.old_report)
            else:
                yield "flip", f"{n}:exists:flip", n, complete
        elif c.kind in ("identify", "identifyOpen"):
            yield "fail", f"{n}:{c.kind}:fail", n, complete
        elif c.kind == "open":
            # Refusals fall back to read access, then to write access.
            if c.name == ENT:
                read_only, write_only = complete, failed(6500, "READ", ENT, connected)
            elif scenario.old_report:
                read_only, write_only = failed(6421, "WRITE", TXT, scenario.old_report), complete
            else:
                category = "WRITE" if len(writes) > 1 else "CLOSE"
                read_only, write_only = failed(6421, category, TXT, b""), complete
            yield "read access only", f"{n}:open:accessDenied", n, read_only
            yield "write access only", f"{n}:open:accessDenied,{n + 1}:open:accessDenied", n + 1, write_only
            for error, number in OPEN_REFUSALS.items():
                # The last refusal decides the failure.
                plan = f"{n}:open:other,{n + 1}:open:other,{n + 2}:open:{error}"
                yield (f"all refused, last {error}", plan, n + 2,
                       failed(number, "OPEN", c.name, scenario.old_report, cause=error))
            # An interrupted open is made again, with the same access.
            yield "interrupted", f"{n}:open:interrupted", n, complete
        elif c.kind == "lock":
            # The report is left as the connection found it, or created it.
            for error, description in LOCK_REFUSALS.items():
                yield error, f"{n}:lock:{error}", n, Outcome(1, failure_report("F6414", "OPEN", c.name, description),
                                                           connected)
            yield "interrupted", f"{n}:lock:interrupted", n, complete
        elif c.kind == "read":
            for error in ("accessDenied", "other"):
                yield error, f"{n}:read:{error}", n, failed(6500, "READ", ENT, connected)
            yield "shortRead", f"{n}:read:shortRead", n, complete
            yield "interrupted", f"{n}:read:interrupted", n, complete
        elif c.kind == "truncate":
            for error, number in TRUNCATE_REFUSALS.items():
                yield (error, f"{n}:truncate:{error}", n,
                       failed(number, "WRITE", TXT, scenario.old_report, cause=error))
            yield "interrupted", f"{n}:truncate:interrupted", n, complete
        elif c.kind == "write":
            # The last buffer is written when the report is disconnected.
            category = "CLOSE" if c is writes[-1] else "WRITE"
            earlier = clean.stderr if c.phase == "ending" else b""
            for error, number in WRITE_REFUSALS.items():
                passed = clean.report[:offsets[n]]
                yield error, f"{n}:write:{error}", n, failed(number, category, TXT, passed, earlier, error)
            yield "shortWrite", f"{n}:write:shortWrite", n, complete
            yield "interrupted", f"{n}:write:interrupted", n, complete
            # A disk that fills up within a buffer: half of it stays.
            passed = clean.report[:offsets[n] + int(c.argument) // 2]
            yield ("shortWrite, then noSpace", f"{n}:write:shortWrite,{n + 1}:write:noSpace", n + 1,
                   failed(6422, category, TXT, passed, earlier))
        elif c.kind == "close":
            yield "other", f"{n}:close:other", n, complete
        elif c.kind == "environment":
            # VISUAL is not set, EDITOR is: unreadable, the editor is `editor`.
            yield "unset", f"{n}:environment:unset", n, complete
        elif c.kind == "start":
            # The editor that cannot start is named; the run goes on. The
            # first editor comes before anything else on standard error.
            said = b"quorvet: cannot start the editor 'true': Permission denied\n"
            first = c is next(s for s in calls if s.kind == "start")
            stderr = said + clean.stderr if first else clean.stderr + said
            yield "refuse", f"{n}:start:refuse", n, Outcome(clean.status, stderr, clean.report)
        elif c.kind == "wait":
            yield "interrupted", f"{n}:wait:interrupted", n, complete
            yield "refuse", f"{n}:wait:refuse", n, complete
        elif c.kind == "stderr":
            # A refused piece loses the rest of its report; the run ends the same way.
            yield ("refuse", f"{n}:stderr:refuse", n,
                   Outcome(clean.status, clean.stderr[:starts[n]], clean.report))
            yield "interrupted", f"{n}:stderr:interrupted", n, complete
            yield "shortWrite", f"{n}:stderr:shortWrite", n, complete


def run_all(jobs):
    workers = min(8, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(lambda job: run(*job), jobs))


@unittest.skipUnless(FAULTY, "QUORVET_FAULTY names the binary with the fault injector")
class FaultWalk(unittest.TestCase):
    def clean_run(self, scenario):
        clean = run(FAULTY, scenario)
        self.assertEqual(clean.ent, scenario.ent)
        self.assertTrue(clean.trace, "the injector traced no call")
        self.assertFalse(any(c.injected for c in clean.trace))
        return clean

    def test_clean_runs(self):
        expected = {"old report": (0, b""), "no report": (0, b""),
                    "arithmetic fault": (1, reported("M6103", "MATH"))}
        for scenario in SCENARIOS:
            with self.subTest(scenario.name):
                clean = self.clean_run(scenario)
                self.assertEqual((clean.status, clean.stderr), expected[scenario.name])
                if BINARY:
                    self.assertEqual(clean.report, run(BINARY, scenario).report)
                # The report reaches the file in pieces of 1024 bytes, the rest
                # at disconnection.
                sizes = [int(c.result) for c in clean.trace if c.kind == "write"]
                self.assertEqual(sum(sizes), len(clean.report))
                self.assertTrue(all(size == 1024 for size in sizes[:-1]), sizes)
                # The walk's premise: several reads, and several buffers when
                # the run completes.
                self.assertGreaterEqual(len([c for c in clean.trace if c.kind == "read"]), 3)
                self.assertGreaterEqual(len(sizes), 4 if clean.status == 0 else 1)

    def test_every_call_fails_in_turn(self):
        for scenario in SCENARIOS:
            clean = self.clean_run(scenario)
            cases = list(faults_and_outcomes(scenario, clean))
            outcomes = run_all([(FAULTY, scenario, plan) for _, plan, _, _ in cases])
            for (label, plan, shown, expected), got in zip(cases, outcomes):
                with self.subTest(scenario=scenario.name, fault=plan, what=label):
                    self.assertEqual(got.ent, scenario.ent)
                    self.assertTrue(any(c.index == shown and c.injected for c in got.trace),
                                    "the fault was not injected where planned")
                    if plan.endswith(":interrupted"):
                        # The system call that failed with EINTR was made again,
                        # within the same call.
                        interrupted = next(c for c in got.trace if c.index == shown)
                        self.assertEqual(interrupted.system_calls, 2, "not made again")
                    self.assertEqual((got.status, got.stderr), (expected.status, expected.stderr))
                    self.assertEqual(got.report, expected.report)

    def test_a_report_locked_by_another_run_ends_the_run_before_any_read(self):
        # Only the report is locked, once, right after it is opened; the
        # run then reads, writes and truncates nothing.
        scenario = SCENARIOS[0]
        clean = self.clean_run(scenario)
        locks = [c for c in clean.trace if c.kind == "lock"]
        self.assertEqual([(c.name, c.result) for c in locks], [(TXT, "ok")])
        opened = [c for c in clean.trace if c.kind == "open" and c.name == TXT]
        self.assertEqual(locks[0].index, opened[-1].index + 1)
        got = run(FAULTY, scenario, f"{locks[0].index}:lock:locked")
        # The report's refused connection is closed, the failure reported,
        # and the parameter file closed at the end of the run.
        after = [c.kind for c in got.trace if c.index > locks[0].index and c.kind != "stderr"]
        self.assertEqual(after, ["close", "close"])
        self.assertEqual((got.status, got.report), (1, scenario.old_report))

    def test_fault_after_arithmetic_failure_reports_both(self):
        # Stated on its own: the one buffer write, made by the end-of-run
        # actions after the arithmetic failure, is refused.
        scenario = SCENARIOS[2]
        clean = self.clean_run(scenario)
        last = [c for c in clean.trace if c.kind == "write"][-1]
        self.assertEqual(last.phase, "ending")
        got = run(FAULTY, scenario, f"{last.index}:write:noSpace")
        self.assertEqual(got.status, 1)
        self.assertEqual(got.stderr, reported("M6103", "MATH") + refusal_report(6422, "CLOSE", TXT))


COMMAND_MEMORY = reported("F6772")
CONNECTION_MEMORY = reported("F6700")


@unittest.skipUnless(FAULTY, "QUORVET_FAULTY names the binary with the fault injector")
@unittest.skipIf(os.environ.get("QUORVET_MALLOC_KEPT") == "1",
                 "this build keeps the C library's malloc (AddressSanitizer, coverage, static link)")
class AllocationFailures(unittest.TestCase):
    """Every allocation of a run fails in turn: the run ends with a failure
    report and status 1, or completes; never by a signal."""

    def test_the_planned_allocations_fail_with_their_own_numbers(self):
        # The run's own pieces of memory, in order: the first editor command
        # line, unit 5's connection and buffer, unit 6's, and the second
        # command line.
        scenario = SCENARIOS[0]
        clean = run(FAULTY, scenario)
        complete = clean.report
        planned = [a.index for a in clean.allocations if not a.by_new]
        expected = ([(COMMAND_MEMORY, scenario.old_report)] + [(CONNECTION_MEMORY, scenario.old_report)] * 4
                    + [(COMMAND_MEMORY, complete)])
        self.assertEqual(len(planned), len(expected))
        for n, (stderr, report) in zip(planned, expected):
            with self.subTest(allocation=n):
                got = run(FAULTY, scenario, allocation=n)
                self.assertTrue(any(a.index == n and a.injected for a in got.allocations))
                self.assertEqual((got.status, got.stderr), (1, stderr))
                self.assertEqual(got.report, report)
                self.assertEqual(got.ent, scenario.ent)

    def test_every_allocation_fails_in_turn(self):
        for scenario in SCENARIOS:
            clean = run(FAULTY, scenario)
            self.assertTrue(clean.allocations, "the injector traced no allocation")
            # One past the last refuses nothing. (An allocation through
            # operator new would abort the run: the next test shows there is
            # none.)
            numbers = [a.index for a in clean.allocations] + [clean.allocations[-1].index + 1]
            outcomes = run_all([(FAULTY, scenario, "", n) for n in numbers])
            for n, got in zip(numbers, outcomes):
                with self.subTest(scenario=scenario.name, allocation=n):
                    self.assertIn(got.status, (0, 1), got.stderr[-300:])
                    self.assertEqual(got.ent, scenario.ent)
                    if (got.status, got.stderr) != (clean.status, clean.stderr):
                        # Refused memory ends the run at once, with its own report.
                        self.assertEqual(got.status, 1)
                        self.assertIn(got.stderr, (COMMAND_MEMORY, CONNECTION_MEMORY))

    def test_nothing_allocates_through_operator_new(self):
        # Even its nothrow form throws inside, and with too little memory for
        # the exception the process aborts.
        for scenario in SCENARIOS:
            with self.subTest(scenario.name):
                through_new = [a for a in run(FAULTY, scenario).allocations if a.by_new]
                self.assertEqual(through_new, [])


@unittest.skipUnless(BINARY, "QUORVET_BINARY names the production binary")
class ProductionBinary(unittest.TestCase):
    def test_has_no_injector(self):
        # With an injector these would refuse every open of the parameter file.
        got = run(BINARY, SCENARIOS[0], "4:open:accessDenied,5:open:accessDenied,6:open:accessDenied")
        self.assertEqual((got.status, got.stderr, got.trace), (0, b"", ()))


if __name__ == "__main__":
    unittest.main()
