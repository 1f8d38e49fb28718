// Whole experiments through the host: prepare, start, the process callbacks,
// stop, with the samples of every output checked against the simulated
// signals and every time stamp against the block formula.
#include <array>
#include <chrono>
#include <thread>

#include "host/dll_variables.h"
#include "modules/modules.h"
#include "resources/resource.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

constexpr int64_t kPeriodNs = 100000000;  // 100 ms

constexpr char kSampleRateChanged[] =
    "Warning :\r\nThe Sample Rate has been changed.\r\nNew rate : ";
constexpr char kNotFound[] = "Error :\r\nVornex not found.\r\n";

// Every block of one output: samples from scans 4b..4b+3 of its signal
// (blocks of 4 scans) and the start time of the formula.
void ExpectBlocks(int module, int output, const std::function<float(int64_t scan)>& sample,
                  size_t firstBlock = 0, size_t blockScans = 4) {
  SCOPED_TRACE("module " + std::to_string(module) + " output " + std::to_string(output));
  const auto& blocks = simhost::Delivered(module, output);
  ASSERT_GT(blocks.size(), firstBlock);
  const double distanceS = ActualPeriodMs / 1000.0;
  for (size_t b = firstBlock; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const auto n = static_cast<uint32_t>((b - firstBlock) * blockScans);
    EXPECT_DOUBLE_EQ(blocks[b].sampleDistance, distanceS);
    EXPECT_DOUBLE_EQ(blocks[b].startTime, BlockStart(kStartMs, ScanOffsetMs, n, distanceS));
    ASSERT_EQ(blocks[b].samples.size(), blockScans);
    for (size_t j = 0; j < blockScans; ++j) {
      EXPECT_FLOAT_EQ(blocks[b].samples[j], sample(static_cast<int64_t>(n + j))) << "sample " << j;
    }
  }
}

bool AllHaveBlocks(const std::vector<std::pair<int, int>>& outputs, size_t count) {
  for (auto [module, output] : outputs) {
    if (simhost::Delivered(module, output).size() < count) return false;
  }
  return true;
}

class ExperimentTest : public ScenarioTest {};

TEST_F(ExperimentTest, TwoAnalogModulesOfTwoOutputsShareOneAcquisition) {
  AddUnit(kUnitA);
  const std::array<SimDrvSignal, 4> signals = {{
      {SIMDRV_SINE, 2.0, 0.0, 0.5, 0.0, 0},
      {SIMDRV_SAWTOOTH, 1.0, 0.5, 0.2, 0.0, 0},
      {SIMDRV_SQUARE, 3.0, 0.0, 1.0, 0.25, 0},
      {SIMDRV_CONSTANT, 0.0, 7.0, 0.0, 0.0, 0},  // clipped at +5 V
  }};
  for (int row = 1; row <= 4; ++row) {
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, row, 0, &signals[row - 1]), 0);
  }
  const int m1 = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}, {2}}, kSaved)), 2).number;
  const int m2 = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{3}, {4}}, kSaved)), 2).number;
  const std::vector<std::pair<int, int>> outputs = {{m1, 0}, {m1, 1}, {m2, 0}, {m2, 1}};

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const size_t before = simhost::Delivered(m1, 0).size();
    SimDrvClearCallLog();
    RunPlan plan;
    plan.until = [&] { return AllHaveBlocks(outputs, before + 6); };
    const simhost::ExperimentResult r = RunOnClock(plan);

    ASSERT_EQ(r.prepared.size(), 4u);
    for (const auto& a : r.prepared) EXPECT_EQ(a.result, 1);
    ASSERT_EQ(r.started.size(), 2u);
    EXPECT_EQ(r.started[0].result, 1);
    EXPECT_EQ(r.started[1].result, 1);
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_FALSE(r.stopRequested);

    // One configuration at the first preparation, one start at the first 106.
    const auto scanLists = SimDrvCalls("DrvSetScanList");
    ASSERT_EQ(scanLists.size(), 1u);
    EXPECT_EQ(scanLists[0].entries, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(scanLists[0].gains, (std::vector<int32_t>{0x18, 0x18, 0x18, 0x18}));
    EXPECT_EQ(DriverCalls("DrvStartTransfer"), 1u);
    EXPECT_EQ(DriverCalls("DrvArm"), 1u);
    EXPECT_EQ(StartTimeMs.load(), kStartMs);
    EXPECT_NEAR(ScanOffsetMs, 1.5, 1e-6);  // 1 ms + four entries of 0.125 ms
    EXPECT_FLOAT_EQ(ActualPeriodMs, 100.0f);

    // Each run starts its counters and its scans at 0 for both modules.
    for (size_t o = 0; o < outputs.size(); ++o) {
      const SimDrvSignal s = signals[o];
      ExpectBlocks(
          outputs[o].first, outputs[o].second, [&](int64_t k) { return Expected(s, k, kPeriodNs); },
          before);
    }
  }
}

