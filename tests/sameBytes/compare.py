"""Compares a build of quorvet with the reference build (x86-64 GCC) byte for
byte: the exit status, the failure report on standard error and the report.

  compare.py REFERENCE_BUILD TARGET_BUILD [--sets N] [--program-sets K] [--web]

Two checks, each printing how many cases differ:
- quorvet_batch of both builds on N random parameter files (default 2000),
  generated the same way on every run: plausible nozzles and wild values,
  faults included;
- the program itself on the table PATH_CASES (tests/common/quorvet_testing.py)
  and on the first K of the random files (default 100), each run in its own
  folder with an editor, or a command interpreter, that is never found.

The target's programs run through QUORVET_EMULATOR when it is set (a
command prefix such as "qemu-aarch64 -L /usr/aarch64-linux-gnu", or
"wine"). With --web the target is the web build (the `web` preset): the
page's module runs under Node (webBatch.js) in place of both programs, on
the random files and on the table alike, each file in an empty folder of
its own. The exit status is 1 when any case differs."""
import argparse
import concurrent.futures
import os
import pathlib
import random
import shlex
import subprocess
import sys
import tempfile

from quorvet_testing import PATH_CASES

SEED = 20261218


# --- random parameter files -------------------------------------------------

def number_text(rng, value):
    """One of the ways a user writes a real number."""
    form = rng.randrange(6)
    if form == 0:
        return repr(value)
    if form == 1:
        return f"{value:.{rng.randrange(1, 18)}E}"
    if form == 2:
        return f"{value:.{rng.randrange(1, 18)}g}"
    if form == 3:
        return f"{value:.{rng.randrange(0, 8)}f}" if abs(value) < 1e15 else repr(value)
    if form == 4:  # Fortran's exponent letter
        return f"{value:.{rng.randrange(1, 12)}E}".replace("E", "D")
    return f"{value:.6E}"


def log_uniform(rng, low, high):
    return 10 ** rng.uniform(low, high)


WILD_REALS = ["0", "-0", "1", "-1", "2", "0.5", "-1.5", "1e308", "-1e308", "1.7976931348623157E308",
              "1e154", "1e200", "1e-200", "1e-308", "2.2250738585072014E-308", "1e-310", "4e-320",
              "4.9E-324", "-1e5", "1e5", "3", "1.0000000000000002", "0.9999999999999999"]
WILD_GAMMAS = ["0", "1", "-0.5", "0.5", "2", "3", "-1", "1e-300", "1e300", "1.0000000000000002",
               "0.9999999999999999", "1.67", "1.001", "-3"]
WILD_LIMITS = ["0", "-5", "1", "2", "-2147483648", "16#20", "2#101"]
MALFORMED = ["1.4adim", "", "'1.2'", "1e400", "abc", "1,4", "(1.2)", "5*", "1.2.3", "0*5"]


def random_set(rng):
    """Seven lines: plausible values, each replaced now and then by a wild one."""
    plausible = [
        number_text(rng, log_uniform(rng, 0, 7)),                       # thrust
        number_text(rng, rng.choice([0.0, 101325.0, rng.uniform(0, 2e5)])),  # ambient
        number_text(rng, log_uniform(rng, 0, 2.3)),                     # area ratio
        number_text(rng, rng.uniform(1.01, 1.8)),                       # gamma
        number_text(rng, log_uniform(rng, -3, 0.3)),                    # diameter
        str(rng.choice([rng.randrange(0, 60), rng.randrange(0, 500)])),  # limit
        number_text(rng, log_uniform(rng, -8, 2)),                      # tolerance
    ]
    wildness = rng.choice([0.0, 0.05, 0.15, 0.4])
    values = []
    for field, text in enumerate(plausible):
        if rng.random() < wildness:
            if field == 5:
                text = rng.choice(WILD_LIMITS)
            elif field == 3 and rng.random() < 0.6:
                text = rng.choice(WILD_GAMMAS)
            elif rng.random() < 0.3:
                text = number_text(rng, rng.choice([-1, 1]) * 10 ** rng.uniform(-320, 308))
            else:
                text = rng.choice(WILD_REALS)
        if rng.random() < 0.01:
            text = rng.choice(MALFORMED)
        values.append(text)
    end = rng.choice(["\r\n", "\n"])
    return (end.join(values) + end).encode()


