"""A stand-in for the user's editor, for the end-to-end tests.

Called as `fake_editor.py FILE`. It appends FILE to $QV_EDITOR_LOG, then:
- on quorvet.ent, copies $QV_SUPPLY (when set) over it, as a user who types
  the parameters would;
- on quorvet.txt, copies it to $QV_REPORT_COPY (when set), so the test can
  see what was on disk when the editor started;
- when $QV_INTERRUPT is set, sends SIGINT to itself while ignoring it, as
  an editor that takes Ctrl+C for its own use does.
It exits with $QV_EDITOR_STATUS (default 0).
"""
import os
import shutil
import signal
import sys

name = sys.argv[1] if len(sys.argv) > 1 else ""
with open(os.environ["QV_EDITOR_LOG"], "a", encoding="utf-8") as log:
    log.write(" ".join(sys.argv[1:]) + "\n")
if name == "quorvet.ent" and os.environ.get("QV_SUPPLY"):
    shutil.copyfile(os.environ["QV_SUPPLY"], name)
if name == "quorvet.txt" and os.environ.get("QV_REPORT_COPY"):
    shutil.copyfile(name, os.environ["QV_REPORT_COPY"])
if os.environ.get("QV_INTERRUPT"):
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    os.kill(os.getpid(), signal.SIGINT)
sys.exit(int(os.environ.get("QV_EDITOR_STATUS", "0")))
