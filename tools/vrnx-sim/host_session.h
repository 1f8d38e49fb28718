// Starting and stopping the simulated host with the extension in it, and
// what the host itself sets while a run goes.
#pragma once

#include <cstdint>

#include "experiment.h"
#include "host/host_records.h"

namespace vrnxsim {

// The units set up, the user started and the extension loaded; false when
// it did not start (said on standard error). StopHost after either.
bool Prepare(const Experiment& e);
bool StartHost(const Experiment& e);
void StopHost();

// The host's variable bExperimentIsRunning, as the extension reads it.
void SetExperimentRunning(int32_t running);
// The process callback the module's class registered; null when none.
ModuleProcessCallbackFn CallbackOf(int number);

}  // namespace vrnxsim
