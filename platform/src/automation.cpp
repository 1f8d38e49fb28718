// The automation API: the user's side of the headless windows.
#include "platform/automation.h"

#include "automation_common.h"
#include "core.h"

namespace platform_internal {

// The records are allocated on first use and never deleted, so the reference stays valid even
// while other static objects are being destroyed at exit.
Records& Recorded() {
  static auto* records = new Records;
  return *records;
}

namespace {

// A null window or one without a class counts as Generic, so callers can compare kinds without
// checking for either first.
ControlKind KindOf(const WindowPtr& window) {
  return window && window->windowClass ? window->windowClass->kind : ControlKind::Generic;
}

// Gives null both for a handle with no window and for a window that is not effectively enabled.
// The input functions turn that null into a false result, as a user could not operate such a
// control either.
WindowPtr Usable(HWND handle) {
  auto window = FindWindowObject(handle);
  return window && IsEffectivelyEnabled(window) ? window : nullptr;
}

// Changing the focus can run handlers that destroy or disable the window, which is why Type, Click
// and PressKey look the handle up again afterwards. A window that already has the focus is left
// alone.
void FocusFor(const WindowPtr& window) {
  if (GetFocus() != window->handle) SetFocus(window->handle);
}

}  // namespace
}  // namespace platform_internal

// What the shared part of the automation needs of the headless platform.
namespace automation_common {

// Must be paired with UnlockRecords on the same thread, since no guard object releases this lock.
void LockRecords() { platform_internal::Lock().lock(); }
void UnlockRecords() { platform_internal::Lock().unlock(); }
void StartRecording() {}
bool TakesInput(HWND window) { return platform_internal::Usable(window) != nullptr; }
void DeliverQueuedMessages() { platform_internal::DrainPostedMessages(); }

}  // namespace automation_common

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
    // Handles whose window is already gone are skipped, so the result can be shorter than the
    // stored list.
    if (FindWindowObject(dialog)) open.push_back(dialog);
  }
  return open;
}

std::string DialogTemplateName(HWND dialog) {
  auto window = FindWindowObject(dialog);
  return window ? window->templateName : std::string();
}

// A handle without a window counts as ended, so a caller waiting for a dialog to finish also stops
// once it is destroyed.
bool IsDialogEnded(HWND dialog) {
  auto window = FindWindowObject(dialog);
  return !window || window->ended;
}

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

RECT RectInParent(HWND control) {
  auto window = FindWindowObject(control);
  return window ? window->rect : RECT{};
}

