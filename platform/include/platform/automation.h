// The user at the keyboard, for tests and the command-line host: answers
// modal dialogs and message boxes, types, picks and clicks the way Windows
// would deliver it, and reads back what the extension showed, drew and asked
// for. Natively it drives the headless platform (platform/src/); on Windows
// the real user32 (platform/win32/), so one test source runs on both.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

#if !defined(_WIN32)
// Resource blobs and host-made GDI objects (C names so generated code and
// the simulated host can reach them without this header's C++ parts).
extern "C" {
// Registers a compiled .res image for the module that contains moduleAddress.
__attribute__((visibility("default"))) void PlatformRegisterResources(const void* moduleAddress,
                                                                      const unsigned char* data,
                                                                      size_t size);
// A solid pen of width 1, as CreatePen(PS_SOLID, 1, color) makes it.
__attribute__((visibility("default"))) HPEN PlatformCreatePen(COLORREF color);
// A device bitmap of the given size, for pictures the host owns.
__attribute__((visibility("default"))) HBITMAP PlatformCreateBitmap(int width, int height,
                                                                    int bitsPerPixel);
}
#endif

namespace automation {

// Modal dialogs. When DialogBoxParamA has created a dialog and sent
// WM_INITDIALOG, it runs the next queued handler (or the default handler) as
// the user. If the handler leaves the dialog open, the dialog gets
// WM_COMMAND IDCANCEL, and if it is still open it is ended with -1.
using DialogHandler = std::function<void(HWND dialog, const std::string& templateName)>;
void QueueDialogHandler(DialogHandler handler);       // one-shot, first in first out
void SetDefaultDialogHandler(DialogHandler handler);  // empty: cancel at once
size_t PendingDialogHandlers();
std::vector<HWND> OpenDialogs();              // outermost first
HWND TopDialog();                             // innermost open dialog, or null
std::string DialogTemplateName(HWND dialog);  // "#123" for numbered templates
bool IsDialogEnded(HWND dialog);

// Reading controls.
HWND Control(HWND dialog, int id);  // null if there is none
std::string Text(HWND window);
std::string ControlText(HWND dialog, int id);
std::string ClassName(HWND window);
bool IsEnabled(HWND window);
bool IsVisible(HWND window);
int CheckState(HWND button);  // BST_CHECKED or BST_UNCHECKED
std::vector<std::string> Entries(HWND listOrCombo);
int Selection(HWND listOrCombo);  // -1 for none
size_t TextLimit(HWND edit);
HFONT Font(HWND window);
LOGFONTA FontDescription(HFONT font);  // zeroed for an unknown font
RECT WindowRect(HWND window);          // screen coordinates
RECT RectInParent(HWND control);       // parent client coordinates
HWND Focus();
DWORD Style(HWND window);
WORD WindowWord(HWND window, int offset);

// Acting as the user. Every action fails (returns false, sends nothing) on
// a window that is missing or disabled, or whose dialog is disabled.
bool Type(HWND control, std::string_view text);  // replaces the text, honours the limit
bool Pick(HWND listOrCombo, int index);
bool Pick(HWND listOrCombo, std::string_view entryText);
bool DoubleClickEntry(HWND list, int index);
bool Click(HWND button);
bool ClickControl(HWND dialog, int id);
bool SetFocusTo(HWND control);
// A key pressed and released on the window (focused first), taken as the
// dialog manager of its dialog takes it: Return presses the default button,
// Escape Cancel, Tab moves to the next tab stop, the arrow keys
// within a group.
bool PressKey(HWND window, UINT virtualKey);
enum class MouseButton { Left, Right };
bool PressMouse(HWND window, POINT at = {1, 1}, MouseButton button = MouseButton::Left);
// The release goes to the window holding the capture, if any, with the point
// converted to its client coordinates; otherwise to the window given.
bool ReleaseMouse(HWND window, POINT at = {1, 1}, MouseButton button = MouseButton::Left);
bool ClickMouse(HWND window, POINT at = {1, 1}, MouseButton button = MouseButton::Left);
// Down, up, double click (only for classes with CS_DBLCLKS, else a second
// down), up.
bool DoubleClickMouse(HWND window, POINT at = {1, 1}, MouseButton button = MouseButton::Left);
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ProcessPostedMessages();

// Message boxes: each is recorded and answered by the handler if one is set,
// else by the next queued answer, else by the default answer (0: the first
// button of the box's type).
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
  int answer = 0;
};
using MessageBoxHandler = std::function<int(const MessageBoxRecord& box)>;
void QueueMessageBoxAnswer(int answer);
void SetDefaultMessageBoxAnswer(int answer);
void SetMessageBoxHandler(MessageBoxHandler handler);
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();

// Help, cursors, drawing.
struct HelpCall {
  HWND window = nullptr;
  std::string file;
  UINT command = 0;
  ULONG_PTR data = 0;
};
std::vector<HelpCall> HelpCalls();
void ClearHelpCalls();
std::vector<HCURSOR> CursorChanges();  // every SetCursor argument, in order
void ClearCursorChanges();
HCURSOR CurrentCursor();
std::string CursorName(HCURSOR cursor);  // "IDC_WAIT", "IDC_ARROW", ... or ""

struct Segment {
  HWND window = nullptr;  // window of the device context; null for a memory context
  POINT from{};
  POINT to{};
  HGDIOBJ pen = nullptr;
};
struct Blit {
  HWND window = nullptr;  // destination window; null for a memory context
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  HBITMAP source = nullptr;  // bitmap selected into the source context
  int sourceX = 0;
  int sourceY = 0;
  DWORD rop = 0;
};
std::vector<Segment> Segments();
void ClearSegments();
std::vector<Blit> Blits();
void ClearBlits();
size_t LiveGdiObjects();      // pens, brushes, fonts and bitmaps made and not deleted
size_t LiveDeviceContexts();  // DCs got, begun or created and not released

// Kernel.
struct PriorityChange {
  HANDLE thread = nullptr;
  int priority = 0;
};
std::vector<PriorityChange> PriorityChanges();
void FailThreadCreations(int count);  // the next count CreateThread calls fail
size_t RunningThreads();
size_t LiveThreads();  // created and not yet ended, their handles open or closed

// Environment.
void SetActiveWindow(HWND window);  // used by GetActiveWindow when no dialog is open
// The headless screen's size; false on Windows, whose display keeps its own.
bool SetScreenSize(int width, int height);
void UseManualClock(DWORD startTicks);  // Sleep then advances the clock instead of waiting
void AdvanceClock(DWORD milliseconds);
void UseRealClock();
// Sleep of 1 ms or more hands the wait to handler instead of waiting, so a
// simulated clock passes the time; an empty handler makes Sleep wait again.
void SetSleepHandler(std::function<void(DWORD milliseconds)> handler);

// A PNG picture of the window as the screen shows it (Windows only: natively
// there is no screen; vrnx-sim draws dialogs from their templates instead).
bool SavePicture(HWND window, const std::string& file);

// The controls of a dialog and their states, one line each.
std::string DumpDialog(HWND dialog);

// Destroys every window and clears every record, queue and setting above.
// Window classes, resources and GDI objects stay.
void Reset();

}  // namespace automation
