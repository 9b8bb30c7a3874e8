#!/usr/bin/python3
"""Random bit fields decoded by chartdecode and by an independent oracle.

The oracle works on whole integers: int.from_bytes for the field, two's complement by
subtraction, struct '<e', '<f' and '<d' for IEEE 754. Prints its seed; set CHART_SEED to repeat.
"""

import decimal
import math
import os
import random
import struct
import subprocess
import sys

LENGTHS = list(range(1, 9)) + [12, 16, 20, 24, 32, 48, 64]


def case(rng):
    n = rng.choice(LENGTHS)
    kind = rng.randrange(4)
    floats = [b for b in (16, 32, 64) if b <= 8 * n]
    if kind == 2 and floats:
        bits = rng.choice(floats)
        start_bit = 0
        start_byte = rng.randint(0, n - bits // 8)
    else:
        if kind == 2:
            kind = 0
        bits = rng.randint(1, min(64, 8 * n))
        start_byte, start_bit = divmod(rng.randint(0, 8 * n - bits), 8)
    endian = rng.randrange(2)
    payload = bytes(rng.randrange(256) for _ in range(n))
    if rng.random() < 0.1:
        payload = b"\xff" * n
    huge = rng.random() < 0.1
    factor = rng.choice([1.0, 0.1, -2.5, rng.uniform(-1e6, 1e6), 1e308 if huge else 3.0])
    offset = rng.choice([0.0, -40.0, rng.uniform(-1e3, 1e3), -1e308 if huge else 7.0])
    logic = rng.randrange(1 << bits)
    if kind == 3 and rng.random() < 0.5:
        logic = field(payload, start_byte * 8 + start_bit, bits, endian)
    return (n, start_byte, start_bit, bits, endian, kind, factor, offset, logic, payload)


def field(payload, p, bits, endian):
    n = len(payload)
    mask = (1 << bits) - 1
    if endian == 0:
        return (int.from_bytes(payload, "little") >> p) & mask
    return (int.from_bytes(payload, "big") >> (8 * n - p - bits)) & mask


def qt_g17(v):
    """Qt's 'g' 17: 17 significant digits with exact ties rounded away from zero (printf rounds
    them to even), trailing zeros dropped, a zero of either sign as "0"."""
    if v == 0:
        return "0"
    d = decimal.Context(prec=17, rounding=decimal.ROUND_HALF_UP).plus(decimal.Decimal(v))
    sign, digits, exponent = d.as_tuple()
    digits = "".join(map(str, digits)).rstrip("0") or "0"
    e10 = len(d.as_tuple().digits) + exponent - 1
    minus = "-" if sign else ""
    if e10 < -4 or e10 >= 17:
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return "%s%se%s%02d" % (minus, mantissa, "-" if e10 < 0 else "+", abs(e10))
    if e10 < 0:
        return minus + "0." + "0" * (-e10 - 1) + digits
    whole = digits[:e10 + 1].ljust(e10 + 1, "0")
    fraction = digits[e10 + 1:]
    return minus + whole + ("." + fraction if fraction else "")


def oracle(c):
    n, start_byte, start_bit, bits, endian, kind, factor, offset, logic, payload = c
    raw = field(payload, start_byte * 8 + start_bit, bits, endian)
    if kind == 3:
        return (True, str(raw), 1.0 if raw == logic else 0.0)
    if kind == 1:
        number = raw - (1 << bits) if raw >> (bits - 1) & 1 else raw
        text = str(number)
        number = float(number)
    elif kind == 2:
        fmt = {16: "<e", 32: "<f", 64: "<d"}[bits]
        number = struct.unpack(fmt, raw.to_bytes(bits // 8, "little"))[0]
        if bits == 16 and (raw >> 10) & 0x1F == 31:
            return (False,)
        if not math.isfinite(number):
            return (False,)
        text = qt_g17(number)
    else:
        number = float(raw)
        text = str(raw)
    value = number * factor + offset
    if not math.isfinite(value):
        return (False,)
    return (True, text, value)


def main():
    tool = sys.argv[1]
    seed = int(os.environ.get("CHART_SEED", random.SystemRandom().randrange(1 << 32)))
    count = int(os.environ.get("CHART_CASES", "20000"))
    print("seed", seed)
    rng = random.Random(seed)
    cases = [case(rng) for _ in range(count)]
    lines = "".join("%d %d %d %d %d %d %r %r %d %s\n" % (c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8],
                                                           c[9].hex()) for c in cases)
    out = subprocess.run([tool], input=lines.encode(), capture_output=True, check=True).stdout.decode().splitlines()
    assert len(out) == len(cases), "chartdecode answered %d of %d" % (len(out), len(cases))
    failures = 0
    for c, got in zip(cases, out):
        want = oracle(c)
        parts = got.split(" ")
        ok = parts[0] == "1"
        bad = ok != want[0]
        if not bad and ok:
            bad = parts[1] != want[1] or not math.isclose(float(parts[2]), want[2], rel_tol=1e-12, abs_tol=0.0)
        if bad:
            failures += 1
            if failures <= 10:
                print("MISMATCH", c, "got", got, "want", want)
    print("cases", len(cases), "failures", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