TEST_F(ExperimentTest, FourClassesOnTwoUnitsRunTogether) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  const SimDrvSignal sine{SIMDRV_SINE, 4.0, 0.5, 0.25, 0.0, 0};
  const SimDrvSignal saw{SIMDRV_SAWTOOTH, 2.0, 0.0, 0.1, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &sine), 0);
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 2, 0, &saw), 0);
  const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
  ASSERT_EQ(SimDrvSetLinePattern(kUnitA, 3, &counting), 0);
  ASSERT_EQ(SimDrvSetLinePattern(kUnitA, 12, &counting), 0);
  const SimDrvCounterInput pulses{20.0, 0.5, 0.0};
  ASSERT_EQ(SimDrvSetCounterInput(kUnitB, 1, &pulses), 0);
  ASSERT_EQ(SimDrvSetCounterInput(kUnitB, 2, &pulses), 0);

  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}, {2}}, kSaved)), 2).number;
  const int fi =
      Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitB, {{1, 2}, {2, 1}}, kSaved)), 2).number;
  const int di = Restore("VRNX_DI", Bytes(DigitalBlock(kUnitA, {3, 12}, false, kSaved)), 2).number;
  const int dout = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitB, {5}, true, kSaved)), 1).number;
  simhost::InputSource source;
  source.samples = {0.0f, 2.0f, 2.0f, 1.0f};
  source.blockSamples = 2;
  simhost::SetInputSource(dout, 0, source);

  const std::vector<std::pair<int, int>> outputs = {{ai, 0}, {ai, 1}, {fi, 0},
                                                    {fi, 1}, {di, 0}, {di, 1}};
  RunPlan plan;
  plan.until = [&] { return AllHaveBlocks(outputs, 5); };
  const simhost::ExperimentResult r = RunOnClock(plan);
  for (const auto& a : r.started) EXPECT_EQ(a.result, 1) << "module " << a.module;
  EXPECT_TRUE(MessageTexts().empty());

  // Unit by unit: A's rows and ports, then B's counters; B's output line
  // is not scanned.
  const auto scanLists = SimDrvCalls("DrvSetScanList");
  ASSERT_EQ(scanLists.size(), 1u);
  EXPECT_EQ(scanLists[0].entries, (std::vector<int32_t>{1, 2, 1, 2, (1 << 16) | 1, (1 << 16) | 2}));

  ExpectBlocks(ai, 0, [&](int64_t k) { return Expected(sine, k, kPeriodNs); });
  ExpectBlocks(ai, 1, [&](int64_t k) { return Expected(saw, k, kPeriodNs); });
  ExpectBlocks(fi, 0, [](int64_t) { return 20.0f; });                         // Frequency
  ExpectBlocks(fi, 1, [](int64_t k) { return static_cast<float>(2 * k); });   // Totalize
  ExpectBlocks(di, 0, [](int64_t k) { return (k >> 2) & 1 ? 5.0f : 0.0f; });  // bit 2 of k
  ExpectBlocks(di, 1, [](int64_t k) { return (k >> 3) & 1 ? 5.0f : 0.0f; });  // bit 3 of k

  // The output line: its initial Low, then 1 at the second sample and 0 at
  // the fourth.
  const auto writes = SimDrvCalls("DrvWriteDigital");
  ASSERT_EQ(writes.size(), 3u);
  const double bits[] = {0, 16, 0};
  for (size_t w = 0; w < writes.size(); ++w) {
    EXPECT_EQ(writes[w].args[2], 0) << "port";
    EXPECT_EQ(writes[w].args[5], bits[w]) << "write " << w;
    EXPECT_EQ(writes[w].args[6], 16) << "mask";
  }
  uint32_t state = 0, mask = 0;
  ASSERT_EQ(SimDrvGetDigitalOutputs(kUnitB, &state, &mask), 0);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(mask, 16u);
  EXPECT_EQ(simhost::InputSamplesConsumed(dout, 0), 4u);
}

TEST_F(ExperimentTest, DigitalOutputWorksheetWritesInitialStatesAndFollowsItsInputs) {
  AddUnit(kUnitA);
  const int m1 =
      Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1, 2}, true, kSaved, {0, 0x10})), 2).number;
  const int m2 =
      Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {9}, true, kSaved, {0x10})), 1).number;
  const std::string path = ::testing::TempDir() + "scenario_do_only.txt";
  ASSERT_EQ(simhost::SaveWorksheet(path), "");
  ASSERT_EQ(simhost::LoadWorksheet(path), "");

  auto feed = [](int module, int input, std::vector<float> samples) {
    simhost::InputSource source;
    source.samples = std::move(samples);
    source.blockSamples = 4;
    simhost::SetInputSource(module, input, source);
  };
  feed(m1, 0, {0.0f, 2.0f, 2.0f, 1.0f});             // two writes
  feed(m1, 1, {2.0f, 2.0f, 2.0f, 2.0f});             // High from the start: none
  feed(m2, 0, {std::nanf(""), 1.5f, 1.49f, 1.49f});  // not a number is Low

  SimDrvClearCallLog();
  RunPlan plan;
  plan.expectArming = false;
  plan.maxCycles = 3;
  const simhost::ExperimentResult r = RunOnClock(plan);
  ASSERT_EQ(r.started.size(), 2u);
  EXPECT_EQ(r.started[0].result, 1);
  EXPECT_EQ(r.started[1].result, 1);
  EXPECT_TRUE(MessageTexts().empty()) << "the empty scan's 2104 counts as configured";
  EXPECT_EQ(DriverCalls("DrvStartTransfer"), 0u);

  struct Write {
    double port, bits, mask;
  };
  const std::vector<Write> want = {
      {0, 0, 1}, {0, 2, 2}, {1, 1, 1},  // initial states at the start
      {0, 1, 1}, {0, 0, 1},             // module 1, line 1: 2.0 then 1.0
      {1, 0, 1}, {1, 1, 1}, {1, 0, 1},  // module 2, line 9: NaN, 1.5, 1.49
  };
  const auto writes = SimDrvCalls("DrvWriteDigital");
  ASSERT_EQ(writes.size(), want.size());
  for (size_t w = 0; w < want.size(); ++w) {
    SCOPED_TRACE("write " + std::to_string(w));
    EXPECT_EQ(writes[w].args[2], want[w].port);
    EXPECT_EQ(writes[w].args[5], want[w].bits);
    EXPECT_EQ(writes[w].args[6], want[w].mask);
  }
  uint32_t state = 0, mask = 0;
  ASSERT_EQ(SimDrvGetDigitalOutputs(kUnitA, &state, &mask), 0);
  EXPECT_EQ(state, 0x2u);
  EXPECT_EQ(mask, 0x103u);
}

