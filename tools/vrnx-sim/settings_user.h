// The user making the experiment's settings in the extension's own dialogs:
// a placed module's settings dialog (message 103) and the acquisition
// settings dialog (menu command 4991), through the automation API, the way a
// person clicks, picks and types. What a dialog cannot be made to take is a
// setting of the experiment file that cannot be used; nothing is written
// into a settings block behind the dialog's back.
#pragma once

#include <cstddef>
#include <optional>

#include "experiment.h"

namespace vrnxsim {

// The scan periods the acquisition settings dialog keeps a rate between.
inline constexpr double kShortestPeriodMs = 9.0;
inline constexpr double kLongestPeriodMs = 1500000.0;

// Module `index` of the experiment, made in the settings dialog of the placed
// module `number`: its name and description, its channels one after the
// other (added with the more-channels arrow), each with its name, place and
// settings, then OK. The field that could not be set, or nothing.
std::optional<ExperimentError> MakeModuleSettings(int number, const Experiment& e,
                                                  std::size_t index);

// The experiment's rate and unit, block size and accuracy options, made in
// the acquisition settings dialog and taken with OK.
std::optional<ExperimentError> MakeAcquisitionSettings(const Experiment& e);

}  // namespace vrnxsim
