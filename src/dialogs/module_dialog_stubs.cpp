// Placeholder dialog and window procedures until the channel bar, the module
// dialogs and the acquisition settings dialog land; their own files replace
// this one. The dialogs end on OK or Cancel and do nothing else.
#include "dialogs/dialogs.h"

HFONT NormalDialogFont = nullptr;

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

INT_PTR CALLBACK AnalogInputDialogProc(HWND d, UINT m, WPARAM w, LPARAM) {
  return EndOnOkOrCancel(d, m, w);
}
INT_PTR CALLBACK FrequencyInputDialogProc(HWND d, UINT m, WPARAM w, LPARAM) {
  return EndOnOkOrCancel(d, m, w);
}
INT_PTR CALLBACK DigitalInputDialogProc(HWND d, UINT m, WPARAM w, LPARAM) {
  return EndOnOkOrCancel(d, m, w);
}
INT_PTR CALLBACK DigitalOutputDialogProc(HWND d, UINT m, WPARAM w, LPARAM) {
  return EndOnOkOrCancel(d, m, w);
}
INT_PTR CALLBACK AcquisitionSettingsDialogProc(HWND d, UINT m, WPARAM w, LPARAM) {
  return EndOnOkOrCancel(d, m, w);
}
LRESULT CALLBACK ChannelButtonWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}
LRESULT CALLBACK LessMoreWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}
