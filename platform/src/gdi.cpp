// GDI objects and device contexts. Nothing is rendered: the calls that
// matter to a user (lines, bitmap copies, cursors) are recorded.
#include <cstring>

#include "automation_common.h"
#include "core.h"

namespace platform_internal {
namespace {

// Keeps GDI objects and device contexts as records in maps keyed by handle value, in one shared
// state that is read and changed under Lock(). Creation calls add a record and hand back its
// handle; SelectObject stores object handles in a context, and the drawing calls look that context
// up again. LineTo and BitBlt turn the context's current state into entries in the automation
// records, while the other drawing calls only check that the context exists. Painting runs from
// InvalidateRect through UpdateWindow to BeginPaint, which clears the pending flags, and EndPaint,
// which frees the context. An object has to be selected out of the contexts, or those contexts
// freed, before DeleteObject will remove it.
enum class GdiKind { Pen, Brush, Font, Bitmap };

// Only the description that matches kind is filled in; the others stay zeroed. A stock object is
// left out of liveObjects and survives DeleteObject.
struct GdiObject {
  GdiKind kind = GdiKind::Pen;
  bool stock = false;
  LOGPEN pen{};
  LOGBRUSH brush{};
  LOGFONTA font{};
  BITMAP bitmap{};
};

// Holds handles, not copies, of the selected objects, so freeing a context leaves those objects
// alive. For a memory context window is null, and only such a context gets a bitmap.
struct DeviceContext {
  HWND window = nullptr;
  bool memory = false;
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;
  int mapMode = MM_TEXT;
  // Where the next LineTo starts; MoveToEx and LineTo both update it.
  POINT position{0, 0};
  COLORREF textColor = 0;
  COLORREF backgroundColor = RGB(255, 255, 255);
  int backgroundMode = OPAQUE;
};

struct GdiState {
  std::map<uintptr_t, GdiObject> objects;
  std::map<uintptr_t, DeviceContext> contexts;
  // Stock handles by index, filled on first request so that repeated requests return the same
  // handle.
  std::map<int, HGDIOBJ> stock;
  std::map<int, HCURSOR> cursors;  // standard cursors by id
  HBITMAP defaultBitmap = nullptr;
  // Counts the non-stock entries in objects: AddObject raises it and DeleteObject lowers it, so
  // the two must stay in step.
  size_t liveObjects = 0;
};

// The state is allocated once and not destroyed, so calls made during static destruction still
// find it. Callers hold Lock() while they use the reference.
GdiState& Gdi() {
  static auto* state = new GdiState;
  return *state;
}

HGDIOBJ AddObject(const GdiObject& object) {
  auto handle = reinterpret_cast<HGDIOBJ>(NewHandleValue());
  std::lock_guard guard(Lock());
  Gdi().objects[reinterpret_cast<uintptr_t>(handle)] = object;
  if (!object.stock) ++Gdi().liveObjects;
  return handle;
}

// The pointer leads into the map, so it is good only while the caller holds Lock() and the entry
// has not been erased.
GdiObject* FindObject(HGDIOBJ handle) {
  auto& objects = Gdi().objects;
  auto found = objects.find(reinterpret_cast<uintptr_t>(handle));
  return found == objects.end() ? nullptr : &found->second;
}

DeviceContext* FindContext(HDC dc) {
  auto& contexts = Gdi().contexts;
  auto found = contexts.find(reinterpret_cast<uintptr_t>(dc));
  return found == contexts.end() ? nullptr : &found->second;
}

// Builds a stock object the first time its index is asked for. Lock() has to be re-entrant here,
// because AddObject takes it again while this method holds it. Indexes that match no brush, pen or
// font, such as DEFAULT_PALETTE, give null and are not cached.
HGDIOBJ Stock(int index) {
  std::lock_guard guard(Lock());
  auto& stock = Gdi().stock;
  if (auto found = stock.find(index); found != stock.end()) return found->second;
  // Must come before the brush branch, whose test also accepts negative values and would index
  // colors out of bounds.
  if (index < 0) return nullptr;
  GdiObject object;
  object.stock = true;
  if (index <= NULL_BRUSH || index == DC_BRUSH) {
    // Ordered by stock index, from WHITE_BRUSH at 0 to NULL_BRUSH at 5; GRAY_BRUSH, index 2, gives
    // 128, 128, 128.
    static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                      RGB(64, 64, 64),    RGB(0, 0, 0),       RGB(0, 0, 0)};
    object.kind = GdiKind::Brush;
    object.brush.lbStyle = index == NULL_BRUSH ? BS_NULL : BS_SOLID;
    object.brush.lbColor = index <= NULL_BRUSH ? colors[index] : RGB(255, 255, 255);
  } else if (index <= NULL_PEN || index == DC_PEN) {
    object.kind = GdiKind::Pen;
    object.pen.lopnStyle = index == NULL_PEN ? PS_NULL : PS_SOLID;
    object.pen.lopnWidth.x = 1;
    object.pen.lopnColor = index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
  } else if (index >= OEM_FIXED_FONT && index <= DEFAULT_GUI_FONT && index != DEFAULT_PALETTE) {
    object.kind = GdiKind::Font;
    object.font.lfHeight = -11;
    object.font.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
    // Copying at most LF_FACESIZE - 1 characters leaves the zeroed last byte as terminator.
    std::strncpy(object.font.lfFaceName, index == DEFAULT_GUI_FONT ? "MS Shell Dlg" : "System",
                 LF_FACESIZE - 1);
  } else {
    return nullptr;
  }
  HGDIOBJ handle = AddObject(object);
  stock[index] = handle;
  return handle;
}

// Gives the one-pixel monochrome bitmap that a new memory context starts with. It is marked stock,
// so callers can pass it to DeleteObject without removing it for other contexts.
HBITMAP DefaultBitmap() {
  {
    std::lock_guard guard(Lock());
    if (Gdi().defaultBitmap) return Gdi().defaultBitmap;
  }
  GdiObject object;
  object.kind = GdiKind::Bitmap;
  object.stock = true;
  object.bitmap = BITMAP{0, 1, 1, 2, 1, 1, nullptr};
  auto handle = static_cast<HBITMAP>(AddObject(object));
  std::lock_guard guard(Lock());
  Gdi().defaultBitmap = handle;
  return handle;
}

// Selects default objects first, so that the first SelectObject of a pen, brush or font returns a
// real handle to restore later. The record enters the map only once it is complete.
HDC NewContext(HWND window, bool memory) {
  DeviceContext context;
  context.window = window;
  context.memory = memory;
  context.pen = Stock(BLACK_PEN);
  context.brush = Stock(WHITE_BRUSH);
  context.font = Stock(SYSTEM_FONT);
  context.bitmap = memory ? DefaultBitmap() : nullptr;
  auto handle = reinterpret_cast<HDC>(NewHandleValue());
  std::lock_guard guard(Lock());
  Gdi().contexts[reinterpret_cast<uintptr_t>(handle)] = context;
  return handle;
}

BOOL FreeContext(HDC dc) {
  std::lock_guard guard(Lock());
  return Gdi().contexts.erase(reinterpret_cast<uintptr_t>(dc)) ? TRUE : FALSE;
}

HBITMAP MakeBitmap(int width, int height, int bitsPerPixel) {
  if (width <= 0 || height <= 0) return nullptr;
  GdiObject object;
  object.kind = GdiKind::Bitmap;
  object.bitmap.bmWidth = width;
  object.bitmap.bmHeight = height;
  // Rows are rounded up to whole 16-bit words: 5 pixels at 24 bits are 120 bits, (120 + 15) / 16
  // is 8 words, so 16 bytes.
  object.bitmap.bmWidthBytes = ((width * bitsPerPixel + 15) / 16) * 2;
  object.bitmap.bmPlanes = 1;
  object.bitmap.bmBitsPixel = static_cast<WORD>(bitsPerPixel);
  return static_cast<HBITMAP>(AddObject(object));
}

}  // namespace

