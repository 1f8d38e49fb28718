// The extension's resource ids for C++ code: the #defines the resource script
// shares, plus the resource names and the id arithmetic the code relies on.
#pragma once

#include "resources/resource.h"

#ifndef RC_INVOKED

#include <cstdint>

namespace resources {

// Dialog templates.
inline constexpr char kAnalogInputDialog[] = "VRNX_AI_DIALOG";
inline constexpr char kFrequencyInputDialog[] = "VRNX_FI_DIALOG";
inline constexpr char kDigitalInputDialog[] = "VRNX_DI_DIALOG";
inline constexpr char kDigitalOutputDialog[] = "VRNX_DO_DIALOG";
inline constexpr char kAcquisitionSettingsDialog[] = "VRNX_ACQ_CON_DIALOG";
inline constexpr char kDeviceListDialog[] = "VRNX_HW_DISPLAY_DIALOG";
inline constexpr char kSelectDeviceDialog[] = "VRNX_HW_SELECT_DIALOG";
inline constexpr char kSelectAnotherDeviceDialog[] = "VRNX_HW_SELECT_NEW_DIALOG";

// The menu whose first popup goes into the host's main menu.
inline constexpr char kDeviceMenu[] = "RB4_MENU";

// Class bitmaps: small 26 x 27, large 62 x 46, 16 colours.
inline constexpr char kAnalogInputSmallBitmap[] = "VRNX_AD_BMP";
inline constexpr char kFrequencyInputSmallBitmap[] = "VRNX_FI_BMP";
inline constexpr char kDigitalInputSmallBitmap[] = "VRNX_DI_BMP";
inline constexpr char kDigitalOutputSmallBitmap[] = "VRNX_DO_BMP";
inline constexpr char kAnalogInputLargeBitmap[] = "VORNEX_AI";
inline constexpr char kFrequencyInputLargeBitmap[] = "VORNEX_FI";
inline constexpr char kDigitalInputLargeBitmap[] = "VORNEX_DI";
inline constexpr char kDigitalOutputLargeBitmap[] = "VORNEX_DO";

inline constexpr int kChannelButtonCount = 16;

// Id of channel button i (0..15) of the channel bar.
constexpr int ChannelButtonId(int channel) { return IDC_CHANNEL_BUTTON_0 + channel; }

// String of an AcquisitionState value (0, 1, 2, 4, 8); other states have none.
constexpr int StatusStringId(uint32_t acquisitionState) {
  return IDS_STATUS_BASE + static_cast<int>(acquisitionState);
}

// Long class name string of a class id.
constexpr int LongNameStringId(int classId) { return classId + IDS_LONG_NAME_OFFSET; }

}  // namespace resources

#endif
