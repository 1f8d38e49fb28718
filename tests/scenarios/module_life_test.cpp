// A module's life through the host's messages: the block a new module
// writes, a creation the unit has no place for, a start without preparation,
// and the errors of a start (a failed configuration, a refused digital output
// write) as the user meets them.
#include "modules/modules.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

// MessageTexts is compared with this as a whole string, so the CR LF and the final period count.
constexpr char kNoChannel[] = "Error :\r\nMaximum number of channels in use.";

// The two words are expected in every channel's entry, not just in the claimed first one.
struct DefaultsCase {
  const char* className;
  const char* shortName;
  size_t blockSize;
  uint32_t word448;
  uint32_t word512;
  int32_t inputs, outputs;  // what the module takes when the host gives none
};

// Copies the bytes instead of casting the pointer, which keeps clear of alignment and aliasing
// rules. It checks no bounds: offset + 4 must lie within the block, so callers assert the block's
// size first.
uint32_t WordAt(const std::vector<uint8_t>& block, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, block.data() + offset, sizeof v);
  return v;
}

class ModuleLifeTest : public ScenarioTest {};

TEST_F(ModuleLifeTest, NewModuleWritesItsClassDefaultsAndClaimsOnlyItsFirstPlace) {
  const DefaultsCase cases[] = {
      {"VRNX_AI", "Vrnx A/D", 656, 2, 0x700008, 0, 1},
      {"VRNX_FI", "Vrnx F/P", 784, 2, 8, 0, 1},
      {"VRNX_DI", "Vrnx DIN", 656, 0, 0, 0, 1},
      {"VRNX_DO", "Vrnx DOUT", 656, 1, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    // A new host for each class, so that place 0 is free again and no message of the case before
    // is counted.
    Fresh();
    AddUnit(kUnitA);
    const int n = CreateOnUnit(c.className, kUnitA);
    ASSERT_NE(n, 0);
    const std::vector<uint8_t> block = simhost::SettingsBlock(n);
    ASSERT_EQ(block.size(), c.blockSize);
    for (size_t i = 0; i < kSettingsChannels; ++i) {
      SCOPED_TRACE("channel " + std::to_string(i));
      // The names take 24 bytes each, so sixteen of them end at 384, where the arrays of 4-byte
      // words begin. The string is read up to its terminator, which must therefore lie within the
      // entry.
      const std::string name(reinterpret_cast<const char*>(block.data() + 24 * i));
      EXPECT_EQ(name, std::string(c.shortName) + " " + std::to_string(i));
      // Only channel 0 is switched on in a new block; the other entries carry the same defaults
      // but stay at 0.
      EXPECT_EQ(WordAt(block, 384 + 4 * i), i == 0 ? 1u : 0u);
      EXPECT_EQ(WordAt(block, 448 + 4 * i), c.word448);
      EXPECT_EQ(WordAt(block, 512 + 4 * i), c.word512);
      if (c.blockSize == 784) {
        EXPECT_EQ(WordAt(block, 576 + 4 * i), 0u) << "debounce 0 mSec";
        EXPECT_EQ(WordAt(block, 640 + 4 * i), 0u) << "spare";
      }
    }
    // The 784-byte block has two more arrays of sixteen words, at 576 and 640. These 128 bytes
    // move the unit name from 576 to 704.
    const size_t unitAt = c.blockSize == 784 ? 704 : 576;
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + unitAt), kUnitA);
    ModuleRecord* record = simhost::Module(n);
    EXPECT_EQ(ModuleInputCount(record), c.inputs);
    EXPECT_EQ(ModuleOutputCount(record), c.outputs);

    // The block alone does not prove the claim: the shared unit table must hold the module's
    // number at the first place and 0, meaning unclaimed, at the next.
    const int32_t u = ModuleUnit(record);
    const std::string cls = c.className;
    if (cls == "VRNX_AI") {
      EXPECT_EQ(UnitTable.Analog[u].Owner[0][0], n);
      EXPECT_EQ(UnitTable.Analog[u].Gain[0][0], 0x18);
      EXPECT_EQ(UnitTable.Analog[u].Flags[0][0], 0x700008);
      EXPECT_EQ(UnitTable.Analog[u].Owner[1][0], 0);
    } else if (cls == "VRNX_FI") {
      EXPECT_EQ(UnitTable.Counters[u].Owner[0], n);
      EXPECT_EQ(UnitTable.Counters[u].Setting[0], 8);
      EXPECT_EQ(UnitTable.Counters[u].Flags[0], 0x080000);
      EXPECT_EQ(UnitTable.Counters[u].Owner[1], 0);
    } else {
      EXPECT_EQ(UnitTable.Digital[u].Owner[0], n);
      // Digital flags match the block's word at 448, whereas the analog flags above match the one
      // at 512.
      EXPECT_EQ(UnitTable.Digital[u].Flags[0], static_cast<int32_t>(c.word448));
      EXPECT_EQ(UnitTable.Digital[u].Owner[1], 0);
    }
    EXPECT_TRUE(MessageTexts().empty());
  }
}

