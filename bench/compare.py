"""Whole-process measurements of quorvet against their floors; run by bench/run.sh.

- the 2,000,000-row report (the example nozzle, an iteration limit of
  2000000, a zero tolerance) against copying that report with dd bs=1024:
  the same bytes written in the same 1024-byte pieces, with nothing computed;
- reading a parameter file that starts with N MiB of blank lines against
  dd bs=1024 reading it to /dev/null;
- peak resident memory of those runs and of the reader on 1 MiB and 1 GiB.

Each measurement runs the sides in turn, rotating which goes first, and
takes the median of the runs; the ratio's range is that of the runs taken
side by side. Every run is warm: inputs are in the page cache, each output
file is removed beforehand and dirty pages are written back (sync) before
the clock starts, the same for every side. With --cpu, every command runs
on that one processor. The report's bytes are checked against its sha256
from the first run and by the exact reference renderer.
"""

import argparse
import datetime
import hashlib
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

EXAMPLE = [b"1000", b"1.0E5", b"10", b"1.2", b"0.02"]
REPORT_ROWS = 2_000_000
# The report of REPORT_ROWS rows, as every build must write it.
REPORT_SHA256 = "9f39594e6364f5165f71e59fc81cec8c851ff97727234b63141fcd2dfc0f6931"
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
    """{name: ([seconds of each run], max peak KiB)} for sides [(name, command, cwd, remove)]."""
    times = {name: [] for name, *_ in sides}
    peaks = {name: [] for name, *_ in sides}
    for r in range(runs):
        for name, command, cwd, remove in sides[r % len(sides):] + sides[: r % len(sides)]:
            seconds, peak = runner.run(command, cwd, remove)
            times[name].append(seconds)
            peaks[name].append(peak)
    return {name: (times[name], max(peaks[name])) for name in times}


def machine(cpu):
    """One line on what the figures were measured on."""
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            model = next(line.split(":", 1)[1].strip() for line in info if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    load = ", load %.2f %.2f %.2f" % os.getloadavg() if hasattr(os, "getloadavg") else ""
    where = f"pinned to processor {cpu}" if cpu is not None else "not pinned"
    return (f"{datetime.date.today().isoformat()}, {model}, {os.cpu_count()} processors ({where}{load}), "
            f"{platform.system()} {platform.release()}")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            digest.update(block)
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quorvet", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--checker", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--reader-mib", type=int, default=512)
    parser.add_argument("--cpu", type=int, help="run every command on this processor")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})  # the launcher and the commands inherit it
    print(machine(args.cpu), flush=True)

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

    sides = [
        ("quorvet", [quorvet], report_dir, ["quorvet.txt"]),
        ("floor", ["dd", "bs=1024", "status=none", f"if={floor_input}", "of=copy.txt"], work, ["copy.txt"]),
    ]
    report_results = alternate(runner, sides, args.runs)
    same_bytes = sha256(report) == first_digest == REPORT_SHA256

    check = subprocess.run([args.checker, report, args.golden, str(REPORT_ROWS)], capture_output=True, text=True)
    check_ok = check.returncode == 0 and same_bytes
    if check_ok:
        print("check: " + check.stdout.strip(), flush=True)
    else:
        changed = "" if same_bytes else f" the report's sha256 is not {REPORT_SHA256}, or it changed between runs"
        print("CHECK FAILED:" + changed + "\n" + check.stderr)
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

    def time_row(label, results):
        mine, floor = results["quorvet"][0], results["floor"][0]
        ratios = [m / f for m, f in zip(mine, floor)]
        rows.append((label, f"{statistics.median(mine):.3f} s", f"dd {statistics.median(floor):.3f} s",
                     f"{statistics.median(mine) / statistics.median(floor):.2f}",
                     f"{min(ratios):.2f} to {max(ratios):.2f}"))

    def memory_row(label, kib, their_name, theirs):
        rows.append((label, f"{kib / 1024:.2f} MiB", f"{their_name} {theirs / 1024:.2f} MiB", f"{kib / theirs:.2f}",
                     ""))

    time_row(f"report, {REPORT_ROWS:,} rows", report_results)
    time_row(f"reader, {args.reader_mib} MiB of blank lines", reader_results)
    memory_row("peak memory, report run", report_results["quorvet"][1], "dd", report_results["floor"][1])
    memory_row(f"peak memory, {args.reader_mib} MiB input", reader_results["quorvet"][1], "dd",
               reader_results["floor"][1])
    smallest = peaks.get(1, reader_results["quorvet"][1])  # the 1 MiB input's peak
    for mib, kib in peaks.items():
        label = f"peak memory, {mib // 1024} GiB input" if mib >= 1024 else f"peak memory, {mib} MiB input"
        if mib == 1:
            rows.append((label, f"{kib / 1024:.2f} MiB", "", "", ""))
        else:
            memory_row(label, kib, "1 MiB input", smallest)

    header = ("measure", "quorvet", "floor", "ratio", "ratio's range")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    print()
    print(f"median of {args.runs} runs each")
    for r in [header] + rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
        if r is header:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    print(f"\nreport bytes {'checked' if check_ok else 'WRONG'}")
    return 0 if check_ok else 1


if __name__ == "__main__":
    sys.exit(main())
