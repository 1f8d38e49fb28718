// Hundreds of runs whose arming thread races the stop: both orders happen,
// arming failures among them. Meant for the TSan build.
#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "modules/modules.h"

namespace engine_test {
namespace {

using RunStressTest = EngineTest;

TEST_F(RunStressTest, RunsStoppedWhileArmingOrRunningReleaseEverything) {
  SimDrvUseVirtualClock(0);
  // About a millisecond of real calibration per arm.
  SimDrvSetTimeFactor(0.001);
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  BindTo("VRNX000001", ModuleKind::Digital, 2);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0x08, 0x700008);
  ClaimChannel(0, ModuleKind::Digital, 2, 0, 0, 0);
  SetAcquisitionParameters(0, ModuleKind::Analog, 0, 2.0f, 1000, 0, 4, 1, 1);
  // The user answers each "still calibrating" box after a moment.
  OnBox([](const ShownBox&) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });

  int stoppedWhileArming = 0;
  int stoppedRunning = 0;
  constexpr int kRuns = 300;
  for (int run = 0; run < kRuns; ++run) {
    float achieved = 0.0f;
    float minimum = 0.0f;
    ASSERT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 2.0f, &achieved, &minimum, run % 2),
              0);
    if (run % 5 == 0) SimDrvSetFault("DrvArm", 1, run % 10 == 0 ? 100 : 44, 0);
    float* buffer = nullptr;
    ASSERT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
    // Some stops come once the units run, some near the end of the arming,
    // the rest at once.
    if (run % 3 == 0) WaitWhileArming();
    if (run % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(run * 7 % 1500));
    for (int32_t key : {1, 2}) {
      int32_t first = 0, count = 0, length = 0, start = 0;
      FetchScanBlock(0, ModuleKind::Analog, key, &first, &count, &length, &start);
    }
    const AcquisitionState before = EngineState.load();
    if (before == AcquisitionState::Arming) ++stoppedWhileArming;
    if (before == AcquisitionState::Running) ++stoppedRunning;
    ModuleRunState = ModuleRun::Running;
    StopAcquisition(0, ModuleKind::Analog, 1);
    ASSERT_EQ(EngineState.load(), AcquisitionState::Idle);
    ASSERT_EQ(ScanBuffer.load(), nullptr);
    ASSERT_EQ(OutstandingBlocks(), 0) << "run " << run;
    ClearBoxes();
    SimDrvClearFaults();
  }
  EXPECT_GT(stoppedWhileArming, 0);
  EXPECT_GT(stoppedRunning, 0);
  EXPECT_EQ(UnknownFrees(), 0);
  int opened = 0;
  int closed = 0;
  for (const auto& call : SimDrvCalls()) {
    if (call.operation == "DrvOpen" && call.result != 0) ++opened;
    if (call.operation == "DrvClose" && call.result == 0) ++closed;
    if (call.operation == "DrvArm") {
      EXPECT_NE(call.result, kSimDrvArmAborted) << "no handle closed under an arming thread";
    }
  }
  EXPECT_EQ(opened, closed) << "every handle closed once";
}

// The host thread writes a line while the arming thread, its arm refused,
// releases the run and closes the handle. The simulated driver keeps each
// close open for a moment and counts any call that meets it: a write must
// wait for the release and then see the failure, never reach the handle
// being closed (nor the closed one).
TEST_F(RunStressTest, WritesWhileAFailedArmingClosesTheHandleNeverMeetTheClose) {
  SimDrvUseVirtualClock(0);
  SimDrvSetCloseWindow(3);
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  BindTo("VRNX000001", ModuleKind::Digital, 2);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0x08, 0x700008);
  ClaimChannel(0, ModuleKind::Digital, 2, 0, 0, kDigitalOutputFlag);
  SetAcquisitionParameters(0, ModuleKind::Analog, 0, 2.0f, 1000, 0, 4, 1, 1);
  SimDrvSetErrorText(31, "arm refused");

  constexpr int kRuns = 40;
  for (int run = 0; run < kRuns; ++run) {
    Configure(2.0f);
    SimDrvSetFault("DrvArm", 1, 31, 0);
    float* buffer = nullptr;
    ASSERT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
    int result = 0;
    // Paced well inside the close window, so a write falls into it.
    for (int writes = 0; result == 0 && writes < 100000; ++writes) {
      result = WriteDigitalLine(0, ModuleKind::Digital, 2, 1, writes % 2);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_EQ(result, -1) << "run " << run << ": the write ends at the failure";
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << "run " << run;
    EXPECT_EQ(boxes[0].text, "Hardware Error : 0x1f\n'arm refused'");
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
    EXPECT_EQ(OutstandingBlocks(), 0);
    ClearBoxes();
    SimDrvClearFaults();
  }
  EXPECT_EQ(SimDrvCallsOnClosingHandle(), 0);
  for (const auto& write : Calls("DrvWriteDigital")) {
    EXPECT_EQ(write.result, 0) << "no write on a closed handle";
  }
}

}  // namespace
}  // namespace engine_test