HFONT CreatePlatformFont(const LOGFONTA& font) {
  GdiObject object;
  object.kind = GdiKind::Font;
  object.font = font;
  // The caller's name may fill the whole array, so the copy is terminated here for later readers.
  object.font.lfFaceName[LF_FACESIZE - 1] = '\0';
  return static_cast<HFONT>(AddObject(object));
}

// Creates a handle on the first use of an id and returns the same one afterwards, which lets
// CursorName compare handles. LoadIconA shares this map and keeps apart by using higher ids.
HCURSOR StandardCursor(int id) {
  std::lock_guard guard(Lock());
  auto& cursors = Gdi().cursors;
  if (auto found = cursors.find(id); found != cursors.end()) return found->second;
  auto handle = reinterpret_cast<HCURSOR>(NewHandleValue());
  cursors[id] = handle;
  return handle;
}

}  // namespace platform_internal

namespace automation {

// Stock objects are not counted, so creating contexts does not change the result, although it may
// create stock objects.
size_t LiveGdiObjects() {
  std::lock_guard guard(platform_internal::Lock());
  return platform_internal::Gdi().liveObjects;
}

// Counts window and memory contexts alike, until ReleaseDC, EndPaint or DeleteDC frees them.
size_t LiveDeviceContexts() {
  std::lock_guard guard(platform_internal::Lock());
  return platform_internal::Gdi().contexts.size();
}

// An unknown handle leaves the description zeroed, since GetObjectA then copies nothing.
LOGFONTA FontDescription(HFONT font) {
  LOGFONTA description{};
  GetObjectA(font, sizeof description, &description);
  return description;
}

// Works backwards from handle to name by looking up each listed id. A cursor loaded from a
// module's resources, or a handle not made here, yields an empty string.
std::string CursorName(HCURSOR cursor) {
  static const std::pair<int, const char*> names[] = {
      {32512, "IDC_ARROW"}, {32513, "IDC_IBEAM"},   {32514, "IDC_WAIT"},
      {32515, "IDC_CROSS"}, {32516, "IDC_UPARROW"}, {32646, "IDC_SIZEALL"},
      {32648, "IDC_NO"},    {32649, "IDC_HAND"},    {32650, "IDC_APPSTARTING"}};
  std::lock_guard guard(platform_internal::Lock());
  for (const auto& [id, name] : names) {
    auto& cursors = platform_internal::Gdi().cursors;
    // Uses find rather than indexing, so that asking for a name does not add empty cursor entries.
    if (auto found = cursors.find(id); found != cursors.end() && found->second == cursor)
      return name;
  }
  return {};
}

}  // namespace automation

