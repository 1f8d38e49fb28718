// The automation API: the user's side of the headless windows.
#include "platform/automation.h"

#include <cstdio>

#include "core.h"

namespace platform_internal {

Records& Recorded() {
  static auto* records = new Records;
  return *records;
}

namespace {

ControlKind KindOf(const WindowPtr& window) {
  return window && window->windowClass ? window->windowClass->kind : ControlKind::Generic;
}

WindowPtr Usable(HWND handle) {
  auto window = FindWindowObject(handle);
  return window && IsEffectivelyEnabled(window) ? window : nullptr;
}

void FocusFor(const WindowPtr& window) {
  if (GetFocus() != window->handle) SetFocus(window->handle);
}

UINT ButtonMessage(automation::MouseButton button, UINT left, UINT right) {
  return button == automation::MouseButton::Left ? left : right;
}

WPARAM ButtonKeys(automation::MouseButton button) {
  return button == automation::MouseButton::Left ? MK_LBUTTON : MK_RBUTTON;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string RectText(const RECT& rect) {
  char text[64];
  std::snprintf(text, sizeof text, "(%d,%d %dx%d)", static_cast<int>(rect.left),
                static_cast<int>(rect.top), static_cast<int>(rect.right - rect.left),
                static_cast<int>(rect.bottom - rect.top));
  return text;
}

}  // namespace
}  // namespace platform_internal

namespace automation {

using namespace platform_internal;

void QueueDialogHandler(DialogHandler handler) {
  Modal().queuedHandlers.push_back(std::move(handler));
}

void SetDefaultDialogHandler(DialogHandler handler) { Modal().defaultHandler = std::move(handler); }

size_t PendingDialogHandlers() { return Modal().queuedHandlers.size(); }

std::vector<HWND> OpenDialogs() {
  std::vector<HWND> open;
  for (HWND dialog : Modal().openDialogs) {
    if (FindWindowObject(dialog)) open.push_back(dialog);
  }
  return open;
}

HWND TopDialog() {
  auto open = OpenDialogs();
  return open.empty() ? nullptr : open.back();
}

std::string DialogTemplateName(HWND dialog) {
  auto window = FindWindowObject(dialog);
  return window ? window->templateName : std::string();
}

bool IsDialogEnded(HWND dialog) {
  auto window = FindWindowObject(dialog);
  return !window || window->ended;
}

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::string Text(HWND window) {
  char buffer[4096];
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

std::string ControlText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

std::string ClassName(HWND window) {
  char buffer[256] = "";
  GetClassNameA(window, buffer, sizeof buffer);
  return buffer;
}

bool IsEnabled(HWND window) { return IsWindowEnabled(window) != FALSE; }
bool IsVisible(HWND window) { return IsWindowVisible(window) != FALSE; }

int CheckState(HWND button) { return static_cast<int>(SendMessageA(button, BM_GETCHECK, 0, 0)); }

std::vector<std::string> Entries(HWND listOrCombo) {
  auto window = FindWindowObject(listOrCombo);
  return window ? window->items : std::vector<std::string>{};
}

int Selection(HWND listOrCombo) {
  auto window = FindWindowObject(listOrCombo);
  return window ? window->selection : -1;
}

size_t TextLimit(HWND edit) {
  auto window = FindWindowObject(edit);
  return window ? window->textLimit : 0;
}

HFONT Font(HWND window) { return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)); }

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

RECT RectInParent(HWND control) {
  auto window = FindWindowObject(control);
  return window ? window->rect : RECT{};
}

HWND Focus() { return GetFocus(); }

DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)); }

WORD WindowWord(HWND window, int offset) { return GetWindowWord(window, offset); }

bool Type(HWND control, std::string_view text) {
  auto window = Usable(control);
  if (!window) return false;
  ControlKind kind = KindOf(window);
  bool isEdit = kind == ControlKind::Edit && !(window->style & ES_READONLY);
  bool isComboEdit = kind == ControlKind::ComboBox && (window->style & 0x3) != CBS_DROPDOWNLIST;
  if (!isEdit && !isComboEdit) return false;
  FocusFor(window);
  if (!FindWindowObject(control)) return false;
  std::string typed(text.substr(0, std::min(text.size(), window->textLimit)));
  bool truncated = typed.size() < text.size();
  if (typed != window->text) {
    window->text = typed;
    if (isEdit) {
      NotifyParent(window, EN_UPDATE);
      NotifyParent(window, EN_CHANGE);
    } else {
      window->selection = -1;  // typed text is no longer the chosen entry
      NotifyParent(window, CBN_EDITUPDATE);
      NotifyParent(window, CBN_EDITCHANGE);
    }
  }
  if (truncated && isEdit) NotifyParent(window, EN_MAXTEXT);
  DrainPostedMessages();
  return true;
}

