#include "runner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "modules/module_settings.h"
#include "output_file.h"
#include "plot.h"
#include "recording.h"
#include "results.h"
#include "settings_user.h"
#include "sim/driver/sim_driver_control.h"
#include "sim/host/sim_host.h"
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
  // Both speeds run on the virtual clock: "fast" moves it a block at a time,
  // "realtime" by the wall clock, so a run is paced only by the loop below.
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
  if (!simhost::Create(o)) return false;
  if (simhost::LoadExtension(simhost::ExtensionNextToProgram()) != 1) {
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
        p.rec.columns.push_back({Trimmed(b.ChannelName[i], kChannelNameSize),
                                 ChannelUnit(p.moduleClass, int(b.RangeIndex[i]), 0),
                                 AnalogPlace(b.ChannelNumber[i], b.ChannelFlags[i]),
                                 Listed(kRangeTexts, b.RangeIndex[i]) + ", " +
                                     Listed(kDurationTexts, (b.ChannelFlags[i] >> 20) & 7)});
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

void ReportInexpressible(const std::string& source, const ExperimentError& error) {
  std::fprintf(stderr, "vrnx-sim: %s: field \"%s\" %s\n", source.c_str(), error.field.c_str(),
               error.message.c_str());
}

std::string SourceOf(const Options& options) {
  return options.experimentFile.value_or("built-in experiment");
}

void PrintMessage(const ShownMessage& m) {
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
  double experimentTimeS = 0.0;
  double achievedPeriodMs = 0.0;
  int blockSize = 0;
};

// New blocks of every output into the CSV and the plot series.
void CollectBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples) {
  if (p.moduleClass == ModuleClassId::DigitalOutput) return;
  for (std::size_t i = 0; i < p.channels; ++i) {
    for (const simhost::DeliveredBlock& b : simhost::TakeDelivered(p.number, static_cast<int>(i))) {
      AddBlock(p.rec, i, b.startTime, b.sampleDistance, b.samples);
      blocks += 1;
      samples += b.samples.size();
    }
  }
  FlushRows(p.rec);
}

uint32_t LineStates(const std::string& unit) {
  uint32_t state = 0, mask = 0;
  SimDrvGetDigitalOutputs(unit.c_str(), &state, &mask);
  return state;
}

struct TimedFault {
  const Unit* unit;
  const Fault* fault;
  bool done = false;
};