using namespace platform_internal;

extern "C" {

HPEN PlatformCreatePen(COLORREF color) { return CreatePen(PS_SOLID, 1, color); }

// A depth of zero or less becomes 24 bits; MakeBitmap still rejects sizes that are not positive.
HBITMAP PlatformCreateBitmap(int width, int height, int bitsPerPixel) {
  return MakeBitmap(width, height, bitsPerPixel > 0 ? bitsPerPixel : 24);
}

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  GdiObject object;
  object.kind = GdiKind::Pen;
  object.pen.lopnStyle = static_cast<UINT>(style);
  // Only x carries the width of a LOGPEN; y stays zero.
  object.pen.lopnWidth.x = width;
  object.pen.lopnColor = color;
  return static_cast<HPEN>(AddObject(object));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  GdiObject object;
  object.kind = GdiKind::Brush;
  object.brush.lbStyle = BS_SOLID;
  object.brush.lbColor = color;
  return static_cast<HBRUSH>(AddObject(object));
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font) {
  return font ? CreatePlatformFont(*font) : nullptr;
}

// Stock handles report success but stay in place, and unknown handles fail.
BOOL WINAPI DeleteObject(HGDIOBJ handle) {
  std::lock_guard guard(Lock());
  auto& objects = Gdi().objects;
  auto found = objects.find(reinterpret_cast<uintptr_t>(handle));
  if (found == objects.end()) return FALSE;
  if (found->second.stock) return TRUE;
  // An object still selected into a context is not deleted, as on Windows.
  for (auto& [key, context] : Gdi().contexts) {
    if (context.pen == handle || context.brush == handle || context.font == handle ||
        context.bitmap == handle)
      return FALSE;
  }
  objects.erase(found);
  --Gdi().liveObjects;
  return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int index) { return Stock(index); }

