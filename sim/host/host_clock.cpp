// Time passing for the host. On the driver's virtual clock a wait of the
// host moves that clock; it never moves past the end of a calibration before
// the extension's arming thread has gone on from there, so the time the
// thread reads is the one a real clock would show it.
#include <chrono>
#include <cmath>
#include <thread>

#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"
#if !defined(_WIN32)
#include "platform/automation.h"
#endif

namespace simhost {
namespace {

struct ClockState {
  HostClock clock = HostClock::Real;
  // VirtualRealTime: the wall clock and the driver's clock at the same moment.
  std::chrono::steady_clock::time_point wallOrigin;
  double driverOriginMs = 0.0;
};

ClockState& Clock() {
  static ClockState state;
  return state;
}

// Long enough for a thread that is merely slow (a sanitizer build on a busy
// machine); a thread stuck elsewhere than on the clock does not hold time
// still for ever.
constexpr auto kSettleLimit = std::chrono::seconds(5);

void WaitForTheWallUntil(double driverMs) {
  const ClockState& c = Clock();
  const auto due =
      c.wallOrigin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double, std::milli>(driverMs - c.driverOriginMs));
  std::this_thread::sleep_until(due);
}

}  // namespace

void UseClock(HostClock clock) {
  ClockState& c = Clock();
  c.clock = clock;
  c.wallOrigin = std::chrono::steady_clock::now();
  c.driverOriginMs = SimDrvNowMs();
#if !defined(_WIN32)
  if (clock == HostClock::Real) {
    automation::SetSleepHandler({});
  } else {
    automation::SetSleepHandler([](DWORD ms) { PassTime(static_cast<double>(ms)); });
  }
#endif
}

HostClock CurrentClock() { return Clock().clock; }

void SettleThreads() {
#if !defined(_WIN32)
  const auto limit = std::chrono::steady_clock::now() + kSettleLimit;
  while (automation::LiveThreads() > 0 && std::chrono::steady_clock::now() < limit) {
    // A thread waiting for a calibration still to come waits for the clock.
    if (SimDrvCalibrationEndMs() > SimDrvNowMs()) return;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
#endif
}

double PassTimeUntil(double timeMs) {
  const ClockState& c = Clock();
  if (c.clock == HostClock::Real) {
    const double waitMs = timeMs - SimDrvNowMs();
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(waitMs));
    return SimDrvNowMs();
  }
  SettleThreads();
  const double now = SimDrvNowMs();
  if (!(timeMs > now)) return now;
  const double calibrationEnd = SimDrvCalibrationEndMs();
  const double to = calibrationEnd > now && calibrationEnd < timeMs ? calibrationEnd : timeMs;
  if (c.clock == HostClock::VirtualRealTime) WaitForTheWallUntil(to);
  SimDrvAdvanceClockToMs(to);
  SettleThreads();
  return SimDrvNowMs();
}

void PassTime(double ms) {
  if (!(ms > 0)) return;
  const double target = SimDrvNowMs() + ms;
  for (double reached = SimDrvNowMs(); reached < target;) {
    const double next = PassTimeUntil(target);
    if (!(next > reached)) break;  // a clock that does not move (the real one)
    reached = next;
  }
}

}  // namespace simhost
