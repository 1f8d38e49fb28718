// Placing the modules through the host and the settings dialogs.
#include "module_placement.h"

#include <cstdio>

#include "modules/settings_tables.h"
#include "settings_user.h"
#include "sim/host/sim_host.h"
#include "user.h"

namespace vrnxsim {

// Places every module of the experiment as the host and its user do: the
// host creates it (message 101, the user picks the unit), the user makes its
// settings in its settings dialog; then the acquisition in its dialog.
Placement PlaceModules(const Experiment& e) {
  Placement p;
  for (std::size_t i = 0; i < e.modules.size(); ++i) {
    const Module& m = e.modules[i];
    SetUnitToSelect(m.unit);
    const int number = simhost::CreateModule(kClassNames[int(m.moduleClass)]).number;
    if (number == 0) {
      std::fprintf(stderr, "vrnx-sim: module %zu (%s on %s) was refused by the extension\n", i + 1,
                   kClassNames[int(m.moduleClass)], m.unit.c_str());
      p.allPlaced = false;
      continue;
    }
    if ((p.inexpressible = MakeModuleSettings(number, e, i))) return p;
  }
  p.inexpressible = MakeAcquisitionSettings(e);
  return p;
}

void ReportInexpressible(const Options& options, const std::string& source,
                         const ExperimentError& error) {
  std::fprintf(stderr, "vrnx-sim: %s\n",
               RefusalText(options, source, error.field, error.message).c_str());
}

std::string SourceOf(const Options& options) {
  return options.experimentFile.value_or("built-in experiment");
}

}  // namespace vrnxsim
