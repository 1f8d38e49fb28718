// The simulated host's start and stop, its running flag and the classes' callbacks.
#include "host_session.h"

#include <cstring>

#include "extension_file.h"
#include "run_messages.h"
#include "sim/host/sim_host.h"
#include "simulated_units.h"
#include "trace_commands.h"
#include "user.h"

namespace vrnxsim {

// When the extension does not load, the host already created stays, so a caller still needs
// StopHost after false.
bool StartHost(const Experiment& e) {
  simhost::HostOptions o;
  o.globalBlockSize = static_cast<uint32_t>(e.host.globalBlockSize);
  o.decimalSeparator = e.host.decimalSeparator;
  const std::optional<std::string> extension = FindExtension();
  if (!extension) {
    std::fprintf(stderr, "vrnx-sim: %s\n", ExtensionMissingText().c_str());
    return false;
  }
  if (!simhost::Create(o)) return false;
  if (simhost::LoadExtension(*extension) != 1) {
    std::fprintf(stderr, "vrnx-sim: the extension did not start in the host\n");
    return false;
  }
  return true;
}

// The host goes first, so the user that Prepare started is still there while it is torn down.
void StopHost() {
  simhost::Destroy();
  StopUser();
}

// Only an accepted 4-byte variable with an address is written, as the copy is exactly one int32_t.
void SetExperimentRunning(int32_t running) {
  for (const simhost::DllVariable& v : simhost::Record().dllVariables) {
    if (v.accepted && v.name == "bExperimentIsRunning" && v.size == 4 && v.address) {
      std::memcpy(v.address, &running, 4);
    }
  }
}

// Goes from module number to class name to the accepted class of that name.
ModuleProcessCallbackFn CallbackOf(int number) {
  const std::string cls = simhost::ModuleClass(number);
  for (const simhost::RegisteredClass& c : simhost::Record().classes) {
    if (c.accepted && c.className == cls) return c.descriptor.ProcessCallback;
  }
  return nullptr;
}

// Units, trace mode and user are set before StartHost, so the extension meets them as it loads.
bool Prepare(const Experiment& e) {
  SetUpUnits(e);
  ArmDriverTraceMode();
  StartUser(PrintMessage);
  SetReplacementUnit(e.user.replacementUnit);
  return StartHost(e);
}

}  // namespace vrnxsim
