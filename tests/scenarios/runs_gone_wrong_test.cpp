// Runs that go wrong where no step of the experiment says what happens: a
// configuration that never runs, a unit unplugged in the middle of a run of
// several classes, a driver that keeps refusing to hand out scans. Whatever
// went wrong, the user is told once and plainly, and nothing of the driver's
// or the host's is left behind.
#include <functional>
#include <string>
#include <vector>

#include "modules/modules.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

class RunsGoneWrongTest : public ScenarioTest {};

// Blocks of four scans in order from the run's first scan: each stamped at
// its first scan, scan k holding value(k).
void ExpectBlocksOfFourScans(const std::vector<simhost::DeliveredBlock>& blocks,
                             const std::function<float(uint32_t)>& value) {
  for (size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const auto n = static_cast<uint32_t>(b * 4);
    EXPECT_DOUBLE_EQ(blocks[b].startTime,
                     BlockStart(kStartMs, ScanOffsetMs, n, ActualPeriodMs / 1000.0));
    ASSERT_EQ(blocks[b].samples.size(), 4u);
    for (uint32_t j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(blocks[b].samples[j], value(n + j));
  }
}

// Configurations that open the driver's handle and never start a run: the
// next configuration would close it, but when the host unloads the
// extension instead, the extension itself must.
TEST_F(RunsGoneWrongTest, AHandleNoRunClosedIsClosedWhenTheExtensionUnloads) {
  struct Case {
    const char* what;
    bool analog;                 // an input module besides the output module
    const char* faultOperation;  // null: none
  };
  const Case cases[] = {
      {"digital outputs only", false, nullptr},
      {"period refused", true, "DrvSetScanPeriod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit(kUnitA);
    if (c.analog) Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
    const int dout = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1}, true, kSaved)), 1).number;
    simhost::InputSource source;
    source.waveform = [](uint64_t n) { return n % 2 == 1 ? 5.0f : 0.0f; };
    simhost::SetInputSource(dout, 0, source);
    if (c.faultOperation != nullptr) {
      ASSERT_EQ(SimDrvSetFault(c.faultOperation, 1, 31, 0), 0);
    }
    RunPlan plan;
    plan.expectArming = false;
    plan.maxCycles = 20;
    RunOnClock(plan);
    EXPECT_EQ(MessageTexts().size(), c.faultOperation != nullptr ? 1u : 0u);
    ASSERT_GE(SimDrvOpenHandleCount(), 1) << "the configuration opened a handle";

    EXPECT_EQ(simhost::UnloadExtension(), 1);
    EXPECT_EQ(SimDrvOpenHandleCount(), 0);
    const auto opens = SimDrvCalls("DrvOpen");
    const auto closes = SimDrvCalls("DrvClose");
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ(closes.back().args.at(0), opens.back().result) << "the acquisition's own handle";
  }
}