struct ReplacementCase {
  const char* what;
  bool attached;  // VRNX000001 and VRNX000005 attached
  bool chooseReplacement;
  std::vector<std::string> messages;
  std::vector<std::string> unitsInUse;  // the device list afterwards
};

TEST_F(ExperimentTest, MissingUnitAtPreparationOffersAReplacement) {
  const std::string missing = std::string(kNotFound) + "VRNX000777";
  const std::string invalid = "Error :\r\nInvalid Device Name.";
  const ReplacementCase cases[] = {
      {"replacement chosen", true, true, {missing}, {"VRNX000005", "VRNX000001"}},
      {"replacement cancelled", true, false, {missing, missing}, {"VRNX000777", "VRNX000001"}},
      {"no device attached",
       false,
       true,
       {missing, invalid, missing},
       {"VRNX000777", "VRNX000001"}},
  };
  const SimDrvSignal level{SIMDRV_CONSTANT, 0.0, 1.25, 0.0, 0.0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit("VRNX000001", c.attached);
    AddUnit("VRNX000005", c.attached);
    ASSERT_EQ(SimDrvSetAnalogSignal("VRNX000005", 1, 0, &level), 0);
    const int lost = Restore("VRNX_AI", Bytes(AnalogBlock("VRNX000777", {{1}}, kSaved)), 1).number;
    const int kept = Restore("VRNX_AI", Bytes(AnalogBlock("VRNX000001", {{2}}, kSaved)), 1).number;

    bool opened = false;
    automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
      opened = true;
      EXPECT_EQ(name, "VRNX_HW_SELECT_NEW_DIALOG");
      auto entries = [&](int id) { return automation::Entries(automation::Control(dialog, id)); };
      auto list = [&](int id) { return automation::Control(dialog, id); };
      EXPECT_EQ(automation::ControlText(dialog, IDC_REQUESTED_DEVICE_FIELD), "VRNX000777");
      if (c.attached) {
        EXPECT_EQ(entries(IDC_ATTACHED_DEVICES_LIST),
                  (std::vector<std::string>{"VRNX000001", "VRNX000005"}));
        EXPECT_EQ(entries(IDC_AVAILABLE_DEVICES_LIST), std::vector<std::string>{"VRNX000005"});
        EXPECT_EQ(automation::Selection(list(IDC_AVAILABLE_DEVICES_LIST)), 0);
        EXPECT_EQ(automation::ControlText(dialog, IDC_SELECTED_DEVICE_FIELD), "VRNX000005");
      } else {
        EXPECT_EQ(entries(IDC_ATTACHED_DEVICES_LIST), std::vector<std::string>{"None Detected"});
        EXPECT_EQ(entries(IDC_AVAILABLE_DEVICES_LIST), std::vector<std::string>{"None Available"});
        EXPECT_FALSE(automation::IsEnabled(list(IDC_AVAILABLE_DEVICES_LIST)));
      }
      // Help leaves the dialog open.
      automation::ClickControl(dialog, IDC_HELP_BUTTON);
      EXPECT_FALSE(automation::IsDialogEnded(dialog));
      automation::ClickControl(dialog, c.chooseReplacement ? IDOK : IDCANCEL);
      if (!automation::IsDialogEnded(dialog)) automation::ClickControl(dialog, IDCANCEL);
    });

    RunPlan plan;
    plan.expectArming = c.attached && c.chooseReplacement;
    // Without a start there is nothing to call back.
    plan.maxCycles = plan.expectArming ? 2000 : 0;
    plan.until = [&] { return simhost::Delivered(lost, 0).size() >= 3; };
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_TRUE(opened);
    EXPECT_EQ(MessageTexts(), c.messages);
    const auto help = automation::HelpCalls();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].window, simhost::Window());
    EXPECT_EQ(help[0].file, "VRNX_DL.HLP");
    EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(help[0].data, 1003u);

    const auto block = FromBytes<AnalogInputSettings>(simhost::SettingsBlock(lost));
    if (plan.expectArming) {
      EXPECT_STREQ(block.UnitName, "VRNX000005");
      EXPECT_EQ(r.started[0].result, 1);
      ExpectBlocks(lost, 0, [](int64_t) { return 1.25f; });
      ExpectBlocks(kept, 0, [](int64_t) { return 0.0f; });
    } else {
      EXPECT_STREQ(block.UnitName, "VRNX000777");
      for (const auto& a : r.started) EXPECT_EQ(a.result, 0) << "module " << a.module;
      EXPECT_TRUE(simhost::Delivered(lost, 0).empty());
      EXPECT_EQ(DriverCalls("DrvStartTransfer"), 0u);
    }

    std::vector<std::string> inUse;
    automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
      inUse = automation::Entries(automation::Control(dialog, IDC_DEVICES_IN_USE_LIST));
    });
    simhost::ChooseMenuCommand(4992);
    EXPECT_EQ(inUse, c.unitsInUse);
  }
}

struct RateCase {
  uint32_t rateUnit;
  const char* newRate;
};

