// How a run ends when something other than the host ends it: a module whose
// unit is gone at its start, a refused start or initial state, a module
// pasted or deleted while the experiment runs. Whatever ended it, the user
// is told once, the host is asked once to stop, the blocks delivered before
// stay, and no module's callback calls it an internal error, even when the
// host goes on calling the callbacks for a while after the stop request.
#include <string>
#include <vector>

#include "modules/modules.h"
#include "resources/resource.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

constexpr char kNotFound[] = "Error :\r\nVornex not found.\r\n";
constexpr char kTooManyUnits[] = "Error :\r\nMaximum number of units in use.";
constexpr char kImproperSetup[] = "Error :\r\nImproper Setup:\r\nCan not start acquisition.";
constexpr char kRateChanged[] = "Warning :\r\nThe Sample Rate has been changed.\r\nNew rate : ";
// Short enough to wait for on the real clock.
constexpr int kShortCalibrationMs = 150;

class RunEndTest : public ScenarioTest {
 protected:
  // A fresh host on the real clock, set up, with nothing shown or recorded
  // yet. The real clock because a stop may come while the units calibrate:
  // it waits for the calibration to end, and no test thread moves a virtual
  // clock on meanwhile.
  void FreshOnTheRealClock(const std::function<void()>& setUp) {
    Fresh();
    SimDrvUseVirtualClock(0);
    setUp();
    automation::ClearMessageBoxes();
    simhost::ClearRecording();
  }
};

void AddShortUnit(const char* name) {
  ASSERT_TRUE(fixtures::AddUnit(name, true, kShortCalibrationMs)) << name;
}

void CancelTheReplacement() {
  automation::QueueDialogHandler([](HWND dialog, const std::string& name) {
    EXPECT_EQ(name, "VRNX_HW_SELECT_NEW_DIALOG");
    automation::ClickControl(dialog, IDCANCEL);
  });
}

// OK without a name first (refused with 2101, the dialog stays), then Cancel.
void OkWithoutANameThenCancel() {
  automation::QueueDialogHandler([](HWND dialog, const std::string& name) {
    EXPECT_EQ(name, "VRNX_HW_SELECT_NEW_DIALOG");
    automation::ClickControl(dialog, IDOK);
    if (!automation::IsDialogEnded(dialog)) automation::ClickControl(dialog, IDCANCEL);
  });
}

// Sixteen analog modules, one on each of sixteen units, so that a
// seventeenth named unit finds no record.
void SixteenUnitsInUse() {
  for (int u = 1; u <= 16; ++u) {
    char name[16];
    std::snprintf(name, sizeof name, "VRNX%06d", u);
    ASSERT_TRUE(fixtures::AddUnit(name, true, kShortCalibrationMs)) << name;
    Restore("VRNX_AI", Bytes(AnalogBlock(name, {{1}}, kSaved)), 1);
  }
}

// An experiment of a host that acts on "StopExperiment" only after `rounds`
// more rounds of process callbacks: 201 to every output, 106 to every
// module, the rounds, 107 to every module. The number of stop requests.
int RunWithLateStop(int rounds) {
  const std::vector<int> modules = simhost::ModuleNumbers();
  for (int n : modules) {
    const int32_t outputs = ModuleOutputCount(simhost::Module(n));
    for (int32_t k = 0; k < outputs; ++k) simhost::SendModuleMessage(n, 201, k);
  }
  for (int n : modules) simhost::SendModuleMessage(n, 106);
  for (int round = 0; round < rounds; ++round) {
    for (int n : modules) {
      for (const auto& c : simhost::Record().classes) {
        if (c.className == simhost::ModuleClass(n) && c.descriptor.ProcessCallback != nullptr) {
          c.descriptor.ProcessCallback(simhost::Module(n));
        }
      }
    }
  }
  for (int n : modules) simhost::SendModuleMessage(n, 107);
  return simhost::Record().stopRequests;
}

// ---------------------------------------------------------------------------
// A digital output module started after an analog module has started the
// units arming, whose block names no unit it could be bound to. (A bound
// unit that is missing fails the configuration already.)

