// Modal dialogs built from compiled templates, the dialog helpers, message
// boxes and help calls.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "automation_common.h"
#include "core.h"

namespace platform_internal {
namespace {

// Bounds-checked reader over a template; any overrun marks it failed.
struct TemplateReader {
  // The template bytes are borrowed, not copied, and must outlive the reader.
  const uint8_t* data;
  size_t size;
  // Stays between 0 and size, which is what the bounds tests depend on.
  size_t position = 0;
  // Once false it is never set back, so a parser can read a run of fields and test it at the end.
  bool ok = true;

  // Copies the next value out bytewise, since template fields need not be aligned for their type.
  // On an overrun it returns zero and moves to the end, so later reads fail as well and do not
  // pick up stray bytes.
  template <typename T>
  T Read() {
    T value{};
    if (position + sizeof(T) > size) {
      ok = false;
      position = size;
      return value;
    }
    std::memcpy(&value, data + position, sizeof(T));
    position += sizeof(T);
    return value;
  }
  WORD Word() { return Read<WORD>(); }
  DWORD Dword() { return Read<DWORD>(); }
  short Short() { return Read<short>(); }
  // Rounds up to a multiple of four counted from the start of the template: 5 becomes 8 and 8
  // stays. The limit keeps the position inside the data when the last bytes are not a full four.
  void AlignDword() { position = std::min(size, (position + 3) & ~static_cast<size_t>(3)); }

  // Reads UTF-16 units up to the terminating zero and converts the result to ANSI. A failed read
  // ends the loop too, so a string without a terminator gives what was read and leaves ok false.
  std::string String() {
    std::u16string text;
    for (;;) {
      WORD unit = Word();
      if (!ok || unit == 0) break;
      text.push_back(static_cast<char16_t>(unit));
    }
    return Utf16ToAnsi(text);
  }
  // A string, an ordinal (0xFFFF then the value) or nothing (0).
  std::string StringOrOrdinal(WORD* ordinal) {
    *ordinal = 0;
    if (position + 2 > size) {
      ok = false;
      return {};
    }
    // The first word is looked at without advancing, because unless it is the ordinal mark it is
    // already the first character, or the terminator, that String must read.
    WORD first;
    std::memcpy(&first, data + position, sizeof first);
    if (first == 0xFFFF) {
      position += 2;
      *ordinal = Word();
      return {};
    }
    return String();
  }
};

// One control as the template describes it. Positions and sizes are in dialog units, not pixels,
// and a nonzero classAtom stands in for className, which is then empty.
struct DialogItem {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::string className;
  WORD classAtom = 0;
  std::string text;
};

// The parsed dialog, with sizes in dialog units. The font fields mean something just when style
// contains DS_SETFONT; otherwise they keep their defaults.
struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string className;
  std::string title;
  WORD pointSize = 0;
  WORD weight = FW_NORMAL;
  BYTE italic = 0;
  BYTE charset = DEFAULT_CHARSET;
  std::string face;
  std::vector<DialogItem> items;
};

// Reads both the plain and the extended template format into one structure. False means the data
// ended too early, and the output may then be partly filled, so callers must not use it.
bool ParseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& dialog) {
  TemplateReader reader{data, size};
  WORD version = reader.Word();
  WORD signature = reader.Word();
  // The extended format opens with version 1 and the mark 0xFFFF, where a plain template has its
  // style. Both words are read first, then the position is set back for whichever layout applies.
  bool extended = version == 1 && signature == 0xFFFF;
  reader.position = 0;
  WORD count = 0;
  if (extended) {
    reader.position = 4;
    reader.Dword();  // help id
    dialog.exStyle = reader.Dword();
    dialog.style = reader.Dword();
  } else {
    // The plain format stores the style before the extended style, the reverse of the extended
    // format. The items below differ in the same way.
    dialog.style = reader.Dword();
    dialog.exStyle = reader.Dword();
  }
  count = reader.Word();
  dialog.x = reader.Short();
  dialog.y = reader.Short();
  dialog.cx = reader.Short();
  dialog.cy = reader.Short();
  WORD ordinal;
  // The value is dropped, but the field has variable length and must be read to reach the class
  // name.
  reader.StringOrOrdinal(&ordinal);  // menu: dialogs here have none
  // A class given by ordinal leaves className empty, which later selects the standard dialog
  // class.
  dialog.className = reader.StringOrOrdinal(&ordinal);
  dialog.title = reader.String();
  if (dialog.style & DS_SETFONT) {
    dialog.pointSize = reader.Word();
    // A plain template goes straight from the point size to the face name, so reading these fields
    // there would eat the start of the name.
    if (extended) {
      dialog.weight = reader.Word();
      dialog.italic = reader.Read<BYTE>();
      dialog.charset = reader.Read<BYTE>();
    }
    dialog.face = reader.String();
  }
  for (WORD i = 0; i < count && reader.ok; ++i) {
    // Each item begins on a four-byte boundary, while the strings before it can end on any even
    // offset.
    reader.AlignDword();
    DialogItem item;
    if (extended) {
      reader.Dword();  // help id
      item.exStyle = reader.Dword();
      item.style = reader.Dword();
    } else {
      item.style = reader.Dword();
      item.exStyle = reader.Dword();
    }
    item.x = reader.Short();
    item.y = reader.Short();
    item.cx = reader.Short();
    item.cy = reader.Short();
    // The id is four bytes wide in the extended format and two in the plain one.
    item.id = extended ? reader.Dword() : reader.Word();
    item.className = reader.StringOrOrdinal(&item.classAtom);
    WORD textOrdinal;
    item.text = reader.StringOrOrdinal(&textOrdinal);
    // A text given as a resource number is kept in the form "#101".
    if (textOrdinal) item.text = "#" + std::to_string(textOrdinal);
    WORD extra = reader.Word();
    // Creation data is skipped and not passed to the control. The limit keeps a large count from
    // moving the position beyond the template.
    reader.position = std::min(reader.size, reader.position + extra);
    dialog.items.push_back(std::move(item));
  }
  // The count is compared as well, so a template that stopped part way is not taken for a shorter
  // dialog.
  return reader.ok && dialog.items.size() == count;
}

