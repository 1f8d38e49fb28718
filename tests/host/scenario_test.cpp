// Whole runs through the host with the extension loaded from its file: a
// module created on a simulated unit, an experiment on the virtual clock,
// a worksheet saved and loaded again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"

namespace {

constexpr char kUnit[] = "VRNX000101";

// Runs each test with the real extension loaded on one simulated unit. The unit and its signal are
// set up before the extension loads, so the module dialog has a unit to choose.
class Scenario : public ::testing::Test {
 protected:
  void SetUp() override {
    automation::Reset();
    SimDrvReset();
    ASSERT_EQ(SimDrvAddUnit(kUnit, 1), 0);
    // A constant level of 2.5, which the delivery test expects back in each block.
    const SimDrvSignal level{SIMDRV_CONSTANT, 0.0, 2.5, 0.0, 0.0, 0};
    ASSERT_EQ(SimDrvSetAnalogSignal(kUnit, 1, 0, &level), 0);
    // Time now moves when a run advances it, so time stamps do not depend on the machine's speed.
    SimDrvUseVirtualClock(1);
    SimDrvSetTimeFactor(0.0);  // no calibration wait
    ASSERT_TRUE(simhost::Create());
    ASSERT_EQ(simhost::LoadExtension(simhost::ExtensionNextToProgram()), 1);
  }

  // Some tests have already deleted the module or unloaded the extension, so the results of these
  // two calls are not checked. The accounts are read after the unload, when everything borrowed
  // must be back, and before Destroy ends the host.
  void TearDown() override {
    simhost::DeleteModule(1);
    simhost::UnloadExtension();
    EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u);
    EXPECT_TRUE(simhost::Record().violations.empty());
    simhost::Destroy();
    SimDrvUseVirtualClock(0);
  }

  // A new analog module on the first attached unit, chosen with OK.
  static int CreateAnalogModule() {
    // Queued before the module is created, because the dialog opens inside CreateModule and needs
    // its answer there.
    automation::QueueDialogHandler(
        [](HWND dialog, const std::string&) { automation::ClickControl(dialog, IDOK); });
    return simhost::CreateModule("VRNX_AI").number;
  }
};

TEST_F(Scenario, AnAnalogModuleDeliversItsUnitsSamplesWithTimeStamps) {
  const int n = CreateAnalogModule();
  ASSERT_EQ(n, 1);
  EXPECT_EQ(ModuleOutputCount(simhost::Module(n)), 1);

  simhost::ExperimentOptions run;
  run.advanceClockMs = 10.0;
  // Ends the run by result, not by cycle count: blocks lie 0.1 s apart and a cycle advances 10 ms,
  // so one block takes about ten cycles.
  run.until = [&] { return simhost::Delivered(n, 0).size() >= 12; };
  const simhost::ExperimentResult r = simhost::RunExperiment(run);
  ASSERT_EQ(r.prepared.size(), 1u);
  EXPECT_EQ(r.prepared[0].result, 1);
  ASSERT_EQ(r.started.size(), 1u);
  EXPECT_EQ(r.started[0].result, 1);
  EXPECT_FALSE(simhost::ExperimentIsRunning());
  EXPECT_TRUE(automation::MessageBoxes().empty());

  const auto& blocks = simhost::Delivered(n, 0);
  ASSERT_GE(blocks.size(), 12u);
  for (size_t k = 0; k < blocks.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(blocks[k].samples, std::vector<float>{2.5f});
    EXPECT_DOUBLE_EQ(blocks[k].sampleDistance, 0.1);
    // Compares neighbours, so the time of the first block does not matter; the small tolerance
    // absorbs rounding in the subtraction.
    if (k > 0) {
      EXPECT_NEAR(blocks[k].startTime - blocks[k - 1].startTime, 0.1, 1e-9);
    }
  }
}

TEST_F(Scenario, AWorksheetComesBackWithTheModulesSettings) {
  const int n = CreateAnalogModule();
  ASSERT_EQ(n, 1);
  const std::string path = ::testing::TempDir() + "host_scenario_worksheet.txt";
  ASSERT_EQ(simhost::SaveWorksheet(path), "");
  // Copied before the load, which replaces the module that owns the block.
  const std::vector<uint8_t> saved = simhost::SettingsBlock(n);
  ASSERT_EQ(saved.size(), 656u);

  std::vector<simhost::MessageAnswer> restored;
  ASSERT_EQ(simhost::LoadWorksheet(path, &restored), "");
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].result, 1);
  EXPECT_EQ(simhost::SettingsBlock(n), saved);
  EXPECT_TRUE(automation::MessageBoxes().empty());
}

TEST_F(Scenario, FinishReleasesTheDialogFontThatASettingsDialogMade) {
  const int n = CreateAnalogModule();
  ASSERT_EQ(n, 1);
  std::string opened;
  // Only notes which dialog opened and clicks nothing.
  automation::QueueDialogHandler([&](HWND, const std::string& name) { opened = name; });
  simhost::SendModuleMessage(n, 103);
  EXPECT_EQ(opened, "VRNX_AI_DIALOG");
  // Creating the module opened a dialog as well, yet the total is one font.
  ASSERT_EQ(simhost::Memory().fontsCreated, 1u);
  EXPECT_TRUE(simhost::Record().deletedObjects.empty());

  simhost::DeleteModule(n);
  EXPECT_EQ(simhost::UnloadExtension(), 1);
  // Checked after both the deletion and the unload, so it does not fix which of them returns the
  // font.
  EXPECT_EQ(simhost::Record().deletedObjects.size(), 1u);
  EXPECT_EQ(simhost::Memory().outstandingFonts, 0u);
}

TEST_F(Scenario, UnloadingDeletesTheModulesStillOpenFirst) {
  const int n = CreateAnalogModule();
  ASSERT_EQ(n, 1);
  // An empty handler still answers the dialog, which is opened here just to make the module hold a
  // font.
  automation::QueueDialogHandler([](HWND, const std::string&) {});
  simhost::SendModuleMessage(n, 103);
  ASSERT_EQ(simhost::Memory().outstandingFonts, 1u);

  // No DeleteModule: the host closes the worksheet as it unloads.
  EXPECT_EQ(simhost::UnloadExtension(), 1);
  EXPECT_EQ(simhost::Module(n), nullptr) << "a module outlived its class's code";
  EXPECT_EQ(simhost::Record().deletedObjects.size(), 1u) << "the module's font went back";
  EXPECT_EQ(simhost::Memory().outstandingFonts, 0u);
}

}  // namespace