struct StartFailureCase {
  const char* what;
  std::function<void()> setUp;  // units, modules, faults and dialog answers
  std::vector<std::string> messages;
};

std::vector<StartFailureCase> OutputWithoutItsUnitCases() {
  return {
      {"no unit name in the block",
       [] {
         AddShortUnit(kUnitA);
         Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
         simhost::RestoreModule("VRNX_DO", Bytes(DigitalBlock("", {1}, true, kSaved)), 1, 0);
         OkWithoutANameThenCancel();
       },
       {kNotFound, "Error :\r\nInvalid Device Name.", kNotFound}},
      {"a seventeenth unit",
       [] {
         SixteenUnitsInUse();
         simhost::RestoreModule("VRNX_DO", Bytes(DigitalBlock("VRNX000017", {1}, true, kSaved)), 1,
                                0);
       },
       {kTooManyUnits}},
  };
}

TEST_F(RunEndTest, OutputWithoutItsUnitAtItsStartEndsTheArmingRunOnce) {
  for (const auto& c : OutputWithoutItsUnitCases()) {
    SCOPED_TRACE(c.what);
    FreshOnTheRealClock(c.setUp);
    simhost::ExperimentOptions options;
    options.maxCycles = 50;
    const simhost::ExperimentResult r = simhost::RunExperiment(options);
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_TRUE(r.stopRequested);
    EXPECT_EQ(simhost::Record().stopRequests, 1);
    EXPECT_EQ(r.cycles, 0u) << "stopped before any process callback";
    EXPECT_EQ(DriverCalls("DrvArm"), 1u) << "the analog module had started the units";
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
    EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
    EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u);
  }
}

// ---------------------------------------------------------------------------
// A module pasted or deleted while the experiment runs: the registry change
// stops the acquisition (or, while the units arm, the run is refused when
// the arming ends), and the modules see the end of the run as any other.

struct RegistryChangeCase {
  const char* what;
  bool whileArming;
  std::function<void(int ai, int di)> change;
  std::vector<std::string> messages;
};

