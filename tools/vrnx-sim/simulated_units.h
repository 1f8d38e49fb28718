// The simulated units an experiment names, set up in the simulated driver,
// and the values the host feeds a digital output with.
#pragma once

#include <cstdint>
#include <string>

#include "experiment.h"

namespace vrnxsim {

void SetUpUnits(const Experiment& e);

// The value a digital output's input gets at time t.
double DriveValue(const Wave& w, double t, uint64_t k, uint32_t seed);

// The levels of a unit's 32 digital output lines, line 1 in bit 0.
uint32_t LineStates(const std::string& unit);

}  // namespace vrnxsim
