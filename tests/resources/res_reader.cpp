/*
 * Splits a compiled resource file into its entries and decodes menus, dialogs, strings and bitmaps
 * from their data. ReadResFile builds the list, Find picks an entry by type and name, and the
 * entry's data then goes to the matching Parse function; LoadString searches the list itself.
 * Fields are read through Cursor, which moves forward and throws std::out_of_range when the data
 * ends early. Entry data and pixels are copied directly, after a Cursor has checked their range.
 */
#include "res_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace res {
namespace {

// Bounds-checked little-endian cursor over one block of bytes.
class Cursor {
 public:
  // Keeps a reference, so the vector must outlive the cursor. A start beyond the end is noticed at
  // the next read or skip.
  Cursor(const std::vector<uint8_t>& bytes, size_t at = 0) : bytes_(bytes), at_(at) {}

  uint16_t Word() {
    Need(2);
    uint16_t value = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return value;
  }
  uint32_t Dword() {
    // The low half is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated.
    uint32_t low = Word();
    return low | (static_cast<uint32_t>(Word()) << 16);
  }
  int16_t Short() { return static_cast<int16_t>(Word()); }

  // A NUL-terminated UTF-16 text; this system's texts are all ASCII.
  std::string Text() {
    std::string text;
    for (uint16_t c = Word(); c != 0; c = Word()) text.push_back(c < 0x80 ? char(c) : '?');
    return text;
  }
  Key NumberOrText() {
    Need(2);
    // Looks at the marker without consuming it, since otherwise these two bytes are the first
    // character of the text. FF FF 80 00 gives number 0x80; 00 00 gives an empty text.
    if (bytes_[at_] == 0xFF && bytes_[at_ + 1] == 0xFF) {
      Word();
      return Key{Word(), {}};
    }
    return Key{std::nullopt, Text()};
  }
  // Rounds up from the start of the block: 18 becomes 20, and 20 stays.
  void AlignTo(size_t boundary) { at_ = (at_ + boundary - 1) / boundary * boundary; }
  void Skip(size_t count) {
    Need(count);
    at_ += count;
  }
  size_t At() const { return at_; }
  bool AtEnd() const { return at_ >= bytes_.size(); }

 private:
  void Need(size_t count) const {
    if (at_ + count > bytes_.size()) throw std::out_of_range("resource data ends early");
  }
  const std::vector<uint8_t>& bytes_;
  size_t at_;
};

// The names are upper case to match ParseDialog, which raises textual class names to upper case.
// An unlisted atom such as 0x86 becomes "#134".
std::string PredefinedClass(uint16_t atom) {
  switch (atom) {
    case 0x80:
      return "BUTTON";
    case 0x81:
      return "EDIT";
    case 0x82:
      return "STATIC";
    case 0x83:
      return "LISTBOX";
    case 0x84:
      return "SCROLLBAR";
    case 0x85:
      return "COMBOBOX";
    default:
      return "#" + std::to_string(atom);
  }
}

// Reads one menu level. A popup stores no id, so its id stays 0, and its children follow its text
// at once. The shared cursor lets the recursive call stop after the child marked kEnd and the
// outer level go on from there.
std::vector<MenuItem> ParseMenuItems(Cursor& in) {
  constexpr uint16_t kPopup = 0x10, kEnd = 0x80;
  std::vector<MenuItem> items;
  for (;;) {
    MenuItem item;
    item.flags = in.Word();
    if (!(item.flags & kPopup)) item.id = in.Word();
    item.text = in.Text();
    if (item.flags & kPopup) item.items = ParseMenuItems(in);
    items.push_back(item);
    if (item.flags & kEnd) return items;
  }
}

}  // namespace

std::vector<Resource> ReadResFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing file is recorded as a failure but does not stop the function, which then returns an
  // empty list.
  EXPECT_TRUE(file.good()) << "cannot open " << path;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<Resource> all;
  size_t start = 0;
  while (start < bytes.size()) {
    Cursor in(bytes, start);
    uint32_t dataSize = in.Dword();
    uint32_t headerSize = in.Dword();
    Resource resource;
    resource.type = in.NumberOrText();
    resource.name = in.NumberOrText();
    // Throws if the entry's data runs past the file, before the iterators below are formed.
    Cursor(bytes, start + headerSize).Skip(dataSize);
    auto data = bytes.begin() + static_cast<std::ptrdiff_t>(start + headerSize);
    resource.data.assign(data, data + dataSize);
    // The file starts with an empty entry that only marks the format.
    if (dataSize != 0 || resource.type.number != 0) all.push_back(std::move(resource));
    // Entries start on 4-byte boundaries: from 0, a 32-byte header and 5 data bytes lead to 40.
    start = (start + headerSize + dataSize + 3) / 4 * 4;
  }
  return all;
}