TEST_F(RunEndTest, ModulePastedOrDeletedWhileTheExperimentRunsEndsTheRunOnce) {
  const auto paste = [](int, int) {
    Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{2}}, kSaved)), 1);
  };
  const auto remove = [](int, int di) { ASSERT_TRUE(simhost::DeleteModule(di)); };
  const RegistryChangeCase cases[] = {
      {"a module pasted while running", false, paste, {}},
      {"another module deleted while running", false, remove, {}},
      {"a module pasted while the units arm", true, paste, {kImproperSetup}},
      {"another module deleted while the units arm", true, remove, {kImproperSetup}},
  };
  const SimDrvSignal saw{SIMDRV_SAWTOOTH, 2.0, 0.0, 0.1, 0.0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit(kUnitA);
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &saw), 0);
    const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
    const int di = Restore("VRNX_DI", Bytes(DigitalBlock(kUnitA, {1}, false, kSaved)), 1).number;

    bool changed = false;
    size_t blocksAtChange = 0;
    simhost::ExperimentOptions options;
    options.maxCycles = 300;
    options.until = [&] {
      if (!changed && c.whileArming) {
        if (SimDrvWaitForArming(5000) == 0) return true;
        c.change(ai, di);
        changed = true;
        SimDrvAdvanceClock(kArmStepMs);
        for (int i = 0; i < 5000 && EngineState.load() == AcquisitionState::Arming; ++i) Sleep(1);
        return false;
      }
      if (!changed && EngineState.load() == AcquisitionState::Arming) {
        if (SimDrvWaitForArming(5000) == 0) return true;
        SimDrvAdvanceClock(kArmStepMs);
        for (int i = 0; i < 5000 && EngineState.load() == AcquisitionState::Arming; ++i) Sleep(1);
        return false;
      }
      if (!changed && simhost::Delivered(ai, 0).size() >= 3) {
        blocksAtChange = simhost::Delivered(ai, 0).size();
        c.change(ai, di);
        changed = true;
      }
      SimDrvAdvanceClock(100.0);
      return false;
    };
    const simhost::ExperimentResult r = simhost::RunExperiment(options);
    EXPECT_TRUE(changed);
    // Asked once by the module whose fetch ended the run, and once more by
    // the report of a refused run, as for every failed fetch.
    EXPECT_TRUE(r.stopRequested);
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
    EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
    // The blocks delivered before the change stay, each on its scans.
    const auto& blocks = simhost::Delivered(ai, 0);
    EXPECT_EQ(blocks.size(), blocksAtChange);
    for (size_t b = 0; b < blocks.size(); ++b) {
      SCOPED_TRACE("block " + std::to_string(b));
      const uint32_t n = static_cast<uint32_t>(b * 4);
      EXPECT_DOUBLE_EQ(blocks[b].startTime, BlockStart(kStartMs, ScanOffsetMs, n, 0.1));
      ASSERT_EQ(blocks[b].samples.size(), 4u);
      for (size_t j = 0; j < 4; ++j) {
        EXPECT_FLOAT_EQ(blocks[b].samples[j], Expected(saw, n + j, 100000000));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Every way a start can leave the modules' shared run state failed, with a
// host that acts on the stop request only after a few more rounds.

TEST_F(RunEndTest, FailedStartIsShownAndStoppedOnceWhileTheHostGoesOnCallingBack) {
  std::vector<StartFailureCase> cases = OutputWithoutItsUnitCases();
  const std::string missing = std::string(kNotFound) + "VRNX000777";
  cases.push_back({"an analog module's unit missing at its preparation",
                   [] {
                     AddShortUnit(kUnitA);
                     Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
                     Restore("VRNX_AI", Bytes(AnalogBlock("VRNX000777", {{1}}, kSaved)), 1);
                     CancelTheReplacement();
                   },
                   {missing, missing}});
  cases.push_back({"the configuration finds a unit missing",
                   [] {
                     AddShortUnit(kUnitA);
                     Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
                     Restore("VRNX_DO", Bytes(DigitalBlock("VRNX000777", {1}, true, kSaved)), 1);
                   },
                   {missing}});
  cases.push_back({"the driver finds no unit for the scan period",
                   [] {
                     AddShortUnit(kUnitA);
                     Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
                     Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}}, kSaved)), 1);
                     ASSERT_EQ(SimDrvSetFault("DrvSetScanPeriod", 1, 100, 1), 0);
                   },
                   {std::string(kNotFound) + kUnitA}});
  cases.push_back({"a replacement at a rate the units cannot make",
                   [] {
                     AddShortUnit(kUnitA);
                     AddShortUnit(kUnitB);
                     const SavedParameters fast{1.0f, 4, 3, 1000};
                     Restore("VRNX_AI", Bytes(AnalogBlock("VRNX000777", {{1}}, fast)), 1);
                     automation::QueueDialogHandler([](HWND dialog, const std::string&) {
                       automation::ClickControl(dialog, IDOK);
                     });
                   },
                   {missing, std::string(kRateChanged) + "884.9558 Hz"}});
  cases.push_back({"an initial state refused, the unit gone, while the units arm",
                   [] {
                     AddShortUnit(kUnitA);
                     Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
                     Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1}, true, kSaved)), 1);
                     ASSERT_EQ(SimDrvSetFault("DrvWriteDigital", 1, 100, 0), 0);
                   },
                   // Shown when the write is refused and once more by the start.
                   {std::string(kNotFound) + kUnitA, std::string(kNotFound) + kUnitA}});
  cases.push_back({"an initial state refused, the unit gone, before any start",
                   [] {
                     AddShortUnit(kUnitA);
                     Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1}, true, kSaved)), 1);
                     Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
                     ASSERT_EQ(SimDrvSetFault("DrvWriteDigital", 1, 100, 0), 0);
                   },
                   // Shown when the write is refused and once more by the start.
                   {std::string(kNotFound) + kUnitA, std::string(kNotFound) + kUnitA}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshOnTheRealClock(c.setUp);
    EXPECT_EQ(RunWithLateStop(5), 1);
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_TRUE(simhost::Record().internalErrors.empty());
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
    EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
  }
}

}  // namespace
}  // namespace scenario