TEST_F(ExperimentTest, RateTheUnitsCannotMakeIsReportedWithTheNewRate) {
  // One analog entry of the longest sample duration: 1 ms + 6.1 ms a scan.
  const RateCase cases[] = {{0, "140.8451 Hz"}, {1, "7.1000 mSec"}, {2, "0.0071 Sec"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newRate);
    Fresh();
    AddUnit(kUnitA);
    const SavedParameters saved{1.0f, 4, 3u | (c.rateUnit << 2), 1000};
    const int m =
        Restore("VRNX_AI",
                Bytes(AnalogBlock(
                    kUnitA, {{1, 2, AnalogFlags(InputConfiguration::Differential, 0)}}, saved)),
                1)
            .number;
    RunPlan plan;
    plan.stepMs = 20.0;
    plan.until = [&] { return simhost::Delivered(m, 0).size() >= 3; };
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{std::string(kSampleRateChanged) + c.newRate});
    EXPECT_EQ(r.started[0].result, 1);
    EXPECT_NEAR(ActualPeriodMs, 7.1, 1e-5);
    ExpectBlocks(m, 0, [](int64_t) { return 0.0f; });
  }
}

struct FailureCase {
  const char* what;
  std::function<void()> inject;
  bool fallBehind;  // the host stops calling for ten seconds after two blocks
  std::string message;
};

TEST_F(ExperimentTest, DriverFailureDuringTheRunStopsTheExperimentWithOneMessage) {
  const FailureCase cases[] = {
      {"transfer status error",
       [] {
         SimDrvSetErrorText(31, "abc");
         ASSERT_EQ(SimDrvSetFault("DrvGetTransferStatus", 12, 31, 0), 0);
       },
       false, "Hardware Error : 0x1f\n'abc'"},
      {"unit unplugged", [] { ASSERT_EQ(SimDrvUnplugUnitAt(kUnitA, 2500.0), 0); }, false,
       std::string(kNotFound) + kUnitA},
      {"buffer overrun", [] { SimDrvSetBufferScans(8); }, true,
       "Error :\r\nBuffer overrun. Acquisition stopped.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit(kUnitA);
    const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
    const int fi = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}}, kSaved)), 1).number;
    c.inject();
    bool fellBehind = false;
    RunPlan plan;
    plan.until = [&] {
      if (c.fallBehind && !fellBehind && simhost::Delivered(ai, 0).size() == 2) {
        fellBehind = true;
        SimDrvAdvanceClock(10000.0);
      }
      return false;
    };
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_TRUE(r.stopRequested);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(simhost::Record().stopRequests, 1);
    EXPECT_FALSE(simhost::Delivered(ai, 0).empty());
    EXPECT_EQ(simhost::Delivered(ai, 0).size(), simhost::Delivered(fi, 0).size());
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  }
}

// Units that fail to arm: the first fetch shows the driver's error and the
// host is asked once to stop, not again by the module that fetched.
TEST_F(ExperimentTest, ArmingFailureStopsTheExperimentOnce) {
  AddUnit(kUnitA);
  SimDrvSetErrorText(31, "abc");
  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
  const int fi = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}}, kSaved)), 1).number;
  ASSERT_EQ(SimDrvSetFault("DrvArm", 1, 31, 0), 0);
  RunPlan plan;
  plan.expectArming = false;  // the fault answers at once, with no calibration
  plan.until = [] {
    // The arming thread gets to its end meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  };
  const simhost::ExperimentResult r = RunOnClock(plan);
  EXPECT_TRUE(r.stopRequested);
  EXPECT_EQ(simhost::Record().stopRequests, 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Hardware Error : 0x1f\n'abc'"});
  EXPECT_TRUE(simhost::Delivered(ai, 0).empty());
  EXPECT_TRUE(simhost::Delivered(fi, 0).empty());
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
}

TEST_F(ExperimentTest, DigitalWriteRefusedWhileScanningShowsItsMessageOnce) {
  AddUnit(kUnitA);
  SimDrvSetRejectWritesWhileScanning(1);
  const int dout = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1}, true, kSaved)), 1).number;
  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
  simhost::InputSource source;
  source.waveform = [](uint64_t n) { return n < 3 ? 0.0f : 5.0f; };  // High once running
  source.blockSamples = 1;
  simhost::SetInputSource(dout, 0, source);

  const simhost::ExperimentResult r = RunOnClock({});
  EXPECT_TRUE(r.stopRequested);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{
                "Error :\r\nUnit does not support digital output state changes while "
                "scanning.\r\nFirmware and driver upgrade required.\r\nPlease contact "
                "factory.\r\n"});
  const auto writes = SimDrvCalls("DrvWriteDigital");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].result, 0) << "the initial state, before the transfer";
  EXPECT_EQ(writes[1].result, 99);
  EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
  (void)ai;
}

struct BlockSizeCase {
  uint32_t globalAtStart;  // the host's block size when the experiment starts
};

TEST_F(ExperimentTest, HostBlockSizeChangedAfterLoadingSizesTheBlocksAndKeepsEveryScanInPlace) {
  // The blocks follow the host's block size of 10 when loaded; the host
  // then changes it before the experiment.
  for (const BlockSizeCase c : {BlockSizeCase{20}, BlockSizeCase{5}}) {
    SCOPED_TRACE("host block size " + std::to_string(c.globalAtStart));
    Fresh();
    AddUnit(kUnitA);
    const SimDrvSignal saw{SIMDRV_SAWTOOTH, 2.0, 0.0, 0.05, 0.0, 0};
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &saw), 0);
    SavedParameters global = kSaved;
    global.BlockSizeSetting = 0;
    const int m = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, global)), 1).number;
    simhost::SetGlobalBlockSize(c.globalAtStart);
    RunPlan plan;
    plan.until = [&] { return simhost::Delivered(m, 0).size() >= 4; };
    RunOnClock(plan);
    const auto& blocks = simhost::Delivered(m, 0);
    ASSERT_GE(blocks.size(), 4u);
    // Whatever the blocks hold, sample j of a block starting at time t is
    // the scan taken at t, and no scan is skipped.
    uint32_t next = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
      SCOPED_TRACE("block " + std::to_string(b));
      EXPECT_DOUBLE_EQ(blocks[b].startTime, BlockStart(kStartMs, ScanOffsetMs, next, 0.1));
      // The host's block size at the start, for the buffer and the blocks.
      ASSERT_EQ(blocks[b].samples.size(), c.globalAtStart);
      for (size_t j = 0; j < blocks[b].samples.size(); ++j) {
        EXPECT_FLOAT_EQ(blocks[b].samples[j],
                        Expected(saw, next + static_cast<int64_t>(j), kPeriodNs));
      }
      next += static_cast<uint32_t>(blocks[b].samples.size());
    }
  }
}

