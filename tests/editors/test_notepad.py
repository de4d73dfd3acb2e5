"""The edit-run-view loop on Windows with its own editor: quorvet.exe under
Wine in an empty folder, COMSPEC left to Wine, so that Wine's cmd.exe runs
Wine's Notepad. Everything runs in a virtual display of its own (Xvfb, on a
display number it picks itself); xdotool answers Notepad's question about
the missing file, types the seven values of the bundled example, saves with
Ctrl+S and closes the window; the second Notepad must then show the report
(its text, copied from Notepad to the display's clipboard, is the report's
text with its labels read as Windows-1252), and closing it must end the run
with status 0 and the Linux build's report.
A screenshot of each Notepad window is kept in QUORVET_EDITOR_SCREENS.

QUORVET_EXE names the program (default: build/editors-windows/quorvet.exe); the
Wine prefix lives in a temporary folder (under QUORVET_WINE_TMP when set).
Run as root, Wine runs as the user nobody. Every wait has a time limit; the
display, the Wine server and every process of this prefix are ended when
the test ends."""
import os
import pathlib
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import started
from quorvet_testing import GOLDEN, TOP, as_user, example_values, hand_over

EXE = pathlib.Path(os.environ.get("QUORVET_EXE", TOP / "build" / "editors-windows" / "quorvet.exe")).resolve()
SCREENS = pathlib.Path(os.environ.get("QUORVET_EDITOR_SCREENS", TOP / "build" / "editor-screens"))
WAIT = 60.0
BOOT_WAIT = 300.0


def wait_until(what, check, limit=WAIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"no {what} within {limit:.0f} s")


class Display:
    """An Xvfb server on a display number it chose as free."""

    def __init__(self, log):
        readable, writable = os.pipe()
        self.log = log
        with open(log, "wb") as log_file:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writable), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                pass_fds=(writable,), stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        os.close(writable)
        started.record(self.process.pid, "Xvfb")
        # The number comes in two writes, the digits and then a line end;
        # the pipe stays open until both are in, or the server would fail
        # on the second.
        written = b""
        deadline = time.monotonic() + WAIT
        try:
            while not written.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([readable], [], [], max(0.0, deadline - time.monotonic()))
                piece = os.read(readable, 32) if ready else b""
                if not piece:
                    break
                written += piece
        finally:
            os.close(readable)
        number = written.decode().strip() if written.endswith(b"\n") else ""
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"

    def state(self):
        """Whether the server still runs, and what it wrote."""
        running = "running" if self.process.poll() is None else f"ended with {self.process.returncode}"
        return f"Xvfb on {self.name}: {running}; its output:\n{self.log.read_text(errors='replace')}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Wine:
    """A Wine prefix of its own in a temporary folder, on the display."""

    def __init__(self, base, display):
        self.prefix = base / "prefix"
        home = base / "home"
        for folder in (self.prefix, home):
            folder.mkdir()
        hand_over(base)
        # No COMSPEC of ours: Wine gives its programs its own cmd.exe.
        self.environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "WINEPREFIX": str(self.prefix),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=d",
            "DISPLAY": display,
        }
        self.log = base / "wineboot.log"

    def boot(self):
        # The first start in a new prefix builds it, which takes a while.
        with open(self.log, "wb") as log:
            for command in (["wineserver", "-p"], ["wineboot", "-i"]):
                subprocess.run(as_user(command), env=self.environment, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log, check=True, timeout=BOOT_WAIT)

    def start(self, program, cwd, out, err):
        return subprocess.Popen(as_user(["wine", str(program)]), cwd=cwd, env=self.environment,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err)

    def processes(self):
        """The processes of this prefix, found by their environment."""
        mark = f"WINEPREFIX={self.prefix}".encode()
        found = []
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if mark in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except OSError:
                pass
        return found

    def stop(self):
        for command in (["wineserver", "-k"], ["wineserver", "-w"]):
            subprocess.run(as_user(command), env=self.environment, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=False)
        try:
            wait_until("end of the Wine processes", lambda: not self.processes(), limit=10)
        except AssertionError:
            for pid in self.processes():
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


class Screen:
    """xdotool and import on the display."""

    def __init__(self, display):
        self.environment = dict(os.environ, DISPLAY=display)

    def run(self, *command, check=True):
        return subprocess.run(list(command), env=self.environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=WAIT, check=check)

    def windows(self):
        """The named top-level windows: id and name."""
        found = self.run("xdotool", "search", "--onlyvisible", "--name", ".", check=False).stdout.split()
        named = []
        for window in found:
            name = self.run("xdotool", "getwindowname", window, check=False).stdout.strip()
            if name:
                named.append((window, name))
        return named

    def window(self, name):
        for window, found in self.windows():
            if found == name:
                return window
        return None

    def wait_for_window(self, name):
        return wait_until(f"window {name!r} (windows: {self.windows()})", lambda: self.window(name))

    def keys(self, window, *keys):
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def type(self, window, text):
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "type", "--delay", "30", text)

    def clipboard(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-target", "UTF8_STRING"],
                                env=self.environment, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=WAIT, check=False)
        return result.stdout if result.returncode == 0 else None

    def shot(self, window, path, check=True):
        path.parent.mkdir(parents=True, exist_ok=True)
        self.run("import", "-window", window, str(path), check=check)


