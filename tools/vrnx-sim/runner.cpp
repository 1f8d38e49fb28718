#include "runner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "extension_file.h"
#include "modules/module_settings.h"
#include "modules/settings_tables.h"
#include "output_file.h"
#include "parallel.h"
#include "platform/automation.h"
#include "plot.h"
#include "recording.h"
#include "results.h"
#include "results_h5.h"
#include "results_sr.h"
#include "settings_user.h"
#include "sim/driver/sim_driver_control.h"
#include "sim/host/sim_host.h"
#include "trace_commands.h"
#include "user.h"

namespace vrnxsim {
namespace {

// The signal that asked the run to end, 0 while none did.
std::atomic<int> gInterrupted{0};

extern "C" void OnInterrupt(int signal) { gInterrupted.store(signal); }

constexpr int kMenuAcquisitionSettings = 4991;
constexpr int kMenuHardwareSetup = 4992;
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// The simulated units

int DriverWaveform(WaveKind k) {
  constexpr int kTable[] = {SIMDRV_CONSTANT, SIMDRV_SINE,  SIMDRV_SQUARE,      SIMDRV_TRIANGLE,
                            SIMDRV_SAWTOOTH, SIMDRV_NOISE, SIMDRV_THERMOCOUPLE};
  return kTable[static_cast<int>(k)];
}

void SetUpUnits(const Experiment& e) {
  SimDrvReset();
  // Both speeds run on the virtual clock, moved from event to event as a real
  // one passes them: "fast" at once, "realtime" in step with the wall clock.
  SimDrvUseVirtualClock(1);
  for (const Unit& u : e.units) {
    SimDrvAddUnit(u.name.c_str(), 1);
    SimDrvSetCalibrationTime(u.name.c_str(), u.calibrationTimeMs, 0);
    for (const AnalogSignal& a : u.analog) {
      SimDrvSignal s{DriverWaveform(a.wave.kind), a.wave.amplitude,        a.wave.offset,
                     a.wave.frequencyHz,          a.wave.phaseDeg / 360.0, e.seed};
      SimDrvSetAnalogSignal(u.name.c_str(), a.row, a.input, &s);
    }
    for (const LinePattern& l : u.lines) {
      constexpr int kKinds[] = {SIMDRV_LINE_CONSTANT, SIMDRV_LINE_SQUARE, SIMDRV_LINE_COUNTING};
      SimDrvLinePattern p{kKinds[static_cast<int>(l.kind)], l.high ? 1 : 0,
                          l.kind == LineKind::Square ? 1000.0 / l.frequencyHz : 0.0};
      SimDrvSetLinePattern(u.name.c_str(), l.line, &p);
    }
    for (const CounterInput& c : u.counters) {
      SimDrvCounterInput in{c.frequencyHz, c.duty, 0.0};
      SimDrvSetCounterInput(u.name.c_str(), c.counter, &in);
    }
  }
}

// The value a digital output's input gets at time t.
double DriveValue(const Wave& w, double t, uint64_t k, uint32_t seed) {
  double x = w.frequencyHz * t + w.phaseDeg / 360.0;
  x -= std::floor(x);
  switch (w.kind) {
    case WaveKind::Constant:
      return w.offset;
    case WaveKind::Sine:
      return w.offset + w.amplitude * std::sin(2 * kPi * x);
    case WaveKind::Square:
      return w.offset + (x < w.duty ? w.amplitude : -w.amplitude);
    case WaveKind::Triangle:
      return w.offset + w.amplitude * (x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4);
    case WaveKind::Sawtooth:
      return w.offset + w.amplitude * (2 * x - 1);
    case WaveKind::Noise: {
      std::mt19937 g(seed ^ static_cast<uint32_t>(k * 2654435761u));
      return w.offset + w.amplitude * (std::uniform_real_distribution<double>(-1, 1)(g));
    }
    case WaveKind::Heating:
      return w.offset + w.amplitude * (1 - std::exp(-w.frequencyHz * t));
  }
  return 0.0;
}

// ---------------------------------------------------------------------------
// The host and the modules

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

void StopHost() {
  simhost::Destroy();
  StopUser();
}

template <typename Block>
Block ReadBlock(const std::vector<uint8_t>& bytes) {
  Block b;
  std::memcpy(&b, bytes.data(), sizeof b);
  return b;
}

// ---------------------------------------------------------------------------
// What the placed modules are, read back from the host

struct PlacedModule {
  int number = 0;
  ModuleClassId moduleClass = ModuleClassId::AnalogInput;
  ModuleRecording rec;
  std::size_t channels = 0;
  std::vector<Wave> drives;  // VRNX_DO: per input
  std::vector<int> lines;    // VRNX_DO: per input, line 1..32
  // Per output: blocks taken from the host, not yet in the recording.
  std::vector<std::vector<simhost::DeliveredBlock>> taken;
};

std::string Trimmed(const char* s, std::size_t size) { return std::string(s, strnlen(s, size)); }

std::optional<ModuleClassId> ClassOf(const std::string& name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kClassNames[i]) return static_cast<ModuleClassId>(i);
  }
  return std::nullopt;
}

std::string AnalogPlace(uint32_t row, uint32_t flags) {
  const char* input = (flags & 0x8)      ? "differential"
                      : (flags & 0x1000) ? "single-ended high"
                                         : "single-ended low";
  return "row " + std::to_string(row) + " " + input;
}

template <std::size_t N>
std::string Listed(const char* const (&texts)[N], uint32_t i) {
  return i < N ? texts[i] : "(" + std::to_string(i) + ")";
}

