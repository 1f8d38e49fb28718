#!/usr/bin/env python3
"""Reads a vrnx-sim results folder's results.h5 with h5py as its users do and
checks it against the folder's CSV files: every attribute a str or a number
(never bytes), the numbers numeric, time_s each channel's dimension scale, a
unit on every dataset, and the same times and samples as the CSV files.

Usage: read_results_h5py.py FOLDER EXPERIMENT_FILE_NAME
Prints "h5py: N groups, M samples" and exits 0, or exits 1 naming the fault.
"""
import csv
import glob
import os
import sys

import h5py
import numpy

# The HDF5 dimension-scale library's own bookkeeping, as h5py writes it too.
SCALE_ATTRIBUTES = {"CLASS", "NAME", "REFERENCE_LIST", "DIMENSION_LIST"}


def fail(text):
    sys.exit("read_results_h5py: " + text)


def check_attributes(where, attrs):
    for key, value in attrs.items():
        if key in SCALE_ATTRIBUTES:
            continue
        if not isinstance(value, (str, numpy.integer, numpy.floating)):
            fail("%s attribute %r is %r (%s), not a str or a number"
                 % (where, key, value, type(value).__name__))


def read_csv(path):
    meta, rows = {}, []
    with open(path, encoding="utf-8", newline="") as f:
        lines = [line for line in f]
    for line in lines:
        if line.startswith("# "):
            key, _, value = line[2:].rstrip("\n").partition(": ")
            meta[key] = value
    body = [line for line in lines if not line.startswith("#")]
    table = list(csv.reader(body))
    return meta, table[0], table[1:]


folder, experiment_name = sys.argv[1], sys.argv[2]
f = h5py.File(os.path.join(folder, "results.h5"), "r")
check_attributes("/", f.attrs)
if f.attrs["experiment file"] != experiment_name:
    fail("experiment file is %r, not %r" % (f.attrs["experiment file"], experiment_name))
if not isinstance(f.attrs["seed"], numpy.integer):
    fail("seed is no whole number: %r" % f.attrs["seed"])

samples = 0
csv_files = sorted(glob.glob(os.path.join(folder, "*.csv")))
if len(csv_files) != len(f):
    fail("%d groups for %d CSV files" % (len(f), len(csv_files)))
for path in csv_files:
    meta, header, rows = read_csv(path)
    name = os.path.basename(path)[:-4]
    g = f[name]
    check_attributes(name, g.attrs)
    if int(f.attrs["seed"]) != int(meta["seed"]):
        fail("%s: seed %r against %r" % (name, f.attrs["seed"], meta["seed"]))
    if f.attrs["started"] != meta["started"] or f.attrs["command line"] != meta["command line"]:
        fail("%s: provenance differs from the CSV file's" % name)
    block = g.attrs["block size [scans]"]
    if not isinstance(block, numpy.integer) or "%d scans" % block != meta["block size"]:
        fail("%s: block size %r against %r" % (name, block, meta["block size"]))
    for key in ("rate requested [Hz]", "period requested [ms]", "rate achieved [Hz]",
                "period achieved [ms]"):
        if not isinstance(g.attrs[key], numpy.floating):
            fail("%s: %s is %r, no number" % (name, key, g.attrs[key]))
    time = g["time_s"]
    check_attributes(name + "/time_s", time.attrs)
    if time.attrs["unit"] != "s":
        fail("%s/time_s has no unit s" % name)
    times = [float(r[0]) for r in rows]
    if len(time) != len(rows) or not numpy.allclose(time[:], times, rtol=0, atol=5e-7):
        fail("%s: time_s differs from the CSV file's" % name)
    for dataset in g.values():
        if dataset.name.endswith("/time_s"):
            continue
        check_attributes(dataset.name, dataset.attrs)
        scales = dataset.dims[0]
        if len(scales) != 1 or scales[0].name != time.name:
            fail("%s: its dimension scale is %r, not %s" % (dataset.name, list(scales), time.name))
        column = header.index(dataset.attrs["csv column"])
        values = [float(r[column]) for r in rows]
        if not numpy.allclose(dataset[:], values, rtol=5e-7, atol=0):
            fail("%s: samples differ from the CSV file's" % dataset.name)
        if dataset.attrs["csv column"] != "%s [%s]" % (dataset.name.split("/")[-1],
                                                        dataset.attrs["unit"]):
            fail("%s: unit %r" % (dataset.name, dataset.attrs["unit"]))
        for key in ("blocks", "samples"):
            if not isinstance(dataset.attrs[key], numpy.integer):
                fail("%s: %s is %r, no whole number" % (dataset.name, key, dataset.attrs[key]))
        samples += len(values)
print("h5py: %d groups, %d samples" % (len(f), samples))
