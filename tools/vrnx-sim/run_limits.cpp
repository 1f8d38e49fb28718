/*
 * Turns the experiment's duration or sample count into limits on each recording, and into tests
 * and deadlines on the driver's clock that tell the run loop when to end. The limits are set once
 * before the cycles; the tests then read what the recordings and held blocks have reached. Both
 * deadlines share one formula and differ in their base time and scan count.
 */
#include "run_limits.h"

#include <algorithm>
#include <cmath>

#include "run_clock.h"
#include "sim/driver/sim_driver_control.h"

namespace vrnxsim {

void SetRunLimits(const Experiment& e, std::vector<PlacedModule>& placed) {
  for (PlacedModule& p : placed) {
    if (e.run.durationS) p.rec.untilS = *e.run.durationS;
    if (e.run.samples) p.rec.sampleLimit = static_cast<uint64_t>(*e.run.samples);
  }
}

bool InputsDeliveredUntil(const std::vector<PlacedModule>& placed, const std::vector<bool>& started,
                          double untilS) {
  // One channel short of untilS is enough for false; with no input module to wait for, the result
  // is true.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const PlacedModule& p = placed[i];
    if (p.moduleClass == ModuleClassId::DigitalOutput || p.channels == 0) continue;
    if (i < started.size() && !started[i]) continue;
    for (std::size_t c = 0; c < p.channels && c < p.rec.coveredS.size(); ++c) {
      // Blocks taken and held for the pool count as delivered.
      double coveredS = p.rec.coveredS[c];
      // The last held block reaches furthest: starting at 0.9 s with 100 samples 0.001 s apart, it
      // covers up to 1.0 s.
      if (c < p.taken.size() && !p.taken[c].empty()) {
        const simhost::DeliveredBlock& last = p.taken[c].back();
        coveredS = std::max(coveredS, last.startTime + static_cast<double>(last.samples.size()) *
                                                           last.sampleDistance);
      }
      // A block that ends at untilS holds the last sample before it.
      if (coveredS < untilS - 1e-9) return false;
    }
  }
  return true;
}

bool CalibratingPast(int64_t endNs) {
  const double endMs = SimDrvCalibrationEndMs();
  // A negative end time never counts as calibrating.
  return endMs >= 0 && endMs * 1e6 >= static_cast<double>(endNs);
}

bool DigitalOutputWants(const PlacedModule& p, uint64_t k, double periodS) {
  // Column 0 answers for the whole module, as its channels are fed together.
  return p.rec.columns.empty() || WantsSample(p.rec, 0, static_cast<double>(k) * periodS);
}

int CalibrationMs(const Experiment& e) {
  int calibrationMs = 0;
  for (const Unit& u : e.units) calibrationMs = std::max(calibrationMs, u.calibrationTimeMs);
  return calibrationMs;
}

namespace {

// The calibration and `scans` scans, twice over, and a second after baseNs;
// kNoEvent past what the clock holds.
int64_t DeadlineNs(const Experiment& e, int64_t baseNs, double scans, double periodMs) {
  const double ms = 2.0 * (CalibrationMs(e) + scans * periodMs) + 1000.0;
  // Compared as doubles before rounding, so the sum cannot overflow int64_t.
  return ms * 1e6 < static_cast<double>(kNoEvent - baseNs) ? baseNs + std::llround(ms * 1e6)
                                                           : kNoEvent;
}

}  // namespace

int64_t DurationDeadlineNs(const Experiment& e, int64_t endNs, double periodMs, int blockSize) {
  return DeadlineNs(e, endNs, blockSize, periodMs);
}

int64_t SampleDeadlineNs(const Experiment& e, int64_t startNs, double periodMs, int blockSize) {
  // Needs run.samples set and a nonzero blockSize. 1000 samples in blocks of 300 give 4 + 1
  // blocks, 1500 scans; at 1 ms without calibration the deadline is 4000 ms after the start.
  const double blocks = std::ceil(static_cast<double>(*e.run.samples) / blockSize) + 1.0;
  return DeadlineNs(e, startNs, blocks * blockSize, periodMs);
}

}  // namespace vrnxsim
