// A small reader of compiled resource files (.res, as windres writes them),
// so the tests see the templates, menus, strings and bitmaps exactly as
// Windows would load them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace res {

inline constexpr uint16_t kBitmapType = 2;
inline constexpr uint16_t kMenuType = 4;
inline constexpr uint16_t kDialogType = 5;
inline constexpr uint16_t kStringType = 6;

// A resource type or name: a number, or a text when number is empty.
struct Key {
  std::optional<uint16_t> number;
  std::string text;
};

struct Resource {
  Key type;
  Key name;
  std::vector<uint8_t> data;
};

// All resources of a .res file; fails the calling test when the file is
// missing or malformed.
std::vector<Resource> ReadResFile(const std::string& path);

// The resource of that type and name, or null.
const Resource* Find(const std::vector<Resource>& all, uint16_t type, const std::string& name);

struct DialogControl {
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  std::string className;  // predefined classes by name: BUTTON, EDIT, STATIC, ...
  std::string text;
};

struct Dialog {
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;
  uint16_t pointSize = 0;
  std::string fontName;
  std::vector<DialogControl> controls;
};

// Parses a dialog template (the classic layout, not the extended one).
Dialog ParseDialog(const std::vector<uint8_t>& data);

struct MenuItem {
  uint16_t flags = 0;
  uint16_t id = 0;
  std::string text;
  std::vector<MenuItem> items;  // of a popup
};

std::vector<MenuItem> ParseMenu(const std::vector<uint8_t>& data);

// The text of string id as LoadString would give it; empty when it is absent.
std::string LoadString(const std::vector<Resource>& all, unsigned id);

struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  std::vector<uint8_t> pixels;  // one palette index per pixel, top row first
};

Bitmap ParseBitmap(const std::vector<uint8_t>& data);

}  // namespace res