// The object's kind picks the slot, and the handle it held is returned so the caller can put it
// back. Replacing a handle is also what allows DeleteObject to remove the old object.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard guard(Lock());
  DeviceContext* context = FindContext(dc);
  if (!context || !object) return nullptr;
  GdiObject* known = FindObject(object);
  // Handles the platform did not make (the host's own pens) count as pens.
  GdiKind kind = known ? known->kind : GdiKind::Pen;
  HGDIOBJ* slot = nullptr;
  switch (kind) {
    case GdiKind::Pen:
      slot = &context->pen;
      break;
    case GdiKind::Brush:
      slot = &context->brush;
      break;
    case GdiKind::Font:
      slot = &context->font;
      break;
    case GdiKind::Bitmap:
      // Bitmaps can be selected only into memory contexts; for a window context the call fails and
      // changes nothing.
      if (!context->memory) return nullptr;
      slot = &context->bitmap;
      break;
  }
  HGDIOBJ previous = *slot;
  *slot = object;
  return previous;
}

// A null buffer asks for the size needed. Otherwise the copy is cut to the smaller of the two
// sizes, and the number of bytes copied is returned.
int WINAPI GetObjectA(HGDIOBJ handle, int size, LPVOID buffer) {
  std::lock_guard guard(Lock());
  GdiObject* object = FindObject(handle);
  if (!object) return 0;
  const void* source = nullptr;
  int needed = 0;
  switch (object->kind) {
    case GdiKind::Pen:
      source = &object->pen;
      needed = sizeof(LOGPEN);
      break;
    case GdiKind::Brush:
      source = &object->brush;
      needed = sizeof(LOGBRUSH);
      break;
    case GdiKind::Font:
      source = &object->font;
      needed = sizeof(LOGFONTA);
      break;
    case GdiKind::Bitmap:
      source = &object->bitmap;
      needed = sizeof(BITMAP);
      break;
  }
  if (!buffer) return needed;
  if (size <= 0) return 0;
  int count = size < needed ? size : needed;
  std::memcpy(buffer, source, static_cast<size_t>(count));
  return count;
}

// Null is accepted and gives a context with no window. Each call makes a new context that needs
// its own ReleaseDC.
HDC WINAPI GetDC(HWND window) {
  if (window && !FindWindowObject(window)) return nullptr;
  return NewContext(window, false);
}

int WINAPI ReleaseDC(HWND, HDC dc) { return FreeContext(dc); }

