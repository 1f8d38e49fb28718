// The channel bar that every module settings dialog carries: its private
// messages, the bar state the four dialogs share (one is open at a time) and
// the helpers with which a dialog drives the bar.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "resources/resource_ids.h"

// Private messages of the two control classes.
inline constexpr UINT CHB_SETSTATE = 254;   // both classes: wParam = new state word
inline constexpr UINT CHB_DESELECT = 1029;  // channel buttons: shown (1) becomes not shown (2)

// Notifications of a channel button to its dialog; wParam = the button,
// lParam = its state word.
inline constexpr UINT CHBN_BUTTONDOWN = 1025;
inline constexpr UINT CHBN_BUTTONUP = 1026;
inline constexpr UINT CHBN_DBLCLK = 1027;
inline constexpr UINT CHBN_RDBLCLK = 1028;

// Ids of the bar's controls, the same in all four templates.
inline constexpr int kFewerChannelsArrowId = IDC_FEWER_CHANNELS_ARROW;
inline constexpr int kMoreChannelsArrowId = IDC_MORE_CHANNELS_ARROW;
inline constexpr int kFirstChannelButtonId = IDC_CHANNEL_BUTTON_0;
inline constexpr uint32_t kBarChannels = 16;

// ChannelButtonState: index into the host's hBitChannel bitmaps.
enum ChannelButtonState : uint16_t {
  kButtonInitial = 0,
  kButtonShown = 1,
  kButtonOfModule = 2,
  kButtonNotOfModule = 3,
};

// ArrowState: index into the host's hBitLessMore bitmaps. The range the state
// lies in says which arrow the control is.
enum ArrowState : uint16_t {
  kFewerDisabled = 0,
  kFewerEnabled = 1,
  kFewerPressed = 2,
  kMoreDisabled = 3,
  kMoreEnabled = 4,
  kMorePressed = 5,
};

// Fixed pixel sizes the controls give themselves on creation.
inline constexpr int kChannelButtonWidth = 22;
inline constexpr int kChannelButtonHeight = 30;
inline constexpr int kArrowWidth = 24;
inline constexpr int kArrowHeight = 32;

struct ChannelBarStateData {
  uint8_t* WorkingSettings;   // the open dialog's working copy; null while none is open
  uint32_t ChannelCount;      // 1..16
  uint32_t SelectedChannel;   // the channel the dialog shows
  uint32_t MaxChannels;       // the count the more-channels arrow may lead to
  int32_t LastEditedControl;  // 0 = none
};
extern ChannelBarStateData ChannelBarState;

void RefreshChannelBar(HWND dialog);
void ChangeChannelCount(HWND dialog, int arrowId);
void SelectChannelButton(HWND dialog, HWND button);
void CenterModuleDialog(HWND dialog, HWND hostWindow);
HFONT CreateNormalWeightFont(HWND dialog);
BOOL CALLBACK ApplyNormalFontToChild(HWND child, LPARAM font);
