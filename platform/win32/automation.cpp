// The automation API on the real user32: the user acts through the messages
// a mouse click or key press makes the system send (BM_CLICK, a list box
// click at the entry, keys through the dialog manager), and reads controls
// through their own messages.
#include "platform/automation.h"

#include <algorithm>
#include <cstring>

#include "hooks.h"

using win32_automation::Automation;
using win32_automation::Guard;
using win32_automation::PumpMessages;

namespace {

// A modal dialog disables the window that owns it, so a control behind one can be enabled itself
// while its root is not. Checking both keeps the user actions from reaching a control that real
// input could not reach.
bool Usable(HWND window) {
  if (!window || !IsWindow(window) || !IsWindowEnabled(window)) return false;
  HWND top = GetAncestor(window, GA_ROOT);
  return !top || IsWindowEnabled(top);
}

std::string ClassOf(HWND window) { return automation::ClassName(window); }

// Window class names ignore case in Win32, so the comparison does too: "LISTBOX" matches
// "ListBox". It needs the full name, so a control registered under another class name is not
// recognised.
bool IsClass(HWND window, const char* name) { return _stricmp(ClassOf(window).c_str(), name) == 0; }

// The focus on the window, or on its own part (a combo box's edit), as a
// click on it would leave it.
void FocusFor(HWND window) {
  HWND focus = GetFocus();
  if (focus != window && !(focus && IsChild(window, focus))) SetFocus(window);
}

// The edit control that takes typed text: the control itself, or a combo
// box's own edit.
HWND EditOf(HWND control) {
  if (IsClass(control, "Edit")) {
    // A read-only edit gives null, which makes Type return false instead of changing text a user
    // could not change.
    return (GetWindowLongA(control, GWL_STYLE) & ES_READONLY) ? nullptr : control;
  }
  if (IsClass(control, "ComboBox")) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    // A box without a separate edit window falls through to null, so it can be chosen from with
    // Pick but not typed into.
    if (GetComboBoxInfo(control, &info) && info.hwndItem && info.hwndItem != control)
      return info.hwndItem;
  }
  return nullptr;
}

}  // namespace

// What the shared part of the automation needs of the real user32.
namespace automation_common {

// A critical section lets the thread that holds it enter again, but each entry needs its own
// UnlockRecords before another thread can get in.
void LockRecords() { EnterCriticalSection(&win32_automation::Lock()); }
void UnlockRecords() { LeaveCriticalSection(&win32_automation::Lock()); }
void StartRecording() { win32_automation::InstallHooks(); }
bool TakesInput(HWND window) { return Usable(window); }
void DeliverQueuedMessages() { PumpMessages(); }

}  // namespace automation_common

namespace automation {

void QueueDialogHandler(DialogHandler handler) {
  win32_automation::InstallHooks();
  Automation().queuedHandlers.push_back(std::move(handler));
}

void SetDefaultDialogHandler(DialogHandler handler) {
  win32_automation::InstallHooks();
  Automation().defaultHandler = std::move(handler);
}

size_t PendingDialogHandlers() { return Automation().queuedHandlers.size(); }

std::vector<HWND> OpenDialogs() {
  std::vector<HWND> open;
  for (const auto& dialog : Automation().dialogs) {
    // A record may have no handle or outlive its window; both kinds are skipped, and the rest keep
    // the order of the records.
    if (dialog.handle && IsWindow(dialog.handle)) open.push_back(dialog.handle);
  }
  return open;
}

std::string DialogTemplateName(HWND dialog) {
  auto* open = win32_automation::FindOpenDialog(dialog);
  return open ? open->name : std::string();
}

// A window with no open record counts as ended, so false means the dialog is recorded, not marked
// as ended and still a window.
bool IsDialogEnded(HWND dialog) {
  auto* open = win32_automation::FindOpenDialog(dialog);
  return !open || open->ended || !IsWindow(dialog);
}

std::vector<std::string> Entries(HWND listOrCombo) {
  bool list = IsClass(listOrCombo, "ListBox");
  if (!list && !IsClass(listOrCombo, "ComboBox")) return {};
  LRESULT count = SendMessageA(listOrCombo, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
  std::vector<std::string> entries;
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageA(listOrCombo, list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, i, 0);
    // One byte more than the reported length leaves room for the terminating null: "Open" reports
    // 4 and gets 5 bytes. An error result of -1 is raised to 0, giving a one-byte buffer.
    std::string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
    SendMessageA(listOrCombo, list ? LB_GETTEXT : CB_GETLBTEXT, i,
                 reinterpret_cast<LPARAM>(text.data()));
    // The reported length may exceed the real one, so the string is cut at its first null, which
    // also drops the extra byte.
    text.resize(std::strlen(text.c_str()));
    entries.push_back(text);
  }
  return entries;
}

// The result is -1 both when nothing is selected, since LB_ERR and CB_ERR have that value, and
// when the window is neither kind of control.
int Selection(HWND listOrCombo) {
  if (IsClass(listOrCombo, "ListBox"))
    return static_cast<int>(SendMessageA(listOrCombo, LB_GETCURSEL, 0, 0));
  if (IsClass(listOrCombo, "ComboBox"))
    return static_cast<int>(SendMessageA(listOrCombo, CB_GETCURSEL, 0, 0));
  return -1;
}

size_t TextLimit(HWND edit) {
  return static_cast<size_t>(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0));
}

