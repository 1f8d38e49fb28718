#!/usr/bin/env python3
"""Prints the version resource of a PE file as Windows shows it in a file's
Properties: the fixed file and product versions, then every string of its
StringFileInfo, one "NAME: VALUE" line each; and the PE header's time stamp.
Exit 1 when the file has no version resource."""
import struct
import sys

import pe_file

RT_VERSION = 16


def file_offset(sections, rva):
    at = pe_file.file_offset(sections, rva)
    if at is None:
        sys.exit(f"address {rva:#x} lies in no section")
    return at


def version_resource(data):
    try:
        stamp, rsrc_rva, sections = pe_file.sections_of(data)
    except pe_file.NotPe as e:
        sys.exit(str(e))
    if rsrc_rva == 0:
        return stamp, None
    base = file_offset(sections, rsrc_rva)

    def entries(offset):
        return pe_file.entries(data, base, offset)

    for type_id, type_off in entries(0):
        if type_id != RT_VERSION:
            continue
        for _, name_off in entries(type_off & 0x7FFFFFFF):
            for _, lang_off in entries(name_off & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + lang_off)
                at = file_offset(sections, rva)
                return stamp, data[at:at + size]
    return stamp, None


def blocks(data, start, end):
    """The children of a version block: (key, value bytes, value type, children span)."""
    p = start
    while p + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, p)
        if length == 0:
            break
        key_end = p + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[p + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        children = (value_at + value_bytes + 3) & ~3
        yield key, data[value_at:value_at + value_bytes], kind, (children, p + length)
        p = (p + length + 3) & ~3


def describe(resource):
    lines = []
    (key, fixed, _, (child, end)), = list(blocks(resource, 0, len(resource)))
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        sys.exit("not a version resource")
    fms, fls, pms, pls = struct.unpack_from("<IIII", fixed, 8)
    lines.append(f"FileVersion {fms >> 16}.{fms & 0xFFFF}.{fls >> 16}.{fls & 0xFFFF}")
    lines.append(f"ProductVersion {pms >> 16}.{pms & 0xFFFF}.{pls >> 16}.{pls & 0xFFFF}")
    for key, _, _, (c, e) in blocks(resource, child, end):
        if key != "StringFileInfo":
            continue
        for _, _, _, (tc, te) in blocks(resource, c, e):
            for name, value, _, _ in blocks(resource, tc, te):
                lines.append(f"{name}: {value.decode('utf-16-le').rstrip(chr(0))}")
    return lines


def main(path):
    data = open(path, "rb").read()
    stamp, resource = version_resource(data)
    if resource is None:
        print(f"{path}: no version resource", file=sys.stderr)
        return 1
    print("\n".join(describe(resource)))
    print(f"TimeDateStamp {stamp}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
