#!/usr/bin/env python3
"""Lists the resources of a PE file as TYPE NAME lines (types and names as
numbers or upper-case strings), so the cross build can be checked for what
the host and Windows will look up."""
import struct
import sys

TYPE_NAMES = {2: "BITMAP", 4: "MENU", 5: "DIALOG", 6: "STRING"}


def main(path):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE file")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    if rsrc_rva == 0:
        return
    table = optional + optional_size
    base = None
    for i in range(sections):
        s = table + 40 * i
        vsize, vaddr, rsize, rptr = struct.unpack_from("<IIII", data, s + 8)
        if vaddr <= rsrc_rva < vaddr + max(vsize, rsize):
            base = rptr + (rsrc_rva - vaddr)
    if base is None:
        sys.exit(f"{path}: resource section not found")

    def name_of(entry_name):
        if entry_name & 0x80000000:
            off = base + (entry_name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, off)[0]
            return data[off + 2:off + 2 + 2 * length].decode("utf-16-le")
        return entry_name

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for k in range(named + ids):
            yield struct.unpack_from("<II", data, base + offset + 16 + 8 * k)

    for type_name, type_off in entries(0):
        t = name_of(type_name)
        t = TYPE_NAMES.get(t, t)
        for res_name, _ in entries(type_off & 0x7FFFFFFF):
            print(t, name_of(res_name))


if __name__ == "__main__":
    main(sys.argv[1])
