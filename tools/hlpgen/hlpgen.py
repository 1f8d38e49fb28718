#!/usr/bin/env python3
"""Builds a WinHelp 3.1 help file (.HLP) from the plain-text help source.

usage: hlpgen.py SOURCE OUTPUT

The source (docs/help/VRNX_DL.txt) is a list of topics, each opened by a line
"= TITLE", followed by "Context: NUMBER NAME" and paragraphs. A paragraph is a
run of non-empty lines; "== " starts a heading and "- " a bulleted item, each
ending the paragraph before it; *text* between single asterisks is set in
bold; {text|NAME} is a jump to the topic whose context name is NAME.
"Keywords: a; b" lines after the Context line give the topic's entries in the
viewer's Index; a keyword belongs to one topic. Lines starting with ";" are
comments. "Help file:" and "Copyright:" lines before the first topic name
the file. Text is UTF-8 and goes into the help file as Windows-1252.

What is written is the smallest file a WinHelp 3.1 reader opens by numeric
context: the internal file system with its directory, |SYSTEM, |FONT, |TOPIC
(LZ77-framed blocks holding literals only), |CONTEXT (context-name hashes to
topic offsets), |CTXOMAP (numeric contexts to topic offsets) and the keyword
index: |KWBTREE (keywords to their place in |KWDATA), |KWDATA (topic offsets)
and |KWMAP (the first keyword of each leaf page).
"""

import os
import re
import struct
import sys
from dataclasses import dataclass, field

# ---------------------------------------------------------------------------
# The source


@dataclass
class Paragraph:
    kind: str  # "title", "heading", "text" or "bullet"
    runs: list  # [(style, text)]: style False, True (bold) or a jump's context name


@dataclass
class Topic:
    title: str
    context_id: int = -1
    context_name: str = ""
    paragraphs: list = field(default_factory=list)
    keywords: list = field(default_factory=list)


@dataclass
class HelpSource:
    title: str = ""
    copyright: str = ""
    topics: list = field(default_factory=list)


class SourceError(Exception):
    pass


CONTEXT_NAME = re.compile(r"[A-Za-z0-9_.]+")


JUMP = re.compile(r"\{([^{}|]+)\|([^{}|]*)\}")


def split_runs(text, where):
    runs = []
    for i, piece in enumerate(JUMP.split(text)):
        kind = i % 3  # plain text, a jump's text, its context name
        if kind == 1:
            jump_text = piece
            continue
        if kind == 2:
            if not CONTEXT_NAME.fullmatch(piece):
                raise SourceError(f"{where}: jump '{jump_text}' names no context")
            runs.append((piece, jump_text))
            continue
        if "{" in piece or "}" in piece:
            raise SourceError(f"{where}: a jump is written {{text|NAME}}")
        parts = piece.split("*")
        if len(parts) % 2 == 0:
            raise SourceError(f"{where}: unpaired '*'")
        runs += [(i % 2 == 1, part) for i, part in enumerate(parts) if part]
    return runs


def parse_source(text):
    source = HelpSource()
    topic = None
    lines = []
    start = 0

    def flush():
        nonlocal lines
        if not lines:
            return
        where = f"line {start}"
        joined = " ".join(line.strip() for line in lines)
        lines = []
        if topic is None:
            raise SourceError(f"{where}: text before the first topic")
        if joined.startswith("== "):
            kind, joined = "heading", joined[3:]
        elif joined.startswith("- "):
            kind, joined = "bullet", joined[2:]
        else:
            kind = "text"
        topic.paragraphs.append(Paragraph(kind, split_runs(joined.strip(), where)))

    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith(";"):
            continue
        if not line.strip():
            flush()
            continue
        if line.startswith("= "):
            flush()
            topic = Topic(title=line[2:].strip())
            topic.paragraphs.append(Paragraph("title", [(False, topic.title)]))
            source.topics.append(topic)
            continue
        if topic is None and ":" in line:
            key, value = line.split(":", 1)
            if key == "Help file":
                source.title = value.strip()
                continue
            if key == "Copyright":
                source.copyright = value.strip()
                continue
        if topic is not None and line.startswith("Context:") and not lines:
            fields = line[len("Context:"):].split()
            if len(fields) != 2 or not fields[0].isdigit() or not CONTEXT_NAME.fullmatch(fields[1]):
                raise SourceError(f"line {number}: expected 'Context: NUMBER NAME'")
            topic.context_id, topic.context_name = int(fields[0]), fields[1]
            continue
        if topic is not None and line.startswith("Keywords:") and not lines:
            words = [w.strip() for w in line[len("Keywords:"):].split(";")]
            if not all(words):
                raise SourceError(f"line {number}: an empty keyword")
            topic.keywords += words
            continue
        if line.startswith(("- ", "== ")):
            flush()  # items and headings need no blank line before them
        if not lines:
            start = number
        lines.append(line)
    flush()

    if not source.topics:
        raise SourceError("no topic")
    seen_ids, seen_hashes = set(), {}
    for t in source.topics:
        if t.context_id < 0:
            raise SourceError(f"topic '{t.title}' has no Context line")
        if t.context_id in seen_ids:
            raise SourceError(f"context {t.context_id} used twice")
        seen_ids.add(t.context_id)
        h = context_hash(t.context_name)
        if h in seen_hashes:
            raise SourceError(f"contexts {seen_hashes[h]} and {t.context_name} hash alike")
        seen_hashes[h] = t.context_name
    keyword_topics = {}
    for t in source.topics:
        for word in t.keywords:
            key = word.lower()
            if key in keyword_topics:
                # The viewers open a keyword's one topic at once; a keyword
                # with two would need a list of topics that not all show.
                raise SourceError(f"keyword '{word}' in '{keyword_topics[key]}' and '{t.title}'")
            keyword_topics[key] = t.title
    for t in source.topics:
        for paragraph in t.paragraphs:
            for style, text in paragraph.runs:
                if isinstance(style, str) and style.lower() not in (n.lower() for n in seen_hashes.values()):
                    raise SourceError(f"topic '{t.title}': jump '{text}' to unknown context {style}")
    return source


