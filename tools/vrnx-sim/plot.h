// The PNG plot of a run: one panel per module, one lane per channel over the
// run's time, with a time axis, value labels and a legend. Lanes keep their
// height; when the panels would be taller than one image can be, they go
// onto pages plot-01.png, plot-02.png, ... instead of plot.png.
#pragma once

#include <string>
#include <vector>

#include "recording.h"

namespace vrnxsim {

// Draws into folder; the names of the files written. A failure to draw or
// write stops at that page and is kept in FirstWriteFailure().
std::vector<std::string> WritePlot(const std::vector<ModuleRecording>& modules,
                                   const std::string& title, const std::string& folder);

// The values a lane labels between lo and hi: at least three, a step of 1, 2
// or 5 times a power of ten apart.
std::vector<double> ValueTicks(double lo, double hi);

}  // namespace vrnxsim
