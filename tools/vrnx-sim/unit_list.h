// `vrnx-sim list`: the simulated units of an experiment and their signals;
// with --show also what every unit offers (rows, ranges with their limits and
// codes, thermocouple types, counters and their types, digital lines), the
// rates the acquisition settings dialog takes, and the device list the
// extension shows; with --json the same for scripts.
#pragma once

#include <string>

#include "experiment.h"
#include "runner.h"

namespace vrnxsim {

// The units and their signals, as plain `list` prints them.
std::string UnitSignals(const Experiment& e);
std::string UnitSheet(const Experiment& e, const DeviceListSeen& seen);
std::string UnitSheetJson(const Experiment& e, const DeviceListSeen& seen);

}  // namespace vrnxsim
