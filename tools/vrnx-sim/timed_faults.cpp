// Arming and firing the experiment's faults on the simulated driver.
#include "timed_faults.h"

#include <cmath>

#include "run_clock.h"
#include "sim/driver/sim_driver_control.h"
#include "sim/host/sim_host.h"

namespace vrnxsim {

// Faults by call count count from the start of the run; unplugs are timed
// on the driver's clock; the others are set when their time comes.
std::vector<TimedFault> ArmFaults(const Experiment& e, int64_t startNs, int blockSetting) {
  std::vector<TimedFault> timed;
  bool overruns = false;
  for (const Unit& u : e.units) {
    if (!u.attached) SimDrvDetachUnit(u.name.c_str());
    for (const Fault& f : u.faults) {
      if (f.kind == FaultKind::Error && f.atCall) {
        SimDrvSetFault(f.operation.c_str(), static_cast<int>(*f.atCall), f.code, 0);
      } else if (f.kind == FaultKind::Unplug) {
        SimDrvUnplugUnitAt(u.name.c_str(), NsToMs(startNs) + *f.atTimeS * 1000.0);
      } else {
        timed.push_back({&u, &f, startNs + std::llround(*f.atTimeS * 1e9)});
        overruns = overruns || f.kind == FaultKind::Overrun;
      }
    }
  }
  if (overruns) SimDrvSetBufferScans(4 * blockSetting);
  return timed;
}

// Fires the timed faults whose time has come.
void FireTimedFaults(std::vector<TimedFault>& timed, double periodMs, int blockSetting) {
  const int64_t now = DriverNowNs();
  for (TimedFault& f : timed) {
    if (f.done || now < f.atNs) continue;
    f.done = true;
    if (f.fault->kind == FaultKind::Error) {
      SimDrvSetFault(f.fault->operation.c_str(), 1, f.fault->code, 0);
    } else {
      // The host is late: the units fill their buffer and go on.
      simhost::PassTime(periodMs * 8 * blockSetting);
    }
  }
}

}  // namespace vrnxsim
