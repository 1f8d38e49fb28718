/*
 * Parses a WinHelp 3.1 file into a File and looks topics up in it by context number, name, hash or
 * offset, throwing std::runtime_error at the first structure that does not fit. Read takes the
 * whole file into memory, finds the internal files through the directory's B+ tree, then reads the
 * system flags, the fonts and the topics in that order, because topics need both of the others.
 * Topic records are followed by their links through decompressed blocks, and topic offsets are
 * counted on the way. TopicHashed goes back to the raw bytes kept in File and descends the
 * |CONTEXT tree, so those bytes must stay unchanged after Read.
 */
#include "help/hlp_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace hlp {
namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Little-endian, as the format stores its numbers. The bounds check here also covers U32, which is
// built from two of these reads.
uint16_t U16(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) Fail("read past the end at " + std::to_string(at));
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t U32(const Bytes& b, size_t at) {
  return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

// Reads up to a zero byte that must lie before end; a text that reaches end without one fails.
// Callers step over the text with size() + 1 to pass the zero too.
std::string CString(const Bytes& b, size_t at, size_t end) {
  std::string s;
  while (at < end && b[at] != 0) s += static_cast<char>(b[at++]);
  if (at >= end) Fail("unterminated text");
  return s;
}

// A range of positions in the whole file's bytes, half open, so positions found in it can go
// straight to U16 and U32.
struct Span {
  size_t begin = 0;  // first byte after the 9-byte internal file header
  size_t end = 0;
};

// A B+ tree: its header follows the internal file header, its pages the
// tree header.
struct BTree {
  size_t pages = 0;
  uint16_t pageSize = 0;
  uint16_t rootPage = 0;
  // Counts the leaf level: 1 means that the root page is itself the leaf, and the descent loops do
  // not run.
  uint16_t levels = 0;
};

// Checks the magic and picks the fields that walking the tree needs. The 38-byte tree header comes
// first, then the pages, so page n starts at pages + n * pageSize.
BTree ReadBTree(const Bytes& b, Span file) {
  if (U16(b, file.begin) != 0x293B) Fail("bad B+ tree magic");
  BTree t;
  t.pageSize = U16(b, file.begin + 4);
  t.rootPage = U16(b, file.begin + 26);
  t.levels = U16(b, file.begin + 32);
  t.pages = file.begin + 38;
  if (t.levels == 0) Fail("B+ tree without levels");
  return t;
}

// Descends from the root to the leaf that may hold the key. keyAbove tells
// whether the index entry at a position has a key above the searched one,
// and where the entry after it starts.
template <typename Less>
size_t LeafFor(const Bytes& b, const BTree& t, Less keyAbove) {
  uint16_t page = t.rootPage;
  for (uint16_t level = t.levels; level > 1; --level) {
    size_t at = t.pages + size_t{page} * t.pageSize;
    int16_t entries = static_cast<int16_t>(U16(b, at + 2));
    // The page header names the child for keys below the first entry. Each index entry ends with
    // the two-byte number of the child for keys from its own upwards, hence next - 2 below. With
    // index keys 10 and 20, a search for 10 passes the first entry, stops at 20 and takes the
    // child stored with 10.
    uint16_t child = U16(b, at + 4);
    size_t p = at + 6;
    for (int i = 0; i < entries; ++i) {
      auto [above, next] = keyAbove(p);
      if (above) break;
      child = U16(b, next - 2);
      p = next;
    }
    page = child;
  }
  return t.pages + size_t{page} * t.pageSize;
}

// Maps the name of each internal file to the position of its 9-byte header. The directory has no
// entry of its own here; the file header's second number gives its place.
std::map<std::string, size_t> ReadDirectory(const Bytes& b) {
  size_t start = U32(b, 4);
  Span dir{start + 9, start + 9 + U32(b, start + 4)};
  BTree t = ReadBTree(b, dir);
  std::map<std::string, size_t> files;
  // Walk every leaf from the first, following the next-page links.
  uint16_t page = t.rootPage;
  for (uint16_t level = t.levels; level > 1; --level) {
    // The first child of an index page leads to the lowest keys, so going down it reaches the
    // first leaf.
    page = U16(b, t.pages + size_t{page} * t.pageSize + 4);
  }
  while (page != 0xFFFF) {
    size_t at = t.pages + size_t{page} * t.pageSize;
    int16_t entries = static_cast<int16_t>(U16(b, at + 2));
    // A leaf header is 8 bytes, two more than an index page's, because it ends with the next-page
    // link read below; 0xFFFF there ends the chain.
    size_t p = at + 8;
    for (int i = 0; i < entries; ++i) {
      std::string name = CString(b, p, at + t.pageSize);
      p += name.size() + 1;
      files[name] = U32(b, p);
      p += 4;
    }
    page = U16(b, at + 6);
  }
  return files;
}

// Finds an internal file by name and checks its sizes before any content is read. The reserved
// size counts the 9 header bytes and the used size does not, so 100 used bytes need at least 109
// reserved.
Span InternalFile(const Bytes& b, const std::map<std::string, size_t>& dir,
                  const std::string& name) {
  auto it = dir.find(name);
  if (it == dir.end()) Fail("no internal file " + name);
  size_t at = it->second;
  uint32_t reserved = U32(b, at), used = U32(b, at + 4);
  if (reserved < used + 9 || at + reserved > b.size()) Fail("internal file " + name + " too big");
  return {at + 9, at + 9 + used};
}

// Windows-1252 text to UTF-8, for the characters a help text may hold.
std::string Utf8(const std::string& text) {
  static const std::map<unsigned, const char*> kHigh = {
      {0x80, "\u20ac"}, {0x85, "\u2026"}, {0x91, "\u2018"}, {0x92, "\u2019"}, {0x93, "\u201c"},
      {0x94, "\u201d"}, {0x95, "\u2022"}, {0x96, "\u2013"}, {0x97, "\u2014"}};
  std::string out;
  for (char ch : text) {
    unsigned c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c >= 0xA0) {
      // From 0xA0 up, Windows-1252 codes equal the Unicode code points, so two UTF-8 bytes can be
      // computed: 0xE9 becomes 0xC3 0xA9. Below that the two differ, and the table is needed.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      auto it = kHigh.find(c);
      if (it == kHigh.end()) Fail("unexpected Windows-1252 character");
      out += it->second;
    }
  }
  return out;
}

