// Placeholder device dialogs until they land; their own file replaces this
// one. They end on OK or Cancel and do nothing else.
#include "dialogs/dialogs.h"

namespace {
INT_PTR EndOnOkOrCancel(HWND dialog, UINT message, WPARAM wParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}
}  // namespace

INT_PTR CALLBACK DeviceListDialogProc(HWND d, UINT m, WPARAM w, LPARAM) {
  return EndOnOkOrCancel(d, m, w);
}
INT_PTR CALLBACK SelectDeviceDialogProc(HWND d, UINT m, WPARAM w, LPARAM) {
  return EndOnOkOrCancel(d, m, w);
}
INT_PTR CALLBACK SelectAnotherDeviceDialogProc(HWND d, UINT m, WPARAM w, LPARAM) {
  return EndOnOkOrCancel(d, m, w);
}