// A unit unplugged in the middle of a run of three classes on two units:
// the message names the unit that went, whichever module's unit was checked
// last, and every block of every class fetched before stays with its scans
// and time stamps.
TEST_F(RunsGoneWrongTest, AUnitUnpluggedMidRunIsNamedAndTheBlocksBeforeItStay) {
  constexpr int64_t kPeriodNs = 100000000;
  const char* units[] = {kUnitB, kUnitA};
  for (const char* gone : units) {
    SCOPED_TRACE(gone);
    Fresh();
    AddUnit(kUnitA);
    AddUnit(kUnitB);
    const SimDrvSignal saw{SIMDRV_SAWTOOTH, 2.0, 0.0, 0.1, 0.0, 0};
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &saw), 0);
    const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
    ASSERT_EQ(SimDrvSetLinePattern(kUnitB, 3, &counting), 0);
    const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
    const int di = Restore("VRNX_DI", Bytes(DigitalBlock(kUnitB, {3}, false, kSaved)), 1).number;
    // Checked last at the preparation: its unit is the name at hand.
    Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1, 2}}, kSaved)), 1);
    // Five blocks of 4 scans from 901 ms on are complete at 3000 ms.
    ASSERT_EQ(SimDrvUnplugUnitAt(gone, 3000.0), 0);

    RunPlan plan;
    plan.maxCycles = 200;
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_TRUE(r.stopRequested);
    EXPECT_EQ(simhost::Record().stopRequests, 1);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{std::string("Error :\r\nVornex not found.\r\n") + gone});

    const double distanceS = ActualPeriodMs / 1000.0;
    const auto& analog = simhost::Delivered(ai, 0);
    const auto& lines = simhost::Delivered(di, 0);
    EXPECT_EQ(analog.size(), 5u);
    ASSERT_EQ(lines.size(), analog.size());
    for (size_t b = 0; b < analog.size(); ++b) {
      SCOPED_TRACE("block " + std::to_string(b));
      const auto n = static_cast<uint32_t>(b * 4);
      EXPECT_DOUBLE_EQ(analog[b].startTime, BlockStart(kStartMs, ScanOffsetMs, n, distanceS));
      EXPECT_DOUBLE_EQ(lines[b].startTime, analog[b].startTime);
      ASSERT_EQ(analog[b].samples.size(), 4u);
      ASSERT_EQ(lines[b].samples.size(), 4u);
      for (uint32_t j = 0; j < 4; ++j) {
        EXPECT_FLOAT_EQ(analog[b].samples[j], Expected(saw, n + j, kPeriodNs));
        EXPECT_FLOAT_EQ(lines[b].samples[j], ((n + j) >> 2) & 1 ? 5.0f : 0.0f);
      }
    }
  }
}

// The driver keeps refusing to hand out the scans it says are waiting: the
// run ends with the driver's word, said once, instead of going on measuring
// nothing; the blocks read before stay as they were.
TEST_F(RunsGoneWrongTest, ReadsTheDriverKeepsRefusingEndTheRunWithItsCode) {
  constexpr int64_t kPeriodNs = 100000000;
  struct Case {
    int code;
    std::string message;
  };
  const Case cases[] = {
      {31, "Hardware Error : 0x1f\n'abc'"},
      {44, "Error :\r\nBuffer overrun. Acquisition stopped.\r\n"},
      {100, std::string("Error :\r\nVornex not found.\r\n") + kUnitA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Fresh();
    AddUnit(kUnitA);
    SimDrvSetErrorText(31, "abc");
    const SimDrvSignal sine{SIMDRV_SINE, 2.0, 0.5, 0.25, 0.0, 0};
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 2, 0, &sine), 0);
    const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{2}}, kSaved)), 1).number;
    Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1, 2}}, kSaved)), 1);
    ASSERT_EQ(SimDrvSetFault("DrvReadScans", 4, c.code, 1), 0);

    RunPlan plan;
    plan.maxCycles = 200;
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_TRUE(r.stopRequested);
    EXPECT_LT(r.cycles, 50u) << "the run went on after the refused read";
    EXPECT_EQ(simhost::Record().stopRequests, 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
    EXPECT_EQ(SimDrvOpenHandleCount(), 0);

    const auto& blocks = simhost::Delivered(ai, 0);
    ASSERT_EQ(blocks.size(), 3u);
    ExpectBlocksOfFourScans(blocks, [&](uint32_t k) { return Expected(sine, k, kPeriodNs); });
  }
}

