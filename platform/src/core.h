// Internal state of the headless Win32 layer. The user interface is
// single-threaded, as on Windows: window objects are touched only by the
// thread that runs the dialogs. The handle tables themselves are guarded so a
// stray call from another thread cannot corrupt them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation.h"
#include "platform/win32.h"

namespace platform_internal {

enum class ControlKind { Generic, Dialog, Edit, ListBox, ComboBox, Button, Static, Desktop };

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  ControlKind kind = ControlKind::Generic;
  ATOM atom = 0;
  bool builtIn = false;
  std::vector<uint8_t> extra;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // child windows only
  HWND owner = nullptr;   // popups only
  std::vector<HWND> children;
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  RECT rect{};   // window rect: parent client coordinates for children, screen otherwise
  RECT frame{};  // non-client insets (caption and border)
  std::vector<uint8_t> extra;
  LONG_PTR userData = 0;
  HFONT font = nullptr;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  bool invalid = false;
  bool erasePending = false;
  bool destroyed = false;

  // List, combo, edit and button state.
  std::vector<std::string> items;
  std::vector<LONG_PTR> itemData;
  int selection = -1;
  size_t textLimit = 0x7FFFFFFE;
  int check = BST_UNCHECKED;
  bool droppedDown = false;
  DWORD editSelection = 0;

  // Dialog state.
  bool isDialog = false;
  bool ended = false;
  INT_PTR result = 0;
  std::string templateName;
  int defaultButtonId = 0;  // the template's default push button, DM_SETDEFID's after
  int baseUnitX = 8;
  int baseUnitY = 16;
  HFONT ownedFont = nullptr;
};

using WindowPtr = std::shared_ptr<Window>;

// Handles of every kind come from one counter and are never reused, so a
// stale handle is never mistaken for a live object of any kind.
uintptr_t NewHandleValue();
std::recursive_mutex& Lock();

// Windows and classes.
WindowPtr FindWindowObject(HWND window);
std::vector<WindowPtr> AllWindows();
std::shared_ptr<WindowClass> FindClass(LPCSTR name, HINSTANCE instance);
void RegisterBuiltInClasses();
void DestroyAllWindows();
void NotifyParent(const WindowPtr& control, WORD code);
bool IsEffectivelyEnabled(const WindowPtr& window);
HWND DesktopWindow();
POINT ClientOrigin(const WindowPtr& window);  // screen position of the client area
void ResetWindowState();

// Control window procedures.
LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ClickButtonLikeWindows(const WindowPtr& button);

// Resources.
struct ResourceEntry {
  HINSTANCE module = nullptr;
  uint32_t typeId = 0;  // 0 when the type is a name
  std::string typeName;
  uint32_t nameId = 0;  // 0 when the resource has a name
  std::string name;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};
const ResourceEntry* FindResourceEntry(HINSTANCE module, LPCSTR name, LPCSTR type);
std::string ResourceNameText(LPCSTR name);
std::string Utf16ToAnsi(std::u16string_view text);
HINSTANCE MainModule();
void ForgetModuleResources(HINSTANCE module);  // after its code was unloaded

// Menus.
HMENU BuildMenuFromTemplate(const uint8_t* data, uint32_t size);

// GDI.
HFONT CreatePlatformFont(const LOGFONTA& font);
HCURSOR StandardCursor(int id);

// Dialogs and message boxes.
struct ModalState {
  std::vector<HWND> openDialogs;
  std::deque<automation::DialogHandler> queuedHandlers;
  automation::DialogHandler defaultHandler;
};
ModalState& Modal();
// The first visible, enabled tab stop of a dialog, or null.
HWND FirstTabStop(const WindowPtr& dialog);

// Posted messages, drained by the modal loop and by every automation action.
void DrainPostedMessages();
void ClearPostedMessages();

// The headless windows' state kept for the automation API
// (what the extension asked of the system is in automation_common).
struct Records {
  HWND activeWindow = nullptr;
  int screenWidth = 1024;
  int screenHeight = 768;
  HWND focus = nullptr;
  HWND capture = nullptr;
};
Records& Recorded();

// Text helpers shared by the controls.
int CopyText(std::string_view text, LPSTR buffer, int size);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace platform_internal
