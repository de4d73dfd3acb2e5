#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: corpus/parameterFile from the
parameter fixtures, hand-made files and long decimals near the halfway
points between doubles, corpus/render from hand-picked values and layouts,
corpus/report from parameter sets that take the calculation down its paths.
Regression inputs kept beside these are left alone: this only adds or
rewrites the seeds named here."""
import math
import os
import struct
from fractions import Fraction

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "fixtures", "parameters")


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# ---- parameterFile: two header bytes, then the file ----

def header(pieces="whole", size=1024, refuse=False):
    kind = {"whole": 0, "fixed": 1, "random": 2, "alternating": 3}[pieces]
    bits = (size - 1) | kind << 10 | (0x1000 if refuse else 0)
    return struct.pack("<H", bits)


def parameter_seeds():
    for name in sorted(os.listdir(fixtures)):
        with open(os.path.join(fixtures, name), "rb") as f:
            content = f.read()
        stem = os.path.splitext(name)[0]
        write("parameterFile", stem, header() + content)
        write("parameterFile", stem + "_bytewise", header("fixed", 1) + content)

    rest = b"2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n"
    hand = {
        "repeat_counts": b"3*1.5\r\n1*\r\n2*3*1.5\r\n",
        "repeat_then_blank": b"3* 1.5\r\n" + rest,
        "zero_repeat": b"0*1.5\r\n" + rest,
        "quoted": b"'1.5'\r\n" + rest,
        "quoted_empty_then_text": b"''x\r\n\"\"\r\n()\r\n(  )\r\n5\r\n6\r\n7\r\n",
        "quoted_doubled_across_lines": b"'it''s\r\nxcontinued'\r\n" + rest,
        "parenthesised_repeat": b"(2*1.0,3.0)\r\n" + rest,
        "unclosed_quote": b"'1.5\r\n2\r\n",
        "comment_lines": b"  , thrust\r\n/\r\n\t\r\n\r\n1.4 (adim)\r\n1.4, gamma\r\n1.4/gamma\r\n5\r\n6\r\n7\r\n",
        "lone_cr": b"5\r6\n2\n3\n4\n5\n6\n7",
        "integers": b"1\n2\n3\n4\n5\n16#1F4\n7\n",
        "integer_forms": b"1\n2\n3\n4\n5\n-2147483648\n7\n",
        "integer_radix_bad": b"1\n2\n3\n4\n5\n1#0\n7\n",
        "integer_two_marks": b"1\n2\n3\n4\n5\n16#1#2\n7\n",
        "integer_ctrl_z": b"1\n2\n3\n4\n5\n12\x1a3\n7\n",
        "integer_nul": b"1\n2\n3\n4\n5\n12\x003\n7\n",
        "reals_extremes": b"1e400\n",
        "reals_small": b"1e-400\n0e9999\n4e-320\n-0\n1.0D3\n5\n1.5-3\n",
        "reals_many_digits": b"1.2345678901234567890123456789e5\n" + rest,
        "value_259": b"0" * 258 + b"1\n" + rest,
        "value_260": b"0" * 259 + b"1\n" + rest,
        "more_than_seven": b"1\n2\n3\n4\n5\n6\n7\n8\n9\n",
        "two_on_a_line": b"750 2.5\n1 000\n1,4\n4\n5\n6\n7\n",
    }
    for name, content in hand.items():
        write("parameterFile", name, header() + content)

    # Buffer edges: a CR LF, a value and a skipped line split at byte 1024.
    boundary = {
        "crlf_split_at_1024": b" " * 1023 + b"\r\n" + b"1\r\n" + rest,
        "value_split_at_1024": b"\n" * 1022 + b"12.5e1\r\n" + rest,
        "skip_split_at_1024": b"1 " + b"x" * 1030 + b"\r\n" + rest,
        "blanks_then_value": b" \t" * 700 + b"9\r\n" + rest,
    }
    for name, content in boundary.items():
        write("parameterFile", name, header() + content)
        write("parameterFile", name + "_random", header("random", 97) + content)
        write("parameterFile", name + "_alternating", header("alternating", 17) + content)
    write("parameterFile", "refused_at_end", header(refuse=True) + b"1\n2\n3\n")
    write("parameterFile", "refused_after_seven", header(refuse=True) + b"1\n2\n3\n4\n5\n6\n7")


# Long decimals near the halfway points between two doubles, where the
# conversion must look past 19 digits to round: the halfway point written
# out in full, cut to 20, 24 and 25 significant digits, and the 24-digit
# cut one unit up; each beside the double below it and above it.

def decimal_text(value, digits):
    """value (a positive Fraction) cut to `digits` significant digits, as
    d.ddd...E<exponent>."""
    exponent = 0
    while value >= 10:
        value /= 10
        exponent += 1
    while value < 1:
        value *= 10
        exponent -= 1
    scaled = math.floor(value * 10 ** (digits - 1))
    text = str(scaled)
    return f"{text[0]}.{text[1:]}E{exponent}"


def full_decimal(value):
    """value (a positive Fraction whose denominator is a power of two) in
    full, as a plain decimal."""
    whole, rest = divmod(value, 1)
    digits = ""
    while rest:
        rest *= 10
        digit, rest = divmod(rest, 1)
        digits += str(digit)
    return f"{whole}.{digits or '0'}"


def halfway_texts(x):
    above = math.nextafter(x, math.inf)
    # Past the largest double, halfway to where the next would be: there a
    # value starts to be too large.
    half = Fraction(x) + Fraction(math.ulp(x)) / 2
    texts = [decimal_text(half, n) for n in (20, 24, 25)]
    cut = decimal_text(half, 24)
    mantissa, exponent = cut.split("E")
    up = int(mantissa.replace(".", "")) + 1
    texts.append(f"{str(up)[0]}.{str(up)[1:]}E{exponent}")
    full = full_decimal(half)
    if len(full) <= 250:
        texts.append(full)
    neighbours = [x] + ([above] if math.isfinite(above) else [])
    return [text.encode() for text in texts] + [repr(v).encode() for v in neighbours]


def long_decimal_seeds():
    near = {"one": 1.0, "tenth": 0.1, "thrust": 1000.0, "ambient": 1.0e5, "gamma": 1.2, "diameter": 0.02,
            "tolerance": 1.0e-3, "1e23": 1e23, "two_to_53": 2.0 ** 53, "largest": 1.7976931348623157e308,
            "smallest_normal": 2.2250738585072014e-308}
    for name, x in near.items():
        texts = halfway_texts(x)
        # The seven lines: the texts in turn on the real lines, the
        # iteration limit a whole number.
        lines = [texts[i % len(texts)] for i in range(6)]
        content = b"\r\n".join(lines[:5] + [b"50"] + lines[5:]) + b"\r\n"
        write("parameterFile", f"halfway_{name}", header() + content)


# ---- render: operations, see render_fuzz.cpp ----

def width_byte(w):
    return bytes([w - 1])


def digits_byte(d):
    return bytes([d - 1])


def raw_double(bits, w=20, d=9):
    return b"\x00" + struct.pack("<Q", bits) + width_byte(w) + digits_byte(d)


def integer(value, w):
    return b"\x01" + struct.pack("<i", value) + bytes([w - 1])


def text_double(text, w=20, d=9):
    return b"\x02" + bytes([len(text)]) + text + width_byte(w) + digits_byte(d)


def dyadic(m, e, w=20, d=9):
    return b"\x03" + struct.pack("<ih", m, e) + width_byte(w) + digits_byte(d)


def block(items, drop_last=False):
    body = b""
    for item in items:
        kind = item[0]
        if kind == "blanks":
            body += b"\x00" + bytes([item[1] - 1])
        elif kind == "tab":
            body += b"\x01" + bytes([item[1] - 1])
        elif kind == "text":
            body += b"\x02" + bytes([len(item[1])]) + item[1]
        elif kind == "int":
            body += b"\x03" + bytes([item[1] - 1]) + struct.pack("<i", item[2])
        elif kind == "sci":
            body += b"\x04" + width_byte(item[1]) + digits_byte(item[2]) + struct.pack("<d", item[3])
        else:
            body += b"\x05"
    return b"\x04" + bytes([len(items)]) + body + bytes([1 if drop_last else 0])


def render_seeds():
    edge_values = [b"1.0E7", b"0.0", b"-0.0", b"-2.5E-3", b"1.234567890123E+05", b"9.9999999996",
                   b"1.2345678935", b"1.0E100", b"-1.0E-100", b"9.99999999996E99", b"1.01325E+05",
                   b"-123.456", b"1.0E-14", b"-1.5E-15", b"0.1235", b"2.675", b"5e-324",
                   b"1.7976931348623157e308", b"2.2250738585072014e-308", b"123456789012345678"]
    write("render", "edge_values", b"".join(text_double(v) for v in edge_values))
    write("render", "edge_values_narrow",
          b"".join(text_double(v, 10, 2) + text_double(v, 8, 2) + text_double(v, 40, 24) for v in edge_values))
    specials = [0x7FF0000000000000, 0xFFF0000000000000, 0xFFF8000000000000, 0x7FF8000000000000,
                0x7FF0000000000001, 0xFFF4000000000000, 0x0000000000000001, 0x8000000000000000]
    write("render", "special_bits", b"".join(raw_double(b) + raw_double(b, 5, 1) for b in specials))
    # Exact 18-digit expansions ending in 5: m / 2^17 with 2^17 <= m < 10 * 2^17, m odd.
    write("render", "exact_ties", b"".join(dyadic(m, -17) for m in (131073, 655361, 1310719, 999999)))
    write("render", "integers", b"".join(integer(v, w) for v, w in
                                         [(500, 10), (2147483647, 10), (-2147483648, 10), (-2147483648, 11),
                                          (1, 6), (0, 8), (-7, 8), (123456789, 8), (-1, 1)]))
    write("render", "layout_overwrite", block([("tab", 3), ("text", b"ab"), ("tab", 2), ("text", b"c"),
                                               ("blanks", 4)]))
    write("render", "layout_breaks", block([("break",)]) + block([("blanks", 5), ("break",)]) +
          block([("text", b"")]))
    write("render", "layout_row", block([("int", 6, 1), ("sci", 20, 9, 101325.0), ("sci", 17, 9, -123.456),
                                         ("sci", 10, 2, 1e-14), ("break",), ("text", b"Itera\xe7\xe3o")]))
    write("render", "layout_missing_value", block([("text", b"x"), ("int", 6, 1), ("text", b"y"),
                                                   ("sci", 20, 9, 1.0), ("text", b"z")], drop_last=True))


# ---- report: the seven parameters, see report_fuzz.cpp ----

def report_seed(thrust=1000.0, ambient=1.0e5, ratio=10.0, gamma=1.2, diameter=0.02, iterations=50,
                tolerance=1.0e-3):
    # The iteration limit as report_fuzz.cpp reduces it: (n % 2001) - 1000.
    return (struct.pack("<5d", thrust, ambient, ratio, gamma, diameter) + struct.pack("<I", iterations + 1000)
            + struct.pack("<d", tolerance))


def report_seeds():
    seeds = {
        "example": report_seed(),
        "every_row": report_seed(iterations=300, tolerance=0.0),
        "no_iteration": report_seed(iterations=0),
        "negative_limit": report_seed(iterations=-5),
        "solver_not_converging": report_seed(ratio=0.5),
        "sonic_throat": report_seed(ratio=1.0, gamma=1.4),
        "gamma_1": report_seed(gamma=1.0),
        "zero_thrust": report_seed(thrust=0.0),
        "zero_over_zero": report_seed(thrust=0.0, ambient=0.0),
        "zero_diameter": report_seed(diameter=0.0),
        "overflow": report_seed(thrust=1e308),
        "throat_area_overflow": report_seed(diameter=1e154),
        "negative_gamma": report_seed(gamma=-0.5),
        "subnormal_ambient": report_seed(ambient=4e-320, tolerance=-0.0),
    }
    for name, content in seeds.items():
        write("report", name, content)


parameter_seeds()
long_decimal_seeds()
render_seeds()
report_seeds()
