// A picture of an open headless dialog, drawn from its controls' classes,
// texts, places and states in the look of the classic Windows controls, to
// be set beside the screenshot the Windows tests take of the same dialog.
#pragma once

#include <string>

#include "platform/win32.h"

namespace vrnxsim {

// Writes the dialog as a PNG file; false when it cannot be written.
bool DrawDialogPicture(HWND dialog, const std::string& file);

}  // namespace vrnxsim