class AnimatedExperimentTest : public ScenarioTest {
 protected:
  simhost::HostOptions Options() const override {
    simhost::HostOptions o;
    o.animation = 1;
    return o;
  }
};

TEST_F(AnimatedExperimentTest, ActivityIndicatorGrowsRedThenShrinksWithTheHostsPens) {
  AddUnit(kUnitA);
  SavedParameters oneScan = kSaved;
  oneScan.BlockSizeSetting = 1;
  const int m = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}, {2}}, oneScan)), 2).number;
  HGDIOBJ red = nullptr, green = nullptr;
  for (const auto& l : simhost::Record().lookups) {
    if (l.name == "hPipePenRed") red = reinterpret_cast<HGDIOBJ>(l.answer);
    if (l.name == "hPipePenGreen") green = reinterpret_cast<HGDIOBJ>(l.answer);
  }
  ASSERT_NE(red, nullptr);
  ASSERT_NE(green, nullptr);

  automation::ClearSegments();
  RunPlan plan;
  plan.until = [&] { return simhost::Delivered(m, 1).size() >= 15; };
  RunOnClock(plan);
  ASSERT_EQ(simhost::Delivered(m, 1).size(), 15u);

  // Four segments per output and block; the 15th block of each output is
  // drawn with the phase after 14 blocks, -6: red over 6 pixels.
  const auto segments = automation::Segments();
  ASSERT_EQ(segments.size(), 15u * 2u * 4u);
  HWND window = ModuleWindow(simhost::Module(m));
  for (int output = 0; output < 2; ++output) {
    SCOPED_TRACE("output " + std::to_string(output));
    const int y = OutputConnectionY(simhost::OutputChannel(m, output));
    const int x0 = OutputConnectionX(simhost::OutputChannel(m, output));
    const size_t first = (14u * 2u + static_cast<size_t>(output)) * 4u;
    const std::array<automation::Segment, 4> want = {{
        {window, {x0 + 1, y}, {x0 + 7, y}, red},
        {window, {x0 + 1, y - 1}, {x0 + 7, y - 1}, red},
        {window, {x0 + 7, y}, {x0 + 11, y}, green},
        {window, {x0 + 7, y - 1}, {x0 + 11, y - 1}, green},
    }};
    for (size_t s = 0; s < want.size(); ++s) {
      const auto& got = segments[first + s];
      EXPECT_EQ(got.window, want[s].window) << s;
      EXPECT_EQ(got.from.x, want[s].from.x) << s;
      EXPECT_EQ(got.from.y, want[s].from.y) << s;
      EXPECT_EQ(got.to.x, want[s].to.x) << s;
      EXPECT_EQ(got.to.y, want[s].to.y) << s;
      EXPECT_EQ(got.pen, want[s].pen) << s;
    }
    EXPECT_EQ(ActivityPhase(simhost::ChannelRun(m, output)), -5);
  }
  EXPECT_EQ(automation::LiveDeviceContexts(), 0u);

  // Without animation nothing is drawn; the phase still advances.
  simhost::SetAnimation(0);
  automation::ClearSegments();
  plan.until = [&] { return simhost::Delivered(m, 1).size() >= 15 + 3; };
  RunOnClock(plan);
  EXPECT_TRUE(automation::Segments().empty());
  EXPECT_EQ(ActivityPhase(simhost::ChannelRun(m, 0)), 3);
}

TEST_F(ExperimentTest, ChannelsOnPlacesOutOfOrderEachDeliverTheirOwnInput) {
  // The scan follows rows, inputs and counters in physical order; the
  // channels name their places in any order and still get their own values.
  AddUnit(kUnitA);
  struct Input {
    int row;
    InputConfiguration configuration;
    float volts;
  };
  const std::array<Input, 4> inputs = {{{3, InputConfiguration::SingleEndedHigh, 1.5f},
                                        {5, InputConfiguration::Differential, 3.0f},
                                        {3, InputConfiguration::SingleEndedLow, 0.25f},
                                        {1, InputConfiguration::Differential, -2.0f}}};
  std::vector<AnalogChannel> channels;
  for (const Input& in : inputs) {
    const SimDrvSignal constant{SIMDRV_CONSTANT, 0.0, in.volts, 0.0, 0.0, 0};
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, in.row, static_cast<int>(in.configuration), &constant),
              0);
    channels.push_back({static_cast<uint32_t>(in.row), 2, AnalogFlags(in.configuration)});
  }
  const SimDrvCounterInput slow{10.0, 0.5, 0.0}, fast{40.0, 0.5, 0.0};
  ASSERT_EQ(SimDrvSetCounterInput(kUnitA, 4, &slow), 0);
  ASSERT_EQ(SimDrvSetCounterInput(kUnitA, 2, &fast), 0);

  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, channels, kSaved)), 4).number;
  const int fi = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{4}, {2}}, kSaved)), 2).number;
  RunPlan plan;
  plan.until = [&] { return AllHaveBlocks({{ai, 3}, {fi, 1}}, 3); };
  RunOnClock(plan);
  EXPECT_TRUE(MessageTexts().empty());

  for (int i = 0; i < 4; ++i) {
    const float volts = inputs[static_cast<size_t>(i)].volts;
    ExpectBlocks(ai, i, [volts](int64_t) { return volts; });
  }
  ExpectBlocks(fi, 0, [](int64_t) { return 10.0f; });
  ExpectBlocks(fi, 1, [](int64_t) { return 40.0f; });
}

