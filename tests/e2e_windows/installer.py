"""The installer's life under Wine, as a Windows user lives it: a quiet
installation, quorvet found on the PATH by a new cmd.exe and run on the
installed example to the golden report, the next version installed over it
(one entry left in Apps & features), and a quiet uninstallation that takes
the files and the PATH entry away again.

  installer.py MSI NEXT_MSI VERSION NEXT_VERSION STAND_IN

MSI and NEXT_MSI are two installers of the same processor, of VERSION and
the later NEXT_VERSION; STAND_IN is the Windows suite's stand-in command
interpreter (fakeComspec.exe), through which quorvet's "notepad" commands
are logged instead of opening Notepad. Runs in the Wine prefix named by
WINEPREFIX, which must hold no ComSpec of its own in the registry (Wine
would put it in the place of COMSPEC) and no quorvet; its wineserver is
kept running for the steps, and ended with every program of the prefix
once they are done. The exit status is 1 when a step went wrong; each
step is printed."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

from quorvet_testing import GOLDEN

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
PUBLISHER = "the quorvet authors"
INSTALLED = {"quorvet.exe", "README.txt", "LICENSE.txt", "quorvet.ent"}
PREFIX = pathlib.Path(os.environ["WINEPREFIX"])


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def wine(*arguments, cwd=None, env=None):
    """Runs a Windows program. Its output goes to files, not pipes: the
    Wine services that a program starts keep its pipes open as long as the
    wineserver runs."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(["wine", *arguments], cwd=cwd, env=dict(os.environ, **(env or {})),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=300)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())


def registry(key, view):
    """reg query's answer as {subkey: {value name: data}}."""
    answer = wine("reg", "query", key, "/s", f"/reg:{view}").stdout.decode("utf-8", "replace")
    keys, current = {}, None
    for line in answer.replace("\r", "").splitlines():
        if line.startswith("HKEY_"):
            current = keys.setdefault(line, {})
        elif current is not None and (value := re.match(r"    (.*?)    (REG_\w+)    ?(.*)$", line)):
            current[value.group(1)] = value.group(3)
    return keys


def entries():
    """Apps & features' quorvet entries, in both registry views."""
    found = []
    for view in (64, 32):
        for key, values in registry(UNINSTALL_KEY, view).items():
            if values.get("DisplayName") == "quorvet":
                found.append((key, values.get("DisplayVersion"), values.get("Publisher")))
    return found


def system_path():
    return registry(ENVIRONMENT_KEY, 64).get(f"HKEY_LOCAL_MACHINE\\{ENVIRONMENT_KEY[5:]}", {}).get("PATH", "")


class Steps:
    def __init__(self):
        self.failed = 0

    def check(self, what, ok, detail=""):
        print(f"  {'ok' if ok else 'FAILED'}: {what}" + (f" ({detail})" if detail and not ok else ""))
        self.failed += not ok
        return ok


def installed_state(steps, folder, version, windows_folder):
    present = {p.name for p in folder.iterdir()} if folder.is_dir() else set()
    steps.check(f"{', '.join(sorted(INSTALLED))} in {windows_folder}", INSTALLED <= present, sorted(present))
    found = entries()
    steps.check(f"one entry in Apps & features, quorvet {version} by {PUBLISHER}",
                [(v, p) for _, v, p in found] == [(version, PUBLISHER)], found)
    entries_on_path = [e for e in system_path().split(";") if e.rstrip("\\").lower() == windows_folder.lower()]
    steps.check(f"{windows_folder} once on the system's PATH", len(entries_on_path) == 1, system_path())


def run_example(steps, folder, stand_in):
    """A new cmd.exe in a design folder with the installed example runs quorvet."""
    with tempfile.TemporaryDirectory(prefix="quorvet-installed-") as work:
        work = pathlib.Path(work)
        shutil.copyfile(folder / "quorvet.ent", work / "quorvet.ent")
        log = work / "interpreter.log"
        result = wine("cmd.exe", "/c", "quorvet", cwd=work,
                      env={"COMSPEC": windows_path(stand_in), "FAKE_COMSPEC_LOG": windows_path(log)})
        steps.check("cmd.exe /c quorvet ends with status 0 and nothing on standard error",
                    (result.returncode, result.stderr) == (0, b""), (result.returncode, result.stderr))
        lines = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
        calls = [line for line in lines if not line.startswith("  ")]
        steps.check("the editor started on quorvet.ent, then on quorvet.txt",
                    [c.rsplit(" /c ", 1)[-1] for c in calls] == ["notepad quorvet.ent", "notepad quorvet.txt"], calls)
        report = (work / "quorvet.txt").read_bytes() if (work / "quorvet.txt").exists() else None
        steps.check("quorvet.txt is the golden report", report == GOLDEN.read_bytes(),
                    "missing" if report is None else f"{len(report)} bytes")


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    sys.stdout.reconfigure(line_buffering=True)
    first, second, version, next_version, stand_in = sys.argv[1:]
    first, second, stand_in = (pathlib.Path(p).resolve() for p in (first, second, stand_in))
    # One wineserver for every step: without it, each of the many short
    # programs (msiexec, reg, cmd) would start Wine's services anew. The
    # server of the programs run before ends a few seconds after the last
    # of them, and while it is there a new one cannot start: wait for it.
    subprocess.run(["wineserver", "-w"], stdin=subprocess.DEVNULL, timeout=60)
    subprocess.run(["wineserver", "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=60)
    try:
        return run_steps(first, second, version, next_version, stand_in)
    finally:
        subprocess.run(["wineserver", "-k"], timeout=60)
        subprocess.run(["wineserver", "-w"], timeout=60)


def run_steps(first, second, version, next_version, stand_in):
    steps = Steps()
    win64 = first.name.endswith("-win64.msi")
    program_files = "Program Files" if win64 else "Program Files (x86)"
    folder = PREFIX / "drive_c" / program_files / "quorvet"
    windows_folder = f"C:\\{program_files}\\quorvet"
    path_before = system_path()
    if entries() or folder.exists():
        print(f"installer.py: quorvet is installed in {PREFIX} already")
        return 1

    print(f"== msiexec /i {first.name} /qn")
    result = wine("msiexec", "/i", windows_path(first), "/qn")
    if steps.check("installed", result.returncode == 0, result.returncode):
        installed_state(steps, folder, version, windows_folder)
        run_example(steps, folder, stand_in)

    print(f"== msiexec /i {second.name} /qn, over {version}")
    result = wine("msiexec", "/i", windows_path(second), "/qn")
    if steps.check("upgraded", result.returncode == 0, result.returncode):
        installed_state(steps, folder, next_version, windows_folder)

    print(f"== msiexec /x {second.name} /qn")
    result = wine("msiexec", "/x", windows_path(second), "/qn")
    if steps.check("uninstalled", result.returncode == 0, result.returncode):
        left = sorted(p.name for p in folder.iterdir()) if folder.exists() else []
        steps.check(f"no file left in {windows_folder}", not left, left)
        steps.check("no entry in Apps & features", not entries(), entries())
        steps.check("the system's PATH as before the installation", system_path() == path_before,
                    f"{path_before!r} / {system_path()!r}")
    print(f"{first.name}, {second.name}: {'every step right' if not steps.failed else f'{steps.failed} failed'}")
    return 1 if steps.failed else 0


if __name__ == "__main__":
    sys.exit(main())
