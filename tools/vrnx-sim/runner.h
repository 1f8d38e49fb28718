// The commands that drive the extension through the simulated host: place
// the modules, run the experiment, save a worksheet, show a dialog. Each
// returns the process exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "experiment.h"
#include "provenance.h"

namespace vrnxsim {

// `provenance` is written into every output of the run.
int RunCommand(const Experiment& experiment, const Options& options, const std::string& source,
               const Provenance& provenance);
// The experiment time the last run took (for a replay: the recorded run's,
// as its trace keeps it).
double LastExperimentTimeS();
int SaveCommand(const Experiment& experiment, const Options& options);
int DialogCommand(const Experiment& experiment, const Options& options);

// The device list the extension shows (menu "Hardware Setup") once the
// experiment's modules are placed; nothing when the host or a module's
// settings could not be set up (said on standard error).
struct DeviceListSeen {
  std::vector<std::string> attached;
  std::vector<std::string> inUse;
};
std::optional<DeviceListSeen> SeeDeviceList(const Experiment& experiment, const Options& options);

// Set by the SIGINT handler; the run loop stops at the next round.
bool InterruptRequested();
void InstallInterruptHandler();

}  // namespace vrnxsim
