// A reader of WinHelp 3.1 help files, written for the tests from the
// structures a help viewer reads: the internal file system and its directory
// B+ tree, |SYSTEM, |FONT, the LZ77 topic blocks of |TOPIC, |CTXOMAP and the
// |CONTEXT B+ tree, and the keyword index (|KWBTREE, |KWDATA). It reads only what the help file
// generator writes and throws std::runtime_error on anything it does not understand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hlp {

struct Jump {
  std::string text;  // the hotspot's text
  int32_t hash = 0;  // the context hash it jumps to
};

struct Topic {
  uint32_t offset = 0;    // block × 0x8000 + characters before it in the block
  uint32_t position = 0;  // position of its header record in |TOPIC
  std::string title;
  // Paragraph texts in UTF-8; a bold run inside plain text is set off by
  // '*', a jump's text by '{' and '}', a tab is '\t'.
  std::vector<std::string> paragraphs;
  std::vector<Jump> jumps;  // in text order
};

struct Keyword {
  std::string text;
  std::vector<uint32_t> offsets;  // the topics it opens, from |KWDATA
};

struct File {
  std::string title;                       // |SYSTEM record 1
  std::string mainCaption;                 // caption of the "main" window record, if any
  uint16_t systemFlags = 0;                // 4: LZ77 topic blocks of 4 KB
  std::vector<std::string> internalFiles;  // directory order
  std::vector<uint32_t> blockSizes;        // bytes of each |TOPIC block in the file
  std::vector<Topic> topics;               // in file order
  struct MapEntry {
    uint32_t context;
    uint32_t offset;
  };
  std::vector<MapEntry> contextMap;  // |CTXOMAP
  std::vector<Keyword> keywords;     // |KWBTREE in leaf order; empty without an index
  std::vector<uint8_t> bytes;        // the whole file
};

File Read(const std::string& path);

// The hash under which |CONTEXT files a context name.
int32_t ContextHash(std::string_view name);

// The topic that a numeric context (HELP_CONTEXT) opens, or null.
const Topic* TopicAtContext(const File& file, uint32_t context);

// The topic that a topic offset (from |KWDATA, |CTXOMAP) opens, or null.
const Topic* TopicAtOffset(const File& file, uint32_t offset);

// The topic that a context hash (a jump's) opens through |CONTEXT, or null.
const Topic* TopicHashed(const File& file, int32_t hash);

// The topic that a context name opens through |CONTEXT, or null. The B+
// tree is searched as a viewer searches it, from the root page down.
const Topic* TopicNamed(const File& file, std::string_view name);

}  // namespace hlp