NOTEPAD_ON_PARAMETERS = "quorvet.ent - Notepad"
NOTEPAD_ON_REPORT = "quorvet.txt - Notepad"


class NotepadLoop(unittest.TestCase):
    def setUp(self):
        for tool in ("Xvfb", "xdotool", "xclip", "import", "wine"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} is not installed")
        if not EXE.exists():
            self.fail(f"not built: {EXE} (cmake --preset windows && cmake --build --preset windows)")
        given = os.environ.get("QUORVET_WINE_TMP")
        self.base = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-notepad-", dir=given or None))
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        os.chmod(self.base, 0o755)
        self.display = Display(self.base / "xvfb.log")
        self.addCleanup(self.display.stop)
        self.wine = Wine(self.base, self.display.name)
        self.addCleanup(self.wine.stop)
        self.screen = Screen(self.display.name)
        self.wine.boot()

    def test_values_typed_into_notepad_give_the_report_shown_in_notepad(self):
        work, bin_folder = self.base / "work", self.base / "bin"
        work.mkdir()
        bin_folder.mkdir()
        shutil.copy2(EXE, bin_folder / "quorvet.exe")
        hand_over(self.base)
        out, err = self.base / "stdout", self.base / "stderr"
        with open(out, "wb") as out_file, open(err, "wb") as err_file:
            run = self.wine.start(bin_folder / "quorvet.exe", work, out_file, err_file)
        self.addCleanup(lambda: run.poll() is None and (run.kill(), run.wait()))
        try:
            self.edit_and_view(run, work, err)
        except (AssertionError, subprocess.TimeoutExpired):
            # The whole display as it was when the loop went wrong.
            self.screen.shot("root", SCREENS / "notepad-failure.png", check=False)
            print(self.display.state())
            print(f"quorvet.exe: {'running' if run.poll() is None else f'ended with {run.returncode}'}; "
                  f"its standard error:\n{err.read_bytes().decode(errors='replace')}")
            raise

    def edit_and_view(self, run, work, err):
        # Notepad asks whether to create the missing file; its default
        # answer is yes.
        wait_until("Notepad", lambda: any(name.endswith("- Notepad") for _, name in self.screen.windows()))
        if self.screen.window(NOTEPAD_ON_PARAMETERS) is None:
            question = wait_until("Notepad's question about the new file",
                                  lambda: next((w for w, name in self.screen.windows()
                                                if not name.endswith("- Notepad") and name != "Default IME"),
                                               None))
            self.screen.keys(question, "Return")
        notepad = self.screen.wait_for_window(NOTEPAD_ON_PARAMETERS)
        for value in example_values():
            self.screen.type(notepad, value)
            self.screen.keys(notepad, "Return")
        self.screen.keys(notepad, "ctrl+s")
        ent = work / "quorvet.ent"
        wait_until("the saved parameter file",
                   lambda: ent.exists() and [v.strip() for v in ent.read_bytes().decode("latin-1").splitlines()
                                             if v.strip()] == example_values())
        time.sleep(1)  # Notepad has drawn the last line
        self.screen.shot(notepad, SCREENS / "notepad-1-quorvet.ent.png")
        self.assertIsNone(run.poll(), "quorvet ended while Notepad was open on the parameter file")
        self.screen.keys(notepad, "alt+F4")

        report_window = self.screen.wait_for_window(NOTEPAD_ON_REPORT)
        time.sleep(2)  # Notepad has drawn the report
        self.screen.shot(report_window, SCREENS / "notepad-2-quorvet.txt.png")
        # What Notepad shows, as text: selected, copied, and read from the
        # display's clipboard.
        self.screen.keys(report_window, "ctrl+a")
        self.screen.keys(report_window, "ctrl+c")
        shown = wait_until("the report on the clipboard", self.screen.clipboard)
        # The clipboard has the text as UTF-8 with LF line ends.
        expected = GOLDEN.read_bytes().decode("cp1252").replace("\r\n", "\n")
        self.assertEqual(shown.decode("utf-8"), expected, "Notepad does not show the report")
        self.assertIsNone(run.poll(), "quorvet ended while Notepad was open on the report")
        self.screen.keys(report_window, "alt+F4")

        status = run.wait(timeout=WAIT)
        self.assertEqual((status, err.read_bytes()), (0, b""))
        self.assertEqual(sorted(p.name for p in work.iterdir()), ["quorvet.ent", "quorvet.txt"])
        self.assertEqual((work / "quorvet.txt").read_bytes(), GOLDEN.read_bytes())


if __name__ == "__main__":
    unittest.main()
