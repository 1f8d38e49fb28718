// What a run measured too little of, and why, as far as the run shows it.
#include "missing_measurements.h"

#include <algorithm>
#include <cstdio>

#include "run_limits.h"
#include "user.h"

namespace vrnxsim {

namespace {

// A message's lines on one line, cut short.
std::string OneLine(const std::string& text) {
  // Each run of spaces and line breaks becomes one space, and a run at the start is dropped:
  // "\r\nNo unit.\r\n Retry" comes out as "No unit. Retry".
  std::string line;
  for (char c : text) {
    const bool space = c == '\r' || c == '\n' || c == ' ';
    if (space && (line.empty() || line.back() == ' ')) continue;
    line += space ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The result never exceeds 100 bytes: 100 stay whole, while 101 are cut to 97 plus the three
  // dots.
  return line.size() > 100 ? line.substr(0, 97) + "..." : line;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", s);
  return text;
}

// Why an input module delivered nothing, as far as the run shows it.
std::string WhyNoSample(const Experiment& e, const PlacedModule& p, bool started,
                        const RunOutcome& o) {
  // Only the last message shown is quoted, and nothing ties it to module p.
  const auto& shown = MessagesShown();
  const std::string said =
      shown.empty() ? "" : "; the extension said \"" + OneLine(shown.back().text) + "\"";
  // The checks run from the earliest cause to the vaguest answer, and the first that fits is
  // returned.
  if (!started) return "it did not start" + said;
  for (const Unit& u : e.units) {
    if (u.name != p.rec.unit) continue;
    if (!u.attached) return "its unit " + u.name + " was unplugged before the run" + said;
    for (const Fault& f : u.faults) {
      // An unplug planned for after the run's end explains nothing, so its time is compared with
      // the time the run reached. An Unplug fault must carry a time here.
      if (f.kind == FaultKind::Unplug && *f.atTimeS <= o.experimentTimeS) {
        return "its unit " + u.name + " was unplugged at " + Seconds(*f.atTimeS) + said;
      }
    }
  }
  const int calibrationMs = CalibrationMs(e);
  // With a 200 ms calibration and 1000 scans at an achieved 0.5 ms, the first block ends at 0.2 +
  // 0.5 = 0.7 s, so a run of 0.6 s could not deliver it.
  const double firstBlockS = calibrationMs / 1000.0 + o.blockSize * o.achievedPeriodMs / 1000.0;
  if (firstBlockS > o.experimentTimeS) {
    return "its first block (" + std::to_string(o.blockSize) + " scans after a " +
           Seconds(calibrationMs / 1000.0) + " calibration) ends at " + Seconds(firstBlockS) +
           ", after the run's " + Seconds(o.experimentTimeS);
  }
  // A stop before the first block was due has already returned above with the timing, so this
  // covers a later one.
  if (o.stopRequested) return "the run stopped before its first block" + said;
  return "no block arrived in " + Seconds(o.experimentTimeS) + said;
}

}  // namespace

// What the run measured too little of, one line each; nothing for a run
// that measured what it was asked.
std::vector<std::string> MissingMeasurements(const Experiment& e,
                                             const std::vector<PlacedModule>& placed,
                                             const RunOutcome& o) {
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const PlacedModule& p = placed[i];
    if (p.moduleClass == ModuleClassId::DigitalOutput || p.channels == 0) continue;
    // The first column's count stands for the whole module.
    if (p.rec.samples.empty() || p.rec.samples[0] > 0) continue;
    // started runs parallel to placed; a module beyond its end counts as not started.
    missing.push_back("module " + std::to_string(p.number) + " (" + p.rec.label + ", " +
                      p.rec.moduleClass + " on " + p.rec.unit + ") delivered no sample: " +
                      WhyNoSample(e, p, i < o.started.size() && o.started[i], o));
  }
  if (o.samplesShort) {
    for (const PlacedModule& p : placed) {
      if (p.rec.samples.empty() || p.rec.samples[0] >= uint64_t(*e.run.samples)) continue;
      // An input module with no sample already has its line from the loop above. A digital output
      // was skipped there, so its zero is reported here.
      if (p.rec.samples[0] == 0 && p.moduleClass != ModuleClassId::DigitalOutput) continue;
      missing.push_back("module " + std::to_string(p.number) + " (" + p.rec.label + ") delivered " +
                        std::to_string(p.rec.samples[0]) + " of the " +
                        std::to_string(*e.run.samples) + " samples asked for by " +
                        Seconds(o.experimentTimeS));
    }
    // With nothing placed neither loop adds a line, and the shortfall would go unexplained.
    if (placed.empty()) missing.push_back("no module was placed to deliver the samples");
  }
  return missing;
}

}  // namespace vrnxsim
