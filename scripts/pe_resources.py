#!/usr/bin/env python3
"""Lists the resources of a PE file as TYPE NAME lines (types and names as
numbers or upper-case strings), so the cross build can be checked for what
the host and Windows will look up."""
import struct
import sys

from pe_file import NotPe, entries as pe_entries, file_offset, sections_of

TYPE_NAMES = {2: "BITMAP", 4: "MENU", 5: "DIALOG", 6: "STRING"}


def main(path):
    data = open(path, "rb").read()
    try:
        _, rsrc_rva, sections = sections_of(data)
    except NotPe as e:
        sys.exit(f"{path}: {e}")
    if rsrc_rva == 0:
        return
    base = file_offset(sections, rsrc_rva)
    if base is None:
        sys.exit(f"{path}: resource section not found")

    def name_of(entry_name):
        if entry_name & 0x80000000:
            off = base + (entry_name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, off)[0]
            return data[off + 2:off + 2 + 2 * length].decode("utf-16-le")
        return entry_name

    def entries(offset):
        return pe_entries(data, base, offset)

    for type_name, type_off in entries(0):
        t = name_of(type_name)
        t = TYPE_NAMES.get(t, t)
        for res_name, _ in entries(type_off & 0x7FFFFFFF):
            print(t, name_of(res_name))


if __name__ == "__main__":
    main(sys.argv[1])
