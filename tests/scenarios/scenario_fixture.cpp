#include "scenario_fixture.h"

#include <algorithm>
#include <cstdio>
#include <numbers>

#include "host/dll_variables.h"
#include "host/extension.h"
#include "resources/resource.h"
#include "sim_host_linked.h"

namespace scenario {

namespace {

void NameChannels(char (*names)[kChannelNameSize], const char* prefix) {
  for (uint32_t i = 0; i < kSettingsChannels; ++i) {
    std::snprintf(names[i], kChannelNameSize, "%s %u", prefix, i);
  }
}

void CopyUnitName(char (&dst)[kUnitNameSize], const char* unit) {
  std::snprintf(dst, sizeof dst, "%s", unit);
}

}  // namespace

uint32_t AnalogFlags(InputConfiguration configuration, uint32_t duration) {
  uint32_t flags = duration << 20;
  if (configuration == InputConfiguration::Differential) flags |= 0x8;
  if (configuration == InputConfiguration::SingleEndedHigh) flags |= 0x1000;
  return flags;
}

AnalogInputSettings AnalogBlock(const char* unit, const std::vector<AnalogChannel>& channels,
                                SavedParameters saved) {
  AnalogInputSettings block{};
  NameChannels(block.ChannelName, "Vrnx A/D");
  for (uint32_t i = 0; i < kSettingsChannels; ++i) {
    block.RangeIndex[i] = 2;
    block.ChannelFlags[i] = 0x700008;
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    block.ChannelNumber[i] = channels[i].row;
    block.RangeIndex[i] = channels[i].rangeIndex;
    block.ChannelFlags[i] = channels[i].flags;
  }
  CopyUnitName(block.UnitName, unit);
  block.Saved = saved;
  return block;
}

FrequencyInputSettings FrequencyBlock(const char* unit, const std::vector<CounterChannel>& channels,
                                      SavedParameters saved) {
  FrequencyInputSettings block{};
  NameChannels(block.ChannelName, "Vrnx F/P");
  for (uint32_t i = 0; i < kSettingsChannels; ++i) {
    block.CounterType[i] = 2;
    block.EdgeFlags[i] = 8;
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    block.ChannelNumber[i] = channels[i].counter;
    block.CounterType[i] = channels[i].type;
    block.EdgeFlags[i] = channels[i].edge;
    block.DebounceIndex[i] = channels[i].debounce;
  }
  CopyUnitName(block.UnitName, unit);
  block.Saved = saved;
  return block;
}

DigitalSettings DigitalBlock(const char* unit, const std::vector<uint32_t>& lines, bool output,
                             SavedParameters saved, const std::vector<uint32_t>& lineFlags) {
  DigitalSettings block{};
  NameChannels(block.ChannelName, output ? "Vrnx DOUT" : "Vrnx DIN");
  for (uint32_t i = 0; i < kSettingsChannels; ++i) block.LineDirection[i] = output ? 1 : 0;
  for (size_t i = 0; i < lines.size(); ++i) block.ChannelNumber[i] = lines[i];
  for (size_t i = 0; i < lineFlags.size(); ++i) block.LineFlags[i] = lineFlags[i];
  CopyUnitName(block.UnitName, unit);
  block.Saved = saved;
  return block;
}

simhost::CreatedModule Restore(const std::string& className, const std::vector<uint8_t>& block,
                               int32_t channels) {
  const bool output = className == "VRNX_DO";
  simhost::CreatedModule created =
      simhost::RestoreModule(className, block, output ? channels : 0, output ? 0 : channels);
  EXPECT_NE(created.number, 0) << className;
  return created;
}

int CreateOnUnit(const std::string& className, const std::string& unit) {
  bool picked = false;
  automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
    EXPECT_EQ(name, "VRNX_HW_SELECT_DIALOG");
    picked = automation::Pick(automation::Control(dialog, IDC_ATTACHED_DEVICES_LIST), unit);
    automation::ClickControl(dialog, IDOK);
  });
  const int n = simhost::CreateModule(className).number;
  EXPECT_TRUE(picked) << unit << " is not in the attached list";
  return n;
}

