// An experiment as the host runs one: prepare every output, start every
// module, call the process callbacks round robin, stop every module.
#include "sim/driver/sim_driver_control.h"
#include "sim_host_internal.h"

namespace simhost {

using namespace detail;

namespace {

void SetRunning(int32_t running) {
  S().running = running;
  WriteDllVariable("bExperimentIsRunning", &S().running, 4);
}

bool LimitReached(const ExperimentOptions& o, uint64_t cycles) {
  if (cycles >= o.maxCycles) return true;
  if (o.cycles != 0 && cycles >= o.cycles) return true;
  if (o.until && o.until()) return true;
  return o.durationS > 0.0 && ExperimentTime() >= o.durationS;
}

}  // namespace

ExperimentResult RunExperiment(const ExperimentOptions& o) {
  State& s = S();
  ExperimentResult r;
  s.clockOriginMs = SimDrvNowMs();
  const int stopsBefore = s.rec.stopRequests;
  const std::vector<int> numbers = ModuleNumbers();
  SetRunning(1);

  for (int n : numbers) {
    HostModule* m = FindModule(n);
    const int32_t outputs = ModuleOutputCount(Module(n));
    for (int32_t k = 0; k < outputs && k < 16; ++k) {
      r.prepared.push_back({n, k, SendMessageTo(m, 201, k, 0)});
    }
  }
  for (int n : numbers) r.started.push_back({n, 0, SendMessageTo(FindModule(n), 106, 0, 0)});
  // A stop asked for while preparing or starting ends the run before any
  // process callback.
  r.stopRequested = s.rec.stopRequests != stopsBefore;

  while (!r.stopRequested && !LimitReached(o, r.cycles)) {
    for (int n : numbers) {
      HostModule* m = FindModule(n);
      if (m == nullptr) continue;
      const auto callback = s.rec.classes[m->classIndex].descriptor.ProcessCallback;
      if (callback == nullptr) continue;
      if (callback(Module(n)) == 0) ++r.callbackZeroAnswers;
      if (s.rec.stopRequests != stopsBefore) {
        r.stopRequested = true;
        break;
      }
    }
    ++r.cycles;
    if (o.advanceClockMs > 0.0) {
      SimDrvAdvanceClock(o.advanceClockMs);
      Sleep(0);  // the arming thread runs while the clock is moved
    } else if (o.durationS > 0.0) {
      Sleep(1);  // a real-time run: let the units produce
    }
  }

  for (int n : numbers) {
    HostModule* m = FindModule(n);
    if (m != nullptr) r.stopped.push_back({n, 0, SendMessageTo(m, 107, 0, 0)});
  }
  SetRunning(0);
  for (int n : numbers) {
    HostModule* m = FindModule(n);
    if (m == nullptr) continue;
    for (int i = 0; i < 16; ++i) {
      if (m->outputSlots[i].out) {
        Violation("module " + std::to_string(n) + " output " + std::to_string(i) +
                  ": block not released by the end of the experiment");
      }
      if (m->inputSlots[i].out) {
        Violation("module " + std::to_string(n) + " input " + std::to_string(i) +
                  ": block not released by the end of the experiment");
      }
    }
  }
  return r;
}

}  // namespace simhost