TEST_F(ModuleLifeTest, CreationWithoutAFreePlaceIsRefusedAndLeavesNoBinding) {
  AddUnit(kUnitA);
  // Four channels take all the unit's counters, so the creation that follows finds none.
  const int holder =
      Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}, {2}, {3}, {4}}, kSaved)), 4).number;
  const int32_t u = ModuleUnit(simhost::Module(holder));
  EXPECT_EQ(CreateOnUnit("VRNX_FI", kUnitA), 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kNoChannel});
  // Still 1: the refused module must not have been counted, nor, as the next loop checks, have
  // taken over a counter from the holder.
  EXPECT_EQ(UnitTable.ModuleCounts[u][static_cast<int>(ModuleKind::Counter)], 1);
  for (int k = 0; k < kCounters; ++k) EXPECT_EQ(UnitTable.Counters[u].Owner[k], holder) << k;

  // The host gives the refused module's number to the next one: it is
  // bound once and delivers its counter like any other module.
  ASSERT_TRUE(simhost::DeleteModule(holder));
  const int next = CreateOnUnit("VRNX_FI", kUnitA);
  ASSERT_NE(next, 0);
  // Looked up again, because the index found for the holder need not apply once that module is
  // deleted.
  const int32_t nu = ModuleUnit(simhost::Module(next));
  EXPECT_EQ(UnitTable.ModuleCounts[nu][static_cast<int>(ModuleKind::Counter)], 1);
  const SimDrvCounterInput pulses{30.0, 0.5, 0.0};
  ASSERT_EQ(SimDrvSetCounterInput(kUnitA, 1, &pulses), 0);
  RunPlan plan;
  // Ends the run after three blocks. The plan's own end is not a stop request, so one seen below
  // would mean that a module failed.
  plan.until = [&] { return simhost::Delivered(next, 0).size() >= 3; };
  const simhost::ExperimentResult r = RunOnClock(plan);
  EXPECT_FALSE(r.stopRequested);
  ASSERT_GE(simhost::Delivered(next, 0).size(), 3u);
  EXPECT_FLOAT_EQ(simhost::Delivered(next, 0)[2].samples[0], 30.0f);

  // Deleted, it leaves the unit record free.
  ASSERT_TRUE(simhost::DeleteModule(next));
  // A binding left behind by the refused creation would keep these totals above zero even now.
  EXPECT_EQ(UnitTable.UnitsInUse, 0);
  EXPECT_EQ(UnitTable.BoundModuleTotal, 0);
}

// The host may send 105 again to a module it has restored (a block given
// anew): the module keeps its unit and its places, and nothing of it is
// left behind once it is deleted.
TEST_F(ModuleLifeTest, ASecondRestoreKeepsTheModuleOnItsPlacesAndItsDeleteFreesThem) {
  AddUnit(kUnitA);
  const SimDrvSignal level{SIMDRV_CONSTANT, 0.0, 1.25, 0.0, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 3, 0, &level), 0);
  const int m = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{3}, {5}}, kSaved)), 2).number;
  ASSERT_NE(m, 0);
  const int32_t u = ModuleUnit(simhost::Module(m));
  const UnitTableData before = UnitTable;
  const std::vector<uint8_t> blockBefore = simhost::SettingsBlock(m);

  EXPECT_EQ(simhost::SendModuleMessage(m, 105), 1);
  EXPECT_EQ(ModuleUnit(simhost::Module(m)), u);
  EXPECT_EQ(std::memcmp(&before, &UnitTable, sizeof before), 0) << "same unit, slots and places";
  EXPECT_EQ(simhost::SettingsBlock(m), blockBefore);
  EXPECT_TRUE(MessageTexts().empty());

  RunPlan plan;
  plan.until = [&] { return simhost::Delivered(m, 0).size() >= 2; };
  RunOnClock(plan);
  const auto lists = SimDrvCalls("DrvSetScanList");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].entries, (std::vector<int32_t>{3, 5}));
  ASSERT_GE(simhost::Delivered(m, 0).size(), 2u);
  for (float v : simhost::Delivered(m, 0)[1].samples) EXPECT_FLOAT_EQ(v, 1.25f);

  ASSERT_TRUE(simhost::DeleteModule(m));
  EXPECT_EQ(UnitTable.UnitsInUse, 0);
  EXPECT_EQ(UnitTable.BoundModuleTotal, 0);
  EXPECT_EQ(UnitTable.Analog[u].Owner[2][0], 0);
  EXPECT_EQ(UnitTable.Analog[u].Owner[4][0], 0);
  // The next module the host makes under that number binds the same unit
  // and takes the first free place.
  const int next = CreateOnUnit("VRNX_AI", kUnitA);
  ASSERT_EQ(next, m);
  EXPECT_EQ(ModuleUnit(simhost::Module(next)), u);
  EXPECT_EQ(UnitTable.Analog[u].Owner[0][0], next);
  EXPECT_EQ(UnitTable.ModuleCounts[u][static_cast<int>(ModuleKind::Analog)], 1);
}

