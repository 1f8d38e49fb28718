// The PNG plot of a run: one panel per module, one lane per channel over the
// run's time, with a time axis, value labels and a legend.
#pragma once

#include <string>
#include <vector>

#include "recording.h"

namespace vrnxsim {

// False when the file could not be written.
bool WritePlot(const std::vector<ModuleRecording>& modules, const std::string& title,
               const std::string& path);

}  // namespace vrnxsim