bool Pick(HWND listOrCombo, int index) {
  auto window = Usable(listOrCombo);
  if (!window || index < 0 || index >= static_cast<int>(window->items.size())) return false;
  ControlKind kind = KindOf(window);
  if (kind == ControlKind::ListBox) {
    if (window->style & LBS_NOSEL) return false;
    FocusFor(window);
    window->selection = index;
    if (window->style & LBS_NOTIFY) NotifyParent(window, LBN_SELCHANGE);
  } else if (kind == ControlKind::ComboBox) {
    FocusFor(window);
    window->droppedDown = true;
    NotifyParent(window, CBN_DROPDOWN);
    window->selection = index;
    window->text = window->items[static_cast<size_t>(index)];
    NotifyParent(window, CBN_SELENDOK);
    window->droppedDown = false;
    NotifyParent(window, CBN_CLOSEUP);
    NotifyParent(window, CBN_SELCHANGE);
  } else {
    return false;
  }
  DrainPostedMessages();
  return true;
}

bool Pick(HWND listOrCombo, std::string_view entryText) {
  auto window = FindWindowObject(listOrCombo);
  if (!window) return false;
  for (size_t i = 0; i < window->items.size(); ++i) {
    if (window->items[i] == entryText) return Pick(listOrCombo, static_cast<int>(i));
  }
  return false;
}

bool DoubleClickEntry(HWND list, int index) {
  auto window = FindWindowObject(list);
  if (!window || KindOf(window) != ControlKind::ListBox || !Pick(list, index)) return false;
  if (FindWindowObject(list) && (window->style & LBS_NOTIFY)) NotifyParent(window, LBN_DBLCLK);
  DrainPostedMessages();
  return true;
}

bool Click(HWND button) {
  auto window = Usable(button);
  if (!window || KindOf(window) != ControlKind::Button) return false;
  if ((window->style & BS_TYPEMASK) == BS_GROUPBOX) return false;
  FocusFor(window);
  if (!Usable(button)) return false;
  ClickButtonLikeWindows(window);
  DrainPostedMessages();
  return true;
}

bool ClickControl(HWND dialog, int id) { return Click(GetDlgItem(dialog, id)); }

bool SetFocusTo(HWND control) {
  auto window = Usable(control);
  if (!window) return false;
  FocusFor(window);
  DrainPostedMessages();
  return true;
}

bool PressKey(HWND control, UINT virtualKey) {
  auto window = Usable(control);
  if (!window) return false;
  FocusFor(window);
  if (!FindWindowObject(control)) return false;
  MSG message{};
  message.hwnd = control;
  message.message = WM_KEYDOWN;
  message.wParam = virtualKey;
  message.lParam = 1;
  HWND dialog = control;
  while (auto child = FindWindowObject(dialog)) {
    if (!(child->style & WS_CHILD) || !child->parent) break;
    dialog = child->parent;
  }
  if (!IsDialogMessageA(dialog, &message)) SendMessageA(control, WM_KEYDOWN, virtualKey, 1);
  if (FindWindowObject(GetFocus())) SendMessageA(GetFocus(), WM_KEYUP, virtualKey, 0xC0000001);
  DrainPostedMessages();
  return true;
}

bool PressMouse(HWND window, POINT at, MouseButton button) {
  HWND capture = GetCapture();
  HWND target = window;
  if (capture && capture != window) {
    // Held capture: the press goes to the capturing window.
    if (!ClientToScreen(window, &at) || !ScreenToClient(capture, &at)) return false;
    target = capture;
  } else if (!Usable(window)) {
    return false;
  }
  SendMessageA(target, ButtonMessage(button, WM_LBUTTONDOWN, WM_RBUTTONDOWN), ButtonKeys(button),
               MAKELPARAM(at.x, at.y));
  DrainPostedMessages();
  return true;
}

bool ReleaseMouse(HWND window, POINT at, MouseButton button) {
  HWND capture = GetCapture();
  HWND target = window;
  if (capture && capture != window) {
    if (!ClientToScreen(window, &at) || !ScreenToClient(capture, &at)) return false;
    target = capture;
  } else if (!capture && !Usable(window)) {
    return false;
  }
  SendMessageA(target, ButtonMessage(button, WM_LBUTTONUP, WM_RBUTTONUP), 0,
               MAKELPARAM(at.x, at.y));
  DrainPostedMessages();
  return true;
}

bool ClickMouse(HWND window, POINT at, MouseButton button) {
  return PressMouse(window, at, button) && ReleaseMouse(window, at, button);
}

bool DoubleClickMouse(HWND handle, POINT at, MouseButton button) {
  auto window = Usable(handle);
  if (!window || !ClickMouse(handle, at, button)) return false;
  bool doubleClicks = window->windowClass && (window->windowClass->style & CS_DBLCLKS);
  if (doubleClicks && FindWindowObject(handle)) {
    SendMessageA(handle, ButtonMessage(button, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK),
                 ButtonKeys(button), MAKELPARAM(at.x, at.y));
    DrainPostedMessages();
  } else if (!PressMouse(handle, at, button)) {
    return false;
  }
  return ReleaseMouse(handle, at, button);
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = SendMessageA(window, message, wParam, lParam);
  DrainPostedMessages();
  return result;
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessageA(window, message, wParam, lParam);
}