RunOutcome RunExperimentLoop(const Experiment& e, std::vector<PlacedModule>& placed,
                             const OutputFolder& folder, const std::vector<std::string>& metadata,
                             Progress& progress) {
  RunOutcome o;
  const int stopsBefore = simhost::Record().stopRequests;
  const double requestedMs = RequestedPeriodMs(e.acquisition);
  const double t0 = simhost::ExperimentTime();

  // Faults by call count count from the start of the run; unplugs are timed
  // on the driver's clock; the others are set when their time comes.
  std::vector<TimedFault> timed;
  bool overruns = false;
  for (const Unit& u : e.units) {
    if (!u.attached) SimDrvDetachUnit(u.name.c_str());
    for (const Fault& f : u.faults) {
      if (f.kind == FaultKind::Error && f.atCall) {
        SimDrvSetFault(f.operation.c_str(), static_cast<int>(*f.atCall), f.code, 0);
      } else if (f.kind == FaultKind::Unplug) {
        SimDrvUnplugUnitAt(u.name.c_str(), SimDrvNowMs() + *f.atTimeS * 1000.0);
      } else {
        timed.push_back({&u, &f});
        overruns = overruns || f.kind == FaultKind::Overrun;
      }
    }
  }
  const int blockSetting =
      e.acquisition.blockSize ? e.acquisition.blockSize : e.host.globalBlockSize;
  if (overruns) SimDrvSetBufferScans(4 * blockSetting);

  SetExperimentRunning(1);
  for (PlacedModule& p : placed) {
    if (p.moduleClass == ModuleClassId::DigitalOutput) continue;
    for (std::size_t k = 0; k < p.channels; ++k) {
      simhost::SendModuleMessage(p.number, 201, static_cast<int32_t>(k));
    }
  }
  // The achieved period as the modules gave it to their outputs.
  o.achievedPeriodMs = 0.0;
  for (PlacedModule& p : placed) {
    if (p.moduleClass == ModuleClassId::DigitalOutput || p.channels == 0) continue;
    o.achievedPeriodMs = OutputSampleDistance(simhost::OutputChannel(p.number, 0)) * 1000.0;
    o.blockSize = static_cast<int>(OutputBlockSize(simhost::OutputChannel(p.number, 0)));
    break;
  }
  const double periodMs = o.achievedPeriodMs > 0 ? o.achievedPeriodMs : requestedMs;
  if (o.blockSize <= 0) o.blockSize = blockSetting;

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
      // One sample a block, so the line can be read after every sample.
      src.blockSamples = 1;
      src.sampleDistance = dt;
      simhost::SetInputSource(p.number, static_cast<int>(i), src);
    }
  }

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
    OpenCsv(p.rec, (std::filesystem::path(folder.staging) / p.rec.fileName).string(), lines);
  }

  for (PlacedModule& p : placed) {
    if (simhost::SendModuleMessage(p.number, 106) == 0) o.startRefused = true;
  }
  // The arming thread waits for the calibration on the driver's clock; let
  // it get there before the clock moves on.
  int calibrationMs = 0;
  for (const Unit& u : e.units) calibrationMs = std::max(calibrationMs, u.calibrationTimeMs);
  if (calibrationMs > 0 && !o.startRefused) SimDrvWaitForArming(2000);

  const double durationS = e.run.durationS.value_or(0.0);
  const uint64_t sampleLimit = static_cast<uint64_t>(e.run.samples.value_or(0));
  const double stepMs = periodMs * o.blockSize;
  double lastWall = WallClockS();
  uint64_t blocks = 0, samples = 0, blocksBefore = 0;
  int idleRounds = 0;
  const uint64_t maxRounds = 100000000;
  for (uint64_t round = 0; round < maxRounds; ++round) {
    if (gInterrupted.load() != 0) {
      o.interrupted = true;
      break;
    }
    if (FirstWriteFailure()) break;
    const double now = simhost::ExperimentTime() - t0;
    for (TimedFault& f : timed) {
      if (f.done || now < *f.fault->atTimeS) continue;
      f.done = true;
      if (f.fault->kind == FaultKind::Error) {
        SimDrvSetFault(f.fault->operation.c_str(), 1, f.fault->code, 0);
      } else {
        // The host is late: the units fill their buffer and go on.
        SimDrvAdvanceClock(periodMs * 8 * blockSetting);
      }
    }
    for (PlacedModule& p : placed) {
      ModuleProcessCallbackFn cb = CallbackOf(p.number);
      if (!cb) continue;
      if (p.moduleClass != ModuleClassId::DigitalOutput) {
        cb(simhost::Module(p.number));
      } else {
        // Feed the inputs in step with the experiment clock; read the
        // unit's lines after every sample.
        const double dt = periodMs / 1000.0;
        while (simhost::Record().stopRequests == stopsBefore &&
               static_cast<double>(simhost::InputSamplesConsumed(p.number, 0) + 1) * dt <= now) {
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
      if (simhost::Record().stopRequests != stopsBefore) break;
    }
    for (PlacedModule& p : placed) CollectBlocks(p, blocks, samples);
    if (simhost::Record().stopRequests != stopsBefore) {
      o.stopRequested = true;
      break;
    }
    uint64_t fewest = UINT64_MAX;
    for (const PlacedModule& p : placed) {
      if (!p.rec.samples.empty()) fewest = std::min(fewest, p.rec.samples[0]);
    }
    if (durationS > 0 && now >= durationS) break;
    if (sampleLimit > 0 && fewest != UINT64_MAX && fewest >= sampleLimit) break;
    uint64_t overrunCount = 0;
    for (const ShownMessage& m : MessagesShown()) {
      overrunCount += m.text.find("Buffer overrun") != std::string::npos;
    }
    UpdateProgress(progress, now, blocks, samples, overrunCount);
    if (e.run.speed == Speed::Fast) {
      // The clock moves a block at a time while blocks come. The units'
      // calibration passes in one step, and the arming thread gets the real
      // time it needs to wake; while no block comes otherwise, the thread is
      // on its way, so the clock waits a little real time first.
      const int patience = blocks == 0 ? 200 : 20;
      if (SimDrvWaitForArming(0) == 1) {
        SimDrvAdvanceClock(std::max(stepMs, static_cast<double>(calibrationMs)));
        for (int i = 0; i < 5000 && SimDrvWaitForArming(0) == 1; ++i) usleep(200);
        idleRounds = 0;
      } else if (blocks != blocksBefore || ++idleRounds >= patience) {
        SimDrvAdvanceClock(stepMs);
        idleRounds = 0;
      } else {
        usleep(200);
      }
      blocksBefore = blocks;
    } else {
      usleep(2000);
      const double wall = WallClockS();
      SimDrvAdvanceClock((wall - lastWall) * 1000.0);
      lastWall = wall;
    }
  }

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
// folder is named by where it was to go.
int WriteFailed(const OutputFolder* folder = nullptr) {
  std::string where = WriteFailureText(*FirstWriteFailure());
  if (folder && where.rfind(folder->staging + "/", 0) == 0) {
    where =
        (std::filesystem::path(folder->shown) / where.substr(folder->staging.size() + 1)).string();
  }
  std::fprintf(stderr, "vrnx-sim: results could not be written: %s\n", where.c_str());
  return kExitWriteFailed;
}

bool Prepare(const Experiment& e) {
  SetUpUnits(e);
  StartUser(PrintMessage);
  SetReplacementUnit(e.user.replacementUnit);
  return StartHost(e);
}

}  // namespace

bool InterruptRequested() { return gInterrupted.load() != 0; }

void InstallInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // Ctrl-C, kill and a closed terminal all end the run the same way.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &sa, nullptr);
}

