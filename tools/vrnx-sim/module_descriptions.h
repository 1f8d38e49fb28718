// What the placed modules are, read back from the host: their columns,
// places and settings as their settings blocks hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "experiment.h"
#include "modules/module_settings.h"
#include "recording.h"
#include "sim/host/sim_host.h"

namespace vrnxsim {

struct PlacedModule {
  int number = 0;
  ModuleClassId moduleClass = ModuleClassId::AnalogInput;
  ModuleRecording rec;
  std::size_t channels = 0;
  std::vector<Wave> drives;  // VRNX_DO: per input
  std::vector<int> lines;    // VRNX_DO: per input, line 1..32
  // Per output: blocks taken from the host, not yet in the recording.
  std::vector<std::vector<simhost::DeliveredBlock>> taken;
};

// Every module the host holds of the four classes, in its order.
std::vector<PlacedModule> DescribeModules(const Experiment& e);

// The unit a settings block names.
std::string UnitNameIn(ModuleClassId c, const std::vector<uint8_t>& bytes);
// The acquisition parameters a module holds: the last bytes of its block.
SavedParameters SavedParametersOf(int number);

}  // namespace vrnxsim