def encode_text(text):
    return text.encode("cp1252")


# ---------------------------------------------------------------------------
# Little encoders of the format


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def compressed_ushort(v):
    """One byte for values below 128, else two; the low bit tells which."""
    assert 0 <= v < 0x8000
    return bytes([v * 2]) if v < 0x80 else u16(v * 2 + 1)


def compressed_short(v):
    """One byte (biased by 0x80) for -64..63, else two (biased by 0x8000).
    Negative values are kept to one byte, where every reader agrees."""
    if -64 <= v < 64:
        return bytes([0x80 + v * 2])
    assert 0 <= v < 0x4000
    return u16(0x8000 + v * 2 + 1)


def compressed_long(v):
    assert 0 <= v < 0x40000000
    return u16(0x8000 + v * 2) if v < 0x4000 else u32(0x80000000 + v * 2 + 1)


def context_hash(name):
    """The hash under which |CONTEXT files a context name."""
    h = 0
    for c in name:
        if "A" <= c <= "Z":
            x = ord(c) - ord("A") + 17
        elif "a" <= c <= "z":
            x = ord(c) - ord("a") + 17
        elif "1" <= c <= "9":
            x = ord(c) - ord("0")
        elif c == "0":
            x = 10
        elif c == ".":
            x = 12
        elif c == "_":
            x = 13
        else:
            continue
        h = (h * 43 + x) & 0xFFFFFFFF
    return h - (1 << 32) if h & 0x80000000 else h


# ---------------------------------------------------------------------------
# Fonts and paragraph formats

FACE_NAME_SIZE = 20
FAMILY_SWISS = 3
FONTS = [
    # (bold, half points, colour)
    (False, 20, (0, 0, 0)),  # 0: body text
    (True, 20, (0, 0, 0)),  # 1: bold text
    (True, 24, (0, 0, 0)),  # 2: headings
    (True, 28, (0, 0, 128)),  # 3: topic titles
]
FONT_TEXT, FONT_BOLD, FONT_HEADING, FONT_TITLE = range(4)

# Paragraph spacing and indents are in half points (a reader shows 10 twips
# per unit).
FORMATS = {
    "title": {"space_before": 0, "space_after": 12},
    "heading": {"space_before": 14, "space_after": 4},
    "text": {"space_before": 0, "space_after": 8},
    "bullet": {"space_before": 0, "space_after": 6, "left": 30, "first": -16},
}

BULLET = "\u2022"  # 0x95 in Windows-1252


def font_file():
    faces = encode_text("Arial").ljust(FACE_NAME_SIZE, b"\0")
    header = u16(1) + u16(len(FONTS)) + u16(8) + u16(8 + len(faces))
    descriptors = b""
    for bold, half_points, colour in FONTS:
        descriptors += bytes([1 if bold else 0, half_points, FAMILY_SWISS]) + u16(0)
        descriptors += bytes(colour) + bytes((255, 255, 255))
    return header + faces + descriptors