std::string UnitNameIn(ModuleClassId c, const std::vector<uint8_t>& bytes) {
  switch (c) {
    case ModuleClassId::AnalogInput:
      return Trimmed(ReadBlock<AnalogInputSettings>(bytes).UnitName, kUnitNameSize);
    case ModuleClassId::FrequencyInput:
      return Trimmed(ReadBlock<FrequencyInputSettings>(bytes).UnitName, kUnitNameSize);
    default:
      return Trimmed(ReadBlock<DigitalSettings>(bytes).UnitName, kUnitNameSize);
  }
}

// The acquisition parameters a module holds: the last bytes of its block.
SavedParameters SavedParametersOf(int number) {
  const std::vector<uint8_t> bytes = simhost::SettingsBlock(number);
  SavedParameters saved{};
  if (bytes.size() >= sizeof saved) {
    std::memcpy(&saved, bytes.data() + bytes.size() - sizeof saved, sizeof saved);
  }
  return saved;
}

// Columns, places and settings as the module's block holds them.
PlacedModule DescribeModule(const Experiment& e, int number,
                            const std::vector<const Module*>& doEntries, std::size_t& doIndex) {
  PlacedModule p;
  p.number = number;
  p.moduleClass = *ClassOf(simhost::ModuleClass(number));
  ModuleRecord* r = simhost::Module(number);
  const std::vector<uint8_t> bytes = simhost::SettingsBlock(number);
  const bool out = p.moduleClass == ModuleClassId::DigitalOutput;
  p.channels =
      static_cast<std::size_t>(std::clamp(out ? ModuleInputCount(r) : ModuleOutputCount(r), 0, 16));
  std::string name = Trimmed(ModuleName(r), record_layout::kModuleNameSize);
  p.rec.label = name.empty()
                    ? std::string(kClassNames[int(p.moduleClass)]) + " " + std::to_string(number)
                    : name;
  p.rec.moduleClass = kClassNames[int(p.moduleClass)];
  char fileName[64];
  std::snprintf(fileName, sizeof fileName, "module%02d_%s.csv", number, p.rec.moduleClass.c_str());
  p.rec.fileName = fileName;

  const Module* entry = nullptr;
  if (out && doIndex < doEntries.size()) entry = doEntries[doIndex++];
  switch (p.moduleClass) {
    case ModuleClassId::AnalogInput: {
      auto b = ReadBlock<AnalogInputSettings>(bytes);
      p.rec.unit = Trimmed(b.UnitName, kUnitNameSize);
      for (std::size_t i = 0; i < p.channels; ++i) {
        Column column{Trimmed(b.ChannelName[i], kChannelNameSize),
                      ChannelUnit(p.moduleClass, int(b.RangeIndex[i]), 0),
                      AnalogPlace(b.ChannelNumber[i], b.ChannelFlags[i]),
                      Listed(kRangeTexts, b.RangeIndex[i]) + ", " +
                          Listed(kDurationTexts, (b.ChannelFlags[i] >> 20) & 7)};
        // The limits as the units clip: what the range claims in the scan.
        if (auto claim = AnalogClaimArguments(b.RangeIndex[i], b.ChannelFlags[i])) {
          column.clips =
              SimDrvAnalogLimits(claim->value, claim->flags, &column.low, &column.high) == 0;
        }
        p.rec.columns.push_back(column);
      }
      break;
    }
    case ModuleClassId::FrequencyInput: {
      auto b = ReadBlock<FrequencyInputSettings>(bytes);
      p.rec.unit = Trimmed(b.UnitName, kUnitNameSize);
      for (std::size_t i = 0; i < p.channels; ++i) {
        p.rec.columns.push_back({Trimmed(b.ChannelName[i], kChannelNameSize),
                                 ChannelUnit(p.moduleClass, 0, int(b.CounterType[i])),
                                 "counter " + std::to_string(b.ChannelNumber[i]),
                                 Listed(kCounterTypeTexts, b.CounterType[i]) + ", " +
                                     (b.EdgeFlags[i] & 8 ? "rising" : "falling") + ", " +
                                     Listed(kDebounceTexts, b.DebounceIndex[i])});
      }
      break;
    }
    case ModuleClassId::DigitalInput:
    case ModuleClassId::DigitalOutput: {
      auto b = ReadBlock<DigitalSettings>(bytes);
      p.rec.unit = Trimmed(b.UnitName, kUnitNameSize);
      for (std::size_t i = 0; i < p.channels; ++i) {
        std::string channel = Trimmed(b.ChannelName[i], kChannelNameSize);
        std::string place = "line " + std::to_string(b.ChannelNumber[i]);
        if (!out) {
          p.rec.columns.push_back({channel, "V", place, "input"});
          continue;
        }
        // A digital output shows what the host fed it and what the line did.
        Wave drive;
        drive.kind = WaveKind::Square;
        drive.offset = 2.5;
        drive.amplitude = 2.5;
        std::string from = "the default (no channel of the experiment file matches it)";
        if (entry && i < entry->channels.size()) {
          drive = entry->channels[i].drive;
          from = "modules[" + std::to_string(entry - e.modules.data()) + "].channels[" +
                 std::to_string(i) + "] of the experiment file";
        }
        p.rec.notes.push_back("drive of " + channel + ": " + DescribeWave(drive) + ", from " +
                              from);
        p.drives.push_back(drive);
        p.lines.push_back(static_cast<int>(b.ChannelNumber[i]));
        std::string initial = b.LineFlags[i] ? "starts high" : "starts low";
        p.rec.columns.push_back({channel, "V", place, "host input"});
        p.rec.columns.push_back({channel + " line", "V", place, "unit output, " + initial});
      }
      break;
    }
  }
  InitRecording(p.rec);
  return p;
}