// Replaces the whole text rather than appending to it. Read-only edits and drop-down lists without
// an edit field are refused before the focus moves.
bool Type(HWND control, std::string_view text) {
  auto window = Usable(control);
  if (!window) return false;
  ControlKind kind = KindOf(window);
  bool isEdit = kind == ControlKind::Edit && !(window->style & ES_READONLY);
  // The low two bits of a combo box style hold its type as a number, so they are masked and
  // compared as a whole, not tested as single flags.
  bool isComboEdit = kind == ControlKind::ComboBox && (window->style & 0x3) != CBS_DROPDOWNLIST;
  if (!isEdit && !isComboEdit) return false;
  FocusFor(window);
  if (!FindWindowObject(control)) return false;
  std::string typed(text.substr(0, std::min(text.size(), window->textLimit)));
  bool truncated = typed.size() < text.size();
  // The comparison uses the shortened text. With a limit of 3 and "abc" present, typing "abcd"
  // sends no change notifications, but an edit still reports EN_MAXTEXT.
  if (typed != window->text) {
    // Stored before the notifications, so that a parent reading the text in its handler gets the
    // new value.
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

// Valid indexes run from 0 to the entry count minus one, so an empty list refuses every pick.
// Picking the entry already selected still notifies the parent.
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
    // Sent before the selection changes, so the handler still sees the old choice. By CBN_SELENDOK
    // both selection and text are new, and CBN_SELCHANGE comes last, after the list has closed.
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

bool DoubleClickEntry(HWND list, int index) {
  auto window = FindWindowObject(list);
  // The kind is tested before Pick, which would otherwise also accept a combo box and change its
  // selection.
  if (!window || KindOf(window) != ControlKind::ListBox || !Pick(list, index)) return false;
  // Handlers run by Pick may have destroyed the list, so its handle is checked again.
  if (FindWindowObject(list) && (window->style & LBS_NOTIFY)) NotifyParent(window, LBN_DBLCLK);
  DrainPostedMessages();
  return true;
}

bool Click(HWND button) {
  auto window = Usable(button);
  if (!window || KindOf(window) != ControlKind::Button) return false;
  // A group box belongs to the button class but is only a frame, so it takes no click.
  if ((window->style & BS_TYPEMASK) == BS_GROUPBOX) return false;
  FocusFor(window);
  if (!Usable(button)) return false;
  ClickButtonLikeWindows(window);
  DrainPostedMessages();
  return true;
}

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
  // Climbs through nested child windows to the first one that is not a child. For a button on a
  // page inside a dialog, this ends at the outer dialog.
  while (auto child = FindWindowObject(dialog)) {
    if (!(child->style & WS_CHILD) || !child->parent) break;
    dialog = child->parent;
  }
  // The dialog gets the key first, for navigation such as Tab; the control receives it directly
  // only if the dialog did not handle it.
  if (!IsDialogMessageA(dialog, &message)) SendMessageA(control, WM_KEYDOWN, virtualKey, 1);
  // The key-down may have moved the focus or closed the dialog, so the release goes to whichever
  // window has the focus now, if there is one.
  if (FindWindowObject(GetFocus())) SendMessageA(GetFocus(), WM_KEYUP, virtualKey, 0xC0000001);
  DrainPostedMessages();
  return true;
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
  std::string out = "dialog " + automation_common::Quoted(window->templateName) + " caption " +
                    automation_common::Quoted(window->text) + " " +
                    automation_common::RectText(WindowRect(dialog)) +
                    (window->ended ? " ended" : "") + "\n";
  for (HWND child : window->children) {
    auto control = FindWindowObject(child);
    if (!control) continue;
    ControlKind kind = KindOf(control);
    // The cast keeps the low 16 bits of the id, so an id of -1 prints as 65535.
    std::string line = "  " + std::to_string(static_cast<WORD>(control->id)) + " " +
                       ClassName(child) + " " + automation_common::Quoted(Text(child)) + " " +
                       automation_common::RectText(control->rect);
    if (control->style & WS_DISABLED) line += " disabled";
    if (GetFocus() == child) line += " focus";
    if (kind == ControlKind::Edit && (control->style & ES_READONLY)) line += " read-only";
    if (kind == ControlKind::Edit && control->textLimit < 0x7FFFFFFE)
      line += " limit=" + std::to_string(control->textLimit);
    if (kind == ControlKind::Button) {
      DWORD type = control->style & BS_TYPEMASK;
      // Push buttons and group boxes have no check mark to show, so they get no box.
      if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX)
        line += control->check == BST_CHECKED ? " [x]" : " [ ]";
    }
    if (kind == ControlKind::ListBox || kind == ControlKind::ComboBox) {
      line += " selection=" + std::to_string(control->selection) + " entries=[";
      for (size_t i = 0; i < control->items.size(); ++i)
        line += (i ? ", " : "") + automation_common::Quoted(control->items[i]);
      line += "]";
    }
    // Reading a word at offset 0 takes two bytes of extra window data, hence the size test.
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
  automation_common::ClearRecords();
  {
    // The guard covers just this block, so the lock is free again before the thread and clock
    // settings are restored.
    std::lock_guard guard(Lock());
    auto& records = Recorded();
    records.activeWindow = nullptr;
    records.screenWidth = 1024;
    records.screenHeight = 768;
  }
  FailThreadCreations(0);
  UseRealClock();
  SetSleepHandler({});
}

}  // namespace automation