// A unit still missing after the replacement dialog leaves nothing to
// acquire: the host is asked to stop at the start, once, not while it is
// preparing.
TEST_F(ModuleLifeTest, AUnitStillMissingAtPreparationAsksForTheStopAtTheStartOnce) {
  AddUnit(kUnitA);
  const int lost = Restore("VRNX_AI", Bytes(AnalogBlock("VRNX000777", {{1}}, kSaved)), 1).number;
  const int kept = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}}, kSaved)), 1).number;
  automation::QueueDialogHandler(
      [](HWND dialog, const std::string&) { automation::ClickControl(dialog, IDCANCEL); });
  EXPECT_EQ(simhost::SendModuleMessage(lost, 201, 0), 1);
  EXPECT_EQ(simhost::SendModuleMessage(kept, 201, 0), 1);
  EXPECT_EQ(simhost::Record().stopRequests, 0) << "no stop while preparing";
  const std::string missing = "Error :\r\nVornex not found.\r\nVRNX000777";
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{missing, missing}));

  EXPECT_EQ(simhost::SendModuleMessage(lost, 106), 0);
  EXPECT_EQ(simhost::Record().stopRequests, 1);
  EXPECT_EQ(simhost::SendModuleMessage(kept, 106), 0);
  EXPECT_EQ(simhost::Record().stopRequests, 1) << "asked once";
  EXPECT_EQ(DriverCalls("DrvStartTransfer"), 0u);
  EXPECT_EQ(MessageTexts().size(), 2u);
  for (int m : {lost, kept}) EXPECT_EQ(simhost::SendModuleMessage(m, 107), 1);
  EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
}

TEST_F(ModuleLifeTest, StartWithoutPreparationAnswersZeroAndTouchesNothing) {
  AddUnit(kUnitA);
  const int m = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
  // Drops the calls made while adding the unit and restoring the module, so that the count below
  // covers the start alone.
  SimDrvClearCallLog();
  EXPECT_EQ(simhost::SendModuleMessage(m, 106), 0);
  EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
  EXPECT_EQ(SimDrvCallCount(), 0);
  EXPECT_TRUE(MessageTexts().empty());
}

struct ConfigurationFailureCase {
  // The order of the classes is also the order in which the modules are expected to start.
  const char* what;
  std::vector<std::string> classes;  // restored in this order, one channel each
};

