"""Checks that a generated file in the sources is what its generator writes
today: runs the generator and compares its standard output with the file,
byte for byte.

  sameAsGenerated.py FILE GENERATOR [ARGUMENT...]

Exit status 0 when they are the same; otherwise 1, with the first
differing lines."""
import difflib
import pathlib
import subprocess
import sys


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    path = pathlib.Path(sys.argv[1])
    written = subprocess.run(sys.argv[2:], stdout=subprocess.PIPE, check=True).stdout
    kept = path.read_bytes()
    if written == kept:
        print(f"{path}: the same as its generator writes")
        return 0
    print(f"{path}: differs from what its generator writes; regenerate it with: {' '.join(sys.argv[2:])}")
    lines = difflib.unified_diff(kept.decode(errors="replace").splitlines(),
                                 written.decode(errors="replace").splitlines(),
                                 "kept", "generated", lineterm="", n=1)
    for number, line in enumerate(lines):
        if number == 40:
            print("...")
            break
        print(line)
    return 1


if __name__ == "__main__":
    sys.exit(main())