def paragraph_record_data(paragraph):
    """LinkData1 and LinkData2 of one displayable paragraph (record 0x20), and
    the paragraph's length in characters."""
    fmt = FORMATS[paragraph.kind]
    base_font = {"title": FONT_TITLE, "heading": FONT_HEADING}.get(paragraph.kind, FONT_TEXT)

    # The text is a list of strings, each followed by one formatting command.
    pairs = []
    pending = b""
    length = 0

    def emit(command):
        nonlocal pending
        pairs.append((pending, command))
        pending = b""

    def font(f):
        return b"\x80" + u16(f)

    current = base_font
    emit(font(base_font))
    if paragraph.kind == "bullet":
        pending = encode_text(BULLET)
        emit(b"\x83")  # tab to the text's indent
        length += 2
    for style, text in paragraph.runs:
        if isinstance(style, str):
            # A jump: its text between the jump command (to the context's
            # hash) and the end of the hotspot; the viewer underlines it.
            if current != base_font:
                emit(font(base_font))
                current = base_font
            emit(b"\xe3" + struct.pack("<i", context_hash(style)))
            pending = encode_text(text)
            emit(b"\x89")
            length += len(text)
            continue
        wanted = FONT_BOLD if style and base_font == FONT_TEXT else base_font
        if wanted != current:
            emit(font(wanted))
            current = wanted
        pending += encode_text(text)
        length += len(text)
    emit(b"\x82")  # end of paragraph
    length += 1
    emit(b"\xff")

    bits = 0
    fields = b""
    if fmt.get("space_before"):
        bits |= 0x0002
        fields += compressed_short(fmt["space_before"])
    if fmt.get("space_after"):
        bits |= 0x0004
        fields += compressed_short(fmt["space_after"])
    if fmt.get("left"):
        bits |= 0x0010
        fields += compressed_short(fmt["left"])
    if fmt.get("first"):
        bits |= 0x0040
        fields += compressed_short(fmt["first"])
    if paragraph.kind == "bullet":
        bits |= 0x0200
        fields += compressed_short(1) + compressed_ushort(fmt["left"])

    text = b"".join(string + b"\0" for string, _ in pairs)
    data1 = compressed_long(len(text)) + compressed_ushort(length)
    # Two bytes that viewers skip, then the paragraph's id (0).
    data1 += b"\x00\x80\x00\x00" + u16(bits) + fields + b"".join(c for _, c in pairs)
    return data1, text, length


# ---------------------------------------------------------------------------
# |TOPIC: records in 4 KB blocks

TOPIC_BLOCK_SIZE = 0x1000
BLOCK_HEADER_SIZE = 12
# Every block's data is LZ77-framed as literals only: a flag byte of 0 before
# each 8 bytes. 3624 bytes of records (453 groups) take 4077 of the block's
# 4084 bytes, so a block's capacity never depends on how its text compresses.
BLOCK_DATA_CAPACITY = 3624
# A reader backs up to 0x44 bytes before the end when the last block is
# shorter than that, so the last block is padded to this size at least.
LAST_BLOCK_MINIMUM = 0x44
RECORD_HEADER_SIZE = 0x15
TOPIC_HEADER_RECORD, DISPLAY_RECORD = 0x02, 0x20
NONE = 0xFFFFFFFF


def topic_pos(block, offset):
    return (block << 14) + offset + BLOCK_HEADER_SIZE


@dataclass
class Record:
    kind: int
    data1: bytes
    data2: bytes
    length: int = 0  # characters of a paragraph
    topic: int = 0
    block: int = 0
    offset: int = 0

    @property
    def size(self):
        return RECORD_HEADER_SIZE + len(self.data1) + len(self.data2)

    @property
    def pos(self):
        return topic_pos(self.block, self.offset)


def topic_header_data(index, browse_back, browse_next, scroll, next_topic, size):
    return u32(size) + u32(browse_back) + u32(browse_next) + u32(index) + u32(NONE) + \
        u32(scroll) + u32(next_topic)


def layout(records):
    block, offset = 0, 0
    for r in records:
        if r.size > BLOCK_DATA_CAPACITY:
            raise SourceError("a paragraph is too long for one topic block")
        if offset + r.size > BLOCK_DATA_CAPACITY:
            block, offset = block + 1, 0
        r.block, r.offset = block, offset
        offset += r.size


def topic_offsets(records):
    """The offset of each topic: its block times 0x8000 plus the characters of
    the paragraphs that precede its header in that block."""
    offsets, chars, block = {}, 0, -1
    for r in records:
        if r.block != block:
            block, chars = r.block, 0
        if r.kind == TOPIC_HEADER_RECORD:
            offsets[r.topic] = r.block * 0x8000 + chars
        else:
            chars += r.length
    return offsets


