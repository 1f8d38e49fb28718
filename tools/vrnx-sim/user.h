// The user at the screen, played through the platform's automation API: it
// picks units in the device dialogs, answers every message box with OK and
// notes what each one said, and reads a dialog's controls out as text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "results.h"

namespace vrnxsim {

// Installs the answers; every message box from now on is noted and passed to
// `shown` (which prints it) before OK is pressed.
void StartUser(std::function<void(const ShownMessage&)> shown);
void StopUser();

// The unit to choose in the device selection dialog that creating a module
// opens.
void SetUnitToSelect(const std::string& name);
// The unit to choose in the replacement dialog; none: cancel it.
void SetReplacementUnit(const std::optional<std::string>& name);

const std::vector<ShownMessage>& MessagesShown();

// Opens the dialog with `open` and gives back its caption and controls as
// text, then closes it with Cancel. With a picture file the dialog is also
// drawn into it as PNG; *pictureWritten says whether that worked.
std::string DescribeDialog(const std::function<void()>& open, const std::string& pictureFile = "",
                           bool* pictureWritten = nullptr);

}  // namespace vrnxsim