std::vector<PlacedModule> DescribeModules(const Experiment& e) {
  std::vector<const Module*> doEntries;
  for (const Module& m : e.modules) {
    if (m.moduleClass == ModuleClassId::DigitalOutput) doEntries.push_back(&m);
  }
  std::size_t doIndex = 0;
  std::vector<PlacedModule> placed;
  for (int n : simhost::ModuleNumbers()) {
    if (ClassOf(simhost::ModuleClass(n)))
      placed.push_back(DescribeModule(e, n, doEntries, doIndex));
  }
  return placed;
}

struct Placement {
  bool allPlaced = true;  // false: the extension refused a module
  // A setting the dialogs could not be made to take.
  std::optional<ExperimentError> inexpressible;
};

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

void PrintMessage(const ShownMessage& m) {
  BreakProgressLine();
  std::fprintf(stderr, "vrnx-sim: %s", FormatMessage(m).c_str());
}

void SetExperimentRunning(int32_t running) {
  for (const simhost::DllVariable& v : simhost::Record().dllVariables) {
    if (v.accepted && v.name == "bExperimentIsRunning" && v.size == 4 && v.address) {
      std::memcpy(v.address, &running, 4);
    }
  }
}

ModuleProcessCallbackFn CallbackOf(int number) {
  const std::string cls = simhost::ModuleClass(number);
  for (const simhost::RegisteredClass& c : simhost::Record().classes) {
    if (c.accepted && c.className == cls) return c.descriptor.ProcessCallback;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The experiment

struct RunOutcome {
  bool stopRequested = false;  // the extension asked the host to stop
  bool startRefused = false;   // a module answered 0 to 106
  bool interrupted = false;
  bool samplesShort = false;  // a "samples" run that ended before they came
  double experimentTimeS = 0.0;
  double achievedPeriodMs = 0.0;
  int blockSize = 0;
  std::optional<std::string> blockTooLarge;  // a block size the host cannot hold
  std::vector<bool> started;                 // per placed module: 106 answered non-zero
};

// What an input module delivered since the last call, taken from the host
// and counted; RecordTaken puts it into the recording.
void TakeBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples) {
  if (p.moduleClass == ModuleClassId::DigitalOutput) return;
  p.taken.resize(p.channels);
  for (std::size_t i = 0; i < p.channels; ++i) {
    std::vector<simhost::DeliveredBlock> got =
        simhost::TakeDelivered(p.number, static_cast<int>(i));
    for (const simhost::DeliveredBlock& b : got) {
      blocks += 1;
      samples += b.samples.size();
    }
    if (p.taken[i].empty()) {
      p.taken[i].swap(got);
    } else {
      std::move(got.begin(), got.end(), std::back_inserter(p.taken[i]));
    }
  }
}

// The blocks taken into the recording. Touches nothing but p, so modules can
// be recorded side by side.
void RecordTaken(PlacedModule& p) {
  for (std::size_t i = 0; i < p.taken.size(); ++i) {
    const Column& column = p.rec.columns[i];
    for (const simhost::DeliveredBlock& b : p.taken[i]) {
      if (column.clips) {
        const auto low = static_cast<float>(column.low), high = static_cast<float>(column.high);
        for (float v : b.samples) p.rec.clipped[i] += v <= low || v >= high;
      }
      AddBlock(p.rec, i, b.startTime, b.sampleDistance, b.samples);
    }
  }
}

// The blocks recorded are freed on the main thread, whose allocator they
// came from: freed on the pool, every worker would queue on its lock.
void ForgetTaken(PlacedModule& p) {
  for (std::vector<simhost::DeliveredBlock>& blocks : p.taken) blocks.clear();
}

// New blocks of every output into the CSV and the plot series.
void CollectBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples) {
  if (p.moduleClass == ModuleClassId::DigitalOutput) return;
  TakeBlocks(p, blocks, samples);
  RecordTaken(p);
  ForgetTaken(p);
  FlushRows(p.rec);
}

uint32_t LineStates(const std::string& unit) {
  uint32_t state = 0, mask = 0;
  SimDrvGetDigitalOutputs(unit.c_str(), &state, &mask);
  return state;
}

// The driver's clock in whole nanoseconds, as it keeps it: event times are
// compared in these, so a time reached is never a rounding short of itself.
int64_t DriverNowNs() { return std::llround(SimDrvNowMs() * 1e6); }
double NsToMs(int64_t ns) { return static_cast<double>(ns) / 1e6; }
constexpr int64_t kNoEvent = std::numeric_limits<int64_t>::max();

struct TimedFault {
  const Unit* unit;
  const Fault* fault;
  int64_t atNs = 0;  // on the driver's clock
  bool done = false;
};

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

// The host's timing of one run on the driver's clock.
struct RunTimes {
  int64_t startNs = 0;            // the experiment's zero: the drives start here
  int64_t periodNs = 0;           // one scan, and one drive sample
  int64_t endNs = kNoEvent;       // the duration's end
  int64_t deadlineNs = kNoEvent;  // a "samples" run ends here whatever came
};