// Decompresses one topic block as a viewer does: a flag byte, then eight
// items, each a literal byte or (flag bit set) a 12-bit distance and a length.
Bytes Lz77(const Bytes& b, size_t begin, size_t end) {
  Bytes out;
  size_t p = begin;
  while (p < end) {
    uint8_t mask = b[p++];
    for (int i = 0; i < 8 && p < end; ++i, mask >>= 1) {
      if (mask & 1) {
        uint16_t code = U16(b, p);
        p += 2;
        // The low 12 bits hold the distance less one, the high 4 the length less three: 0x2004
        // means 5 bytes back, 5 bytes long.
        size_t distance = (code & 0xFFF) + 1, length = 3 + (code >> 12);
        if (distance > out.size()) Fail("LZ77 reference before the block");
        // Copied byte by byte because a reference may overlap its own output: distance 1 with
        // length 4 repeats the last byte four times.
        for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
      } else {
        out.push_back(b[p++]);
      }
    }
  }
  return out;
}

// Variable-size numbers of the paragraph records; the low bit tells the size.
struct Cursor {
  const Bytes& b;
  size_t p;
  size_t end;
  uint8_t Byte() {
    if (p >= end) Fail("paragraph format runs past its record");
    return b[p++];
  }
  uint16_t Word() {
    uint16_t w = U16(b, p);
    p += 2;
    return w;
  }
  // The callers drop the value; what matters to them is that p moves on by four bytes or by two,
  // as the low bit of the first byte says.
  int32_t CompressedLong() {
    if (b[p] & 1) {
      uint32_t v = U32(b, p);
      p += 4;
      return static_cast<int32_t>((v - 0x80000000u) / 2);
    }
    return (Word() - 0x8000) / 2;
  }
  // One byte or two, with the low bit as the size flag: 0x0A gives 5, and the bytes 0x0B 0x01 give
  // 0x010B / 2 = 133. The signed form below also takes off a bias first, so 0x84 gives 2.
  uint32_t CompressedUshort() { return (b[p] & 1) ? Word() / 2u : Byte() / 2u; }
  int32_t CompressedShort() { return (b[p] & 1) ? (Word() - 0x8000) / 2 : (Byte() - 0x80) / 2; }
};