float Expected(const SimDrvSignal& signal, int64_t k, int64_t periodNs, double fullScaleV) {
  // The same arithmetic as the driver's, so the floats agree exactly.
  const double t = static_cast<double>(k * periodNs) / 1e9;
  const double x0 = signal.frequencyHz * t + signal.phaseCycles;
  const double x = x0 - std::floor(x0);
  double shape = 0.0;
  switch (signal.waveform) {
    case SIMDRV_SINE:
      shape = std::sin(2.0 * std::numbers::pi * x);
      break;
    case SIMDRV_SAWTOOTH:
      shape = 2.0 * x - 1.0;
      break;
    case SIMDRV_SQUARE:
      shape = x < 0.5 ? 1.0 : -1.0;
      break;
    default:
      break;
  }
  return static_cast<float>(
      std::clamp(signal.offset + signal.amplitude * shape, -fullScaleV, fullScaleV));
}

std::vector<std::string> MessageTexts() {
  std::vector<std::string> texts;
  for (const auto& box : automation::MessageBoxes()) texts.push_back(box.text);
  return texts;
}

size_t DriverCalls(const char* operation) { return SimDrvCalls(operation).size(); }

simhost::ExperimentResult RunOnClock(const RunPlan& plan) {
  bool running = !plan.expectArming;
  simhost::ExperimentOptions options;
  options.maxCycles = plan.maxCycles;
  options.until = [&]() -> bool {
    if (!running) {
      // The units calibrate on the virtual clock: move it past the
      // calibration once and wait until the arming thread has published
      // the run, so the start time does not depend on thread timing.
      if (SimDrvWaitForArming(5000) == 0) return true;
      SimDrvAdvanceClock(kArmStepMs);
      for (int i = 0; i < 5000 && EngineState.load() == AcquisitionState::Arming; ++i) Sleep(1);
      running = true;
      return false;
    }
    SimDrvAdvanceClock(plan.stepMs);
    return plan.until && plan.until();
  };
  return simhost::RunExperiment(options);
}

double BlockStart(int32_t startMs, float scanOffsetMs, uint32_t samplesBefore, double distanceS) {
  return static_cast<double>(static_cast<uint32_t>(startMs)) / 1000.0 + scanOffsetMs / 1000.0 +
         static_cast<double>(samplesBefore) * distanceS;
}

void ScenarioTest::SetUp() {
  automation::Reset();
  SimDrvReset();
  SimDrvUseVirtualClock(1);
  SimDrvSetTimeFactor(1.0);
  ResetEngineForTests();
  bExperimentIsRunning = 0;
  ASSERT_TRUE(simhost::Create(Options()));
  ASSERT_EQ(simhost::StartLinkedExtension(), 1);
  ExtensionInstance = GetModuleHandleA(nullptr);
}

void ScenarioTest::TearDown() {
  simhost::Destroy();
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u) << "host memory left behind";
  EXPECT_EQ(simhost::Memory().outstandingFonts, 0u);
  for (const auto& v : simhost::Record().violations) ADD_FAILURE() << "host rule broken: " << v;
  if (!expectInternalErrors) {
    for (const auto& e : simhost::Record().internalErrors) {
      ADD_FAILURE() << "internal error " << e.text << " at " << e.location << ":" << e.line;
    }
  }
  EXPECT_EQ(automation::RunningThreads(), 0u);
  SimDrvUseVirtualClock(0);
  SimDrvReset();
  automation::Reset();
}

void ScenarioTest::AddUnit(const char* name, bool attached) {
  ASSERT_EQ(SimDrvAddUnit(name, attached ? 1 : 0), 0) << name;
  ASSERT_EQ(SimDrvSetCalibrationTime(name, kCalibrationMs, 0), 0);
}

}  // namespace scenario
