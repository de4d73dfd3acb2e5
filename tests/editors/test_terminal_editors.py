"""The edit-run-view loop with real terminal editors: quorvet runs in a tmux
session of its own (a private socket in a temporary folder) in an empty
folder, with EDITOR naming the editor and VISUAL unset. The keys a user
would type go in through tmux: the seven values of the bundled example into
the new parameter file, save and quit; then the report must be on the
screen, and quitting the editor again must end the run with status 0 and
the golden report.

QUORVET_BINARY names the program (default: build/program/quorvet). Every
wait has a time limit; the tmux server, and with it everything started in
its session, is ended when each test ends."""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import started
from quorvet_testing import GOLDEN, TOP, example_values

BINARY = pathlib.Path(os.environ.get("QUORVET_BINARY", TOP / "build" / "program" / "quorvet")).resolve()
SCREENS = os.environ.get("QUORVET_EDITOR_SCREENS")
WAIT = 30.0
EXIT_MACH = "3.278340793E+00"
# The report's last row: on the screen only when the editor got the whole
# report (the screen is taller than the report).
LAST_ROW = GOLDEN.read_bytes().decode("ascii", errors="replace").rstrip().splitlines()[-1].strip()


class Terminal:
    """A tmux server on a private socket, one session with quorvet in it."""

    def __init__(self, base, name):
        self.socket = base / "tmux.socket"
        self.name = name
        self.server_pid = None

    def tmux(self, *arguments, check=True):
        return subprocess.run(["tmux", "-S", str(self.socket), *arguments], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=WAIT, check=check)

    def start(self, command, env):
        subprocess.run(["tmux", "-S", str(self.socket), "-f", "/dev/null", "new-session", "-d",
                        "-s", self.name, "-x", "120", "-y", "50", command],
                       env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT, check=True)
        self.server_pid = int(self.tmux("display-message", "-p", "-t", self.name, "#{pid}").stdout)
        started.record(self.server_pid, "tmux")

    def screen(self):
        result = self.tmux("capture-pane", "-p", "-J", "-t", self.name, check=False)
        return result.stdout if result.returncode == 0 else ""

    def keys(self, *keys):
        """Key names as tmux knows them (Enter, Escape, C-o)."""
        self.tmux("send-keys", "-t", self.name, *keys)

    def text(self, text):
        self.tmux("send-keys", "-t", self.name, "-l", text)

    def wait_for(self, what, check):
        """Waits until check(screen) holds; the screen, or a failure with it."""
        deadline = time.monotonic() + WAIT
        screen = ""
        while time.monotonic() < deadline:
            screen = self.screen()
            if check(screen):
                return screen
            time.sleep(0.1)
        raise AssertionError(f"no {what} within {WAIT:.0f} s; the screen:\n{screen}")

    def stop(self):
        if self.server_pid is None:
            return
        self.tmux("kill-server", check=False)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and pid_alive(self.server_pid):
            time.sleep(0.1)
        if pid_alive(self.server_pid):
            os.kill(self.server_pid, signal.SIGKILL)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


# How each editor is driven and what its screens show. The report is
# Windows-1252: vim reads it as Latin-1 and shows the labels right; nano
# reads UTF-8 only and shows the label's two special bytes in a form of its
# own, so only the letters around them are checked.
EDITORS = [
    {
        "editor": "vim",
        "ready": lambda s: '"quorvet.ent"' in s,
        "begin": [["i"]],
        "save_and_quit": [["Escape"], ["-l", ":wq"], ["Enter"]],
        "report_label": re.compile("Iteração"),
        "quit": [["-l", ":q"], ["Enter"]],
    },
    {
        "editor": "nano",
        "ready": lambda s: "quorvet.ent" in s and "^X" in s,
        "begin": [],
        "save_and_quit": [["C-o"], ["Enter"], ["C-x"]],
        "report_label": re.compile(r"Itera\S{1,4}o"),
        "quit": [["C-x"]],
    },
]


class TerminalEditorLoop(unittest.TestCase):
    def setUp(self):
        if not BINARY.exists():
            self.fail(f"not built: {BINARY}")
        self.base = pathlib.Path(tempfile.mkdtemp(prefix="quorvet-editor-"))
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)

    def environment(self, home):
        # The editor's own settings and history stay in the temporary folder.
        return {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "LANG": "C.UTF-8",
            "TERM": "xterm",
            "VIMINIT": f"set nocompatible viminfo= directory={home}//",
            "XDG_CONFIG_HOME": str(home / "config"),
            "XDG_DATA_HOME": str(home / "data"),
        }

    def send(self, terminal, steps):
        for step in steps:
            if step[0] == "-l":
                terminal.text(step[1])
            else:
                terminal.keys(*step)

    def run_loop(self, case):
        editor = case["editor"]
        if shutil.which(editor) is None:
            self.fail(f"{editor} is not installed")
        work, home = self.base / "work", self.base / "home"
        for folder in (work, home, home / "config", home / "data"):
            folder.mkdir()
        status_file = self.base / "status"
        terminal = Terminal(self.base, f"quorvet-{editor}")
        self.addCleanup(terminal.stop)
        command = (f"cd '{work}' && env -u VISUAL EDITOR={editor} '{BINARY}'; "
                   f"echo $? > '{status_file}'; sleep 600")
        terminal.start(command, self.environment(home))

        terminal.wait_for(f"{editor} on the new parameter file", case["ready"])
        self.send(terminal, case["begin"])
        for value in example_values():
            terminal.text(value)
            terminal.keys("Enter")
        self.send(terminal, case["save_and_quit"])

        screen = terminal.wait_for(
            f"{editor} on the report",
            lambda s: case["report_label"].search(s) is not None and EXIT_MACH in s and LAST_ROW in s)
        self.keep_screen(editor, screen)
        self.assertFalse(status_file.exists(), "quorvet ended before the report was closed")
        self.send(terminal, case["quit"])

        deadline = time.monotonic() + WAIT
        while not status_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(status_file.exists(), f"quorvet still running {WAIT:.0f} s after {editor} was quit:\n"
                        + terminal.screen())
        time.sleep(0.1)
        self.assertEqual(status_file.read_text().strip(), "0", terminal.screen())
        self.assertEqual(sorted(p.name for p in work.iterdir()), ["quorvet.ent", "quorvet.txt"])
        self.assertEqual([v.strip() for v in (work / "quorvet.ent").read_text().splitlines() if v.strip()],
                         example_values())
        self.assertEqual((work / "quorvet.txt").read_bytes(), GOLDEN.read_bytes())

    def keep_screen(self, editor, screen):
        if SCREENS:
            folder = pathlib.Path(SCREENS)
            folder.mkdir(parents=True, exist_ok=True)
            (folder / f"{editor}-report.txt").write_text(screen, encoding="utf-8")

    def test_vim(self):
        self.run_loop(EDITORS[0])

    def test_nano(self):
        self.run_loop(EDITORS[1])


if __name__ == "__main__":
    unittest.main()