def build_topic_records(source):
    records = []
    for index, topic in enumerate(source.topics):
        header = Record(TOPIC_HEADER_RECORD, topic_header_data(0, 0, 0, 0, 0, 0),
                        encode_text(topic.title), topic=index)
        records.append(header)
        for paragraph in topic.paragraphs:
            data1, data2, length = paragraph_record_data(paragraph)
            records.append(Record(DISPLAY_RECORD, data1, data2, length, topic=index))
    layout(records)
    offsets = topic_offsets(records)

    headers = [r for r in records if r.kind == TOPIC_HEADER_RECORD]
    for i, header in enumerate(headers):
        at = records.index(header)
        end = records.index(headers[i + 1]) if i + 1 < len(headers) else len(records)
        size = sum(r.size for r in records[at:end])
        header.data1 = topic_header_data(
            i, offsets[i - 1] if i > 0 else NONE,
            offsets[i + 1] if i + 1 < len(headers) else NONE,
            records[at + 1].pos if at + 1 < end else NONE,
            headers[i + 1].pos if i + 1 < len(headers) else NONE, size)
    return records, offsets


def record_bytes(record, previous, following):
    data_len1 = RECORD_HEADER_SIZE + len(record.data1)
    return u32(record.size) + u32(len(record.data2)) + \
        u32(previous.pos if previous else NONE) + u32(following.pos if following else NONE) + \
        u32(data_len1) + bytes([record.kind]) + record.data1 + record.data2


def lz77_literals(data):
    out = bytearray()
    for i in range(0, len(data), 8):
        out.append(0)
        out += data[i:i + 8]
    return bytes(out)


def topic_file(records):
    blocks = [bytearray() for _ in range(records[-1].block + 1)]
    for i, r in enumerate(records):
        previous = records[i - 1] if i > 0 else None
        following = records[i + 1] if i + 1 < len(records) else None
        assert len(blocks[r.block]) == r.offset
        blocks[r.block] += record_bytes(r, previous, following)

    out = bytearray()
    last_header = NONE
    for number, data in enumerate(blocks):
        inside = [r for r in records if r.block == number]
        before = [r for r in records if r.block < number]
        block = u32(before[-1].pos if before else NONE) + u32(inside[0].pos) + u32(last_header)
        headers = [r for r in inside if r.kind == TOPIC_HEADER_RECORD]
        if headers:
            last_header = headers[-1].pos
        if number + 1 == len(blocks):
            body = lz77_literals(bytes(data))
            block += body.ljust(LAST_BLOCK_MINIMUM - BLOCK_HEADER_SIZE, b"\0")
        else:
            block += lz77_literals(bytes(data)).ljust(TOPIC_BLOCK_SIZE - BLOCK_HEADER_SIZE, b"\0")
        out += block
    return bytes(out)


# ---------------------------------------------------------------------------
# The other internal files


def system_file(source, contents_offset, gen_date):
    WINDOW_RECORD_SIZE = 90
    out = u16(0x036C) + u16(21) + u16(1) + u32(gen_date) + u16(4)  # 3.1, LZ77 topic blocks

    def record(kind, data):
        return u16(kind) + u16(len(data)) + data

    out += record(1, encode_text(source.title) + b"\0")
    if source.copyright:
        out += record(2, encode_text(source.copyright) + b"\0")
    out += record(3, u32(contents_offset))
    # The main window, so that its caption is the file's title.
    window = bytearray(WINDOW_RECORD_SIZE)
    window[0:2] = u16(0x0001 | 0x0002 | 0x0004)  # type, name and caption given
    window[2:2 + 10] = b"primary".ljust(10, b"\0")
    window[12:12 + 9] = b"main".ljust(9, b"\0")
    caption = encode_text(source.title)[:50]
    window[21:21 + 51] = caption.ljust(51, b"\0")
    out += record(6, bytes(window))
    return out


def btree_pages(page_size, entries):
    """The given sorted (key bytes, entry bytes) split into leaf pages: the
    first entry index of each page and the page's entries."""
    pages, start, used = [], 0, 0
    for i, (_, entry) in enumerate(entries):
        if len(entry) + 8 > page_size:
            raise SourceError("a B+ tree entry larger than a page")
        if used + len(entry) + 8 > page_size:
            pages.append((start, entries[start:i]))
            start, used = i, 0
        used += len(entry)
    pages.append((start, entries[start:]))
    return pages