// One record can hold several paragraphs, so it yields a list of texts, with the jumps found in
// them.
struct Paragraphs {
  std::vector<std::string> texts;
  std::vector<Jump> jumps;
  uint32_t length = 0;  // the record's character count
};

// One displayable paragraph record (0x20): its format, then its strings,
// each string followed by one command.
Paragraphs ReadParagraph(const Bytes& t, size_t record, const std::vector<bool>& boldFonts) {
  uint32_t size = U32(t, record);
  uint32_t textSize = U32(t, record + 4);
  uint32_t dataLen1 = U32(t, record + 16);
  // The text part is stored plain only if its stated size equals the bytes left after the format
  // part.
  if (textSize != size - dataLen1) Fail("paragraph text is compressed with phrases");
  Cursor c{t, record + 0x15, record + dataLen1};
  Paragraphs result;
  c.CompressedLong();
  result.length = c.CompressedUshort();
  c.p += 4;
  uint16_t bits = c.Word();
  if (bits & 0x0001) c.CompressedLong();
  // The optional fields have no tags, only these bits, and vary in size. Each one present must be
  // consumed in this order, or the commands after them would be read from the wrong place.
  for (uint16_t bit : {0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040}) {
    if (bits & bit) c.CompressedShort();
  }
  if (bits & 0x0100) Fail("borders are not read");
  if (bits & 0x0200) {
    int tabs = c.CompressedShort();
    for (int i = 0; i < tabs; ++i) {
      // A tab stop with bit 0x4000 set is followed by one more number, which has to be consumed
      // too.
      if (c.CompressedUshort() & 0x4000) c.CompressedUshort();
    }
  }

  size_t text = record + dataLen1, textEnd = record + size;
  std::string paragraph;
  int baseFont = -1;
  bool inBold = false;
  bool inJump = false;
  for (;;) {
    std::string piece = CString(t, text, textEnd);
    text += piece.size() + 1;
    paragraph += Utf8(piece);
    // The jump's text is collected apart from the paragraph, so it has no braces or bold
    // asterisks.
    if (inJump) result.jumps.back().text += Utf8(piece);
    uint8_t command = c.Byte();
    if (command == 0xFF) break;
    switch (command) {
      case 0x80: {
        int font = c.Word();
        if (font < 0 || static_cast<size_t>(font) >= boldFonts.size()) Fail("no such font");
        if (baseFont < 0) baseFont = font;
        // Bold is marked against the record's first font: a heading set wholly in a bold font gets
        // no asterisks, while a bold run in plain text gets a pair.
        bool bold = boldFonts[font] && !boldFonts[baseFont];
        if (bold != inBold) paragraph += '*';
        inBold = bold;
        break;
      }
      case 0x81:
        paragraph += '\n';
        break;
      case 0x82:
        // Closes an open bold run so that asterisks stay paired within each paragraph. The base
        // font stays as it was for the rest of the record.
        if (inBold) paragraph += '*';
        inBold = false;
        result.texts.push_back(paragraph);
        paragraph.clear();
        break;
      case 0x83:
        paragraph += '\t';
        break;
      case 0xE2:  // popup and topic jumps to a context hash
      case 0xE3: {
        if (inJump) Fail("a jump inside a jump");
        uint16_t low = c.Word(), high = c.Word();
        result.jumps.push_back({"", static_cast<int32_t>(low | static_cast<uint32_t>(high) << 16)});
        paragraph += '{';
        inJump = true;
        break;
      }
      case 0x89:
        if (!inJump) Fail("end of a hotspot outside one");
        paragraph += '}';
        inJump = false;
        break;
      default:
        Fail("unexpected paragraph command " + std::to_string(command));
    }
  }
  if (!paragraph.empty()) Fail("paragraph text after its last end");
  if (inJump) Fail("a jump without its end");
  // Strings and commands are stored apart but must run out together; leftover strings mean that
  // the two went out of step.
  if (text != textEnd) Fail("paragraph strings left over");
  return result;
}

