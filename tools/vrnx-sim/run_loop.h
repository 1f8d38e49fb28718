// The experiment loop: the modules started, the host's cycles and the clock
// moved from event to event, the modules stopped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment.h"
#include "module_descriptions.h"
#include "output_file.h"
#include "results.h"

namespace vrnxsim {

struct RunOutcome {
  bool stopRequested = false;  // the extension asked the host to stop
  bool startRefused = false;   // a module answered 0 to 106
  bool interrupted = false;
  bool samplesShort = false;  // a "samples" run that ended before they came
  double experimentTimeS = 0.0;
  double achievedPeriodMs = 0.0;
  int blockSize = 0;
  std::optional<std::string> blockTooLarge;  // a block size the host cannot hold
  std::vector<bool> started;                 // per placed module: 106 answered non-zero
};

// Runs the placed modules until the run's end, an error or an interrupt.
RunOutcome RunExperimentLoop(const Experiment& e, std::vector<PlacedModule>& placed,
                             const OutputFolder& folder, const std::vector<std::string>& metadata,
                             Progress& progress);

}  // namespace vrnxsim