struct RunWriteFailureCase {
  const char* what;
  int failingCall;  // DrvWriteDigital calls, the initial state's first
  int code;
  std::string message;
};

TEST_F(ExperimentTest, DigitalWriteRefusedDuringTheRunStopsItOnceAndKeepsTheDataDelivered) {
  // The output's input is Low for 40 samples, then changes at every sample:
  // blocks of two samples then ask for Low and High, two writes a block.
  const RunWriteFailureCase cases[] = {
      {"unit unplugged, the block's only write", 2, 100, std::string(kNotFound) + kUnitA},
      {"driver error, a later write of the block succeeds", 5, 31, "Hardware Error : 0x1f\n'abc'"},
  };
  const SimDrvSignal saw{SIMDRV_SAWTOOTH, 2.0, 0.0, 0.1, 0.0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit(kUnitA);
    SimDrvSetErrorText(31, "abc");
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &saw), 0);
    const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
    const int dout = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1}, true, kSaved)), 1).number;
    simhost::InputSource source;
    source.waveform = [](uint64_t n) { return n >= 40 && n % 2 == 1 ? 5.0f : 0.0f; };
    source.blockSamples = 2;
    simhost::SetInputSource(dout, 0, source);
    ASSERT_EQ(SimDrvSetFault("DrvWriteDigital", c.failingCall, c.code, 0), 0);

    RunPlan plan;
    plan.maxCycles = 200;
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_TRUE(r.stopRequested);
    EXPECT_EQ(simhost::Record().stopRequests, 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
    EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
    // Every block delivered before the failure is there, in its place.
    EXPECT_GE(simhost::Delivered(ai, 0).size(), 4u);
    ExpectBlocks(ai, 0, [&](int64_t k) { return Expected(saw, k, kPeriodNs); });
  }
}

TEST_F(ExperimentTest, BlockTheHostDoesNotGiveLeavesLaterTimeStampsOfThatOutputInPlace) {
  AddUnit(kUnitA);
  const SimDrvSignal sine{SIMDRV_SINE, 2.0, 0.0, 0.5, 0.0, 0};
  const SimDrvSignal saw{SIMDRV_SAWTOOTH, 1.0, 0.5, 0.2, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &sine), 0);
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 2, 0, &saw), 0);
  const int m = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}, {2}}, kSaved)), 2).number;
  RunPlan plan;
  plan.until = [&] {
    // The host has no block for output 1 while output 0 gets its third.
    const size_t delivered = simhost::Delivered(m, 0).size();
    simhost::SetOutputBlockAvailable(m, 1, delivered != 2);
    return delivered >= 6;
  };
  RunOnClock(plan);
  EXPECT_TRUE(MessageTexts().empty());
  ExpectBlocks(m, 0, [&](int64_t k) { return Expected(sine, k, kPeriodNs); });

  const auto& all = simhost::Delivered(m, 0);
  const auto& gap = simhost::Delivered(m, 1);
  ASSERT_EQ(gap.size() + 1, all.size());
  for (size_t b = 0; b < gap.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const size_t scanBlock = b < 2 ? b : b + 1;  // the third block went missing
    EXPECT_DOUBLE_EQ(gap[b].startTime, all[scanBlock].startTime);
    ASSERT_EQ(gap[b].samples.size(), 4u);
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_FLOAT_EQ(gap[b].samples[j],
                      Expected(saw, static_cast<int64_t>(scanBlock * 4 + j), kPeriodNs));
    }
  }
}

// A host that calls back late and irregularly, but never so late that the
// units' buffer overflows: each late block is fetched in a later cycle, so
// no scan is lost and every block of every class keeps its time stamp.
TEST_F(ExperimentTest, LateAndIrregularCallbacksLoseNoScanAndShiftNoTimeStamp) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  SimDrvSetBufferScans(16);  // four blocks
  const SimDrvSignal sine{SIMDRV_SINE, 4.0, 0.5, 0.25, 0.0, 0};
  const SimDrvSignal saw{SIMDRV_SAWTOOTH, 2.0, 0.0, 0.1, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &sine), 0);
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitB, 2, 0, &saw), 0);
  const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
  ASSERT_EQ(SimDrvSetLinePattern(kUnitB, 3, &counting), 0);
  const SimDrvCounterInput pulses{20.0, 0.5, 0.0};
  ASSERT_EQ(SimDrvSetCounterInput(kUnitA, 1, &pulses), 0);

  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
  const int fi = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1, 2}}, kSaved)), 1).number;
  const int di = Restore("VRNX_DI", Bytes(DigitalBlock(kUnitB, {3}, false, kSaved)), 1).number;
  const int ai2 = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitB, {{2}}, kSaved)), 1).number;
  const std::vector<std::pair<int, int>> outputs = {{ai, 0}, {fi, 0}, {di, 0}, {ai2, 0}};

  // Milliseconds the host lets pass before its next round: on time, not at
  // all, up to three blocks late (the fourth would overflow the buffer).
  const double lateness[] = {400, 0, 1200, 0, 0, 0, 50, 1150, 0, 0, 0, 0, 400, 800, 0, 0};
  size_t round = 0;
  RunPlan plan;
  plan.stepMs = 0.0;
  plan.until = [&] {
    SimDrvAdvanceClock(lateness[round++ % std::size(lateness)]);
    return AllHaveBlocks(outputs, 24);
  };
  const simhost::ExperimentResult r = RunOnClock(plan);
  EXPECT_FALSE(r.stopRequested);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(StartTimeMs.load(), kStartMs);

  ExpectBlocks(ai, 0, [&](int64_t k) { return Expected(sine, k, kPeriodNs); });
  ExpectBlocks(ai2, 0, [&](int64_t k) { return Expected(saw, k, kPeriodNs); });
  ExpectBlocks(fi, 0, [](int64_t) { return 20.0f; });
  ExpectBlocks(di, 0, [](int64_t k) { return (k >> 2) & 1 ? 5.0f : 0.0f; });
  for (auto [module, output] : outputs) {
    EXPECT_EQ(simhost::Delivered(module, output).size(), simhost::Delivered(ai, 0).size())
        << "module " << module;
  }
}

