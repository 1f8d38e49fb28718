// The version resource of VRNX_EX.DLL, as Explorer's Properties and the
// installer read it: the project's version in the fixed part and in the
// texts, and the file's own names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "res_reader.h"
#include "resource_files.h"

namespace {

constexpr uint16_t kVersionType = 16;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
         static_cast<uint32_t>(b.at(at + 3)) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// A block: length, value length, type (1 text), key, then its value and
// its children, each aligned to 4 bytes.
struct Block {
  std::string key;
  size_t value = 0, valueBytes = 0, children = 0, end = 0;
  bool text = false;
};

Block ReadBlock(const std::vector<uint8_t>& b, size_t at) {
  Block block;
  block.end = at + U16(b, at);
  const uint16_t valueLength = U16(b, at + 2);
  block.text = U16(b, at + 4) == 1;
  size_t p = at + 6;
  for (; U16(b, p) != 0; p += 2) block.key += static_cast<char>(U16(b, p));
  block.value = (p + 2 + 3) & ~size_t{3};
  block.valueBytes = block.text ? valueLength * 2u : valueLength;
  block.children = (block.value + block.valueBytes + 3) & ~size_t{3};
  return block;
}

std::string Text(const std::vector<uint8_t>& b, const Block& block) {
  std::string s;
  for (size_t p = block.value; p + 1 < block.value + block.valueBytes && U16(b, p) != 0; p += 2) {
    s += static_cast<char>(U16(b, p));
  }
  return s;
}

// Every text of the StringFileInfo tables, by name.
void CollectTexts(const std::vector<uint8_t>& b, const Block& parent,
                  std::map<std::string, std::string>& texts) {
  for (size_t p = parent.children; p + 6 <= parent.end;) {
    const Block child = ReadBlock(b, p);
    if (child.end <= p) break;
    if (child.text && child.valueBytes > 0 && child.children >= child.end) {
      texts[child.key] = Text(b, child);
    } else if (child.key != "VarFileInfo") {
      CollectTexts(b, child, texts);
    }
    p = (child.end + 3) & ~size_t{3};
  }
}

TEST(VersionResource, CarriesTheProjectVersionAndTheFilesNames) {
  const res::Resource* version = nullptr;
  for (const res::Resource& r : ExtensionResources()) {
    if (r.type.number == kVersionType) version = &r;
  }
  ASSERT_NE(version, nullptr) << "no version resource";
  EXPECT_EQ(version->name.number, std::optional<uint16_t>(1));
  const std::vector<uint8_t>& b = version->data;
  const Block root = ReadBlock(b, 0);
  ASSERT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_EQ(root.valueBytes, 52u);
  ASSERT_EQ(U32(b, root.value), 0xFEEF04BDu);

  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(VRNX_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  // File and product version: MAJOR.MINOR.PATCH.0.
  for (size_t at : {root.value + 8, root.value + 16}) {
    EXPECT_EQ(U32(b, at), major << 16 | minor);
    EXPECT_EQ(U32(b, at + 4), patch << 16);
  }
  EXPECT_EQ(U32(b, root.value + 36), 2u);  // VFT_DLL
  // No build date: the same sources give the same bytes.
  EXPECT_EQ(U32(b, root.value + 44), 0u);
  EXPECT_EQ(U32(b, root.value + 48), 0u);

  std::map<std::string, std::string> texts;
  CollectTexts(b, root, texts);
  EXPECT_EQ(texts, (std::map<std::string, std::string>{
                       {"FileDescription", "Vornex driver extension"},
                       {"FileVersion", VRNX_PROJECT_VERSION},
                       {"InternalName", "VRNX_EX"},
                       {"OriginalFilename", "VRNX_EX.DLL"},
                       {"ProductName", "Vornex driver extension"},
                       {"ProductVersion", VRNX_PROJECT_VERSION},
                   }));
}

}  // namespace