// Translates the predefined class ordinals of dialog templates. Null for any other value makes the
// caller treat the control as one that cannot be created.
const char* ClassForAtom(WORD atom) {
  switch (atom) {
    case 0x80:
      return "Button";
    case 0x81:
      return "Edit";
    case 0x82:
      return "Static";
    case 0x83:
      return "ListBox";
    case 0x84:
      return "ScrollBar";
    case 0x85:
      return "ComboBox";
    default:
      return nullptr;
  }
}

// Multiplies in 64 bits so the product cannot overflow, and rounds halves away from zero: 7 * 6 /
// 4 is 10.5 and gives 11, and -7 gives -11. The denominator must be positive.
int MulDivRound(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

// Dialog base units of a template font at 96 dpi, close to what Windows
// measures: 8-point text gives 6 by 13.
void BaseUnitsForPointSize(int pointSize, int* x, int* y) {
  // For 8 points this is 10.67, rounded to 11 pixels; the height is then 13 and the width (121 +
  // 10) / 20 = 6.
  int pixelHeight = MulDivRound(pointSize, 96, 72);
  *y = pixelHeight + 2;
  *x = (pixelHeight * 11 + 10) / 20;
}

// Climbs from a child window to the window that can own a popup, so a dialog opened from a control
// is owned by the control's top-level window. It stops at the last window found if a parent no
// longer exists.
HWND TopLevelOf(HWND handle) {
  auto window = FindWindowObject(handle);
  while (window && (window->style & WS_CHILD) && window->parent) {
    auto parent = FindWindowObject(window->parent);
    if (!parent) break;
    window = parent;
  }
  return window ? window->handle : nullptr;
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& dialog, HWND owner,
                              DLGPROC proc, LPARAM param, const std::string& name) {
  // The units used when the template names no font.
  int baseX = 8, baseY = 16;
  HFONT font = nullptr;
  if (dialog.style & DS_SETFONT) {
    BaseUnitsForPointSize(dialog.pointSize, &baseX, &baseY);
    LOGFONTA description{};
    // A negative height asks for the character height without internal leading, the usual
    // convention for point sizes.
    description.lfHeight = -MulDivRound(dialog.pointSize, 96, 72);
    description.lfWeight = dialog.weight ? dialog.weight : FW_NORMAL;
    description.lfItalic = dialog.italic;
    description.lfCharSet = dialog.charset;
    // Copies at most one less than the field holds; the structure was zeroed, so the name stays
    // terminated even when it is cut.
    std::strncpy(description.lfFaceName, dialog.face.c_str(), LF_FACESIZE - 1);
    font = CreatePlatformFont(description);
  }
  // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
  // base height. With 6 by 13, a width of 50 units is 75 pixels and a height of 14 units is 23.
  auto toPixelsX = [&](int units) { return MulDivRound(units, baseX, 4); };
  auto toPixelsY = [&](int units) { return MulDivRound(units, baseY, 8); };

  // The dialog is made a popup even if its template says child.
  DWORD style = dialog.style & ~static_cast<DWORD>(WS_CHILD);
  style |= WS_POPUP;
  HWND ownerWindow = TopLevelOf(owner);
  const char* className = dialog.className.empty() ? "#32770" : dialog.className.c_str();
  // Created hidden and without size, since the final size needs the frame of the finished window
  // and the dialog should not show before it has been initialised.
  HWND handle = CreateWindowExA(dialog.exStyle, className, dialog.title.c_str(),
                                style & ~static_cast<DWORD>(WS_VISIBLE), 0, 0, 0, 0, ownerWindow,
                                nullptr, instance, nullptr);
  auto window = FindWindowObject(handle);
  if (!window) {
    if (font) DeleteObject(font);
    return nullptr;
  }
  window->isDialog = true;
  window->templateName = name;
  window->baseUnitX = baseX;
  window->baseUnitY = baseY;
  window->ownedFont = font;
  window->font = font;

  // The template gives the client area, so the frame is added to get the outer size.
  int width = toPixelsX(dialog.cx) + window->frame.left + window->frame.right;
  int height = toPixelsY(dialog.cy) + window->frame.top + window->frame.bottom;
  int x, y;
  if (dialog.style & DS_CENTERMOUSE) {
    // Its middle under the mouse pointer, kept on the screen.
    auto& records = Recorded();
    POINT pointer{};
    GetCursorPos(&pointer);
    // With the pointer at 1000, a width of 300 and a screen of 1024, the wish for 850 is cut to
    // 724. The outer limit wins when the dialog is larger than the screen, keeping its left and
    // top edges visible.
    x = std::max(0, std::min(static_cast<int>(pointer.x) - width / 2, records.screenWidth - width));
    y = std::max(0,
                 std::min(static_cast<int>(pointer.y) - height / 2, records.screenHeight - height));
  } else if (dialog.style & DS_CENTER) {
    auto& records = Recorded();
    x = (records.screenWidth - width) / 2;
    y = (records.screenHeight - height) / 2;
  } else {
    // Template positions count from the owner's client area, unless there is no owner or
    // DS_ABSALIGN makes them screen positions.
    POINT origin{toPixelsX(dialog.x), toPixelsY(dialog.y)};
    if (auto ownerObject = FindWindowObject(ownerWindow);
        ownerObject && !(dialog.style & DS_ABSALIGN))
      ClientToScreen(ownerWindow, &origin);
    x = origin.x;
    y = origin.y;
  }
  window->rect = RECT{x, y, x + width, y + height};
  // The dialog procedure is attached after the window is created, so it sees none of the creation
  // messages, but before WM_SETFONT and WM_INITDIALOG, which it must receive.
  SetWindowLongPtrA(handle, static_cast<int>(DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(proc));
  if (font) SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  for (const auto& item : dialog.items) {
    // The ordinal takes precedence over the name, and an unknown ordinal gives null, which ends up
    // in the failure branch below.
    const char* itemClass = item.classAtom ? ClassForAtom(item.classAtom) : item.className.c_str();
    HWND control =
        itemClass ? CreateWindowExA(
                        item.exStyle, itemClass, item.text.c_str(), item.style | WS_CHILD,
                        toPixelsX(item.x), toPixelsY(item.y), toPixelsX(item.cx),
                        toPixelsY(item.cy), handle,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(static_cast<WORD>(item.id))),
                        instance, nullptr)
                  : nullptr;
    if (!control) {
      // Windows refuses a dialog whose control cannot be made.
      if (!(dialog.style & DS_NOFAILCREATE)) {
        DestroyWindow(handle);
        return nullptr;
      }
      continue;
    }
    if (font) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The first button that reports itself as the default is remembered, because the button styles
    // change later as the focus moves and the dialog manager needs to return to this one.
    if (!window->defaultButtonId &&
        (SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
      window->defaultButtonId = static_cast<WORD>(item.id);
  }

  // TRUE asks for the first tab stop; FALSE leaves the focus to the
  // procedure, and if it set none, the dialog's activation gives the first
  // tab stop the focus all the same (edits then with their text selected).
  HWND focus = FirstTabStop(window);
  LRESULT answer = SendMessageA(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
  // The procedure may have ended or destroyed the dialog during WM_INITDIALOG, in which case the
  // focus must be left alone.
  if (FindWindowObject(handle) && !window->ended) {
    HWND now = GetFocus();
    bool focusInside = now && (now == handle || IsChild(handle, now));
    if ((answer || !focusInside) && focus && FindWindowObject(focus)) {
      if (SendMessageA(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageA(focus, EM_SETSEL, 0, -1);
      SetFocus(focus);
    }
  }
  // A dialog with the visible style gets it here, once the initialisation is over. The window is
  // looked up again because the messages above may have destroyed it.
  if (auto alive = FindWindowObject(handle); alive && (dialog.style & WS_VISIBLE))
    alive->style |= WS_VISIBLE;
  return FindWindowObject(handle) ? handle : nullptr;
}

}  // namespace

// Created on first use and never freed, so it stays valid until the process ends. Nested dialogs
// share it.
ModalState& Modal() {
  static auto* state = new ModalState;
  return *state;
}

LRESULT DialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcA(window, message, wParam, lParam);
}

}  // namespace platform_internal

using namespace platform_internal;

extern "C" {

// Offers each message to the dialog procedure first and falls back to the standard behaviour when
// that returns FALSE.
LRESULT WINAPI DefDlgProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(handle, static_cast<int>(DWLP_DLGPROC)));
  // The result slot is cleared for each message, so that a value left by an earlier one is not
  // returned for a message the procedure handles without setting a result.
  SetWindowLongPtrA(handle, DWLP_MSGRESULT, 0);
  INT_PTR handled = proc ? proc(handle, message, wParam, lParam) : FALSE;
  // The procedure may have destroyed the dialog, and then its result slot can no longer be
  // consulted.
  if (!FindWindowObject(handle)) return handled;
  if (handled) {
    switch (message) {
      // For these messages the procedure's return value is itself the answer, such as a brush for
      // the colour messages. For the rest it just says "handled", and the answer is read from
      // DWLP_MSGRESULT.
      case WM_INITDIALOG:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC:
        return handled;
      default:
        return GetWindowLongPtrA(handle, DWLP_MSGRESULT);
    }
  }
  switch (message) {
    case WM_INITDIALOG:
      return 0;
    case WM_CLOSE:
      // Closing the window is turned into a press of Cancel, so the procedure needs a single path
      // for both.
      SendMessageA(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(handle, IDCANCEL)));
      return 0;
    case WM_SETFONT:
      window->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(window->font);
    case DM_SETDEFID:
      window->defaultButtonId = static_cast<int>(wParam);
      return TRUE;
    case DM_GETDEFID:
      // The id goes in the low word and the mark DC_HASDEFID in the high word, which the handling
      // of Return tests. Without a recorded id the children are searched for a button that has the
      // default style now.
      if (window->defaultButtonId) return MAKELONG(window->defaultButtonId, DC_HASDEFID);
      for (HWND child : window->children) {
        auto control = FindWindowObject(child);
        if (control && control->windowClass && control->windowClass->kind == ControlKind::Button &&
            (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          return MAKELONG(control->id, DC_HASDEFID);
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_COMMAND:
    case WM_NOTIFY:
      return 0;
    default:
      return DefWindowProcA(handle, message, wParam, lParam);
  }
}

// Runs a dialog to its end within this call: build it, disable the owner, let a handler act as the
// user, then undo everything and return the result. A missing or broken template and a failed
// creation give -1.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                               LPARAM param) {
  RegisterBuiltInClasses();
  const ResourceEntry* entry = FindResourceEntry(instance, templateName, RT_DIALOG);
  if (!entry) return -1;
  DialogTemplate dialog;
  if (!ParseDialogTemplate(entry->data, entry->size, dialog)) return -1;
  std::string name = ResourceNameText(templateName);

  HWND previousFocus = GetFocus();
  HWND handle = CreateDialogFromTemplate(instance, dialog, owner, proc, param, name);
  if (!handle) return -1;
  // This reference keeps the object readable after the window is destroyed, so the ended and
  // destroyed flags and the result can be tested below without another lookup.
  auto window = FindWindowObject(handle);
  HWND ownerWindow = window->owner;
  // An owner that was already disabled, for instance by another dialog, must not be enabled when
  // this one closes.
  bool reenableOwner = ownerWindow && IsWindowEnabled(ownerWindow);
  if (reenableOwner) EnableWindow(ownerWindow, FALSE);
  auto& modal = Modal();
  modal.openDialogs.push_back(handle);

  // A procedure can end the dialog during WM_INITDIALOG; then no handler is used up for it.
  if (!window->ended) {
    DrainPostedMessages();
    // The modal loop shows the dialog once its queue is first empty, visible
    // style or not; the user meets it then.
    if (FindWindowObject(handle) && !window->destroyed) window->style |= WS_VISIBLE;
    automation::DialogHandler handler;
    if (!modal.queuedHandlers.empty()) {
      // The handler is taken off the queue before it runs, so a dialog it opens gets the next one
      // in line.
      handler = std::move(modal.queuedHandlers.front());
      modal.queuedHandlers.pop_front();
    } else {
      // The default handler is copied and not moved, because it serves every dialog that finds the
      // queue empty.
      handler = modal.defaultHandler;
    }
    if (handler && !window->ended && !window->destroyed) handler(handle, name);
    DrainPostedMessages();
  }
  // Nobody closed it: press Cancel, and if even that is ignored, give up so
  // nothing hangs.
  if (!window->ended && !window->destroyed) {
    SendMessageA(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(handle, IDCANCEL)));
    DrainPostedMessages();
  }
  // Reached when Cancel was ignored, and also when the window was destroyed without EndDialog.
  if (!window->ended) {
    window->ended = true;
    window->result = -1;
  }
  INT_PTR result = window->result;

  // The owner is enabled again before the dialog goes away, since a disabled window cannot take
  // the activation back.
  if (reenableOwner && FindWindowObject(ownerWindow)) EnableWindow(ownerWindow, TRUE);
  auto& open = modal.openDialogs;
  open.erase(std::remove(open.begin(), open.end(), handle), open.end());
  DestroyWindow(handle);
  if (previousFocus && FindWindowObject(previousFocus)) SetFocus(previousFocus);
  return result;
}

// Just records the result and marks the dialog as ended; DialogBoxParamA does the destroying
// later. The window therefore still exists when the caller's message handler continues, and a
// second call replaces the result.
BOOL WINAPI EndDialog(HWND handle, INT_PTR result) {
  auto window = FindWindowObject(handle);
  if (!window || !window->isDialog) return FALSE;
  window->ended = true;
  window->result = result;
  return TRUE;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  return SetWindowTextA(GetDlgItem(dialog, id), text);
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  // Gives the caller an empty string even when the control does not exist.
  if (buffer && size > 0) buffer[0] = '\0';
  return static_cast<UINT>(GetWindowTextA(GetDlgItem(dialog, id), buffer, size));
}

BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // Sixteen bytes are enough for the longest value, -2147483648, with its terminator.
  char text[16];
  if (isSigned)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

// Accepts spaces, an optional minus when signed, digits and trailing spaces. Failure returns 0
// with translated FALSE, which is the caller's one way to tell it from a real zero.
UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char text[64];
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemTextA(dialog, id, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (isSigned && *p == '-') {
    negative = true;
    ++p;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  unsigned long long value = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Tested after each digit, so the 64-bit value never grows far enough to overflow, however
    // long the text is.
    if (value > 0xFFFFFFFFull) return 0;
    ++p;
  }
  while (*p == ' ') ++p;
  // Anything left over refuses the whole text: "12a" does not count as 12.
  if (*p) return 0;
  if (isSigned) {
    long long signedValue =
        negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    // The signed range is narrower: 4294967295 is accepted as unsigned but refused here.
    if (signedValue < INT_MIN || signedValue > INT_MAX) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(static_cast<int>(signedValue));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return FALSE;
  SendMessageA(button, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  return button ? static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  auto window = FindWindowObject(dialog);
  if (!window) return FALSE;
  // Works on a copy, because the messages sent in the loop could change the dialog's list of
  // children.
  std::vector<HWND> children = window->children;
  for (HWND child : children) {
    int id = GetDlgCtrlID(child);
    if (id >= firstId && id <= lastId)
      SendMessageA(child, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
  auto window = FindWindowObject(dialog);
  if (!window || !window->isDialog || !rect) return FALSE;
  // Uses the base units stored when the dialog was created, with the same rounding as its
  // controls, so a mapped rectangle lines up with them. With a base width of 6, a left edge of 7
  // becomes 11.
  rect->left = MulDivRound(rect->left, window->baseUnitX, 4);
  rect->right = MulDivRound(rect->right, window->baseUnitX, 4);
  rect->top = MulDivRound(rect->top, window->baseUnitY, 8);
  rect->bottom = MulDivRound(rect->bottom, window->baseUnitY, 8);
  return TRUE;
}

// The fixed 8 by 16 units match what a dialog without a template font uses; a dialog with its own
// font needs MapDialogRect.
LONG WINAPI GetDialogBaseUnits(void) { return MAKELONG(8, 16); }

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return automation_common::AnswerMessageBox(owner, text, caption, type).answer;
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }

BOOL WINAPI WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  automation_common::RecordsGuard guard;
  // The call is recorded for the automation side and reported as successful. A null file name is
  // stored as an empty string, since std::string cannot be built from null.
  automation_common::Recorded().helpCalls.push_back(
      automation::HelpCall{window, helpFile ? helpFile : "", command, data});
  return TRUE;
}

}  // extern "C"