// Later experiments in the same session start afresh for every class: their
// time stamps from their own start, the counters from 0, the output's initial
// state written again and its input read from its first sample; one after a
// change of rate and block size takes the new ones for every output.
struct LaterRunCase {
  float periodMs;       // 0: the settings of the run before
  uint32_t blockScans;  // the block size then
  double stepMs;        // the host's pace
};

TEST_F(ExperimentTest, LaterExperimentsOfMixedClassesStartTheirTimeAndCountersAfresh) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  const SimDrvSignal sine{SIMDRV_SINE, 4.0, 0.5, 0.25, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitB, 1, 0, &sine), 0);
  const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
  ASSERT_EQ(SimDrvSetLinePattern(kUnitA, 4, &counting), 0);
  const SimDrvCounterInput pulses{20.0, 0.5, 0.0};
  ASSERT_EQ(SimDrvSetCounterInput(kUnitA, 2, &pulses), 0);
  ASSERT_EQ(SimDrvSetCounterInput(kUnitA, 3, &pulses), 0);

  // Counter 2 totalizes, counter 3 measures the frequency.
  const int fi =
      Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{2, 1}, {3, 2}}, kSaved)), 2).number;
  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitB, {{1}}, kSaved)), 1).number;
  const int di = Restore("VRNX_DI", Bytes(DigitalBlock(kUnitA, {4}, false, kSaved)), 1).number;
  const int dout = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitB, {7}, true, kSaved)), 1).number;
  const std::vector<std::pair<int, int>> outputs = {{fi, 0}, {fi, 1}, {ai, 0}, {di, 0}};

  const LaterRunCase runs[] = {{0.0f, 4, 100.0}, {0.0f, 4, 300.0}, {50.0f, 8, 70.0}};
  for (size_t run = 0; run < std::size(runs); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const LaterRunCase c = runs[run];
    if (c.periodMs > 0) {
      SetAcquisitionParameters(0, ModuleKind::Analog, 0, c.periodMs, 1000, 0,
                               static_cast<int32_t>(c.blockScans), 1, 1);
    }
    const auto periodBeforeNs = static_cast<int64_t>(std::llround(ActualPeriodMs * 1e6));
    const size_t before = simhost::Delivered(ai, 0).size();
    simhost::InputSource source;
    source.samples = {2.0f, 0.0f, 2.0f, 0.0f};
    source.blockSamples = 2;
    simhost::SetInputSource(dout, 0, source);
    SimDrvClearCallLog();
    RunPlan plan;
    plan.stepMs = c.stepMs;
    plan.until = [&] { return AllHaveBlocks(outputs, before + 5); };
    const simhost::ExperimentResult r = RunOnClock(plan);
    for (const auto& a : r.started) EXPECT_EQ(a.result, 1) << "module " << a.module;
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(StartTimeMs.load(), kStartMs);
    const auto periodNs = static_cast<int64_t>(std::llround(ActualPeriodMs * 1e6));
    ASSERT_EQ(periodNs, c.periodMs > 0 ? static_cast<int64_t>(c.periodMs * 1e6) : periodBeforeNs);

    // 20 Hz: two edges a 100 ms scan, one a 50 ms scan.
    const float edgesPerScan = static_cast<float>(periodNs) / 50e6f;
    const size_t n = c.blockScans;
    ExpectBlocks(
        fi, 0, [&](int64_t k) { return edgesPerScan * static_cast<float>(k); }, before, n);
    ExpectBlocks(
        fi, 1, [](int64_t) { return 20.0f; }, before, n);
    ExpectBlocks(
        ai, 0, [&](int64_t k) { return Expected(sine, k, periodNs); }, before, n);
    ExpectBlocks(
        di, 0, [](int64_t k) { return (k >> 3) & 1 ? 5.0f : 0.0f; }, before, n);
    for (auto [module, output] : outputs) {
      EXPECT_EQ(simhost::Delivered(module, output).size(), simhost::Delivered(ai, 0).size());
    }

    // The initial Low, then High, Low, High, Low from the input's samples.
    const auto writes = SimDrvCalls("DrvWriteDigital");
    ASSERT_EQ(writes.size(), 5u);
    for (size_t w = 0; w < writes.size(); ++w) {
      EXPECT_EQ(writes[w].args[5], w % 2 ? 64 : 0) << "write " << w;
    }
    EXPECT_EQ(simhost::InputSamplesConsumed(dout, 0), 4u);
  }
}

class WideBlockExperimentTest : public ScenarioTest {
 protected:
  simhost::HostOptions Options() const override {
    simhost::HostOptions o;
    o.maxBlockSamples = 65535;
    return o;
  }
};