// Tells for each font number, as paragraph command 0x80 uses it, whether the font is bold.
// Descriptors are 11 bytes each, with bold in bit 0 of the first byte.
std::vector<bool> ReadBoldFonts(const Bytes& b, Span font) {
  uint16_t faces = U16(b, font.begin), descriptors = U16(b, font.begin + 2);
  uint16_t faceOffset = U16(b, font.begin + 4), descriptorOffset = U16(b, font.begin + 6);
  if (faceOffset >= 12) Fail("only the 3.1 font table is read");
  if (faces == 0) Fail("no face name");
  std::vector<bool> bold;
  for (uint16_t i = 0; i < descriptors; ++i) {
    size_t d = font.begin + descriptorOffset + 11u * i;
    if (U16(b, d + 3) >= faces) Fail("font names a missing face");
    bold.push_back(b[d] & 1);
  }
  return bold;
}

void ReadSystem(File& f, Span sys) {
  const Bytes& b = f.bytes;
  if (U16(b, sys.begin) != 0x036C || U16(b, sys.begin + 4) != 1) Fail("bad |SYSTEM header");
  if (U16(b, sys.begin + 2) <= 16) Fail("not a WinHelp 3.1 file");
  f.systemFlags = U16(b, sys.begin + 10);
  for (size_t p = sys.begin + 12; p + 4 <= sys.end;) {
    uint16_t kind = U16(b, p), size = U16(b, p + 2);
    size_t data = p + 4;
    if (data + size > sys.end) Fail("|SYSTEM record too long");
    if (kind == 1) f.title = CString(b, data, data + size);
    if (kind == 6) {
      if (size != 90) Fail("window record of the wrong size");
      // The caption counts only if the record is for the window named "main" and its flag 0x0004
      // is set; otherwise mainCaption is left as it was.
      if (std::string(CString(b, data + 12, data + 21)) == "main" && (U16(b, data) & 0x0004)) {
        f.mainCaption = CString(b, data + 21, data + 72);
      }
    }
    p = data + size;
  }
}

