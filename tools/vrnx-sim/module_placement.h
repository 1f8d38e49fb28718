// Placing the experiment's modules as the host and its user do, and saying
// which setting the dialogs would not take.
#pragma once

#include <optional>
#include <string>

#include "cli.h"
#include "experiment.h"

namespace vrnxsim {

struct Placement {
  bool allPlaced = true;  // false: the extension refused a module
  // A setting the dialogs could not be made to take.
  std::optional<ExperimentError> inexpressible;
};

// Places every module of the experiment as the host and its user do: the
// host creates it (message 101, the user picks the unit), the user makes its
// settings in its settings dialog; then the acquisition in its dialog.
Placement PlaceModules(const Experiment& e);

void ReportInexpressible(const Options& options, const std::string& source,
                         const ExperimentError& error);
// The experiment file, or "built-in experiment".
std::string SourceOf(const Options& options);

}  // namespace vrnxsim
