// What the host sees when the one acquisition meets trouble outside a plain
// run: a scan list the driver refuses, a module created while the
// experiment runs, the extension unloaded before the calibration ends, and
// far more devices than the list shows.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/dll_variables.h"
#include "modules/modules.h"
#include "resources/resource.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

class EngineFaultTest : public ScenarioTest {};

// The scan list's answer is not examined: a driver that took the list but
// answered non-zero runs as any other, and a list it did not take shows
// where the run needs it, at the arming, in the driver's words, once.
TEST_F(EngineFaultTest, TheScanListsAnswerIsNotExaminedARefusedListShowsAtTheArming) {
  struct Case {
    const char* what;
    bool listTaken;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"taken, answered 31", true, {}},
      {"not taken", false, {"Hardware Error : 0x4\n'not configured'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit(kUnitA);
    SimDrvSetErrorText(4, "not configured");
    const SimDrvSignal level{SIMDRV_CONSTANT, 0.0, 1.25, 0.0, 0.0, 0};
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &level), 0);
    ASSERT_EQ(c.listTaken ? SimDrvSetAnswerAfterWork("DrvSetScanList", 1, 31)
                          : SimDrvSetFault("DrvSetScanList", 1, 31, 0),
              0);
    const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;

    RunPlan plan;
    plan.expectArming = c.listTaken;
    plan.until = [&] {
      // Without a list the arming ends at once; let its thread get there.
      if (!c.listTaken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return simhost::Delivered(ai, 0).size() >= 3;
    };
    const simhost::ExperimentResult r = RunOnClock(plan);
    EXPECT_EQ(MessageTexts(), c.messages);
    ASSERT_EQ(r.started.size(), 1u);
    EXPECT_EQ(r.started[0].result, 1) << "the start went ahead";
    EXPECT_EQ(DriverCalls("DrvSetScanPeriod"), 2u);
    EXPECT_EQ(DriverCalls("DrvArm"), 1u);
    if (c.listTaken) {
      EXPECT_FALSE(r.stopRequested);
      ASSERT_GE(simhost::Delivered(ai, 0).size(), 3u);
      for (const auto& b : simhost::Delivered(ai, 0)) {
        ASSERT_EQ(b.samples.size(), 4u);
        for (float v : b.samples) EXPECT_FLOAT_EQ(v, 1.25f);
      }
    } else {
      EXPECT_TRUE(r.stopRequested);
      EXPECT_EQ(simhost::Record().stopRequests, 1);
      EXPECT_TRUE(simhost::Delivered(ai, 0).empty());
    }
  }
}

// OK in the device selection while the experiment runs changes nothing, so
// a module created then binds no unit, whatever an earlier selection left.
TEST_F(EngineFaultTest, AModuleCreatedWhileTheExperimentRunsBindsNoUnit) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  ASSERT_NE(CreateOnUnit("VRNX_AI", kUnitA), 0);
  const int inUseBefore = UnitTable.UnitsInUse;

  simhost::CreatedModule created{-1, -1};
  RunPlan plan;
  plan.until = [&] {
    automation::QueueDialogHandler(
        [](HWND dialog, const std::string&) { automation::ClickControl(dialog, IDOK); });
    created = simhost::CreateModule("VRNX_DI");
    return true;
  };
  RunOnClock(plan);
  EXPECT_EQ(created.number, 0) << "refused";
  EXPECT_EQ(created.result, 0);
  EXPECT_EQ(UnitTable.UnitsInUse, inUseBefore);
  EXPECT_EQ(UnitTable.ModuleCounts[0][static_cast<int>(ModuleKind::Digital)], 0);
}

// The host deletes its modules and unloads the extension while the units
// still calibrate: FinishDlabDLL returns only once the arming thread, which
// runs the extension's code, has ended, and leaves no driver handle or host
// block behind.
TEST_F(EngineFaultTest, UnloadingWhileTheUnitsCalibrateWaitsForTheArmingThread) {
  SimDrvUseVirtualClock(0);
  ASSERT_TRUE(fixtures::AddUnit(kUnitA, true, 300));
  const int ai = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
  ASSERT_EQ(simhost::SendModuleMessage(ai, 201, 0), 1);
  ASSERT_EQ(simhost::SendModuleMessage(ai, 106), 1);
  ASSERT_EQ(SimDrvWaitForArming(5000), 1);
  ASSERT_TRUE(simhost::DeleteModule(ai));
  ASSERT_EQ(EngineState.load(), AcquisitionState::Arming);

  EXPECT_EQ(simhost::UnloadExtension(), 1);
  EXPECT_EQ(automation::RunningThreads(), 0u);
  const auto calls = SimDrvCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().operation, "DrvClose");
  EXPECT_EQ(calls.back().result, 0);
  size_t arms = 0;
  for (const auto& call : calls) {
    if (call.operation != "DrvArm") continue;
    ++arms;
    EXPECT_EQ(call.result, 0) << "the calibration ran to its end";
  }
  EXPECT_EQ(arms, 1u);
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u);
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
}

// A driver that writes one entry per device it counts, thousands of them:
// the device list shows the first hundred family names and its block holds
// every entry.
TEST_F(EngineFaultTest, TheDeviceListShowsTheFirstHundredOfThousandsOfDevices) {
  SimDrvSetDeviceListHonoursCapacity(0);
  for (int i = 1; i <= 4600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "VRNX%06d", i);
    ASSERT_TRUE(fixtures::AddUnit(name));
  }
  std::vector<std::string> attached;
  automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
    attached = automation::Entries(automation::Control(dialog, IDC_ATTACHED_DEVICES_LIST));
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(simhost::ChooseMenuCommand(4992), 1);
  ASSERT_EQ(attached.size(), 100u);
  EXPECT_EQ(attached.front(), "VRNX000001");
  EXPECT_EQ(attached.back(), "VRNX000100");
}

}  // namespace
}  // namespace scenario