// Feeds a digital output's inputs every sample due by now, in step with the
// experiment clock, and records each with the line it left.
void FeedDigitalOutput(PlacedModule& p, ModuleProcessCallbackFn cb, const Experiment& e,
                       const RunTimes& times, int stopsBefore, uint64_t& blocks,
                       uint64_t& samples) {
  const double dt = NsToMs(times.periodNs) / 1000.0;
  const int64_t now = DriverNowNs();
  while (simhost::Record().stopRequests == stopsBefore &&
         times.startNs + static_cast<int64_t>(simhost::InputSamplesConsumed(p.number, 0) + 1) *
                             times.periodNs <=
             now) {
    const uint64_t k = simhost::InputSamplesConsumed(p.number, 0);
    if (cb(simhost::Module(p.number)) == 0 || simhost::InputSamplesConsumed(p.number, 0) == k)
      break;
    const uint32_t state = LineStates(p.rec.unit);
    const double t = static_cast<double>(k) * dt;
    for (std::size_t i = 0; i < p.channels; ++i) {
      const float in = static_cast<float>(DriveValue(p.drives[i], t, k, e.seed));
      const int line = p.lines[i];
      const float level = line >= 1 && line <= 32 && (state >> (line - 1)) & 1 ? 5.0f : 0.0f;
      AddBlock(p.rec, 2 * i, t, dt, std::span<const float>(&in, 1));
      AddBlock(p.rec, 2 * i + 1, t, dt, std::span<const float>(&level, 1));
    }
    blocks += 1;
    samples += p.channels;
  }
  FlushRows(p.rec);
}

// One host cycle: every module's process callback, then what they delivered
// into the recordings. True when the extension asked the host to stop.
bool RunCycle(const Experiment& e, std::vector<PlacedModule>& placed, const RunTimes& times,
              int blockScans, int stopsBefore, uint64_t& blocks, uint64_t& samples) {
  for (PlacedModule& p : placed) {
    ModuleProcessCallbackFn cb = CallbackOf(p.number);
    if (!cb) continue;
    if (p.moduleClass != ModuleClassId::DigitalOutput) {
      cb(simhost::Module(p.number));
    } else {
      FeedDigitalOutput(p, cb, e, times, stopsBefore, blocks, samples);
    }
    if (simhost::Record().stopRequests != stopsBefore) break;
  }
  const uint64_t blocksBefore = blocks;
  for (PlacedModule& p : placed) TakeBlocks(p, blocks, samples);
  // The rows' text is most of a cycle's cost: every module records and
  // formats its own side by side; they are written in turn, as before.
  // Meanwhile the units' signals of the next blocks are worked out, so that
  // the reads of the next cycle only copy them.
  auto recorded = [&](const PlacedModule& p) {
    return p.moduleClass != ModuleClassId::DigitalOutput;
  };
  const std::size_t modules = blocks != blocksBefore ? placed.size() : 0;
  const int signals = ReplayDrivesTheRun() ? 0 : SimDrvPrepareScans(std::max(blockScans, 1));
  RunInParallel(modules + static_cast<std::size_t>(signals), [&](std::size_t k) {
    if (k >= modules) {
      SimDrvPrepareScansPiece(static_cast<int>(k - modules));
    } else if (recorded(placed[k])) {
      RecordTaken(placed[k]);
      FormatRows(placed[k].rec);
    }
  });
  if (signals > 0) SimDrvPrepareScansDone();
  for (PlacedModule& p : placed) {
    if (!recorded(p)) continue;
    ForgetTaken(p);
    FlushRows(p.rec);
  }
  return simhost::Record().stopRequests != stopsBefore;
}

// The next moment anything comes by time alone: a calibration ends, a block
// is complete, a unit goes, a drive sample is due, a timed fault. kNoEvent
// when nothing ever will.
int64_t NextEventNs(const std::vector<PlacedModule>& placed, const std::vector<TimedFault>& timed,
                    const RunTimes& times, int blockSize, int stopsBefore) {
  const int64_t now = DriverNowNs();
  int64_t next = kNoEvent;
  auto consider = [&](int64_t at) {
    if (at > now) next = std::min(next, at);
  };
  const double transfer = SimDrvNextTransferEventMs(blockSize);
  if (transfer >= 0) consider(std::llround(transfer * 1e6));
  if (simhost::Record().stopRequests == stopsBefore) {
    for (const PlacedModule& p : placed) {
      if (p.moduleClass != ModuleClassId::DigitalOutput || p.channels == 0) continue;
      consider(times.startNs +
               static_cast<int64_t>(simhost::InputSamplesConsumed(p.number, 0) + 1) *
                   times.periodNs);
    }
  }
  for (const TimedFault& f : timed) {
    if (!f.done) consider(f.atNs);
  }
  return next;
}

