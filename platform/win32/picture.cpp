// A picture of a window as the screen shows it, written as a PNG file: the
// reviewer's view of what a dialog looks like on the real API. The PNG is
// written here (stored deflate blocks) so the Windows tests need no library.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hooks.h"
#include "platform/automation.h"

namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBigEndian(out, Crc32(typed.data(), typed.size()));
}

// zlib stream of stored blocks: every byte as it is, with its Adler-32.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out{0x78, 0x01};
  size_t at = 0;
  do {
    size_t length = std::min<size_t>(raw.size() - at, 65535);
    bool last = at + length == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(at),
               raw.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(out, (b << 16) | a);
  return out;
}

bool WritePng(const std::string& file, int width, int height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    auto row = rgb.begin() + static_cast<ptrdiff_t>(y) * width * 3;
    raw.insert(raw.end(), row, row + width * 3);
  }
  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
  return std::fclose(out) == 0 && written;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(win32_automation::SystemFunction(name));
}

}  // namespace

namespace automation {

bool SavePicture(HWND window, const std::string& file) {
  if (!IsWindow(window)) return false;
  win32_automation::PumpMessages();
  RECT frame{};
  GetWindowRect(window, &frame);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) return false;
  // What the screen shows there, copied with the system's own functions so
  // the recorders do not count the automation's drawing as the program's.
  HDC screen = Real<decltype(&GetDC)>("GetDC")(nullptr);
  HDC memory = Real<decltype(&CreateCompatibleDC)>("CreateCompatibleDC")(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (picture && bits) {
    HGDIOBJ previous = SelectObject(memory, picture);
    copied = Real<decltype(&BitBlt)>("BitBlt")(memory, 0, 0, width, height, screen, frame.left,
                                               frame.top, SRCCOPY);
    GdiFlush();
    SelectObject(memory, previous);
  }
  std::vector<uint8_t> rgb;
  if (copied) {
    rgb.reserve(static_cast<size_t>(width) * height * 3);
    const auto* pixel = static_cast<const uint8_t*>(bits);
    for (int i = 0; i < width * height; ++i, pixel += 4) {
      rgb.insert(rgb.end(), {pixel[2], pixel[1], pixel[0]});
    }
  }
  if (picture) Real<decltype(&DeleteObject)>("DeleteObject")(picture);
  Real<decltype(&DeleteDC)>("DeleteDC")(memory);
  Real<decltype(&ReleaseDC)>("ReleaseDC")(nullptr, screen);
  return copied && WritePng(file, width, height, rgb);
}

}  // namespace automation