void ProcessPostedMessages() { DrainPostedMessages(); }

void QueueMessageBoxAnswer(int answer) {
  std::lock_guard guard(Lock());
  Recorded().messageBoxAnswers.push_back(answer);
}

void SetDefaultMessageBoxAnswer(int answer) {
  std::lock_guard guard(Lock());
  Recorded().defaultMessageBoxAnswer = answer;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard guard(Lock());
  Recorded().messageBoxHandler = std::move(handler);
}

std::vector<MessageBoxRecord> MessageBoxes() {
  std::lock_guard guard(Lock());
  return Recorded().messageBoxes;
}

void ClearMessageBoxes() {
  std::lock_guard guard(Lock());
  Recorded().messageBoxes.clear();
}

std::vector<HelpCall> HelpCalls() {
  std::lock_guard guard(Lock());
  return Recorded().helpCalls;
}

void ClearHelpCalls() {
  std::lock_guard guard(Lock());
  Recorded().helpCalls.clear();
}

std::vector<HCURSOR> CursorChanges() {
  std::lock_guard guard(Lock());
  return Recorded().cursors;
}

void ClearCursorChanges() {
  std::lock_guard guard(Lock());
  Recorded().cursors.clear();
}

HCURSOR CurrentCursor() {
  std::lock_guard guard(Lock());
  return Recorded().currentCursor;
}

std::vector<Segment> Segments() {
  std::lock_guard guard(Lock());
  return Recorded().segments;
}

void ClearSegments() {
  std::lock_guard guard(Lock());
  Recorded().segments.clear();
}

std::vector<Blit> Blits() {
  std::lock_guard guard(Lock());
  return Recorded().blits;
}

void ClearBlits() {
  std::lock_guard guard(Lock());
  Recorded().blits.clear();
}

void SetActiveWindow(HWND window) { Recorded().activeWindow = window; }

bool SetScreenSize(int width, int height) {
  Recorded().screenWidth = width;
  Recorded().screenHeight = height;
  return true;
}

bool SavePicture(HWND, const std::string&) { return false; }

std::string DumpDialog(HWND dialog) {
  auto window = FindWindowObject(dialog);
  if (!window) return "(no dialog)\n";
  std::string out = "dialog " + Quoted(window->templateName) + " caption " + Quoted(window->text) +
                    " " + RectText(WindowRect(dialog)) + (window->ended ? " ended" : "") + "\n";
  for (HWND child : window->children) {
    auto control = FindWindowObject(child);
    if (!control) continue;
    ControlKind kind = KindOf(control);
    std::string line = "  " + std::to_string(static_cast<WORD>(control->id)) + " " +
                       ClassName(child) + " " + Quoted(Text(child)) + " " + RectText(control->rect);
    if (control->style & WS_DISABLED) line += " disabled";
    if (GetFocus() == child) line += " focus";
    if (kind == ControlKind::Edit && (control->style & ES_READONLY)) line += " read-only";
    if (kind == ControlKind::Edit && control->textLimit < 0x7FFFFFFE)
      line += " limit=" + std::to_string(control->textLimit);
    if (kind == ControlKind::Button) {
      DWORD type = control->style & BS_TYPEMASK;
      if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX)
        line += control->check == BST_CHECKED ? " [x]" : " [ ]";
    }
    if (kind == ControlKind::ListBox || kind == ControlKind::ComboBox) {
      line += " selection=" + std::to_string(control->selection) + " entries=[";
      for (size_t i = 0; i < control->items.size(); ++i)
        line += (i ? ", " : "") + Quoted(control->items[i]);
      line += "]";
    }
    if (kind == ControlKind::Generic && !control->extra.empty() && control->extra.size() >= 2)
      line += " word0=" + std::to_string(GetWindowWord(child, 0));
    out += line + "\n";
  }
  return out;
}

void Reset() {
  auto& modal = Modal();
  modal.queuedHandlers.clear();
  modal.defaultHandler = nullptr;
  ResetWindowState();
  modal.openDialogs.clear();
  {
    std::lock_guard guard(Lock());
    auto& records = Recorded();
    records.messageBoxes.clear();
    records.messageBoxAnswers.clear();
    records.defaultMessageBoxAnswer = 0;
    records.messageBoxHandler = nullptr;
    records.helpCalls.clear();
    records.cursors.clear();
    records.currentCursor = nullptr;
    records.segments.clear();
    records.blits.clear();
    records.priorities.clear();
    records.activeWindow = nullptr;
    records.screenWidth = 1024;
    records.screenHeight = 768;
  }
  FailThreadCreations(0);
  UseRealClock();
  SetSleepHandler({});
}

}  // namespace automation
