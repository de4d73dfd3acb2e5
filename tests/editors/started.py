"""The processes a test starts that outlive their parent (a tmux server, a
virtual display), written one per line as "pid name" to the file named by
QUORVET_STARTED_PIDS, so that whoever runs the tests can end them should a
test itself be killed before its clean-up."""
import os


def record(pid, name):
    path = os.environ.get("QUORVET_STARTED_PIDS")
    if path:
        with open(path, "a", encoding="ascii") as pids:
            pids.write(f"{pid} {name}\n")