TEST_F(WideBlockExperimentTest, BlockBeyondTheSixteenBitCountKeepsLaterStartTimesOnTheirScans) {
  // 70000 scans a block: a data block states at most 65535 samples, the
  // scans beyond are dropped, and the next block starts at its own scan.
  constexpr uint32_t kScans = 70000;
  AddUnit(kUnitA);
  SimDrvSetBufferScans(4 * kScans);
  const SimDrvSignal saw{SIMDRV_SAWTOOTH, 2.0, 0.0, 0.001, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &saw), 0);
  SavedParameters wide = kSaved;
  wide.BlockSizeSetting = kScans;
  const int m = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, wide)), 1).number;
  RunPlan plan;
  plan.stepMs = 100.0 * kScans;
  plan.until = [&] { return simhost::Delivered(m, 0).size() >= 3; };
  RunOnClock(plan);
  EXPECT_TRUE(MessageTexts().empty());
  const auto& blocks = simhost::Delivered(m, 0);
  ASSERT_EQ(blocks.size(), 3u);
  for (size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const auto first = static_cast<uint32_t>(b * kScans);
    EXPECT_DOUBLE_EQ(blocks[b].startTime, BlockStart(kStartMs, ScanOffsetMs, first, 0.1));
    ASSERT_EQ(blocks[b].samples.size(), 65535u);
    for (size_t j : {size_t{0}, size_t{1}, size_t{65534}}) {
      EXPECT_FLOAT_EQ(blocks[b].samples[j],
                      Expected(saw, first + static_cast<int64_t>(j), kPeriodNs))
          << "sample " << j;
    }
  }
}

TEST_F(ExperimentTest, ConfigurationErrorAfterAReplacementIsShownNotTheEarlierNotFound) {
  // The first module's configuration finds the second module's unit
  // missing; the second module's preparation replaces it, and its own
  // configuration then fails with a driver error: that is what the user is
  // shown when the first module starts.
  AddUnit(kUnitA);
  AddUnit("VRNX000005");
  SimDrvSetErrorText(31, "abc");
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
  Restore("VRNX_AI", Bytes(AnalogBlock("VRNX000777", {{2}}, kSaved)), 1);
  automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
    EXPECT_EQ(name, "VRNX_HW_SELECT_NEW_DIALOG");
    EXPECT_TRUE(
        automation::Pick(automation::Control(dialog, IDC_AVAILABLE_DEVICES_LIST), "VRNX000005"));
    automation::ClickControl(dialog, IDOK);
  });
  ASSERT_EQ(SimDrvSetFault("DrvSetScanPeriod", 1, 31, 0), 0);
  RunPlan plan;
  plan.expectArming = false;
  plan.maxCycles = 0;
  const simhost::ExperimentResult r = RunOnClock(plan);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{std::string(kNotFound) + "VRNX000777",
                                                      "Hardware Error : 0x1f\n'abc'"}));
  for (const auto& a : r.started) EXPECT_EQ(a.result, 0) << "module " << a.module;
  EXPECT_EQ(DriverCalls("DrvStartTransfer"), 0u);
}

TEST_F(ExperimentTest, UnitNotFoundWhileConfiguringIsShownAsNotFound) {
  // The driver loses the unit while the first output configures; the
  // module's second output finds the unit listed again. The user reads
  // that the unit was not found, not a hardware error with code 0.
  AddUnit(kUnitA);
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}, {2}}, kSaved)), 2);
  for (const int code : {2, 100, 115}) {
    SCOPED_TRACE(code);
    automation::ClearMessageBoxes();
    ASSERT_EQ(SimDrvSetFault("DrvSetScanPeriod", 1, code, 0), 0);
    RunPlan plan;
    plan.expectArming = false;
    plan.maxCycles = 0;
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{std::string(kNotFound) + kUnitA});
    ASSERT_EQ(r.started.size(), 1u);
    EXPECT_EQ(r.started[0].result, 0);
  }
  EXPECT_EQ(DriverCalls("DrvStartTransfer"), 0u);
}

TEST_F(ExperimentTest, ReplacedUnitFoundAtTheNextRunIsNoLongerMissing) {
  // After a replacement the next run asks for a rate the units cannot make:
  // it warns and runs.
  AddUnit("VRNX000005");
  const SimDrvSignal level{SIMDRV_CONSTANT, 0.0, 1.25, 0.0, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal("VRNX000005", 1, 0, &level), 0);
  const int m = Restore("VRNX_AI", Bytes(AnalogBlock("VRNX000777", {{1}}, kSaved)), 1).number;
  automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
    automation::ClickControl(dialog, IDOK);  // the one available unit is selected
  });
  RunPlan plan;
  plan.until = [&] { return simhost::Delivered(m, 0).size() >= 2; };
  simhost::ExperimentResult r = RunOnClock(plan);
  ASSERT_EQ(r.started.size(), 1u);
  EXPECT_EQ(r.started[0].result, 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{std::string(kNotFound) + "VRNX000777"});

  // 1 ms asked; one entry of 0.125 ms and the scan overhead make 1.13 ms.
  SetAcquisitionParameters(0, ModuleKind::Analog, 0, 1.0f, 1000, 1, 4, 1, 1);
  automation::ClearMessageBoxes();
  const size_t before = simhost::Delivered(m, 0).size();
  plan.stepMs = 10.0;
  plan.until = [&] { return simhost::Delivered(m, 0).size() >= before + 2; };
  r = RunOnClock(plan);
  ASSERT_EQ(r.started.size(), 1u);
  EXPECT_EQ(r.started[0].result, 1);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{std::string(kSampleRateChanged) + "1.1300 mSec"});
  EXPECT_GE(simhost::Delivered(m, 0).size(), before + 2);
}

}  // namespace
}  // namespace scenario
