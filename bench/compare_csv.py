#!/usr/bin/env python3
"""Checks that two vrnx-sim results folders hold the same data: the same
files and rows, every time stamp the same text, and every sample the same
text, or, where the first was written with "%.7g" samples (older builds)
and the second with shortest round-trip ones, the second's sample read as a
float and written with "%.7g" is the first's.

Usage: bench/compare_csv.py OLD_FOLDER NEW_FOLDER
"""
import glob
import os
import struct
import sys


def rows(path):
    with open(path) as f:
        return [line.rstrip("\n").split(",") for line in f
                if not line.startswith("#") and not line.startswith("time_s")]


def as_float(text):
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


old_dir, new_dir = sys.argv[1], sys.argv[2]
files = sorted(glob.glob(os.path.join(old_dir, "*.csv")))
if not files:
    sys.exit("no CSV files in " + old_dir)
samples = 0
for old in files:
    new = os.path.join(new_dir, os.path.basename(old))
    a, b = rows(old), rows(new)
    if len(a) != len(b):
        sys.exit("%s: %d rows against %d" % (old, len(a), len(b)))
    for n, (ra, rb) in enumerate(zip(a, b)):
        if ra[0] != rb[0] or len(ra) != len(rb):
            sys.exit("%s row %d: %s against %s" % (old, n, ra, rb))
        for x, y in zip(ra[1:], rb[1:]):
            if x != y and "%.7g" % as_float(y) != x:
                sys.exit("%s row %d: %s against %s" % (old, n, x, y))
            samples += 1
print("same data: %d files, %d samples" % (len(files), samples))