// A "samples" run that has not got them by then never will: the calibration,
// the blocks they take and one more, twice over, and a second.
int64_t SampleDeadlineNs(const Experiment& e, int64_t startNs, double periodMs, int blockSize) {
  int calibrationMs = 0;
  for (const Unit& u : e.units) calibrationMs = std::max(calibrationMs, u.calibrationTimeMs);
  const double blocks = std::ceil(static_cast<double>(*e.run.samples) / blockSize) + 1.0;
  const double ms = 2.0 * (calibrationMs + blocks * blockSize * periodMs) + 1000.0;
  return ms * 1e6 < static_cast<double>(kNoEvent - startNs) ? startNs + std::llround(ms * 1e6)
                                                            : kNoEvent;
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

// In real time the clock moves in steps of at most this, so an interrupt is
// seen at once; the steps between events change nothing.
constexpr int64_t kRealTimeStepNs = 50000000;

// Stopped while the units calibrate, the extension refuses the stop with a
// message box every tenth of a second until the calibration is over, and only
// then stops. The run has ended whatever it measured, so the host waits for
// the calibration itself and stops the modules after it, without the boxes.
void LetCalibrationEnd(bool realTime) {
  simhost::SettleThreads();
  bool told = false;
  for (;;) {
    const double endMs = SimDrvCalibrationEndMs();
    const double nowMs = SimDrvNowMs();
    if (endMs < 0 || endMs <= nowMs) return;
    if (realTime && !told) {
      std::fprintf(stderr,
                   "vrnx-sim: the modules stop when the units' calibration ends, in %.1f s\n",
                   (endMs - nowMs) / 1000.0);
      told = true;
    }
    if (!(simhost::PassTimeUntil(endMs) > nowMs)) return;  // a clock that does not move
  }
}

RunOutcome RunExperimentLoop(const Experiment& e, std::vector<PlacedModule>& placed,
                             const OutputFolder& folder, const std::vector<std::string>& metadata,
                             Progress& progress) {
  RunOutcome o;
  const int stopsBefore = simhost::Record().stopRequests;
  const double t0 = simhost::ExperimentTime();
  const bool realTime = e.run.speed == Speed::RealTime;
  simhost::UseClock(realTime ? simhost::HostClock::VirtualRealTime : simhost::HostClock::Virtual);
  RunTimes times;
  times.startNs = DriverNowNs();
  const int blockSetting =
      e.acquisition.blockSize ? e.acquisition.blockSize : e.host.globalBlockSize;
  std::vector<TimedFault> timed = ArmFaults(e, times.startNs, blockSetting);

  SetExperimentRunning(1);
  PrepareOutputs(placed, blockSetting, o);
  if (o.blockTooLarge) {
    for (PlacedModule& p : placed) simhost::SendModuleMessage(p.number, 107);
    SetExperimentRunning(0);
    return o;
  }
  const double periodMs =
      o.achievedPeriodMs > 0 ? o.achievedPeriodMs : RequestedPeriodMs(e.acquisition);
  times.periodNs = std::max<int64_t>(1, std::llround(periodMs * 1e6));
  if (e.run.durationS) times.endNs = times.startNs + std::llround(*e.run.durationS * 1e9);
  if (e.run.samples) times.deadlineNs = SampleDeadlineNs(e, times.startNs, periodMs, o.blockSize);
  SetDriveSources(e, placed, periodMs);
  OpenRecordings(e, placed, folder, metadata, o);

  // Results that cannot be written end the run before any module starts:
  // stopped while it calibrates, the extension would refuse with a message.
  for (PlacedModule& p : placed) {
    if (FirstWriteFailure()) break;
    o.started.push_back(simhost::SendModuleMessage(p.number, 106) != 0);
    if (!o.started.back()) o.startRefused = true;
  }

  const uint64_t sampleLimit = static_cast<uint64_t>(e.run.samples.value_or(0));
  // The run's length in blocks of the module furthest behind.
  const uint64_t blockScans = static_cast<uint64_t>(std::max(o.blockSize, 1));
  const uint64_t blocksTotal =
      sampleLimit > 0 ? (sampleLimit + blockScans - 1) / blockScans
      : e.run.durationS
          ? static_cast<uint64_t>(
                std::ceil(*e.run.durationS * 1000.0 / (periodMs * static_cast<double>(blockScans))))
          : 0;
  uint64_t blocks = 0, samples = 0;
  for (;;) {
    if (gInterrupted.load() != 0) {
      o.interrupted = true;
      break;
    }
    if (FirstWriteFailure()) break;
    if (ReplayedRunEnded()) break;
    FireTimedFaults(timed, periodMs, blockSetting);
    if (RunCycle(e, placed, times, o.blockSize, stopsBefore, blocks, samples)) {
      o.stopRequested = true;
      break;
    }
    const int64_t now = DriverNowNs();
    if (now >= times.endNs && !ReplayDrivesTheRun()) break;
    uint64_t fewest = UINT64_MAX;
    for (const PlacedModule& p : placed) {
      if (!p.rec.samples.empty()) fewest = std::min(fewest, p.rec.samples[0]);
    }
    if (!ReplayDrivesTheRun() && sampleLimit > 0 && fewest != UINT64_MAX && fewest >= sampleLimit)
      break;
    if (now >= times.deadlineNs && !ReplayDrivesTheRun()) {
      o.samplesShort = true;
      break;
    }
    uint64_t overrunCount = 0;
    for (const ShownMessage& m : MessagesShown()) {
      overrunCount += m.text.find("Buffer overrun") != std::string::npos;
    }
    UpdateProgress(progress, ProgressFigures{simhost::ExperimentTime() - t0,
                                             fewest == UINT64_MAX ? 0 : fewest / blockScans,
                                             blocksTotal, overrunCount});
    // The arming thread first gets where it waits, so its calibration is seen.
    simhost::SettleThreads();
    int64_t next = NextEventNs(placed, timed, times, o.blockSize, stopsBefore);
    if (ReplayDrivesTheRun()) {
      next = ReplayNextEventNs(next, now, kNoEvent);
    } else {
      if (next == kNoEvent && sampleLimit > 0) {
        // No acquisition, no drive, no fault to come: the samples never will.
        o.samplesShort = true;
        break;
      }
      next = std::min({next, times.endNs, times.deadlineNs});
    }
    if (next == kNoEvent) break;
    if (realTime) next = std::min(next, now + kRealTimeStepNs);
    simhost::PassTimeUntil(NsToMs(next));
    // Days into a run a millisecond double no longer holds every nanosecond:
    // the clock still gets past the event.
    if (DriverNowNs() <= now) SimDrvAdvanceClock(NsToMs(next - now));
  }

  if (!ReplayDrivesTheRun()) LetCalibrationEnd(realTime);
  for (PlacedModule& p : placed) simhost::SendModuleMessage(p.number, 107);
  SetExperimentRunning(0);
  for (PlacedModule& p : placed) {
    CollectBlocks(p, blocks, samples);
    CloseCsv(p.rec);
  }
  o.experimentTimeS = simhost::ExperimentTime() - t0;
  EndProgress(progress);
  return o;
}

// A message's lines on one line, cut short.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool space = c == '\r' || c == '\n' || c == ' ';
    if (space && (line.empty() || line.back() == ' ')) continue;
    line += space ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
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
  const auto& shown = MessagesShown();
  const std::string said =
      shown.empty() ? "" : "; the extension said \"" + OneLine(shown.back().text) + "\"";
  if (!started) return "it did not start" + said;
  for (const Unit& u : e.units) {
    if (u.name != p.rec.unit) continue;
    if (!u.attached) return "its unit " + u.name + " was unplugged before the run" + said;
    for (const Fault& f : u.faults) {
      if (f.kind == FaultKind::Unplug && *f.atTimeS <= o.experimentTimeS) {
        return "its unit " + u.name + " was unplugged at " + Seconds(*f.atTimeS) + said;
      }
    }
  }
  int calibrationMs = 0;
  for (const Unit& u : e.units) calibrationMs = std::max(calibrationMs, u.calibrationTimeMs);
  const double firstBlockS = calibrationMs / 1000.0 + o.blockSize * o.achievedPeriodMs / 1000.0;
  if (firstBlockS > o.experimentTimeS) {
    return "its first block (" + std::to_string(o.blockSize) + " scans after a " +
           Seconds(calibrationMs / 1000.0) + " calibration) ends at " + Seconds(firstBlockS) +
           ", after the run's " + Seconds(o.experimentTimeS);
  }
  if (o.stopRequested) return "the run stopped before its first block" + said;
  return "no block arrived in " + Seconds(o.experimentTimeS) + said;
}