// The pointer refers into the given list and holds as long as that list is unchanged. With
// duplicates the first one wins.
const Resource* Find(const std::vector<Resource>& all, uint16_t type, const std::string& name) {
  for (const Resource& resource : all) {
    if (resource.type.number == type && !resource.name.number && resource.name.text == name) {
      return &resource;
    }
  }
  return nullptr;
}

Dialog ParseDialog(const std::vector<uint8_t>& data) {
  constexpr uint32_t kSetFont = 0x40;
  Cursor in(data);
  Dialog dialog;
  dialog.style = in.Dword();
  in.Dword();  // extended style
  uint16_t count = in.Word();
  dialog.x = in.Short();
  dialog.y = in.Short();
  dialog.cx = in.Short();
  dialog.cy = in.Short();
  in.NumberOrText();  // menu
  in.NumberOrText();  // class
  dialog.caption = in.Text();
  // The point size and font name are present only when this style bit is set; reading them
  // regardless would shift the controls.
  if (dialog.style & kSetFont) {
    dialog.pointSize = in.Word();
    dialog.fontName = in.Text();
  }
  for (uint16_t i = 0; i < count; ++i) {
    in.AlignTo(4);
    DialogControl control;
    control.style = in.Dword();
    in.Dword();  // extended style
    control.x = in.Short();
    control.y = in.Short();
    control.cx = in.Short();
    control.cy = in.Short();
    control.id = in.Word();
    Key cls = in.NumberOrText();
    if (cls.number) {
      control.className = PredefinedClass(*cls.number);
    } else {
      for (char c : cls.text) control.className.push_back(char(std::toupper((unsigned char)c)));
    }
    Key text = in.NumberOrText();
    control.text = text.number ? "#" + std::to_string(*text.number) : text.text;
    uint16_t extra = in.Word();
    // A count of 2 or more includes its own word, already read, so 6 skips 4 bytes.
    in.Skip(extra >= 2 ? extra - 2 : extra);
    dialog.controls.push_back(control);
  }
  return dialog;
}

std::vector<MenuItem> ParseMenu(const std::vector<uint8_t>& data) {
  Cursor in(data);
  in.Word();           // version
  in.Skip(in.Word());  // header size
  return ParseMenuItems(in);
}

std::string LoadString(const std::vector<Resource>& all, unsigned id) {
  for (const Resource& resource : all) {
    if (resource.type.number != kStringType || !resource.name.number) continue;
    // Strings are stored in blocks of 16, numbered from 1. Id 2101 is in block 2101 / 16 + 1 =
    // 132, at place 2101 % 16 = 5.
    if (*resource.name.number != id / 16 + 1) continue;
    Cursor in(resource.data);
    // Steps over the earlier strings, each a length in 16-bit units followed by that many units
    // without a NUL.
    for (unsigned i = 0; i < id % 16; ++i) in.Skip(2u * in.Word());
    std::string text;
    for (uint16_t length = in.Word(); length > 0; --length) {
      uint16_t c = in.Word();
      text.push_back(c < 0x80 ? char(c) : '?');
    }
    return text;
  }
  return {};
}

Bitmap ParseBitmap(const std::vector<uint8_t>& data) {
  Cursor in(data);
  Bitmap bitmap;
  uint32_t headerSize = in.Dword();
  bitmap.width = static_cast<int32_t>(in.Dword());
  bitmap.height = static_cast<int32_t>(in.Dword());
  in.Word();  // planes
  bitmap.bitsPerPixel = in.Word();
  bitmap.compression = in.Dword();
  in.Skip(12);  // image size, resolution
  bitmap.coloursUsed = in.Dword();
  if (bitmap.bitsPerPixel != 4 || bitmap.compression != 0 || bitmap.width <= 0 ||
      bitmap.height <= 0) {
    return bitmap;  // the callers check the header fields; no pixels to read
  }
  // Zero colours used means the full palette of 16 for 4 bits per pixel.
  uint32_t paletteSize = bitmap.coloursUsed != 0 ? bitmap.coloursUsed : 16;
  // Rows are padded to 4 bytes: a width of 10 needs 40 bits and takes 8 bytes.
  size_t rowBytes = (static_cast<size_t>(bitmap.width) * 4 + 31) / 32 * 4;
  size_t pixelStart = headerSize + 4 * paletteSize;
  // Checks the whole pixel block once, because the loop below reads through a raw pointer.
  Cursor(data, pixelStart).Skip(rowBytes * static_cast<size_t>(bitmap.height));
  for (int32_t row = bitmap.height - 1; row >= 0; --row) {  // stored bottom-up
    const uint8_t* bytes = data.data() + pixelStart + rowBytes * static_cast<size_t>(row);
    for (int32_t x = 0; x < bitmap.width; ++x) {
      uint8_t pair = bytes[x / 2];
      // The high half of a byte is the left pixel: 0x3A gives 3, then 10.
      bitmap.pixels.push_back(x % 2 == 0 ? pair >> 4 : pair & 0x0F);
    }
  }
  return bitmap;
}

}  // namespace res
