// Start-up state of the extension that the other layers read.
#pragma once

#include "config/abi.h"
#include "platform/win32.h"

extern HINSTANCE ExtensionInstance;  // recorded when the library is attached

// Class names loaded at registration (13 and 39 bytes, cut to fit), per class
// in registration order: analog, frequency/pulse, digital in, digital out.
extern char ShortClassNames[4][13];
extern char LongClassNames[4][39];

inline constexpr const char* kHelpFile = "VRNX_DL.HLP";

// Menu routines registered with "RegisterMenuEntry" (4991, 4992).
int VRNX_CDECL OnAcquisitionSettingsCommand();
int VRNX_CDECL OnHardwareSetupCommand();
