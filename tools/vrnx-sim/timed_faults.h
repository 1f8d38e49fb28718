// The faults an experiment sets on its units, armed at the start of a run
// and fired when their time comes.
#pragma once

#include <cstdint>
#include <vector>

#include "experiment.h"

namespace vrnxsim {

struct TimedFault {
  const Unit* unit;
  const Fault* fault;
  int64_t atNs = 0;  // on the driver's clock
  bool done = false;
};

// Faults by call count count from the start of the run; unplugs are timed
// on the driver's clock; the others are set when their time comes.
std::vector<TimedFault> ArmFaults(const Experiment& e, int64_t startNs, int blockSetting);
// Fires the timed faults whose time has come.
void FireTimedFaults(std::vector<TimedFault>& timed, double periodMs, int blockSetting);

}  // namespace vrnxsim
