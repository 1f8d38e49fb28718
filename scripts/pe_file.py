"""The parts of a PE file the resource checks read: the header's time stamp,
the sections, and the resource directory's entries. Used by pe_resources.py
and pe_version.py."""
import struct


class NotPe(Exception):
    pass


def sections_of(data):
    """(time stamp, resource directory's address or 0, sections as
    (virtual size, virtual address, raw size, raw offset))."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotPe("not a PE file")
    count = struct.unpack_from("<H", data, pe + 6)[0]
    stamp = struct.unpack_from("<I", data, pe + 8)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(count)]
    return stamp, rsrc_rva, sections


def file_offset(sections, rva):
    """Where an address lies in the file, or None."""
    for vsize, vaddr, rsize, rptr in sections:
        if vaddr <= rva < vaddr + max(vsize, rsize):
            return rptr + rva - vaddr
    return None


def entries(data, base, offset):
    """The (name or id, offset) entries of the resource directory at offset."""
    named, ids = struct.unpack_from("<HH", data, base + offset + 12)
    for k in range(named + ids):
        yield struct.unpack_from("<II", data, base + offset + 16 + 8 * k)