// What the run measured too little of, one line each; nothing for a run
// that measured what it was asked.
std::vector<std::string> MissingMeasurements(const Experiment& e,
                                             const std::vector<PlacedModule>& placed,
                                             const RunOutcome& o) {
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const PlacedModule& p = placed[i];
    if (p.moduleClass == ModuleClassId::DigitalOutput || p.channels == 0) continue;
    if (p.rec.samples.empty() || p.rec.samples[0] > 0) continue;
    missing.push_back("module " + std::to_string(p.number) + " (" + p.rec.label + ", " +
                      p.rec.moduleClass + " on " + p.rec.unit + ") delivered no sample: " +
                      WhyNoSample(e, p, i < o.started.size() && o.started[i], o));
  }
  if (o.samplesShort) {
    for (const PlacedModule& p : placed) {
      if (p.rec.samples.empty() || p.rec.samples[0] >= uint64_t(*e.run.samples)) continue;
      if (p.rec.samples[0] == 0 && p.moduleClass != ModuleClassId::DigitalOutput) continue;
      missing.push_back("module " + std::to_string(p.number) + " (" + p.rec.label + ") delivered " +
                        std::to_string(p.rec.samples[0]) + " of the " +
                        std::to_string(*e.run.samples) + " samples asked for by " +
                        Seconds(o.experimentTimeS));
    }
    if (placed.empty()) missing.push_back("no module was placed to deliver the samples");
  }
  return missing;
}

bool WriteMessages(const std::string& path) {
  std::string text;
  for (const ShownMessage& m : MessagesShown()) {
    char at[48];
    std::snprintf(at, sizeof at, "[%.3f s] ", m.experimentTimeS);
    text += at + FormatMessage(m);
  }
  return WriteWholeFile(path, text);
}

// Reports the failed write and gives its exit code; a file of the staging
// folder is named by where it was to go (ShowPathAs).
int WriteFailed(const char* what = "results") {
  std::fprintf(stderr, "vrnx-sim: %s could not be written: %s\n", what,
               WriteFailureText(*FirstWriteFailure()).c_str());
  return kExitWriteFailed;
}

bool Prepare(const Experiment& e) {
  SetUpUnits(e);
  ArmDriverTraceMode();
  StartUser(PrintMessage);
  SetReplacementUnit(e.user.replacementUnit);
  return StartHost(e);
}

int RunIntoResults(const Experiment& e, const Options& options, const std::string& source,
                   OutputFolder& folder);

}  // namespace

bool InterruptRequested() { return gInterrupted.load() != 0; }

void InstallInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // Ctrl-C, kill, a closed terminal and a reader that left the pipe (head -1)
  // all end the run the same way.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &sa, nullptr);
}

int RunCommand(const Experiment& e, const Options& options, const std::string& source) {
  OutputFolder folder;
  // -o -: the one module's CSV on standard output and no results folder.
  if (options.toStdout) {
    if (!Prepare(e)) {
      StopHost();
      return kExitExtensionError;
    }
    return RunIntoResults(e, options, source, folder);
  }
  if (std::string err = PrepareOutputFolder(options.outDir, folder); !err.empty()) {
    std::fprintf(stderr, "vrnx-sim: %s\n", err.c_str());
    return kExitUsage;
  }
  if (FirstWriteFailure()) {
    DiscardOutputFolder(folder);
    return WriteFailed();
  }
  if (!Prepare(e)) {
    StopHost();
    DiscardOutputFolder(folder);
    return kExitExtensionError;
  }
  return RunIntoResults(e, options, source, folder);
}

