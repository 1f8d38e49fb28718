/*
 * Keeps one process-wide record of message boxes, their prepared answers, help calls, cursors and
 * drawing, and acts on windows as a user would. AnswerMessageBox consumes the prepared answers and
 * appends each box, while the automation functions set those answers and read or clear the lists
 * under the same lock. The list getters return copies, so a caller can walk one while recording
 * goes on. The mouse helpers and Send call the window directly and then have queued messages
 * delivered, whereas Post only queues.
 */
#include "automation_common.h"

#include <cstdio>

namespace automation_common {

// Takes no lock itself, so callers hold a RecordsGuard for as long as they use the reference. The
// object is never deleted and therefore stays valid during static destruction.
Records& Recorded() {
  static auto* records = new Records;
  return *records;
}

RecordsGuard::RecordsGuard() { LockRecords(); }
RecordsGuard::~RecordsGuard() { UnlockRecords(); }

// The mask drops icon and default-button bits: MB_YESNO with MB_ICONQUESTION is 0x24, which masks
// to 4 and gives IDYES. MB_OK and MB_OKCANCEL both reach the default case.
int FirstButtonOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

// A handler comes first, then the front of the queue, then the default answer; 0 from whichever
// applied means the first button. While a handler is set the queue is not consumed, even if the
// handler returns 0.
automation::MessageBoxRecord AnswerMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  automation::MessageBoxRecord box;
  box.owner = owner;
  box.text = text ? text : "";
  // Windows itself titles a box "Error" when the caption is null.
  box.caption = caption ? caption : "Error";
  box.type = type;
  automation::MessageBoxHandler handler;
  {
    RecordsGuard guard;
    // Copied out under the lock, so the handler may replace itself through SetMessageBoxHandler
    // while it is running.
    handler = Recorded().messageBoxHandler;
  }
  // The handler runs unlocked: it may act as the user.
  int answer = 0;
  if (handler) {
    answer = handler(box);
  } else {
    RecordsGuard guard;
    auto& queued = Recorded().messageBoxAnswers;
    if (!queued.empty()) {
      answer = queued.front();
      queued.pop_front();
    } else {
      answer = Recorded().defaultMessageBoxAnswer;
    }
  }
  box.answer = answer == 0 ? FirstButtonOf(type) : answer;
  // The box is stored only once answered, so one raised from inside the handler comes before the
  // outer one in the list.
  RecordsGuard guard;
  Recorded().messageBoxes.push_back(box);
  return box;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string RectText(const RECT& rect) {
  char text[64];
  // Prints position and size rather than corners: left 10, top 20, right 110, bottom 50 gives
  // "(10,20 100x30)". Four ints of at most 11 characters, five punctuation characters and the
  // terminator need 50 bytes.
  std::snprintf(text, sizeof text, "(%d,%d %dx%d)", static_cast<int>(rect.left),
                static_cast<int>(rect.top), static_cast<int>(rect.right - rect.left),
                static_cast<int>(rect.bottom - rect.top));
  return text;
}

void ClearRecords() {
  RecordsGuard guard;
  // Also resets the queued answers, the default answer and the handler, which ClearMessageBoxes
  // leaves in place.
  Recorded() = Records{};
}

}  // namespace automation_common

