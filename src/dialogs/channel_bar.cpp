// The channel bar: channel buttons ("ZOD:CONTROLKANAL") and the two arrows
// ("ZOD:CONTROLLESSMORE"), each painting the host's bitmap for its state word,
// and the helpers with which a module dialog sets the bar.
#include "dialogs/channel_bar.h"

#include <cctype>

#include "dialogs/dialogs.h"
#include "host/dll_variables.h"
#include "host/host_api.h"

// Paints the channel buttons and arrows and keeps them in step with ChannelBarState. Each control
// holds its state in its own window word, which picks the host bitmap to draw. Clicks travel up to
// the dialog as messages, and the dialog answers through ChangeChannelCount or
// SelectChannelButton, which update ChannelBarState and send new state words down with
// CHB_SETSTATE. RefreshChannelBar derives every state afresh from ChannelBarState, so the dialog
// must fill that structure first.
ChannelBarStateData ChannelBarState{};
HFONT NormalDialogFont = nullptr;

namespace {

constexpr uint16_t kChannelBitmapCount = 4;
constexpr uint16_t kArrowBitmapCount = 6;

// The word at offset 0 lies in the window's extra bytes, so both control classes must be
// registered with at least two of them.
uint16_t StateWord(HWND window) { return static_cast<uint16_t>(GetWindowWord(window, 0)); }

void SetStateWord(HWND window, uint16_t state) {
  SetWindowWord(window, 0, static_cast<WORD>(state));
}

// The host lends each control class an array of bitmaps, one per state.
HBITMAP HostBitmap(HostVariableSlot slot, uint16_t state, uint16_t count) {
  auto* bitmaps = reinterpret_cast<HBITMAP*>(Host.variables[slot]);
  // CHB_SETSTATE stores any word unchecked, so the range is tested here: state 4 on a channel
  // button, with its four bitmaps, gives null and nothing is drawn.
  if (bitmaps == nullptr || state >= count) return nullptr;
  return bitmaps[state];
}

// Copies the state's bitmap, at the size of bitmap 0, to the control.
void PaintStateBitmap(HWND window, HostVariableSlot slot, uint16_t count) {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even when there is no bitmap, because they validate the window;
  // otherwise Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(window, &paint);
  HBITMAP picture = HostBitmap(slot, StateWord(window), count);
  HBITMAP reference = HostBitmap(slot, 0, count);
  if (dc != nullptr && picture != nullptr && reference != nullptr) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, picture);
    // The memory DC takes the window's mapping mode, so that the extent converted by DPtoLP means
    // the same size on both sides of the BitBlt.
    SetMapMode(memory, GetMapMode(dc));
    BITMAP size{};
    GetObjectA(reference, sizeof(size), &size);
    POINT extent{size.bmWidth, size.bmHeight};
    DPtoLP(dc, &extent, 1);
    BitBlt(dc, 0, 0, extent.x, extent.y, memory, 0, 0, SRCCOPY);
    // The bitmap stays the host's: it is taken out of the DC before the DC goes, and is not
    // deleted here. A bitmap can be selected into only one DC at a time.
    SelectObject(memory, previous);
    DeleteDC(memory);
  }
  EndPaint(window, &paint);
}

// Keeps the position the template gave, in the parent's client coordinates.
void ResizeOnCreate(HWND window, int width, int height) {
  RECT frame{};
  GetWindowRect(window, &frame);
  POINT corner{frame.left, frame.top};
  HWND parent = GetParent(window);
  // GetWindowRect answers in screen coordinates, but MoveWindow places a child relative to its
  // parent. Without the conversion the control would be shifted by the parent's place on the
  // screen.
  if (parent != nullptr) ScreenToClient(parent, &corner);
  MoveWindow(window, corner.x, corner.y, width, height, TRUE);
}

void NotifyParent(HWND window, UINT notification) {
  SendMessageA(GetParent(window), notification, reinterpret_cast<WPARAM>(window),
               static_cast<LPARAM>(StateWord(window)));
}

void SetControlState(HWND dialog, int id, uint16_t state) {
  SendDlgItemMessageA(dialog, id, CHB_SETSTATE, state, 0);
}

bool IsDisabledArrow(uint16_t state) { return state == kFewerDisabled || state == kMoreDisabled; }

// Compares without regard to case. The casts matter because toupper is undefined for negative char
// values, and the last comparison is true only when both strings end together, so "EDIT" does not
// match "EDITS".
bool SameClassName(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (std::toupper(static_cast<unsigned char>(*a)) !=
        std::toupper(static_cast<unsigned char>(*b)))
      return false;
  }
  return *a == *b;
}

}  // namespace