def btree(structure, page_size, entries, directory):
    """A B+ tree of the given sorted (key bytes, entry bytes): its leaf pages
    in order, linked to each other, and above them one index page (the root)
    when one leaf is not enough."""
    leaves = btree_pages(page_size, entries)
    out = []
    for number, (_, page_entries) in enumerate(leaves):
        data = b"".join(e for _, e in page_entries)
        previous = number - 1 if number > 0 else 0xFFFF
        following = number + 1 if number + 1 < len(leaves) else 0xFFFF
        leaf = u16(page_size - 8 - len(data)) + u16(len(page_entries)) + u16(previous) + \
            u16(following) + data
        out.append(leaf.ljust(page_size, b"\0"))
    root, levels = 0, 1
    if len(leaves) > 1:
        # Index entries: the first key of every leaf after the first, each
        # with its page; keys below the first go to the page before them.
        data = b"".join(page_entries[0][0] + u16(n) for n, (_, page_entries) in
                        enumerate(leaves) if n > 0)
        if len(data) + 6 > page_size:
            raise SourceError("too many entries for a B+ tree of two levels")
        index = u16(page_size - 6 - len(data)) + u16(len(leaves) - 1) + u16(0) + data
        out.append(index.ljust(page_size, b"\0"))
        root, levels = len(out) - 1, 2
    header = u16(0x293B) + u16(0x0002 | (0x0400 if directory else 0)) + u16(page_size)
    header += structure.encode().ljust(16, b"\0")
    header += u16(0) + u16(0) + u16(root) + u16(0xFFFF) + u16(len(out)) + u16(levels) + \
        u32(len(entries))
    return header + b"".join(out)


def context_file(source, offsets):
    entries = sorted((context_hash(t.context_name), offsets[i]) for i, t in enumerate(source.topics))
    return btree("L4", 0x0800, [(struct.pack("<i", h), struct.pack("<iI", h, o)) for h, o in entries],
                 False)


KEYWORD_PAGE_SIZE = 0x0800


def sorted_keywords(source, offsets):
    """(keyword, topic offset) in the order of the index: as the viewers
    compare keywords, without regard to case."""
    words = [(w, offsets[i]) for i, t in enumerate(source.topics) for w in t.keywords]
    return sorted(words, key=lambda wo: (encode_text(wo[0]).lower(), encode_text(wo[0])))


def keyword_files(source, offsets):
    """|KWBTREE, |KWDATA and |KWMAP. Each keyword has one topic: a count of 1
    and the place of its topic offset in |KWDATA."""
    words = sorted_keywords(source, offsets)
    data = b"".join(u32(o) for _, o in words)
    entries = [(encode_text(w) + b"\0", encode_text(w) + b"\0" + u16(1) + u32(4 * i))
               for i, (w, _) in enumerate(words)]
    tree = btree("z24", KEYWORD_PAGE_SIZE, entries, False)
    leaves = btree_pages(KEYWORD_PAGE_SIZE, entries)
    kwmap = u16(len(leaves)) + b"".join(u32(first) + u16(n) for n, (first, _) in enumerate(leaves))
    return tree, data, kwmap


def context_map_file(source, offsets):
    out = u16(len(source.topics))
    for i, t in enumerate(source.topics):
        out += u32(t.context_id) + u32(offsets[i])
    return out


def internal_file(data):
    return u32(len(data) + 9) + u32(len(data)) + b"\0"


def help_file(source, gen_date=0):
    records, offsets = build_topic_records(source)
    files = {
        "|CONTEXT": context_file(source, offsets),
        "|CTXOMAP": context_map_file(source, offsets),
        "|FONT": font_file(),
        "|SYSTEM": system_file(source, offsets[0], gen_date),
        "|TOPIC": topic_file(records),
    }
    if any(t.keywords for t in source.topics):
        files["|KWBTREE"], files["|KWDATA"], files["|KWMAP"] = keyword_files(source, offsets)
    out = bytearray(16)
    places = {}
    for name in sorted(files, key=lambda n: n.encode()):
        places[name] = len(out)
        out += internal_file(files[name]) + files[name]
    entries = [(name.encode() + b"\0", name.encode() + b"\0" + u32(places[name]))
               for name in sorted(places, key=str.encode)]
    directory_data = btree("z4", 0x0400, entries, True)
    directory_start = len(out)
    out += internal_file(directory_data) + directory_data
    out[0:16] = u32(0x00035F3F) + u32(directory_start) + u32(NONE) + u32(len(out))
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            source = parse_source(f.read())
        data = help_file(source, int(os.environ.get("SOURCE_DATE_EPOCH", "0")))
    except (SourceError, UnicodeError) as e:
        print(f"hlpgen: {argv[1]}: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
