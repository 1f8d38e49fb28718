// The run's set-up between placing the modules and starting them.
#include "run_setup.h"

#include <algorithm>
#include <filesystem>

#include "results.h"
#include "results_h5.h"
#include "results_sr.h"
#include "sim/host/sim_host.h"
#include "simulated_units.h"

namespace vrnxsim {

// 201 to every output of the input modules; the achieved period and the
// block size as the modules gave them to their outputs.
void PrepareOutputs(std::vector<PlacedModule>& placed, int blockSetting, RunOutcome& o) {
  for (PlacedModule& p : placed) {
    if (p.moduleClass == ModuleClassId::DigitalOutput) continue;
    for (std::size_t k = 0; k < p.channels; ++k) {
      simhost::SendModuleMessage(p.number, 201, static_cast<int32_t>(k));
    }
  }
  for (PlacedModule& p : placed) {
    if (p.moduleClass == ModuleClassId::DigitalOutput || p.channels == 0) continue;
    if (o.achievedPeriodMs <= 0) {
      o.achievedPeriodMs = OutputSampleDistance(simhost::OutputChannel(p.number, 0)) * 1000.0;
      o.blockSize = static_cast<int>(OutputBlockSize(simhost::OutputChannel(p.number, 0)));
    }
    // A block of more scans than a data block holds would drop the rest.
    for (std::size_t k = 0; k < p.channels && !o.blockTooLarge; ++k) {
      const uint32_t words = OutputBlockSize(simhost::OutputChannel(p.number, int(k)));
      const uint32_t most = std::min(simhost::Options().maxBlockSamples, simhost::kMaxBlockSamples);
      if (words > most) {
        o.blockTooLarge = "module " + std::to_string(p.number) + " (" + p.rec.label +
                          "): block size " + std::to_string(words) +
                          " is more than a host data block holds (at most " + std::to_string(most) +
                          " samples)";
      }
    }
  }
  if (o.blockSize <= 0) o.blockSize = blockSetting;
}

// The host feeds each digital output's inputs one sample a scan period, so
// the line can be read after every sample.
void SetDriveSources(const Experiment& e, std::vector<PlacedModule>& placed, double periodMs) {
  for (PlacedModule& p : placed) {
    if (p.moduleClass != ModuleClassId::DigitalOutput) continue;
    for (std::size_t i = 0; i < p.channels; ++i) {
      simhost::InputSource src;
      Wave w = p.drives[i];
      uint32_t seed = e.seed;
      double dt = periodMs / 1000.0;
      src.waveform = [w, seed, dt](uint64_t k) {
        return static_cast<float>(DriveValue(w, static_cast<double>(k) * dt, k, seed));
      };
      src.blockSamples = 1;
      src.sampleDistance = dt;
      simhost::SetInputSource(p.number, static_cast<int>(i), src);
    }
  }
}

void OpenRecordings(const Experiment& e, std::vector<PlacedModule>& placed,
                    const OutputFolder& folder, const std::vector<std::string>& metadata,
                    const RunOutcome& o) {
  std::vector<std::string> metadataWithRate = metadata;
  metadataWithRate.push_back("rate achieved: " +
                             (o.achievedPeriodMs > 0
                                  ? FormatRate(o.achievedPeriodMs, e.acquisition.rateUnit) +
                                        " (period " + std::to_string(o.achievedPeriodMs) + " ms)"
                                  : std::string("not configured")));
  metadataWithRate.push_back("block size: " + std::to_string(o.blockSize) + " scans");
  for (PlacedModule& p : placed) {
    // The unit the module reads now: another one when the user picked a
    // replacement for a missing unit on 201.
    p.rec.unit = UnitNameIn(p.moduleClass, simhost::SettingsBlock(p.number));
    std::vector<std::string> lines = metadataWithRate;
    lines.insert(lines.begin() + 1, "module " + std::to_string(p.number) + ": " + p.rec.label +
                                        " (" + p.rec.moduleClass + ") on " + p.rec.unit);
    if (folder.csv) {
      OpenCsv(p.rec, (std::filesystem::path(folder.staging) / p.rec.fileName).string(), lines);
    }
    if (folder.hdf5) AddHdf5Module(*folder.hdf5, p.rec, lines);
    if (folder.sr) AddSrModule(*folder.sr, p.rec, p.number, o.achievedPeriodMs / 1000.0);
  }
}

}  // namespace vrnxsim