def random_sets(count):
    rng = random.Random(SEED)
    return [random_set(rng) for _ in range(count)]


# --- running the builds -----------------------------------------------------

def emulator():
    return shlex.split(os.environ.get("QUORVET_EMULATOR", ""))


def program(build, name):
    for candidate in (build / name, build / (name + ".exe")):
        if candidate.exists():
            return candidate
    raise SystemExit(f"{build}: no {name} built")


def environment(work=None):
    env = {k: v for k, v in os.environ.items() if k not in ("VISUAL", "EDITOR")}
    # No editor changes anything: on POSIX it is `true`, and on Windows the
    # interpreter is QUORVET_COMSPEC, a stand-in that starts nothing, or
    # else one that does not exist (which quorvet names on standard error),
    # so that the run goes on without it. The stand-in logs its command
    # lines in the run's folder (FAKE_COMSPEC_LOG).
    env["EDITOR"] = "true"
    env["COMSPEC"] = os.environ.get("QUORVET_COMSPEC") or "Z:\\nonexistent\\interpreter.exe"
    if work is not None and os.environ.get("QUORVET_COMSPEC"):
        env["FAKE_COMSPEC_LOG"] = "Z:" + str(work / "interpreter.log").replace("/", "\\")
    return env


def through_stand_in(work):
    """Whether the run's first editor command went through the stand-in
    interpreter: Wine puts the ComSpec of its registry, when it has one,
    in the place of the COMSPEC given, and its own cmd.exe then starts
    Wine's Notepad."""
    log = work / "interpreter.log"
    lines = log.read_bytes().split(b"\n") if log.exists() else []
    return bool(lines) and lines[0].endswith(b" /c notepad quorvet.ent")


def run_batch(build, prefix, sets, work):
    work.mkdir()
    (work / "sets").write_bytes(b"".join(b"%d\n" % len(s) + s for s in sets))
    command = prefix + [str(program(build / "tests", "quorvet_batch")), "sets", "results"]
    subprocess.run(command, cwd=work, env=environment(), stdin=subprocess.DEVNULL, check=True,
                   timeout=3600)
    return parse_results((work / "results").read_bytes())


def run_web(build, sets, work):
    """The page's run of the program on each parameter file, under Node."""
    work.mkdir()
    (work / "sets").write_bytes(b"".join(b"%d\n" % len(s) + s for s in sets))
    module = build / "page" / "quorvet.js"
    if not module.exists():
        raise SystemExit(f"{build}: no page/quorvet.js built")
    batch = pathlib.Path(__file__).resolve().parent / "webBatch.js"
    subprocess.run(["node", str(batch), str(module), "sets", "results"], cwd=work, stdin=subprocess.DEVNULL,
                   check=True, timeout=3600)
    return parse_results((work / "results").read_bytes())


def parse_results(data):
    outcomes = []
    at = 0
    while at < len(data):
        end = data.index(b"\n", at)
        status = int(data[at:end].split()[3])
        at = end + 1
        fields = []
        for _ in range(2):
            end = data.index(b"\n", at)
            length = int(data[at:end].split()[1])
            fields.append(data[end + 1:end + 1 + length])
            at = end + 1 + length
        outcomes.append((status, fields[1], fields[0]))
    return outcomes


def run_program(binary, prefix, parameters, work):
    work.mkdir()
    (work / "quorvet.ent").write_bytes(parameters)
    result = subprocess.run(prefix + [str(binary)], cwd=work, env=environment(work), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=600)
    report = work / "quorvet.txt"
    return result.returncode, result.stderr, report.read_bytes() if report.exists() else None


def stand_in_missed(names, scratch):
    """The cases whose target run did not go through QUORVET_COMSPEC."""
    if not os.environ.get("QUORVET_COMSPEC"):
        return []
    return [name for i, name in enumerate(names) if not through_stand_in(scratch / f"target-{i}")]


