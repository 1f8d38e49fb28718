/*
 * Checks what ReportAcquisitionError shows and what it stops, for driver codes and for the
 * engine's own message ids. A test brings the engine into a state, by a real start or by storing
 * it directly, reports an error, then compares the recorded box, the count of experiment stops and
 * the state left behind. The last test reaches a message box through the replacement dialog while
 * the units still arm.
 */
#include <cstdio>
#include <string>

#include "dialogs/dialogs.h"
#include "engine_fixture.h"
#include "host/extension.h"
#include "modules/modules.h"
#include "platform/automation.h"
#include "resources/resource_ids.h"

namespace engine_test {
namespace {

using ReportingTest = EngineTest;

constexpr char kRateChanged[] = "Warning :\r\nThe Sample Rate has been changed.\r\nNew rate : ";

TEST_F(ReportingTest, ADriverCodeShowsTheHardwareErrorAndStopsTheExperiment) {
  SimDrvSetErrorText(31, "abc");
  EXPECT_EQ(ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportDriverCode, 31), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  // The code is printed in hexadecimal, 31 as 0x1f, followed by the driver's own text in quotes.
  EXPECT_EQ(Boxes()[0].text, "Hardware Error : 0x1f\n'abc'");
  EXPECT_EQ(Boxes()[0].caption, "Vornex Error");
  EXPECT_EQ(Boxes()[0].type, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(Boxes()[0].owner, HostWindow);
  EXPECT_EQ(StopRequests(), 1);
}

TEST_F(ReportingTest, ALongDriverTextIsCutToTheMessage) {
  SimDrvSetErrorText(999, Repeated('x', 400).c_str());
  ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportDriverCode, 999);
  ASSERT_EQ(Boxes().size(), 1u);
  const std::string text = Boxes()[0].text;
  EXPECT_EQ(text.size(), 255u);
  // The text before the first x takes 24 characters: 17 up to the code, 5 for 0x3e7, the line
  // break and the quote. That leaves 231 of 255 for the driver's text, and the closing quote is
  // lost.
  EXPECT_EQ(text, "Hardware Error : 0x3e7\n'" + Repeated('x', 255 - 24));
}

TEST_F(ReportingTest, TheRateWarningShowsTheNewRateInTheChosenUnit) {
  struct Case {
    float periodMs;
    int32_t rateUnit;
    const char* rate;
  };
  // The rate follows from the period: 250 ms is 1000 / 250 = 4 Hz, 0.25 s, or 0.25 / 60 = 0.0042
  // min. The two rows of 1 ms and less expect a line break where the rate would stand.
  const Case cases[] = {
      {250.0f, 0, "4.0000 Hz"},  {250.0f, 1, "250.0000 mSec"},
      {250.0f, 2, "0.2500 Sec"}, {250.0f, 3, "0.0042 Min"},
      {1.0f, 0, "\r\n"},         {0.5f, 3, "\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh fixture per row empties the box list and the stop counter, so the counts below
    // belong to one report.
    SetUp();
    SetAcquisitionParameters(0, ModuleKind::Analog, 0, c.periodMs, 1000, c.rateUnit, 1, 1, 1);
    EngineState.store(AcquisitionState::ReadyToRun);
    EXPECT_EQ(
        ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportMessageId, kMsgSampleRateChanged),
        1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, std::string(kRateChanged) + c.rate) << c.periodMs;
    EXPECT_EQ(StopRequests(), 0);
    EXPECT_EQ(EngineState.load(), AcquisitionState::ReadyToRun) << "a warning changes nothing";
    // ReadyToRun was stored without any configuration behind it, so it is taken back before
    // TearDown stops the engine.
    EngineState.store(AcquisitionState::Idle);
    TearDown();
  }
}

TEST_F(ReportingTest, MessagesOtherThanNotFoundAndTheWarningStopTheExperiment) {
  struct Case {
    int32_t id;
    const char* text;
    int stops;
  };
  // An id without a text, here 2999, still shows the bare heading and stops the experiment. The
  // not-found message adds the current device name and asks for no stop, yet the engine goes to
  // Idle as in the other rows.
  const Case cases[] = {
      {kMsgInvalidChannel, "Error :\r\nInvalid channel selected.", 1},
      {kMsgMaxUnitsInUse, "Error :\r\nMaximum number of units in use.", 1},
      {kMsgNoOutputChangeWhileScanning,
       "Error :\r\nUnit does not support digital output state changes while scanning.\r\n"
       "Firmware and driver upgrade required.\r\nPlease contact factory.\r\n",
       1},
      {2999, "Error :\r\n", 1},
      {kMsgVornexNotFound, "Error :\r\nVornex not found.\r\nVRNX004711", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    std::snprintf(CurrentDeviceName, sizeof CurrentDeviceName, "VRNX004711");
    EngineState.store(AcquisitionState::ReadyToRun);
    ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportMessageId, c.id);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, c.text);
    EXPECT_EQ(StopRequests(), c.stops) << c.id;
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle) << c.id;
    TearDown();
  }
}