namespace {

// The run after the host has started: into the staging folder, or with -o -
// (folder left empty) onto standard output.
int RunIntoResults(const Experiment& e, const Options& options, const std::string& source,
                   OutputFolder& folder) {
  const bool toFolder = !options.toStdout;
  bool placedAll = true;
  if (options.worksheet) {
    const std::string& path = *options.worksheet;
    std::string err = ReadInputFile(path, "worksheet", nullptr);
    if (err.empty()) err = simhost::LoadWorksheet(path);
    // The host's "not a worksheet: PATH" names the file the line starts with.
    if (err.size() > path.size() + 1 && err.ends_with(" " + path)) {
      err.resize(err.size() - path.size() - 1);
      if (err.back() == ':') err.pop_back();
    }
    if (!err.empty()) {
      std::fprintf(stderr, "vrnx-sim: %s: %s\n", options.worksheet->c_str(), err.c_str());
      StopHost();
      DiscardOutputFolder(folder);
      return kExitBadInput;
    }
  } else {
    const Placement placement = PlaceModules(e);
    if (placement.inexpressible) {
      ReportInexpressible(options, source, *placement.inexpressible);
      StopHost();
      DiscardOutputFolder(folder);
      return kExitBadInput;
    }
    placedAll = placement.allPlaced;
  }
  std::vector<PlacedModule> placed = DescribeModules(e);
  // A worksheet of no module would run to "completed" having measured nothing.
  if (options.worksheet && placed.empty()) {
    std::fprintf(stderr, "vrnx-sim: %s: holds no module, so nothing would be measured\n",
                 options.worksheet->c_str());
    StopHost();
    DiscardOutputFolder(folder);
    return kExitBadInput;
  }
  if (options.toStdout) {
    std::string names;
    for (const PlacedModule& p : placed) names += (names.empty() ? "" : ", ") + p.rec.label;
    if (placed.size() != 1) {
      std::fprintf(stderr,
                   "vrnx-sim: -o - writes the CSV of one module, and this run has %zu (%s); "
                   "choose one with --modules\n",
                   placed.size(), names.c_str());
      StopHost();
      return kExitUsage;
    }
    placed[0].rec.fileName = "-";
  }
  for (PlacedModule& p : placed) p.rec.metadataLines = !options.noHeader;

  std::string units;
  for (const Unit& u : e.units) units += (units.empty() ? "" : " ") + u.name;
  // A worksheet brings its own acquisition: its rate is the one asked for.
  double requestedMs = RequestedPeriodMs(e.acquisition);
  int rateUnit = e.acquisition.rateUnit;
  if (options.worksheet && !placed.empty()) {
    const SavedParameters saved = SavedParametersOf(placed.front().number);
    requestedMs = saved.SamplePeriodMs;
    rateUnit = static_cast<int>((saved.AcquisitionFlags >> 2) & 3);
  }
  std::vector<std::string> metadata = {
      std::string("vrnx-sim ") + kVersion,
      "experiment: " + source + (options.worksheet ? ", worksheet " + *options.worksheet : ""),
      "seed: " + std::to_string(e.seed),
      "units: " + units,
      "rate requested: " + FormatRate(requestedMs, rateUnit) + " (period " +
          std::to_string(requestedMs) + " ms)",
  };

  Hdf5File hdf5;
  folder.csv = options.csv;
  if (toFolder && options.hdf5) {
    OpenHdf5(hdf5, (std::filesystem::path(folder.staging) / "results.h5").string());
    folder.hdf5 = &hdf5;
  }
  SrFile sr;
  if (toFolder && options.sr) {
    OpenSr(sr, (std::filesystem::path(folder.staging) / "run.sr").string());
    folder.sr = &sr;
  }
  Progress progress;
  StartProgress(progress, !options.quiet);
  RunOutcome outcome = RunExperimentLoop(e, placed, folder, metadata, progress);
  if (folder.hdf5) CloseHdf5(hdf5);
  folder.hdf5 = nullptr;
  if (folder.sr) CloseSr(sr);
  folder.sr = nullptr;
  if (outcome.blockTooLarge) {
    EndProgress(progress);
    std::fprintf(stderr, "vrnx-sim: %s\n", outcome.blockTooLarge->c_str());
    StopHost();
    DiscardOutputFolder(folder);
    return kExitBadInput;
  }
  // The write a closed standard output refused is how its reader left (even
  // at the run's last rows), no failure of the results.
  const bool readerLeft = gInterrupted.load() == SIGPIPE && FirstWriteFailure() &&
                          FirstWriteFailure()->path == kStandardOutputName;
  outcome.interrupted = outcome.interrupted || readerLeft;
  const auto violations = simhost::Record().violations;
  // A run cut short by a failed write measured what it could: the write is
  // its one failure to report.
  const std::vector<std::string> missing = outcome.interrupted || FirstWriteFailure()
                                               ? std::vector<std::string>{}
                                               : MissingMeasurements(e, placed, outcome);

  std::vector<ModuleRecording> recordings;
  for (PlacedModule& p : placed) recordings.push_back(std::move(p.rec));
  const std::filesystem::path staging = folder.staging;
  if (toFolder && options.plot) {
    WritePlot(recordings, "vrnx-sim: " + source, staging.string(),
              PlotFormatNamed(options.plotFormat).value_or(PlotFormat::kPng));
  }
  if (toFolder) WriteMessages((staging / "messages.txt").string());

  SummaryInput summary;
  for (const ModuleRecording& r : recordings) summary.modules.push_back(&r);
  summary.rate = {requestedMs, outcome.achievedPeriodMs, rateUnit, outcome.blockSize};
  summary.messagesShown = MessagesShown().size();
  summary.experimentTimeS = outcome.experimentTimeS;
  summary.wallTimeS = WallClockS() - progress.wallStartS;
  int code = kExitOk;
  if (outcome.interrupted) {
    summary.outcome = readerLeft
                          ? "standard output was closed; the modules were stopped (message 107)"
                          : "interrupted; the modules were stopped (message 107)";
    code = 128 + gInterrupted.load();
  } else if (outcome.stopRequested || outcome.startRefused || !placedAll || !violations.empty() ||
             !missing.empty()) {
    summary.outcome = outcome.stopRequested  ? "stopped on an error the extension reported"
                      : outcome.startRefused ? "a module did not start"
                      : !placedAll           ? "a module could not be placed"
                      : !violations.empty()  ? "the host found rules broken"
                      : outcome.samplesShort ? "ended before the samples asked for came"
                                             : "a module delivered no sample";
    code = kExitExtensionError;
  } else {
    summary.outcome = "completed";
  }
  const std::string text = FormatSummary(summary);
  if (toFolder) WriteWholeFile((staging / "summary.txt").string(), text);
  for (const std::string& v : violations)
    std::fprintf(stderr, "vrnx-sim: host check: %s\n", v.c_str());
  for (const std::string& m : missing) std::fprintf(stderr, "vrnx-sim: %s\n", m.c_str());
  StopHost();
  if (!toFolder) {
    if (FirstWriteFailure() && !readerLeft) return WriteFailed();
    if (!options.quiet) std::fputs(text.c_str(), stderr);
    return code;
  }

  // Nothing of a run whose results are not whole replaces the previous ones.
  if (!CommitOutputFolder(folder)) {
    if (!FirstWriteFailure()) return kExitWriteFailed;
    DiscardOutputFolder(folder);
    return WriteFailed();
  }
  if (!options.quiet) std::fputs(text.c_str(), stdout);
  return code;
}

}  // namespace

