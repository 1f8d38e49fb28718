#!/usr/bin/env python3
"""Writes the seed corpora of the settings-block and dialog-field targets:
one plausible block of each class as a worksheet stores it, and a few texts
for each field. Run from the repository root after changing the layouts."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def names(prefix):
    return b"".join(("%s %d" % (prefix, i)).encode().ljust(24, b"\0") for i in range(16))


def words(values):
    return b"".join(struct.pack("<I", v) for v in (values + [0] * 16)[:16])


def saved(period_ms=100.0, block=1, flags=3, tail=1000):
    return struct.pack("<fIII", period_ms, block, flags, tail)


def unit(name="VRNX000001"):
    return name.encode().ljust(64, b"\0")


def analog(rows):
    return (names("Vrnx A/D") + words(rows) + words([2] * 16) + words([0x700008] * 16) + unit() +
            saved())


def frequency(counters):
    return (names("Vrnx F/P") + words(counters) + words([2] * 16) + words([8] * 16) +
            words([0] * 16) + b"\0" * 64 + unit() + saved())


def digital(lines, output):
    return (names("Vrnx DOUT" if output else "Vrnx DIN") + words(lines) +
            words([1 if output else 0] * 16) + words([0x10, 0] * 8) + unit() + saved())


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder, name)
    with open(path, "wb") as f:
        f.write(data)


# First byte: class in the low two bits, channel count above.
blocks = {
    "analog": (0, 2, analog([1, 2])),
    "frequency": (1, 4, frequency([1, 2, 3, 4])),
    "digital-in": (2, 3, digital([1, 2, 3], False)),
    "digital-out": (3, 1, digital([9], True)),
}
for name, (cls, channels, block) in blocks.items():
    assert len(block) == (784 if cls == 1 else 656), name
    write("settings_block", name + ".bin", bytes([cls | channels << 2]) + block)

# First byte: field (0 rate, 1 block size, 2 module name, 3 description,
# 4 channel name), bit 7 for a comma as the decimal separator.
fields = {
    "rate": (0, b"100"), "rate-comma": (0x80, b"12,5"), "block": (1, b"10"),
    "module-name": (2, b"Analog"), "description": (3, b"Four analog inputs"),
    "channel-name": (4, b"temperature"),
}
for name, (field, text) in fields.items():
    write("dialog_fields", name + ".bin", bytes([field]) + text)