TEST_F(ModuleLifeTest, FailedConfigurationIsReportedOnceByTheFirstModuleToStart) {
  // The later preparations retry and get 2104 from the configuration that
  // stopped half way; the user still sees the error that stopped it.
  const ConfigurationFailureCase cases[] = {
      {"two input modules", {"VRNX_AI", "VRNX_FI"}},
      {"a digital output module starts first", {"VRNX_DO", "VRNX_AI"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit(kUnitA);
    // Error 31 appears in the message as 0x1f, followed by this text in quotes.
    SimDrvSetErrorText(31, "no period");
    std::vector<int> modules;
    for (const std::string& cls : c.classes) {
      std::vector<uint8_t> block;
      if (cls == "VRNX_AI") block = Bytes(AnalogBlock(kUnitA, {{1}}, kSaved));
      if (cls == "VRNX_FI") block = Bytes(FrequencyBlock(kUnitA, {{1}}, kSaved));
      if (cls == "VRNX_DO") block = Bytes(DigitalBlock(kUnitA, {1}, true, kSaved));
      modules.push_back(Restore(cls, block, 1).number);
    }
    // Every configuration asks for the shortest period first.
    ASSERT_EQ(SimDrvSetFault("DrvSetScanPeriod", 1, 31, 1), 0);
    // No process callback runs: the case is judged by the answers to preparation and start alone.
    RunPlan plan;
    plan.expectArming = false;
    plan.maxCycles = 0;
    const simhost::ExperimentResult r = RunOnClock(plan);
    for (const auto& a : r.prepared) EXPECT_EQ(a.result, 1) << "nothing is shown while preparing";
    ASSERT_EQ(r.started.size(), modules.size());
    // Every start answers 0, also those after the first, although only one message is shown.
    for (size_t i = 0; i < modules.size(); ++i) {
      EXPECT_EQ(r.started[i].module, modules[i]);
      EXPECT_EQ(r.started[i].result, 0) << "module " << modules[i];
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Hardware Error : 0x1f\n'no period'"});
    EXPECT_EQ(DriverCalls("DrvStartTransfer"), 0u);
    EXPECT_EQ(DriverCalls("DrvWriteDigital"), 0u);
    EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
  }
}

constexpr char kInvalidChannel[] = "Error :\r\nInvalid channel selected.";

// Hands all the samples over as a single block. The size is taken from source.samples because the
// parameter has been moved from by then; it must fit in 16 bits.
void Feed(int module, int input, std::vector<float> samples) {
  simhost::InputSource source;
  source.samples = std::move(samples);
  source.blockSamples = static_cast<uint16_t>(source.samples.size());
  simhost::SetInputSource(module, input, source);
}

TEST_F(ModuleLifeTest, RefusedInitialStateStopsTheWritesAndFailsTheStart) {
  AddUnit(kUnitA);
  const int m = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1, 2, 3}, true, kSaved)), 3).number;
  ASSERT_EQ(SimDrvSetFault("DrvWriteDigital", 2, 17, 0), 0);
  RunPlan plan;
  plan.expectArming = false;
  plan.maxCycles = 0;
  const simhost::ExperimentResult r = RunOnClock(plan);
  ASSERT_EQ(r.started.size(), 1u);
  EXPECT_EQ(r.started[0].module, m);
  EXPECT_EQ(r.started[0].result, 0);
  // Shown when the write is refused, and once more by the start that finds
  // the write's error pending.
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kInvalidChannel, kInvalidChannel}));
  const auto writes = SimDrvCalls("DrvWriteDigital");
  ASSERT_EQ(writes.size(), 2u) << "line 3 is not written";
  EXPECT_EQ(writes[0].args[6], 1);
  EXPECT_EQ(writes[1].args[6], 2);
}

struct WriteFailureCase {
  const char* what;
  // With two lines the initial states are calls 1 and 2, so 3 is the first write of the run.
  int failingCall;  // counted from the initial states' writes
};

TEST_F(ModuleLifeTest, WriteRefusedDuringTheRunIsReportedOnceWhicheverWriteOfTheBlockFailed) {
  // Two lines, both Low at the start (writes 1 and 2); the first input's
  // block asks for High, Low (writes 3 and 4), the second's for High.
  const WriteFailureCase cases[] = {
      {"a later write of the block succeeds", 3},
      {"the block's last write fails", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit(kUnitA);
    const int m = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1, 2}, true, kSaved)), 2).number;
    // 2.0 asks for High and 0.0 for Low. When call 3 fails, call 4 still succeeds and must not
    // wipe out the pending error.
    Feed(m, 0, {2.0f, 0.0f});
    Feed(m, 1, {2.0f});
    ASSERT_EQ(SimDrvSetFault("DrvWriteDigital", c.failingCall, 17, 0), 0);
    RunPlan plan;
    plan.expectArming = false;
    // Five rounds are allowed, so a count of 1 shows that the stop request ended the run and not
    // this limit.
    plan.maxCycles = 5;
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{kInvalidChannel});
    EXPECT_TRUE(r.stopRequested);
    EXPECT_EQ(r.cycles, 1u) << "stopped in the first round";
    EXPECT_EQ(simhost::Record().stopRequests, 1);
    EXPECT_EQ(simhost::InputSamplesConsumed(m, 0), 2u) << "the block's later samples are written";
    EXPECT_EQ(simhost::InputSamplesConsumed(m, 1), 0u) << "no input served after the report";
  }
}

}  // namespace
}  // namespace scenario