LRESULT CALLBACK ChannelButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      ResizeOnCreate(window, kChannelButtonWidth, kChannelButtonHeight);
      return 0;
    case WM_PAINT:
      PaintStateBitmap(window, kVar_hBitChannel, kChannelBitmapCount);
      return 0;
    case CHB_SETSTATE:
      SetStateWord(window, static_cast<uint16_t>(wParam));
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case CHB_DESELECT:
      // Only the shown button changes. One already marked as not of the module keeps that state,
      // so deselecting cannot make a removed channel look present.
      if (StateWord(window) == kButtonShown) {
        SetStateWord(window, kButtonOfModule);
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN:
      NotifyParent(window, CHBN_BUTTONDOWN);
      return 0;
    case WM_LBUTTONUP:
      NotifyParent(window, CHBN_BUTTONUP);
      return 0;
    case WM_LBUTTONDBLCLK:
      // Double-clicks are dropped while an experiment runs, but single presses and releases are
      // still reported.
      if (bExperimentIsRunning == 0) NotifyParent(window, CHBN_DBLCLK);
      return 0;
    case WM_RBUTTONDBLCLK:
      if (bExperimentIsRunning == 0) NotifyParent(window, CHBN_RDBLCLK);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK LessMoreWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      ResizeOnCreate(window, kArrowWidth, kArrowHeight);
      return 0;
    case WM_PAINT:
      PaintStateBitmap(window, kVar_hBitLessMore, kArrowBitmapCount);
      return 0;
    case CHB_SETSTATE:
      SetStateWord(window, static_cast<uint16_t>(wParam));
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN: {
      uint16_t state = StateWord(window);
      if (IsDisabledArrow(state)) return 0;
      bool fewer = state == kFewerEnabled || state == kFewerPressed;
      SetStateWord(window, fewer ? kFewerPressed : kMorePressed);
      InvalidateRect(window, nullptr, FALSE);
      // Paints the pressed picture at once instead of waiting for the queue to empty. The capture
      // then brings the release here even if the pointer has left the arrow.
      UpdateWindow(window);
      SetCapture(window);
      return 0;
    }
    case WM_LBUTTONUP: {
      // Without the capture the press did not start on this arrow, so the release counts for
      // nothing.
      if (GetCapture() != window) return 0;
      uint16_t state = StateWord(window);
      if (IsDisabledArrow(state)) return 0;
      ReleaseCapture();
      bool fewer = state < kMoreDisabled;
      // The enabled state must be set before WM_COMMAND is sent, since the handler may disable the
      // arrow. Going from 2 channels to 1, ChangeChannelCount sets kFewerDisabled, which a later
      // write here would undo.
      SetStateWord(window, fewer ? kFewerEnabled : kMoreEnabled);
      InvalidateRect(window, nullptr, FALSE);
      UpdateWindow(window);
      // Sent wherever the pointer is released: leaving the arrow is not tracked.
      SendMessageA(GetParent(window), WM_COMMAND,
                   static_cast<WPARAM>(fewer ? kFewerChannelsArrowId : kMoreChannelsArrowId), 0);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void RefreshChannelBar(HWND dialog) {
  ChannelBarStateData& bar = ChannelBarState;
  uint32_t buttons = bar.MaxChannels < kBarChannels ? bar.MaxChannels : kBarChannels;
  for (uint32_t i = 0; i < buttons; ++i) {
    // The count is tested before the selection. With ChannelCount 3 and SelectedChannel 1, button
    // 1 is shown, buttons 0 and 2 belong to the module, and button 3 onwards do not.
    uint16_t state = i >= bar.ChannelCount      ? kButtonNotOfModule
                     : i == bar.SelectedChannel ? kButtonShown
                                                : kButtonOfModule;
    SetControlState(dialog, kFirstChannelButtonId + static_cast<int>(i), state);
  }
  // Disabled arrows ignore presses, so the channel count cannot be changed from the bar during an
  // experiment.
  if (bExperimentIsRunning == 1) {
    SetControlState(dialog, kFewerChannelsArrowId, kFewerDisabled);
    SetControlState(dialog, kMoreChannelsArrowId, kMoreDisabled);
  } else {
    SetControlState(dialog, kFewerChannelsArrowId,
                    bar.ChannelCount >= 2 ? kFewerEnabled : kFewerDisabled);
    SetControlState(dialog, kMoreChannelsArrowId,
                    bar.ChannelCount >= bar.MaxChannels ? kMoreDisabled : kMoreEnabled);
  }
  CenterModuleDialog(dialog, HostWindow);
}

// Sends states only to the controls the step affects. The count is not checked against its limits
// here: the disabled arrows keep it between 1 and MaxChannels, so call this only for an enabled
// arrow.
void ChangeChannelCount(HWND dialog, int arrowId) {
  ChannelBarStateData& bar = ChannelBarState;
  if (arrowId == kFewerChannelsArrowId) {
    if (bar.ChannelCount == bar.MaxChannels) {
      SetControlState(dialog, kMoreChannelsArrowId, kMoreEnabled);
    }
    bar.ChannelCount -= 1;
    if (bar.ChannelCount < 2) SetControlState(dialog, kFewerChannelsArrowId, kFewerDisabled);
    // After the decrement the count is also the index of the removed channel: from 4 to 3, button
    // 3 is cleared.
    SetControlState(dialog, kFirstChannelButtonId + static_cast<int>(bar.ChannelCount),
                    kButtonNotOfModule);
    // Removing the selected last channel moves the selection to the new last one. The old button
    // needs no CHB_DESELECT, as it has just been marked as not of the module.
    if (bar.SelectedChannel >= bar.ChannelCount) {
      bar.SelectedChannel = bar.ChannelCount - 1;
      SetControlState(dialog, kFirstChannelButtonId + static_cast<int>(bar.SelectedChannel),
                      kButtonShown);
    }
  } else if (arrowId == kMoreChannelsArrowId) {
    if (bar.ChannelCount == 1) SetControlState(dialog, kFewerChannelsArrowId, kFewerEnabled);
    bar.ChannelCount += 1;
    if (bar.ChannelCount >= bar.MaxChannels) {
      SetControlState(dialog, kMoreChannelsArrowId, kMoreDisabled);
    }
    // From 3 to 4 channels the new button has index 3. The new channel joins the module without
    // being selected.
    SetControlState(dialog, kFirstChannelButtonId + static_cast<int>(bar.ChannelCount) - 1,
                    kButtonOfModule);
  }
}

void SelectChannelButton(HWND dialog, HWND button) {
  ChannelBarStateData& bar = ChannelBarState;
  // The old button must be deselected before SelectedChannel is overwritten. Clicking the shown
  // button again is harmless: it goes to not shown and straight back.
  SendDlgItemMessageA(dialog, kFirstChannelButtonId + static_cast<int>(bar.SelectedChannel),
                      CHB_DESELECT, 0, 0);
  bar.SelectedChannel = static_cast<uint32_t>(GetDlgCtrlID(button) - kFirstChannelButtonId);
  SendMessageA(button, CHB_SETSTATE, kButtonShown, 0);
}

void CenterModuleDialog(HWND dialog, HWND hostWindow) {
  RECT frame{};
  GetWindowRect(dialog, &frame);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;

  POINT centre{};
  if (hostWindow != nullptr) {
    RECT client{};
    GetClientRect(hostWindow, &client);
    centre.x = client.left + (client.right - client.left) / 2;
    centre.y = client.top + (client.bottom - client.top) / 2;
    ClientToScreen(hostWindow, &centre);
  } else {
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    centre.x = desktop.left + (desktop.right - desktop.left) / 2;
    centre.y = desktop.top + (desktop.bottom - desktop.top) / 2;
  }

  int x = centre.x - width / 2;
  int y = centre.y - height / 2;
  int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // The far edges are corrected first and the near ones last, so an oversized dialog keeps its top
  // left corner visible: 1100 wide on a 1024 screen gives x = -76, then 0.
  if (x + width > screenWidth) x = screenWidth - width;
  if (y + height > screenHeight) y = screenHeight - height;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  MoveWindow(dialog, x, y, width, height, FALSE);

  // The font is made from the first dialog centred and shared by later ones, so it must outlive
  // any single dialog. A failed attempt leaves null and is repeated next time.
  if (NormalDialogFont == nullptr) NormalDialogFont = CreateNormalWeightFont(dialog);
  EnumChildWindows(dialog, ApplyNormalFontToChild, reinterpret_cast<LPARAM>(NormalDialogFont));
}

HFONT CreateNormalWeightFont(HWND dialog) {
  auto font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (font == nullptr) return nullptr;
  LOGFONTA description{};
  if (GetObjectA(font, sizeof(description), &description) == 0) return nullptr;
  description.lfWeight = FW_NORMAL;
  auto create = HostFunction<HostCreateStackedFontIndirectFn>(kFn_CreateStackedFontIndirect);
  if (create == nullptr) return nullptr;
  return create(&description);
}

BOOL CALLBACK ApplyNormalFontToChild(HWND child, LPARAM font) {
  char className[101] = {};
  GetClassNameA(child, className, sizeof(className));
  // Text fields and lists keep the template's font.
  bool keepsTemplateFont = SameClassName(className, "EDIT") ||
                           SameClassName(className, "LISTBOX") ||
                           SameClassName(className, "COMBOBOX");
  if (!keepsTemplateFont) SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  // TRUE keeps the enumeration going; FALSE would leave the remaining children with the old font.
  return TRUE;
}