TEST_F(ReportingTest, NotFoundWhileArmingLeavesTheArmingAlone) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0x08, 0x700008);
  SimDrvSetTimeFactor(1.0);
  Configure();
  float* buffer = nullptr;
  ASSERT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
  // Waits until the arming thread is inside the driver's arm, so the report falls into the
  // calibration and not before it.
  ASSERT_EQ(SimDrvWaitForArming(10000), 1);

  ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportMessageId, kMsgVornexNotFound);
  // The test never sets CurrentDeviceName, so the name shown comes from the engine's own work on
  // the bound unit.
  EXPECT_EQ(Boxes().at(0).text, "Error :\r\nVornex not found.\r\nVRNX000001");
  EXPECT_EQ(StopRequests(), 0);
  EXPECT_TRUE(Calls("DrvDisarm").empty());
  SimDrvAdvanceClock(5000.0);
  EXPECT_EQ(WaitWhileArming(), AcquisitionState::Running) << "the arming went on";
}

TEST_F(ReportingTest, ADriverCodeWhileRunningStopsTheRun) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0x08, 0x700008);
  Configure();
  float* buffer = nullptr;
  ASSERT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running);
  ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportDriverCode, 12);
  // Checked without waiting: the run is disarmed and its buffer returned by the time the report
  // comes back.
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  EXPECT_EQ(OutstandingBlocks(), 0);
  EXPECT_EQ(Calls("DrvDisarm").size(), 1u);
}

// A replacement chosen while the units arm: OK with no name only says so,
// the dialog stays open, and neither the arming nor the experiment stops.
TEST_F(ReportingTest, AnEmptyReplacementNameWhileArmingStopsNothing) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0x08, 0x700008);
  SimDrvSetTimeFactor(1.0);
  Configure();
  float* buffer = nullptr;
  ASSERT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
  ASSERT_EQ(SimDrvWaitForArming(10000), 1);
  ModuleRunState = ModuleRun::Running;
  // Should boxes repeat, the calibration ends after a few.
  OnBox([this](const ShownBox&) {
    if (Boxes().size() == 5) SimDrvAdvanceClock(5000.0);
  });

  bool stayedOpen = false;
  // Queued before the dialog opens because DialogBoxParamA returns only once the dialog has ended.
  // The handler reads the open state between the two clicks, and the Cancel is what ends the
  // dialog.
  automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
    SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, "");
    automation::ClickControl(dialog, IDOK);
    stayedOpen = !automation::IsDialogEnded(dialog);
    automation::ClickControl(dialog, IDCANCEL);
  });
  std::snprintf(CurrentDeviceName, sizeof CurrentDeviceName, "VRNX000001");
  DialogBoxParamA(ExtensionInstance, "VRNX_HW_SELECT_NEW_DIALOG", HostWindow,
                  SelectAnotherDeviceDialogProc, 0);
  EXPECT_TRUE(stayedOpen);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error :\r\nInvalid Device Name.");
  EXPECT_EQ(StopRequests(), 0);
  EXPECT_EQ(EngineState.load(), AcquisitionState::Arming);
  EXPECT_TRUE(Calls("DrvDisarm").empty());
  // Only now may the calibration finish; reaching Running proves that the box and the dialog left
  // the arming intact.
  SimDrvAdvanceClock(5000.0);
  EXPECT_EQ(WaitWhileArming(), AcquisitionState::Running);
}

}  // namespace
}  // namespace engine_test