HDC WINAPI BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
  auto window = FindWindowObject(handle);
  if (!window || !paint) return nullptr;
  *paint = PAINTSTRUCT{};
  HDC dc = NewContext(handle, false);
  paint->hdc = dc;
  // The paint rectangle is the whole client area, because InvalidateRect keeps no rectangle.
  GetClientRect(handle, &paint->rcPaint);
  // The flags are read and cleared before WM_ERASEBKGND is sent, so an InvalidateRect made by that
  // handler stays pending for the next paint.
  bool erase = window->erasePending;
  window->invalid = false;
  window->erasePending = false;
  // fErase tells the caller to erase for itself, so it becomes TRUE only when the handler returns
  // zero.
  if (erase)
    paint->fErase =
        SendMessageA(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  FreeContext(paint->hdc);
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND handle, const RECT*, BOOL erase) {
  if (!handle) return TRUE;
  auto window = FindWindowObject(handle);
  if (!window) return FALSE;
  window->invalid = true;
  // A request to erase is kept until BeginPaint: a later call with erase FALSE does not cancel it.
  if (erase) window->erasePending = true;
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND handle) {
  auto window = FindWindowObject(handle);
  if (!window) return FALSE;
  // Sent directly, so painting is done when this returns. The invalid flag is left for BeginPaint
  // to clear; a handler that skips BeginPaint gets WM_PAINT again at the next call.
  if (window->invalid) SendMessageA(handle, WM_PAINT, 0, 0);
  return TRUE;
}

// A null source is allowed, but an unknown one fails. Nothing is copied from the source context.
HDC WINAPI CreateCompatibleDC(HDC dc) {
  if (dc) {
    std::lock_guard guard(Lock());
    if (!FindContext(dc)) return nullptr;
  }
  return NewContext(nullptr, true);
}

BOOL WINAPI DeleteDC(HDC dc) { return FreeContext(dc); }

BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  std::lock_guard guard(Lock());
  DeviceContext* context = FindContext(dc);
  if (!context) return FALSE;
  if (previous) *previous = context->position;
  context->position = POINT{x, y};
  return TRUE;
}

// Records a segment from the current position and then moves there. After MoveToEx to 10,10, lines
// to 50,10 and 50,40 give the segments 10,10 to 50,10 and 50,10 to 50,40. The pen is stored as a
// handle, so its description can be read only while the pen exists.
BOOL WINAPI LineTo(HDC dc, int x, int y) {
  std::lock_guard guard(Lock());
  DeviceContext* context = FindContext(dc);
  if (!context) return FALSE;
  automation_common::Recorded().segments.push_back(
      automation::Segment{context->window, context->position, POINT{x, y}, context->pen});
  context->position = POINT{x, y};
  return TRUE;
}

BOOL WINAPI Rectangle(HDC dc, int, int, int, int) {
  std::lock_guard guard(Lock());
  return FindContext(dc) ? TRUE : FALSE;
}

int WINAPI FillRect(HDC dc, const RECT*, HBRUSH) {
  std::lock_guard guard(Lock());
  return FindContext(dc) ? 1 : 0;
}

int WINAPI FrameRect(HDC dc, const RECT*, HBRUSH) {
  std::lock_guard guard(Lock());
  return FindContext(dc) ? 1 : 0;
}

// The text is not measured and the rectangle is left as it was; a known context gives a fixed
// result.
int WINAPI DrawTextA(HDC dc, LPCSTR, int, LPRECT, UINT) {
  std::lock_guard guard(Lock());
  return FindContext(dc) ? 13 : 0;
}

BOOL WINAPI TextOutA(HDC dc, int, int, LPCSTR, int) {
  std::lock_guard guard(Lock());
  return FindContext(dc) ? TRUE : FALSE;
}

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                   DWORD rop) {
  std::lock_guard guard(Lock());
  DeviceContext* destination = FindContext(dest);
  if (!destination) return FALSE;
  HBITMAP bitmap = nullptr;
  // A null source is valid, for raster operations that need none, and is recorded with a null
  // bitmap. An unknown source fails before anything is recorded.
  if (source) {
    DeviceContext* from = FindContext(source);
    if (!from) return FALSE;
    // Taken at the time of the copy, so selecting another bitmap later does not alter the record.
    bitmap = static_cast<HBITMAP>(from->bitmap);
  }
  automation_common::Recorded().blits.push_back(
      automation::Blit{destination->window, x, y, width, height, bitmap, sx, sy, rop});
  return TRUE;
}

