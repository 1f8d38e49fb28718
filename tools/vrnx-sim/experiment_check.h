// `vrnx-sim check FILE`: an experiment file read as a run reads it, comments
// and all, its modules made in the extension's settings dialogs, and
// nothing acquired.
#pragma once

#include <string>

#include "experiment.h"

namespace vrnxsim {

// What a file the reader took holds, as `check` says it: "FILE: an
// experiment file of 1 unit and 4 modules (11 channels)".
std::string CheckedText(const Experiment& e, const std::string& source);

}  // namespace vrnxsim