LOGFONTA FontDescription(HFONT font) {
  LOGFONTA description{};
  // GetObjectA returns the number of bytes it stored, so a handle to another kind of object fails
  // the size test and yields an all-zero description.
  if (!font || GetObjectA(font, sizeof description, &description) != sizeof description)
    return LOGFONTA{};
  return description;
}

RECT RectInParent(HWND control) {
  RECT rect = WindowRect(control);
  // The rectangle is converted as two points, its top left and bottom right corners. With the
  // parent's client area starting at (100,200), a control at (110,220)-(190,245) on the screen
  // becomes (10,20)-(90,45).
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool Type(HWND control, std::string_view text) {
  if (!Usable(control)) return false;
  HWND edit = EditOf(control);
  if (!edit) return false;
  FocusFor(control);
  // As a user selects what is there and types over it; the control keeps to
  // its limit and tells its parent.
  std::string typed(text);
  char current[4096] = "";
  GetWindowTextA(edit, current, sizeof current);
  // When the text already matches, nothing is replaced and the parent gets no change notification,
  // yet the call still returns true.
  if (typed != current) {
    // The range 0 to -1 selects the whole text; without it the new text would go in at the caret
    // or over a partial selection.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed.c_str()));
  }
  PumpMessages();
  return true;
}

// Sending LB_SETCURSEL or CB_SETCURSEL would move the selection without notifying the parent, so
// the choice is made with mouse messages. Valid indexes run from 0 to the count less one.
bool Pick(HWND listOrCombo, int index) {
  if (!Usable(listOrCombo) || index < 0) return false;
  if (IsClass(listOrCombo, "ListBox")) {
    if (GetWindowLongA(listOrCombo, GWL_STYLE) & LBS_NOSEL) return false;
    if (index >= SendMessageA(listOrCombo, LB_GETCOUNT, 0, 0)) return false;
    // A click on the entry, scrolled into view first.
    SendMessageA(listOrCombo, LB_SETTOPINDEX, index, 0);
    RECT item{};
    // The rectangle must be read after scrolling, because it depends on the top entry. It is in
    // the list's client coordinates, as mouse messages expect: (0,32)-(120,48) gives a click at
    // (60,40).
    SendMessageA(listOrCombo, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageA(listOrCombo, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(listOrCombo, WM_LBUTTONUP, 0, at);
  } else if (IsClass(listOrCombo, "ComboBox")) {
    if (index >= SendMessageA(listOrCombo, CB_GETCOUNT, 0, 0)) return false;
    // Drop the list and click the entry in it: the box tells its parent of
    // each step as a mouse choice does.
    FocusFor(listOrCombo);
    SendMessageA(listOrCombo, CB_SHOWDROPDOWN, TRUE, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(listOrCombo, &info) || !info.hwndList) return false;
    // The dropped list is a window of its own, so scrolling, rectangle and click all go to it and
    // not to the box. Its entries have the same indexes as the box.
    SendMessageA(info.hwndList, LB_SETTOPINDEX, index, 0);
    RECT item{};
    SendMessageA(info.hwndList, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageA(info.hwndList, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(info.hwndList, WM_LBUTTONUP, 0, at);
  } else {
    return false;
  }
  PumpMessages();
  return true;
}

bool DoubleClickEntry(HWND list, int index) {
  if (!IsClass(list, "ListBox") || !Pick(list, index)) return false;
  // The first click's notification may make the parent close the dialog. The list is then gone,
  // and the action counts as done.
  if (!IsWindow(list)) return true;
  RECT item{};
  SendMessageA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
  LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  // Windows sends WM_LBUTTONDBLCLK in place of the second button-down, so this and the release
  // below complete the pair begun by Pick.
  SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  if (IsWindow(list)) SendMessageA(list, WM_LBUTTONUP, 0, at);
  PumpMessages();
  return true;
}

bool Click(HWND button) {
  if (!Usable(button) || !IsClass(button, "Button")) return false;
  // Group boxes share the "Button" class. Button types are numbers and not separate flags, so the
  // whole type field is compared; testing single bits would also catch other types.
  if ((GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) return false;
  FocusFor(button);
  // Moving the focus notifies the parent, whose handler may disable or destroy the button, so it
  // is checked again.
  if (!Usable(button)) return false;
  // The send returns only after the parent has handled the click. If that handler runs a modal
  // dialog, this call lasts until the dialog has closed.
  SendMessageA(button, BM_CLICK, 0, 0);
  PumpMessages();
  return true;
}

bool SetFocusTo(HWND control) {
  if (!Usable(control)) return false;
  FocusFor(control);
  PumpMessages();
  return true;
}

bool PressKey(HWND window, UINT virtualKey) {
  if (!Usable(window)) return false;
  FocusFor(window);
  // The key goes where the focus is: a combo box's edit takes it for the
  // box.
  HWND focus = GetFocus();
  HWND target = focus && IsChild(window, focus) ? focus : window;
  // The keys are posted because a message loop must fetch them for dialog navigation and character
  // translation to happen; a sent message would go straight to the window procedure.
  PostMessageA(target, WM_KEYDOWN, virtualKey, 1);
  PostMessageA(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
  PumpMessages();
  return true;
}

std::string CursorName(HCURSOR cursor) {
  struct Named {
    LPCSTR id;
    const char* name;
  };
  static const Named kCursors[] = {
      {IDC_ARROW, "IDC_ARROW"}, {IDC_WAIT, "IDC_WAIT"},       {IDC_IBEAM, "IDC_IBEAM"},
      {IDC_CROSS, "IDC_CROSS"}, {IDC_HAND, "IDC_HAND"},       {IDC_SIZEALL, "IDC_SIZEALL"},
      {IDC_NO, "IDC_NO"},       {IDC_UPARROW, "IDC_UPARROW"}, {IDC_APPSTARTING, "IDC_APPSTARTING"},
  };
  if (!cursor) return "";
  for (const Named& named : kCursors) {
    // System cursors are shared, so loading one again gives the same handle and comparing handles
    // is enough. Nothing has to be destroyed afterwards.
    if (LoadCursorA(nullptr, named.id) == cursor) return named.name;
  }
  return "";
}

size_t LiveGdiObjects() {
  Guard guard;
  return Automation().gdiObjects.size();
}

size_t LiveDeviceContexts() {
  Guard guard;
  // A negative count is raised to 0 before the conversion, as -1 would otherwise turn into a huge
  // size_t.
  return static_cast<size_t>(std::max(0L, Automation().liveDeviceContexts));
}

void FailThreadCreations(int count) {
  win32_automation::InstallHooks();
  Guard guard;
  Automation().failThreadCreations = count;
}

size_t RunningThreads() {
  Guard guard;
  return static_cast<size_t>(std::max(0L, Automation().runningThreads));
}

size_t LiveThreads() {
  Guard guard;
  size_t live = 0;
  for (HANDLE thread : Automation().threads) {
    // A zero timeout only polls: WAIT_TIMEOUT means the thread has not finished. Finished threads
    // and failed waits are left out, so this count comes from the handles and not from the counter
    // RunningThreads reads.
    if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) ++live;
  }
  return live;
}

void SetSleepHandler(std::function<void(DWORD milliseconds)> handler) {
  win32_automation::InstallHooks();
  Guard guard;
  Automation().sleepHandler = std::move(handler);
}

// The leading :: selects the Win32 function; without it this function would call itself.
void SetActiveWindow(HWND window) { ::SetActiveWindow(window); }

// The real screen is never resized, and false tells the caller that the request had no effect.
bool SetScreenSize(int, int) { return false; }

void UseManualClock(DWORD startTicks) {
  win32_automation::InstallHooks();
  Guard guard;
  Automation().manualClock = true;
  Automation().manualTicks = startTicks;
}

void AdvanceClock(DWORD milliseconds) {
  Guard guard;
  // The sum wraps as a 32-bit tick count does: 0xFFFFFFF0 plus 0x20 gives 0x10. Ticks added before
  // UseManualClock are lost, because it overwrites the value.
  Automation().manualTicks += milliseconds;
}

void UseRealClock() {
  Guard guard;
  Automation().manualClock = false;
}

std::string DumpDialog(HWND dialog) {
  if (!dialog || !IsWindow(dialog)) return "(no dialog)\n";
  std::string out = "dialog " + automation_common::Quoted(DialogTemplateName(dialog)) +
                    " caption " + automation_common::Quoted(Text(dialog)) + " " +
                    automation_common::RectText(WindowRect(dialog)) +
                    (IsDialogEnded(dialog) ? " ended" : "") + "\n";
  // The walk covers direct children in Z order, so controls nested inside another child are not
  // listed.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // The cast keeps the low 16 bits of the identifier, so a static control with identifier -1 is
    // printed as 65535.
    std::string line = "  " + std::to_string(static_cast<WORD>(GetDlgCtrlID(child))) + " " +
                       ClassOf(child) + " " + automation_common::Quoted(Text(child)) + " " +
                       automation_common::RectText(RectInParent(child));
    if (!IsWindowEnabled(child)) line += " disabled";
    if (GetFocus() == child) line += " focus";
    out += line + "\n";
  }
  return out;
}

void Reset() {
  win32_automation::InstallHooks();
  // Close what a failed test left open, innermost first.
  while (HWND top = TopDialog()) {
    if (auto* open = win32_automation::FindOpenDialog(top)) open->ended = true;
    EndDialog(top, -1);
    PumpMessages();
    // If the same dialog is still on top after ending it and pumping, trying again could loop
    // forever, so the closing stops there and the rest of the state is still cleared.
    if (TopDialog() == top) break;
  }
  auto& state = Automation();
  state.queuedHandlers.clear();
  state.defaultHandler = nullptr;
  automation_common::ClearRecords();
  Guard guard;
  state.failThreadCreations = 0;
  state.manualClock = false;
  state.sleepHandler = nullptr;
}

}  // namespace automation