void ReadTopics(File& f, Span topic, const std::vector<bool>& boldFonts) {
  if (f.systemFlags != 4) Fail("only LZ77 topic blocks of 4 KB are read");
  constexpr size_t kBlockSize = 0x1000, kBlockHeader = 12;
  const Bytes& b = f.bytes;
  std::vector<Bytes> blocks;
  for (size_t at = topic.begin; at < topic.end; at += kBlockSize) {
    size_t end = std::min(topic.end, at + kBlockSize);
    f.blockSizes.push_back(static_cast<uint32_t>(end - at));
    blocks.push_back(Lz77(b, at + kBlockHeader, end));
    // A record position has 14 bits for the place inside a block, so nothing past 0x4000
    // decompressed bytes could be addressed.
    if (blocks.back().size() > 0x4000) Fail("topic block larger than 16 KB");
  }

  uint32_t pos = 0x0C, chars = 0;
  size_t lastBlock = SIZE_MAX;
  Topic* current = nullptr;
  for (size_t guard = 0; pos != 0xFFFFFFFF; ++guard) {
    if (guard > 100000) Fail("topic records form a loop");
    // Positions start at 0x0C, and blocks are 0x4000 apart whatever their real size: 0x4050 less
    // 0x0C is 0x4044, which is block 1, byte 0x44.
    size_t block = (pos - 0x0C) >> 14, offset = (pos - 0x0C) & 0x3FFF;
    if (block >= blocks.size()) Fail("record position past the last block");
    const Bytes& t = blocks[block];
    if (offset + 0x15 > t.size() || offset + U32(t, offset) > t.size()) {
      Fail("record does not lie inside its block");
    }
    // Topic offsets count characters from the start of their block, so the count restarts when the
    // records move to another one.
    if (block != lastBlock) chars = 0, lastBlock = block;
    uint8_t kind = t[offset + 0x14];
    if (kind == 0x02) {
      Topic next;
      // Unlike positions, offsets step by 0x8000 per block: a topic after 100 characters of block
      // 1 has 0x8000 + 100 = 0x8064.
      next.offset = static_cast<uint32_t>(block * 0x8000 + chars);
      next.position = pos;
      size_t title = offset + U32(t, offset + 16);
      next.title = Utf8(std::string(t.begin() + title, t.begin() + offset + U32(t, offset)));
      f.topics.push_back(next);
      // Taken anew after each push_back, which may move the topics and leave an earlier pointer
      // dangling.
      current = &f.topics.back();
    } else if (kind == 0x20) {
      if (current == nullptr) Fail("paragraph before the first topic");
      Paragraphs p = ReadParagraph(t, offset, boldFonts);
      chars += p.length;
      current->paragraphs.insert(current->paragraphs.end(), p.texts.begin(), p.texts.end());
      current->jumps.insert(current->jumps.end(), p.jumps.begin(), p.jumps.end());
    } else {
      Fail("unexpected record type " + std::to_string(kind));
    }
    pos = U32(t, offset + 12);
  }
}

// Every leaf of the keyword tree from the first, following the next-page
// links as the viewer's Index fills its list: keyword, count, the place of
// its topic offsets in |KWDATA.
void ReadKeywords(File& f, const std::map<std::string, size_t>& dir) {
  const Bytes& b = f.bytes;
  BTree t = ReadBTree(b, InternalFile(b, dir, "|KWBTREE"));
  Span data = InternalFile(b, dir, "|KWDATA");
  // Called only for its checks: the file must exist and have sound sizes, but its content is not
  // used.
  InternalFile(b, dir, "|KWMAP");
  uint16_t page = t.rootPage;
  for (uint16_t level = t.levels; level > 1; --level) {
    page = U16(b, t.pages + size_t{page} * t.pageSize + 4);
  }
  for (size_t guard = 0; page != 0xFFFF; ++guard) {
    if (guard > 1000) Fail("keyword pages form a loop");
    size_t at = t.pages + size_t{page} * t.pageSize;
    int16_t entries = static_cast<int16_t>(U16(b, at + 2));
    size_t p = at + 8;
    for (int i = 0; i < entries; ++i) {
      Keyword k;
      k.text = CString(b, p, at + t.pageSize);
      // Step on before converting: the UTF-8 text can be longer than the stored one, as a single
      // byte 0xE9 becomes two.
      p += k.text.size() + 1;
      k.text = Utf8(k.text);
      uint16_t count = U16(b, p);
      uint32_t place = U32(b, p + 2);
      p += 6;
      if (data.begin + place + 4u * count > data.end) Fail("keyword data past |KWDATA");
      for (uint16_t n = 0; n < count; ++n) k.offsets.push_back(U32(b, data.begin + place + 4u * n));
      f.keywords.push_back(k);
    }
    page = U16(b, at + 6);
  }
}

}  // namespace

