"""Whole-process measurements of quorvet against references; run by bench/run.sh.

Each measurement runs the sides in turn, rotating which goes first, and
takes the median of the runs. Every run is warm: inputs are in the page
cache, each output file is removed beforehand and dirty pages are written
back (sync) before the clock starts, the same for every side.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

EXAMPLE = [b"1000", b"1.0E5", b"10", b"1.2", b"0.02"]
REPORT_ROWS = 2_000_000
MIB = 1024 * 1024


def parameter_lines(max_iterations, tolerance):
    return b"".join(v + b"\r\n" for v in EXAMPLE + [str(max_iterations).encode(), tolerance])


def write_blank_lines_input(path, blank_bytes):
    """blank_bytes of CR LF pairs, then the seven values (no iterations)."""
    chunk = b"\r\n" * (MIB // 2)
    with open(path, "wb") as out:
        left = blank_bytes
        while left > 0:
            piece = chunk[: min(left, len(chunk))]
            out.write(piece)
            left -= len(piece)
        out.write(parameter_lines(0, b"0"))


class Runner:
    def __init__(self, launcher):
        self.launcher = launcher
        self.env = dict(os.environ, EDITOR="true")
        self.env.pop("VISUAL", None)

    def run(self, command, cwd, remove=()):
        """Seconds and peak resident KiB of one run of command."""
        for name in remove:
            path = os.path.join(cwd, name)
            if os.path.exists(path):
                os.remove(path)
        os.sync()
        done = subprocess.run([self.launcher] + command, cwd=cwd, env=self.env,
                              capture_output=True, text=True, check=True)
        seconds, peak, status, _user, _system = done.stdout.split()
        if status != "0":
            sys.exit(f"{' '.join(command)} ended with status {status}:\n{done.stderr}")
        return float(seconds), int(peak)


def alternate(runner, sides, runs):
    """{name: (median seconds, max peak KiB)} for sides [(name, command, cwd, remove)]."""
    times = {name: [] for name, *_ in sides}
    peaks = {name: [] for name, *_ in sides}
    for r in range(runs):
        for name, command, cwd, remove in sides[r % len(sides):] + sides[: r % len(sides)]:
            seconds, peak = runner.run(command, cwd, remove)
            times[name].append(seconds)
            peaks[name].append(peak)
    return {name: (statistics.median(times[name]), max(peaks[name])) for name in times}


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            digest.update(block)
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quorvet", required=True)
    parser.add_argument("--reference", required=True, help="the printf reference program")
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--checker", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--reader-mib", type=int, default=512)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    runner = Runner(os.path.abspath(args.launcher))
    quorvet = os.path.abspath(args.quorvet)
    work = tempfile.mkdtemp(prefix="quorvet-bench-")
    try:
        results = measure(args, runner, quorvet, work)
    finally:
        if args.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    return results


def measure(args, runner, quorvet, work):
    # ---- Report throughput
    report_dir = os.path.join(work, "report")
    os.mkdir(report_dir)
    with open(os.path.join(report_dir, "quorvet.ent"), "wb") as f:
        f.write(parameter_lines(REPORT_ROWS, b"0"))
    report = os.path.join(report_dir, "quorvet.txt")
    runner.run([quorvet], report_dir, ["quorvet.txt"])  # warm-up; also the floor's input
    floor_input = os.path.join(work, "floor-input.txt")
    shutil.copyfile(report, floor_input)
    first_digest = sha256(report)
    print(f"report: {os.path.getsize(report):,} bytes, sha256 {first_digest}", flush=True)

    reference = os.path.abspath(args.reference)
    sides = [
        ("quorvet", [quorvet], report_dir, ["quorvet.txt"]),
        ("printf", [reference, "printf.txt"] + [v.decode() for v in EXAMPLE] + [str(REPORT_ROWS)],
         work, ["printf.txt"]),
        ("floor", ["dd", "bs=1024", "status=none", f"if={floor_input}", "of=copy.txt"], work, ["copy.txt"]),
    ]
    report_results = alternate(runner, sides, args.runs)
    same_bytes = sha256(report) == first_digest

    check = subprocess.run([args.checker, report, args.golden, str(REPORT_ROWS)], capture_output=True, text=True)
    check_ok = check.returncode == 0 and same_bytes
    if check_ok:
        print("check: " + check.stdout.strip(), flush=True)
    else:
        print("CHECK FAILED:" + ("" if same_bytes else " the report changed between runs") + "\n" + check.stderr)
    os.remove(floor_input)

    # ---- Reader throughput and memory
    reader_dir = os.path.join(work, "reader")
    os.mkdir(reader_dir)
    reader_input = os.path.join(reader_dir, "quorvet.ent")
    write_blank_lines_input(reader_input, args.reader_mib * MIB)
    runner.run([quorvet], reader_dir, ["quorvet.txt"])  # warm-up
    sides = [
        ("quorvet", [quorvet], reader_dir, ["quorvet.txt"]),
        ("floor", ["dd", "bs=1024", "status=none", "if=quorvet.ent", "of=/dev/null"], reader_dir, []),
    ]
    reader_results = alternate(runner, sides, args.runs)

    peaks = {}
    for mib in (1, 1024):
        if mib == args.reader_mib:
            continue
        write_blank_lines_input(reader_input, mib * MIB)
        peaks[mib] = max(runner.run([quorvet], reader_dir, ["quorvet.txt"])[1] for _ in range(3))
    os.remove(reader_input)

    # ---- The table
    rows = []

    def ratio_row(label, mine, theirs, their_name, limit):
        ratio = mine / theirs
        rows.append((label, f"{mine:.3f} s", f"{their_name} {theirs:.3f} s", f"{ratio:.2f}", f"<= {limit:g}",
                     "yes" if ratio <= limit else "NO"))

    q, p, f = (report_results[n][0] for n in ("quorvet", "printf", "floor"))
    ratio_row(f"report, {REPORT_ROWS:,} rows", q, p, "printf", 0.2)
    ratio_row(f"report, {REPORT_ROWS:,} rows", q, f, "dd", 2.0)
    ratio_row(f"reader, {args.reader_mib} MiB of blank lines", reader_results["quorvet"][0],
              reader_results["floor"][0], "dd", 1.3)

    def memory_row(label, kib):
        rows.append((label, f"{kib / 1024:.2f} MiB", "", "", "< 4 MiB", "yes" if kib < 4096 else "NO"))

    memory_row("peak memory, report run", report_results["quorvet"][1])
    memory_row(f"peak memory, {args.reader_mib} MiB input", reader_results["quorvet"][1])
    for mib, kib in peaks.items():
        memory_row(f"peak memory, {mib} MiB input" if mib < 1024 else f"peak memory, {mib // 1024} GiB input", kib)

    header = ("measure", "quorvet", "reference", "ratio", "target", "met")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    print()
    print(f"median of {args.runs} runs; references' peak memory: printf "
          f"{report_results['printf'][1] / 1024:.2f} MiB, dd {report_results['floor'][1] / 1024:.2f} MiB")
    for r in [header] + rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
        if r is header:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    met = sum(r[-1] == "yes" for r in rows)
    print(f"\ntargets met: {met} of {len(rows)}; report bytes {'checked' if check_ok else 'WRONG'}")
    return 0 if check_ok else 1


if __name__ == "__main__":
    sys.exit(main())