int SaveCommand(const Experiment& e, const Options& options) {
  if (!Prepare(e)) {
    StopHost();
    return kExitExtensionError;
  }
  const Placement placement = PlaceModules(e);
  if (placement.inexpressible) {
    ReportInexpressible(options, SourceOf(options), *placement.inexpressible);
    StopHost();
    return kExitBadInput;
  }
  const bool placedAll = placement.allPlaced;
  // Saved under another name first, so a worksheet is whole or absent.
  std::string place;
  if (!PlaceOfReplacedFile(*options.worksheet, place)) {
    StopHost();
    return WriteFailed("the worksheet");
  }
  const std::string temporary = place + ".tmp-" + std::to_string(getpid());
  ShowPathAs(temporary, *options.worksheet);
  ShowPathAs(place, *options.worksheet);
  const std::string text = simhost::FormatWorksheet();
  StopHost();
  if (!WriteWholeFile(temporary, text) || !RenameOutput(temporary, place)) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return WriteFailed("the worksheet");
  }
  if (!options.quiet) {
    std::printf("saved %zu module(s) to %s\n", e.modules.size(), options.worksheet->c_str());
  }
  return placedAll ? kExitOk : kExitExtensionError;
}

int DialogCommand(const Experiment& e, const Options& options) {
  if (!Prepare(e)) {
    StopHost();
    return kExitExtensionError;
  }
  const std::string& name = options.dialogName;
  std::string text;
  const std::string picture = options.picture.value_or("");
  bool pictureWritten = false;
  auto place = [&] {
    const Placement placement = PlaceModules(e);
    if (placement.inexpressible)
      ReportInexpressible(options, SourceOf(options), *placement.inexpressible);
    return !placement.inexpressible;
  };
  if (name == "acquisition" || name == "devices") {
    if (!place()) {
      StopHost();
      return kExitBadInput;
    }
    const int command = name == "acquisition" ? kMenuAcquisitionSettings : kMenuHardwareSetup;
    text = DescribeDialog([command] { simhost::ChooseMenuCommand(command); }, picture,
                          &pictureWritten);
  } else if (name == "select") {
    text = DescribeDialog([] { simhost::CreateModule("VRNX_AI", 0, 1); }, picture, &pictureWritten);
  } else {
    if (!place()) {
      StopHost();
      return kExitBadInput;
    }
    int number = 0;
    for (const PlacedModule& p : DescribeModules(e)) {
      if (kClassNames[int(p.moduleClass)] == name) {
        number = p.number;
        break;
      }
    }
    if (number == 0) {
      SetUnitToSelect(e.units.front().name);
      number = simhost::CreateModule(name, 0, 0).number;
    }
    if (number == 0) {
      std::fprintf(stderr, "vrnx-sim: no %s module could be placed\n", name.c_str());
      StopHost();
      return kExitExtensionError;
    }
    text = DescribeDialog([number] { simhost::SendModuleMessage(number, 103); }, picture,
                          &pictureWritten);
  }
  StopHost();
  std::fputs(text.c_str(), stdout);
  if (!picture.empty() && !pictureWritten) {
    const std::optional<WriteFailure>& failure = FirstWriteFailure();
    std::fprintf(stderr, "vrnx-sim: the picture could not be written: %s\n",
                 failure ? WriteFailureText(*failure).c_str() : picture.c_str());
    return kExitWriteFailed;
  }
  return kExitOk;
}

std::optional<DeviceListSeen> SeeDeviceList(const Experiment& e, const Options& options) {
  constexpr int kAttachedList = 27212, kInUseList = 27213;
  std::optional<DeviceListSeen> seen;
  if (Prepare(e)) {
    const Placement placement = PlaceModules(e);
    if (placement.inexpressible) {
      ReportInexpressible(options, SourceOf(options), *placement.inexpressible);
    } else {
      automation::QueueDialogHandler([&seen](HWND dialog, const std::string&) {
        seen = DeviceListSeen{automation::Entries(automation::Control(dialog, kAttachedList)),
                              automation::Entries(automation::Control(dialog, kInUseList))};
        automation::ClickControl(dialog, IDCANCEL);
      });
      simhost::ChooseMenuCommand(kMenuHardwareSetup);
    }
  }
  StopHost();
  return seen;
}

}  // namespace vrnxsim
