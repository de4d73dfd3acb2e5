"""Parameter files that take the program down its different paths: complete
runs, the read failures and the arithmetic faults. Every build must give the
same exit status, standard error and report bytes for each."""
import pathlib

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures"


def params(thrust="1000", ambient="1.0E5", ratio="10", gamma="1.2", diameter="0.02",
           iterations="50", tolerance="1.0E-3"):
    return "\r\n".join([thrust, ambient, ratio, gamma, diameter, iterations, tolerance]).encode() + b"\r\n"


CASES = [
    ("example", params()),
    ("no iteration", params(iterations="0")),
    ("every row, several buffers", params(iterations="300", tolerance="0")),
    ("solver not converging", params(ratio="0.5")),
    ("sonic throat", params(ratio="1", gamma="1.4")),
    ("subsonic start of the solver", params(ratio="10", gamma="1.4")),
    ("forms of numbers", b"1.0D3 thrust\r\n  1+5, ambient\r\n\r\n 3*10\n'' \r\n16#32\r\n"),
    ("forms of numbers, continued", b"1e3\n1e5\n10\n1.2\n0.02\n#32\n1.0E-3"),
    ("subnormal and negative zero", params(ambient="4e-320", tolerance="-0")),
    ("zero thrust, fault in the second iteration", params(thrust="0")),
    ("gamma 1", params(gamma="1")),
    ("zero diameter", params(diameter="0")),
    ("overflow", params(thrust="1e308")),
    ("overflow of the throat area", params(diameter="1e154")),
    ("overflow of the throat area, no iteration", params(diameter="1e154", iterations="0")),
    ("overflow of the first chamber pressure", params(thrust="1e308", iterations="1")),
    ("zero throat area, one iteration", params(diameter="0", iterations="1")),
    ("zero over zero", params(thrust="0", ambient="0")),
    ("negative base", params(gamma="-0.5")),
    ("real too large", params(diameter="1e400")),
    ("integer out of range", params(iterations="2147483648")),
    ("value too long", params(ratio="1" + "0" * 300)),
    ("quoted value", params(gamma="'1.2'")),
    ("five values", params()[:22]),
] + [(f"fixture {path.name}", path.read_bytes()) for path in sorted((FIXTURES / "parameters").glob("*.ent"))]