int WINAPI GetMapMode(HDC dc) {
  std::lock_guard guard(Lock());
  DeviceContext* context = FindContext(dc);
  return context ? context->mapMode : 0;
}

int WINAPI SetMapMode(HDC dc, int mode) {
  std::lock_guard guard(Lock());
  DeviceContext* context = FindContext(dc);
  // Valid modes start at MM_TEXT, which is 1, so a result of 0 can only mean failure.
  if (!context || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  int previous = context->mapMode;
  context->mapMode = mode;
  return previous;
}

// Only MM_TEXT is ever used: device and logical units are the same.
BOOL WINAPI DPtoLP(HDC dc, LPPOINT points, int count) {
  std::lock_guard guard(Lock());
  // The points are left unchanged. A null array passes only when count is 0.
  return FindContext(dc) && (points || count == 0) ? TRUE : FALSE;
}

BOOL WINAPI LPtoDP(HDC dc, LPPOINT points, int count) {
  std::lock_guard guard(Lock());
  return FindContext(dc) && (points || count == 0) ? TRUE : FALSE;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
  std::lock_guard guard(Lock());
  DeviceContext* context = FindContext(dc);
  // CLR_INVALID marks failure because 0 is a real color, black.
  if (!context) return CLR_INVALID;
  COLORREF previous = context->textColor;
  context->textColor = color;
  return previous;
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF color) {
  std::lock_guard guard(Lock());
  DeviceContext* context = FindContext(dc);
  if (!context) return CLR_INVALID;
  COLORREF previous = context->backgroundColor;
  context->backgroundColor = color;
  return previous;
}

int WINAPI SetBkMode(HDC dc, int mode) {
  std::lock_guard guard(Lock());
  DeviceContext* context = FindContext(dc);
  if (!context) return 0;
  int previous = context->backgroundMode;
  context->backgroundMode = mode;
  return previous;
}

// Takes only dimensions and depth from the resource header; the pixels are not read.
HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  const ResourceEntry* entry = FindResourceEntry(instance, name, RT_BITMAP);
  if (!entry || entry->size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER header;
  // Copied to a local because resource data need not be aligned for the header. The size check
  // above keeps the read inside the entry.
  std::memcpy(&header, entry->data, sizeof header);
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 || header.biHeight == 0)
    return nullptr;
  // A negative height marks a top-down bitmap; -32 becomes 32.
  LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  return MakeBitmap(header.biWidth, height, header.biBitCount ? header.biBitCount : 1);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  // With no module, a small integer name is a standard cursor id: 32512 gives the handle that
  // CursorName reports as IDC_ARROW.
  if (!instance && IS_INTRESOURCE(name))
    return StandardCursor(static_cast<int>(reinterpret_cast<uintptr_t>(name)));
  if (!FindResourceEntry(instance, name, RT_GROUP_CURSOR)) return nullptr;
  // The low 16 bits of the name's hash are added to 0x10000, giving ids from 0x10000 to 0x1FFFF,
  // above any integer resource id. The same name gives the same handle each time.
  return StandardCursor(
      0x10000 + static_cast<int>(std::hash<std::string>{}(ResourceNameText(name)) & 0xFFFF));
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  // Icon ids start at 0x20000, clear of both cursor ranges; icons found in a module share the
  // single id 0x30000.
  if (!instance && IS_INTRESOURCE(name))
    return StandardCursor(0x20000 + static_cast<int>(reinterpret_cast<uintptr_t>(name)));
  return FindResourceEntry(instance, name, RT_GROUP_ICON) ? StandardCursor(0x30000) : nullptr;
}

// Each call adds to the history, even when the cursor is null or unchanged, so the list shows
// calls rather than changes.
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  automation_common::RecordsGuard guard;
  auto& records = automation_common::Recorded();
  HCURSOR previous = records.currentCursor;
  records.currentCursor = cursor;
  records.cursors.push_back(cursor);
  return previous;
}

}  // extern "C"