// Folds a context name into base 43 without regard to case: "A1" gives 17 * 43 + 1 = 732.
// Characters without a value are skipped, so "A-1" hashes like "A1". The sum wraps in unsigned
// arithmetic, and long names can come out negative.
int32_t ContextHash(std::string_view name) {
  uint32_t h = 0;
  for (char c : name) {
    uint32_t x = 0;
    if (c >= 'A' && c <= 'Z') x = c - 'A' + 17;
    if (c >= 'a' && c <= 'z') x = c - 'a' + 17;
    if (c >= '1' && c <= '9') x = c - '0';
    if (c == '0') x = 10;
    if (c == '.') x = 12;
    if (c == '_') x = 13;
    if (x != 0) h = h * 43 + x;
  }
  return static_cast<int32_t>(h);
}

// Loads and checks the file in one go; a File is returned only if each step succeeded.
File Read(const std::string& path) {
  File f;
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open " + path);
  f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const Bytes& b = f.bytes;
  if (U32(b, 0) != 0x00035F3F) Fail("not a help file");
  if (U32(b, 12) != b.size()) Fail("the header's file size is wrong");
  auto dir = ReadDirectory(b);
  for (const auto& [name, at] : dir) f.internalFiles.push_back(name);

  ReadSystem(f, InternalFile(b, dir, "|SYSTEM"));
  std::vector<bool> boldFonts = ReadBoldFonts(b, InternalFile(b, dir, "|FONT"));
  ReadTopics(f, InternalFile(b, dir, "|TOPIC"), boldFonts);

  Span map = InternalFile(b, dir, "|CTXOMAP");
  uint16_t entries = U16(b, map.begin);
  if (map.begin + 2 + 8u * entries > map.end) Fail("|CTXOMAP too short");
  for (uint16_t i = 0; i < entries; ++i) {
    f.contextMap.push_back({U32(b, map.begin + 2 + 8u * i), U32(b, map.begin + 6 + 8u * i)});
  }
  InternalFile(b, dir, "|CONTEXT");
  // The keyword tree is optional: without it the keyword list stays empty. The internal files
  // requested above must exist.
  if (dir.count("|KWBTREE") != 0) ReadKeywords(f, dir);
  return f;
}

// A viewer takes the topic that starts at the offset, or the last one before.
const Topic* TopicAtOffset(const File& file, uint32_t offset) {
  const Topic* found = nullptr;
  for (const Topic& t : file.topics) {
    if (t.offset <= offset && (found == nullptr || found->offset < t.offset)) found = &t;
  }
  // Only an exact start counts: an offset inside a topic gives nullptr, so a wrong offset in a
  // table shows up as no topic.
  return found != nullptr && found->offset == offset ? found : nullptr;
}

// The first map entry with the context decides. An unknown context and an entry whose offset
// starts no topic both give nullptr. The pointer goes into file.topics and lasts only as long as
// that does.
const Topic* TopicAtContext(const File& file, uint32_t context) {
  for (const File::MapEntry& e : file.contextMap) {
    if (e.context == context) return TopicAtOffset(file, e.offset);
  }
  return nullptr;
}

const Topic* TopicNamed(const File& file, std::string_view name) {
  return TopicHashed(file, ContextHash(name));
}

// Hashes are compared as signed numbers, in the index pages as in the leaf, since the tree is
// sorted that way: a hash of 0x80000000 or more is negative and comes before the small positive
// ones.
const Topic* TopicHashed(const File& file, int32_t hash) {
  const Bytes& b = file.bytes;
  auto dir = ReadDirectory(b);
  BTree t = ReadBTree(b, InternalFile(b, dir, "|CONTEXT"));
  size_t leaf = LeafFor(b, t, [&](size_t p) {
    return std::pair{static_cast<int32_t>(U32(b, p)) > hash, p + 6};
  });
  int16_t entries = static_cast<int16_t>(U16(b, leaf + 2));
  for (int i = 0; i < entries; ++i) {
    size_t p = leaf + 8 + 8u * i;
    int32_t key = static_cast<int32_t>(U32(b, p));
    if (key == hash) return TopicAtOffset(file, U32(b, p + 4));
    if (key > hash) break;  // entries are sorted: a viewer stops here
  }
  return nullptr;
}

}  // namespace hlp