int RunCommand(const Experiment& e, const Options& options, const std::string& source) {
  OutputFolder folder;
  if (std::string err = PrepareOutputFolder(options.outDir, folder); !err.empty()) {
    std::fprintf(stderr, "vrnx-sim: %s\n", err.c_str());
    return kExitUsage;
  }
  if (FirstWriteFailure()) {
    DiscardOutputFolder(folder);
    return WriteFailed(&folder);
  }
  if (!Prepare(e)) {
    StopHost();
    DiscardOutputFolder(folder);
    return kExitExtensionError;
  }
  bool placedAll = true;
  if (options.worksheet) {
    std::string err = simhost::LoadWorksheet(*options.worksheet);
    if (!err.empty()) {
      std::fprintf(stderr, "vrnx-sim: %s: %s\n", options.worksheet->c_str(), err.c_str());
      StopHost();
      DiscardOutputFolder(folder);
      return kExitBadInput;
    }
  } else {
    const Placement placement = PlaceModules(e);
    if (placement.inexpressible) {
      ReportInexpressible(source, *placement.inexpressible);
      StopHost();
      DiscardOutputFolder(folder);
      return kExitBadInput;
    }
    placedAll = placement.allPlaced;
  }
  std::vector<PlacedModule> placed = DescribeModules(e);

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

  Progress progress;
  StartProgress(progress);
  RunOutcome outcome = RunExperimentLoop(e, placed, folder, metadata, progress);
  const auto violations = simhost::Record().violations;

  std::vector<ModuleRecording> recordings;
  for (PlacedModule& p : placed) recordings.push_back(std::move(p.rec));
  const std::filesystem::path staging = folder.staging;
  if (options.plot) WritePlot(recordings, "vrnx-sim: " + source, staging.string());
  WriteMessages((staging / "messages.txt").string());

  SummaryInput summary;
  for (const ModuleRecording& r : recordings) summary.modules.push_back(&r);
  summary.rate = {requestedMs, outcome.achievedPeriodMs, rateUnit, outcome.blockSize};
  summary.messagesShown = MessagesShown().size();
  summary.experimentTimeS = outcome.experimentTimeS;
  summary.wallTimeS = WallClockS() - progress.wallStartS;
  int code = kExitOk;
  if (outcome.interrupted) {
    summary.outcome = "interrupted; the modules were stopped (message 107)";
    code = 128 + gInterrupted.load();
  } else if (outcome.stopRequested || outcome.startRefused || !placedAll || !violations.empty()) {
    summary.outcome = outcome.stopRequested  ? "stopped on an error the extension reported"
                      : outcome.startRefused ? "a module did not start"
                      : !placedAll           ? "a module could not be placed"
                                             : "the host found rules broken";
    code = kExitExtensionError;
  } else {
    summary.outcome = "completed";
  }
  const std::string text = FormatSummary(summary);
  WriteWholeFile((staging / "summary.txt").string(), text);
  for (const std::string& v : violations)
    std::fprintf(stderr, "vrnx-sim: host check: %s\n", v.c_str());
  StopHost();

  // Nothing of a run whose results are not whole replaces the previous ones.
  if (!CommitOutputFolder(folder)) {
    if (!FirstWriteFailure()) return kExitWriteFailed;
    DiscardOutputFolder(folder);
    return WriteFailed(&folder);
  }
  if (!options.quiet) std::fputs(text.c_str(), stdout);
  return code;
}

int SaveCommand(const Experiment& e, const Options& options) {
  if (!Prepare(e)) {
    StopHost();
    return kExitExtensionError;
  }
  const Placement placement = PlaceModules(e);
  if (placement.inexpressible) {
    ReportInexpressible(SourceOf(options), *placement.inexpressible);
    StopHost();
    return kExitBadInput;
  }
  const bool placedAll = placement.allPlaced;
  // Saved under another name first, so a worksheet is whole or absent.
  const std::string temporary = *options.worksheet + ".tmp-" + std::to_string(getpid());
  const std::string text = simhost::FormatWorksheet();
  StopHost();
  if (!WriteWholeFile(temporary, text) || !RenameOutput(temporary, *options.worksheet)) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return WriteFailed();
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
  auto place = [&] {
    const Placement placement = PlaceModules(e);
    if (placement.inexpressible) ReportInexpressible(SourceOf(options), *placement.inexpressible);
    return !placement.inexpressible;
  };
  if (name == "acquisition" || name == "devices") {
    if (!place()) {
      StopHost();
      return kExitBadInput;
    }
    const int command = name == "acquisition" ? kMenuAcquisitionSettings : kMenuHardwareSetup;
    text = DescribeDialog([command] { simhost::ChooseMenuCommand(command); });
  } else if (name == "select") {
    text = DescribeDialog([] { simhost::CreateModule("VRNX_AI", 0, 1); });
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
    text = DescribeDialog([number] { simhost::SendModuleMessage(number, 103); });
  }
  StopHost();
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

}  // namespace vrnxsim
