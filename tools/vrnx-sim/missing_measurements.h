// The reasons a module measured nothing, or less than a run asked for.
#pragma once

#include <string>
#include <vector>

#include "experiment.h"
#include "module_descriptions.h"
#include "run_loop.h"

namespace vrnxsim {

// What the run measured too little of, one line each; nothing for a run
// that measured what it was asked.
std::vector<std::string> MissingMeasurements(const Experiment& e,
                                             const std::vector<PlacedModule>& placed,
                                             const RunOutcome& o);

}  // namespace vrnxsim
