// The dialog manager: what IsDialogMessage does with a key for the dialog
// the focus is in, the way the system's does it. Tab moves along the tab
// stops (forward: the headless keyboard has no Shift), the arrow keys within a group (checking an
// automatic radio button they reach), Return presses the focused push button or else the default
// one, Escape presses Cancel. A push button reached by the keyboard becomes
// the default while it has the focus, as on Windows.
#include <algorithm>

#include "core.h"

namespace platform_internal {

namespace {

bool IsUsableControl(const WindowPtr& control) {
  return control && (control->style & WS_VISIBLE) && !(control->style & WS_DISABLED);
}

bool IsPushButton(const WindowPtr& control) {
  if (!control || !control->windowClass || control->windowClass->kind != ControlKind::Button)
    return false;
  DWORD type = control->style & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

std::vector<WindowPtr> ControlsOf(const WindowPtr& dialog) {
  std::vector<WindowPtr> controls;
  for (HWND child : dialog->children) {
    if (auto control = FindWindowObject(child)) controls.push_back(control);
  }
  return controls;
}

// The control of the dialog that holds the focus (the focus itself, or the
// child it lies in).
WindowPtr FocusedControlOf(const WindowPtr& dialog) {
  auto focus = FindWindowObject(GetFocus());
  while (focus && focus->parent && focus->parent != dialog->handle)
    focus = FindWindowObject(focus->parent);
  return focus && focus->parent == dialog->handle ? focus : nullptr;
}

// The first control that starts the group after `from` when going forward,
// or the control itself when it starts one.
size_t GroupStart(const std::vector<WindowPtr>& controls, size_t at) {
  while (at > 0 && !(controls[at]->style & WS_GROUP)) --at;
  return at;
}

size_t GroupEnd(const std::vector<WindowPtr>& controls, size_t at) {
  size_t end = at + 1;
  while (end < controls.size() && !(controls[end]->style & WS_GROUP)) ++end;
  return end;
}

// Where the focus goes from the focused control; null when nowhere.
WindowPtr NextTabStop(const std::vector<WindowPtr>& controls, size_t from, bool previous) {
  size_t count = controls.size();
  for (size_t step = 1; step <= count; ++step) {
    size_t i = previous ? (from + count - step) % count : (from + step) % count;
    if (IsUsableControl(controls[i]) && (controls[i]->style & WS_TABSTOP)) return controls[i];
  }
  return nullptr;
}

WindowPtr NextInGroup(const std::vector<WindowPtr>& controls, size_t from, bool previous) {
  size_t start = GroupStart(controls, from);
  size_t end = GroupEnd(controls, from);
  size_t count = end - start;
  for (size_t step = 1; step <= count; ++step) {
    size_t offset = from - start;
    size_t i = start + (previous ? (offset + count - step) % count : (offset + step) % count);
    if (IsUsableControl(controls[i])) return controls[i];
  }
  return nullptr;
}

// The default push button follows a keyboard focus change: the focused push
// button, or else the one the template made the default.
void MoveDefaultButton(const WindowPtr& dialog, const WindowPtr& focus) {
  int defaultId = dialog->defaultButtonId;
  for (const WindowPtr& control : ControlsOf(dialog)) {
    if (!IsPushButton(control)) continue;
    bool isDefault = IsPushButton(focus) ? control == focus : control->id == defaultId;
    DWORD type = isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((control->style & BS_TYPEMASK) != type)
      SendMessageA(control->handle, BM_SETSTYLE, (control->style & ~BS_TYPEMASK) | type, TRUE);
  }
}

void FocusByKeyboard(const WindowPtr& dialog, const WindowPtr& control) {
  SetFocus(control->handle);
  if (SendMessageA(control->handle, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageA(control->handle, EM_SETSEL, 0, -1);
  MoveDefaultButton(dialog, control);
}

void PressCommand(const WindowPtr& dialog, int id) {
  SendMessageA(dialog->handle, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog->handle, id)));
}

bool TakeKey(const WindowPtr& dialog, WPARAM key, UINT code) {
  auto focus = FocusedControlOf(dialog);
  auto controls = ControlsOf(dialog);
  auto at = std::find(controls.begin(), controls.end(), focus);
  size_t from = at == controls.end() ? controls.size() - 1 : at - controls.begin();
  switch (key) {
    case VK_TAB: {
      if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return false;
      if (auto next = controls.empty() ? nullptr : NextTabStop(controls, from, false))
        FocusByKeyboard(dialog, next);
      return true;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (code & DLGC_WANTARROWS) return false;
      if (controls.empty() || at == controls.end()) return true;
      auto next = NextInGroup(controls, from, key == VK_LEFT || key == VK_UP);
      if (!next) return true;
      FocusByKeyboard(dialog, next);
      if ((next->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && next->windowClass &&
          next->windowClass->kind == ControlKind::Button && next->check != BST_CHECKED)
        SendMessageA(next->handle, BM_CLICK, 0, 0);
      return true;
    }
    case VK_RETURN: {
      if (focus && (SendMessageA(focus->handle, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
        PressCommand(dialog, focus->id);
        return true;
      }
      LRESULT defaultId = SendMessageA(dialog->handle, DM_GETDEFID, 0, 0);
      if (HIWORD(defaultId) == DC_HASDEFID) {
        auto button = FindWindowObject(GetDlgItem(dialog->handle, LOWORD(defaultId)));
        if (!button || IsEffectivelyEnabled(button)) PressCommand(dialog, LOWORD(defaultId));
      } else {
        PressCommand(dialog, IDOK);
      }
      return true;
    }
    case VK_ESCAPE:
      PressCommand(dialog, IDCANCEL);
      return true;
    default:
      return false;
  }
}

}  // namespace

HWND FirstTabStop(const WindowPtr& dialog) {
  for (const WindowPtr& control : ControlsOf(dialog)) {
    if (IsUsableControl(control) && (control->style & WS_TABSTOP)) return control->handle;
  }
  return nullptr;
}

}  // namespace platform_internal

using namespace platform_internal;

extern "C" {

BOOL WINAPI IsDialogMessageA(HWND handle, LPMSG message) {
  auto dialog = FindWindowObject(handle);
  if (!dialog || !message || message->message != WM_KEYDOWN) return FALSE;
  HWND target = message->hwnd;
  if (target != handle && !IsChild(handle, target)) return FALSE;
  UINT code = static_cast<UINT>(
      SendMessageA(target, WM_GETDLGCODE, message->wParam, reinterpret_cast<LPARAM>(message)));
  if (code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS)) return FALSE;
  return TakeKey(dialog, message->wParam, code) ? TRUE : FALSE;
}

}  // extern "C"