// A read the driver refuses once, or twice in a row, is read again at the
// next poll: the run goes on without a word, and no block is lost, doubled
// or stamped out of place. (A driver that keeps refusing ends the run, above.)
TEST_F(RunsGoneWrongTest, AReadRefusedOnceOrTwiceIsReadAgainAndNoBlockIsLost) {
  constexpr int64_t kPeriodNs = 100000000;
  for (int refusals : {1, 2}) {
    SCOPED_TRACE(refusals);
    Fresh();
    AddUnit(kUnitA);
    const SimDrvSignal sine{SIMDRV_SINE, 2.0, 0.5, 0.25, 0.0, 0};
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 2, 0, &sine), 0);
    const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{2}}, kSaved)), 1).number;
    ASSERT_EQ(SimDrvSetFault("DrvReadScans", 3, 31, 0), 0);
    // The driver keeps one fault an operation: the second refusal is set
    // once the first is answered, for the read that follows it.
    auto refusedReads = [] {
      std::vector<size_t> at;
      const auto reads = SimDrvCalls("DrvReadScans");
      for (size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].result == 31) at.push_back(i);
      }
      return at;
    };
    bool secondSet = refusals == 1;

    RunPlan plan;
    plan.until = [&] {
      if (!secondSet && refusedReads().size() == 1) {
        secondSet = true;
        EXPECT_EQ(SimDrvSetFault("DrvReadScans", 1, 31, 0), 0);
      }
      return simhost::Delivered(ai, 0).size() >= 6;
    };
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_FALSE(r.stopRequested);
    EXPECT_TRUE(MessageTexts().empty());
    const std::vector<size_t> refused = refusedReads();
    ASSERT_EQ(refused.size(), static_cast<size_t>(refusals));
    EXPECT_EQ(refused.back() - refused.front(), static_cast<size_t>(refusals - 1))
        << "the refusals came one after the other";

    const auto& blocks = simhost::Delivered(ai, 0);
    ASSERT_GE(blocks.size(), 6u);
    ExpectBlocksOfFourScans(blocks, [&](uint32_t k) { return Expected(sine, k, kPeriodNs); });
  }
}

// A worksheet whose block size needs a scan buffer larger than the host can
// give (a gigabyte and more, still under the extension's own bound): the
// start is refused with the system's message, said once, and nothing runs.
TEST_F(RunsGoneWrongTest, ABlockLargerThanTheHostCanGiveIsRefusedAtTheStart) {
  AddUnit(kUnitA);
  SavedParameters huge = kSaved;
  huge.BlockSizeSetting = 300000000;  // 1.2 GB of one channel's floats
  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, huge)), 1).number;
  RunPlan plan;
  plan.expectArming = false;
  plan.maxCycles = 20;
  const simhost::ExperimentResult r = RunOnClock(plan);
  EXPECT_TRUE(r.stopRequested);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Error :\r\nImproper Setup:\r\nCan not start acquisition."});
  EXPECT_TRUE(simhost::Delivered(ai, 0).empty());
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u);
}

// The host starts every module a second time in the middle of the run: the
// run goes on as before, each output with the next block of scans in its
// place, none handed out twice, none stamped from the start again.
TEST_F(RunsGoneWrongTest, ASecondStartInTheRunKeepsEveryOutputsBlocksInPlace) {
  constexpr int64_t kPeriodNs = 100000000;
  AddUnit(kUnitA);
  const SimDrvSignal saw{SIMDRV_SAWTOOTH, 2.0, 0.0, 0.1, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &saw), 0);
  const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
  ASSERT_EQ(SimDrvSetLinePattern(kUnitA, 2, &counting), 0);
  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
  const int di = Restore("VRNX_DI", Bytes(DigitalBlock(kUnitA, {2}, false, kSaved)), 1).number;
  const int fi = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1, 2}}, kSaved)), 1).number;

  bool startedAgain = false;
  RunPlan plan;
  plan.until = [&] {
    if (!startedAgain && simhost::Delivered(ai, 0).size() == 3) {
      startedAgain = true;
      for (int n : simhost::ModuleNumbers()) EXPECT_EQ(simhost::SendModuleMessage(n, 106), 1);
    }
    return simhost::Delivered(ai, 0).size() >= 6;
  };
  const simhost::ExperimentResult r = RunOnClock(plan);
  ASSERT_TRUE(startedAgain);
  EXPECT_FALSE(r.stopRequested);
  EXPECT_TRUE(MessageTexts().empty());

  const std::function<float(uint32_t)> samples[] = {
      [&](uint32_t k) { return Expected(saw, k, kPeriodNs); },
      [](uint32_t k) { return (k >> 1) & 1 ? 5.0f : 0.0f; },
      [](uint32_t) { return 0.0f; },
  };
  const int modules[] = {ai, di, fi};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("module " + std::to_string(modules[i]));
    const auto& blocks = simhost::Delivered(modules[i], 0);
    ASSERT_GE(blocks.size(), 5u);
    ExpectBlocksOfFourScans(blocks, samples[i]);
  }
}

}  // namespace
}  // namespace scenario