namespace automation {

using automation_common::Recorded;
using automation_common::RecordsGuard;

void QueueMessageBoxAnswer(int answer) {
  automation_common::StartRecording();
  RecordsGuard guard;
  Recorded().messageBoxAnswers.push_back(answer);
}

void SetDefaultMessageBoxAnswer(int answer) {
  automation_common::StartRecording();
  RecordsGuard guard;
  Recorded().defaultMessageBoxAnswer = answer;
}

// An empty handler brings back the queued and default answers.
void SetMessageBoxHandler(MessageBoxHandler handler) {
  automation_common::StartRecording();
  RecordsGuard guard;
  Recorded().messageBoxHandler = std::move(handler);
}

std::vector<MessageBoxRecord> MessageBoxes() {
  RecordsGuard guard;
  return Recorded().messageBoxes;
}

void ClearMessageBoxes() {
  RecordsGuard guard;
  Recorded().messageBoxes.clear();
}

std::vector<HelpCall> HelpCalls() {
  RecordsGuard guard;
  return Recorded().helpCalls;
}

void ClearHelpCalls() {
  RecordsGuard guard;
  Recorded().helpCalls.clear();
}

std::vector<HCURSOR> CursorChanges() {
  RecordsGuard guard;
  return Recorded().cursors;
}

void ClearCursorChanges() {
  RecordsGuard guard;
  Recorded().cursors.clear();
}

HCURSOR CurrentCursor() {
  RecordsGuard guard;
  return Recorded().currentCursor;
}

std::vector<Segment> Segments() {
  RecordsGuard guard;
  return Recorded().segments;
}

void ClearSegments() {
  RecordsGuard guard;
  Recorded().segments.clear();
}

std::vector<Blit> Blits() {
  RecordsGuard guard;
  return Recorded().blits;
}

void ClearBlits() {
  RecordsGuard guard;
  Recorded().blits.clear();
}

std::vector<PriorityChange> PriorityChanges() {
  RecordsGuard guard;
  return Recorded().priorities;
}

// The mouse. A press or release while a window holds the capture goes to
// that window, the point converted to its client coordinates.
namespace {

UINT ButtonMessage(MouseButton button, UINT left, UINT right) {
  return button == MouseButton::Left ? left : right;
}

WPARAM ButtonKeys(MouseButton button) {
  return button == MouseButton::Left ? MK_LBUTTON : MK_RBUTTON;
}

}  // namespace

// The point is in client coordinates of the given window. False means that no message was sent.
bool PressMouse(HWND window, POINT at, MouseButton button) {
  HWND capture = GetCapture();
  HWND target = window;
  if (capture && capture != window) {
    // Converts by way of the screen: with client origins at (100,50) for the window and (80,40)
    // for the capture, (5,5) becomes (105,55) and then (25,15).
    if (!ClientToScreen(window, &at) || !ScreenToClient(capture, &at)) return false;
    target = capture;
  } else if (!automation_common::TakesInput(window)) {
    return false;
  }
  SendMessageA(target, ButtonMessage(button, WM_LBUTTONDOWN, WM_RBUTTONDOWN), ButtonKeys(button),
               MAKELPARAM(at.x, at.y));
  automation_common::DeliverQueuedMessages();
  return true;
}

// Unlike a press, a release reaches a window that holds the capture itself without the TakesInput
// check, so a drag can end after the window has stopped taking input.
bool ReleaseMouse(HWND window, POINT at, MouseButton button) {
  HWND capture = GetCapture();
  HWND target = window;
  if (capture && capture != window) {
    if (!ClientToScreen(window, &at) || !ScreenToClient(capture, &at)) return false;
    target = capture;
  } else if (!capture && !automation_common::TakesInput(window)) {
    return false;
  }
  SendMessageA(target, ButtonMessage(button, WM_LBUTTONUP, WM_RBUTTONUP), 0,
               MAKELPARAM(at.x, at.y));
  automation_common::DeliverQueuedMessages();
  return true;
}

// The release looks up the capture again, so it follows a capture taken while the press was
// handled.
bool ClickMouse(HWND window, POINT at, MouseButton button) {
  return PressMouse(window, at, button) && ReleaseMouse(window, at, button);
}

// A class with CS_DBLCLKS gets down, up, double-click, up, as Windows sends them; other classes
// get a second ordinary press instead.
bool DoubleClickMouse(HWND window, POINT at, MouseButton button) {
  if (!automation_common::TakesInput(window) || !ClickMouse(window, at, button)) return false;
  bool doubleClicks = (GetClassLongA(window, GCL_STYLE) & CS_DBLCLKS) != 0;
  if (doubleClicks && IsWindow(window)) {
    SendMessageA(window, ButtonMessage(button, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK),
                 ButtonKeys(button), MAKELPARAM(at.x, at.y));
    automation_common::DeliverQueuedMessages();
  } else if (!PressMouse(window, at, button)) {
    return false;
  }
  return ReleaseMouse(window, at, button);
}

}  // namespace automation

// Reading windows and acting on them through the system's own calls, alike on
// both platforms.
namespace automation {

HWND TopDialog() {
  auto open = OpenDialogs();
  return open.empty() ? nullptr : open.back();
}

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::string Text(HWND window) {
  // Starts empty so that a failed call yields an empty string; text beyond 4095 characters is cut
  // off.
  char buffer[4096] = "";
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

HFONT Font(HWND window) { return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)); }

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

HWND Focus() { return GetFocus(); }

DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)); }

WORD WindowWord(HWND window, int offset) { return GetWindowWord(window, offset); }

bool ClickControl(HWND dialog, int id) { return Click(GetDlgItem(dialog, id)); }

// The text must match exactly, including case. The first of several equal entries is picked by its
// index, and without a match nothing is picked.
bool Pick(HWND listOrCombo, std::string_view entryText) {
  auto entries = Entries(listOrCombo);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == entryText) return Pick(listOrCombo, static_cast<int>(i));
  }
  return false;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = SendMessageA(window, message, wParam, lParam);
  automation_common::DeliverQueuedMessages();
  return result;
}

// The message waits until ProcessPostedMessages or a helper that delivers queued messages, such as
// Send, runs.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessageA(window, message, wParam, lParam);
}

void ProcessPostedMessages() { automation_common::DeliverQueuedMessages(); }

}  // namespace automation