def first_difference(a, b):
    if a is None or b is None:
        return f"report {'missing' if a is None else len(a)} / {'missing' if b is None else len(b)}"
    lines_a, lines_b = a.split(b"\r\n"), b.split(b"\r\n")
    for number, (x, y) in enumerate(zip(lines_a, lines_b), start=1):
        if x != y:
            return f"line {number}: {x!r} / {y!r}"
    return f"{len(lines_a)} / {len(lines_b)} lines"


def describe(name, parameters, reference, target):
    lines = [f"  {name}: {parameters!r}"]
    if reference[:2] != target[:2]:
        lines.append(f"    status and standard error: {reference[:2]!r} / {target[:2]!r}")
    if reference[2] != target[2]:
        lines.append(f"    report, {first_difference(reference[2], target[2])}")
    return "\n".join(lines)


def report(title, names, inputs, references, targets, shown=8):
    differing = [i for i, (r, t) in enumerate(zip(references, targets)) if r != t]
    print(f"{title}: {len(differing)} of {len(inputs)} differ")
    for i in differing[:shown]:
        print(describe(names[i], inputs[i], references[i], targets[i]))
    if len(differing) > shown:
        print(f"  ... and {len(differing) - shown} more")
    return len(differing)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reference", type=pathlib.Path)
    parser.add_argument("target", type=pathlib.Path)
    parser.add_argument("--sets", type=int, default=2000)
    parser.add_argument("--program-sets", type=int, default=100)
    parser.add_argument("--web", action="store_true", help="the target is the web build, run under Node")
    arguments = parser.parse_args()
    arguments.reference, arguments.target = arguments.reference.resolve(), arguments.target.resolve()

    sets = random_sets(arguments.sets)
    prefix = emulator()
    with tempfile.TemporaryDirectory(prefix="quorvet-same-") as scratch:
        scratch = pathlib.Path(scratch)
        with concurrent.futures.ThreadPoolExecutor(max(2, len(os.sched_getaffinity(0)))) as pool:
            batch_reference = pool.submit(run_batch, arguments.reference, [], sets, scratch / "batch-reference")
            cases = PATH_CASES + [(f"random set {i + 1}", parameters)
                                   for i, parameters in enumerate(sets[:arguments.program_sets])]
            reference_binary = program(arguments.reference, "quorvet")
            references = [pool.submit(run_program, reference_binary, [], parameters, scratch / f"reference-{i}")
                          for i, (_, parameters) in enumerate(cases)]
            if arguments.web:
                batch_target = pool.submit(run_web, arguments.target, sets, scratch / "batch-target")
                targets = pool.submit(run_web, arguments.target, [p for _, p in cases], scratch / "program-target")
                program_targets = targets.result()
            else:
                batch_target = pool.submit(run_batch, arguments.target, prefix, sets, scratch / "batch-target")
                target_binary = program(arguments.target, "quorvet")
                targets = [pool.submit(run_program, target_binary, prefix, parameters, scratch / f"target-{i}")
                           for i, (_, parameters) in enumerate(cases)]
                program_targets = [t.result() for t in targets]
            program_references = [r.result() for r in references]
            batch_references, batch_targets = batch_reference.result(), batch_target.result()
            missed = stand_in_missed([name for name, _ in cases], scratch)

    print(f"{arguments.target} against {arguments.reference}")
    if len(batch_references) != len(sets) or len(batch_targets) != len(sets):
        print(f"batch: {len(batch_references)} and {len(batch_targets)} results for {len(sets)} sets")
        return 1
    failing = sum(1 for outcome in batch_references if outcome[0] != 0)
    print(f"batch: {len(sets)} random parameter files, {failing} of them failing in the reference")
    differing = report("batch", [f"random set {i + 1}" for i in range(len(sets))], sets, batch_references,
                       batch_targets)
    differing += report("program", [name for name, _ in cases], [p for _, p in cases], program_references,
                        program_targets)
    if missed:
        print(f"program: {len(missed)} of {len(cases)} runs not through the interpreter QUORVET_COMSPEC "
              f"(a ComSpec in the Wine prefix's registry?): {', '.join(missed[:8])}")
    return 1 if differing or missed else 0


if __name__ == "__main__":
    sys.exit(main())
