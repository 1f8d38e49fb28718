/*
 * Takes the engine through whole runs on the simulated driver: a start allocates the scan buffer
 * and arms the units on a worker thread, fetches hand out blocks, and a stop releases driver and
 * buffer. The module that starts the run is its lead; its fetch copies a block into the one buffer
 * that the other modules read too. A failure is kept until the next fetch, which shows it once in
 * a message box and leaves the engine Idle. Arming ends on its own thread, so tests wait for it,
 * and some hold it open with the simulated clock.
 */
#include <cstring>
#include <functional>
#include <thread>

#include "engine_fixture.h"
#include "host/dll_variables.h"
#include "modules/modules.h"
#include "platform/automation.h"

namespace engine_test {
namespace {

constexpr int32_t kDifferential = 0x700008;
constexpr int32_t kGain20V = 0x08;

// One unit: the lead module (key 1) on rows 1 and 2, another module (key 2)
// on row 3, each row a constant; 100 ms scans.
class RunTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base fixture has to come first, since the bindings and claims below build on the fresh
    // engine it provides.
    EngineTest::SetUp();
    BindTo("VRNX000001", ModuleKind::Analog, 1);
    BindTo("VRNX000001", ModuleKind::Analog, 2);
    ClaimChannel(0, ModuleKind::Analog, 1, 0, kGain20V, kDifferential);
    ClaimChannel(0, ModuleKind::Analog, 1, 1, kGain20V, kDifferential);
    ClaimChannel(0, ModuleKind::Analog, 2, 2, kGain20V, kDifferential);
    // Three different levels make a swapped or shifted column visible in the buffer; they also lie
    // well inside the 20 V range, so clipping cannot alter them.
    const double levels[3] = {1.5, -2.25, 3.0};
    for (int row = 1; row <= 3; ++row) {
      SimDrvSignal signal{SIMDRV_CONSTANT, 0.0, levels[row - 1], 0.0, 0.0, 0};
      SimDrvSetAnalogSignal("VRNX000001", row, 0, &signal);
    }
  }

  // The block size is set before configuring, so that the configuration and the run after it use
  // the same parameters.
  void ConfigureWithBlockSize(int32_t blockSize) {
    SetAcquisitionParameters(0, ModuleKind::Analog, 0, 100.0f, 1000, 0, blockSize, 1, 1);
    Configure(100.0f);
  }

  // Key 1 becomes the lead of the run. EXPECT is used because ASSERT returns without a value and
  // so cannot stand in a function that returns a pointer; after a failed start the caller may get
  // null.
  float* StartAsLead() {
    float* buffer = nullptr;
    EXPECT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
    return buffer;
  }

  struct Fetched {
    int result;
    int32_t first = -1, count = -1, scanLength = -1, startTimeMs = -1;
  };
  // The outputs start at -1, so a value the fetch did not write can be told from a real 0 such as
  // the lead's first column.
  static Fetched Fetch(int32_t key) {
    Fetched f{0};
    f.result = FetchScanBlock(0, ModuleKind::Analog, key, &f.first, &f.count, &f.scanLength,
                              &f.startTimeMs);
    return f;
  }
};

TEST_F(RunTest, StartFetchAndStopHandBlocksToTheLeadAndTheOthers) {
  ConfigureWithBlockSize(100);
  // 1.2341 s is 1234.1 ms, which is rounded up to 1235; rounding to the nearest would give 1234.
  SetExperimentTimeS(1.2341);
  const int allocationsBefore = AllocationCount();
  float* buffer = StartAsLead();
  ASSERT_NE(buffer, nullptr);
  const auto priorities = automation::PriorityChanges();
  ASSERT_EQ(priorities.size(), 1u);
  EXPECT_EQ(priorities[0].priority, THREAD_PRIORITY_LOWEST);
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running);
  EXPECT_EQ(StartTimeMs.load(), 1235) << "the ceiling of the experiment time";
  const auto setup = Calls("DrvSetupTransfer");
  ASSERT_EQ(setup.size(), 1u);
  // The first argument is compared with itself, so only the remaining three are really checked.
  EXPECT_EQ(setup[0].args, (std::vector<double>{setup[0].args[0], 0, 10000, 15}));

  // A second start changes neither the buffer nor the lead.
  float* again = nullptr;
  // The second caller is handed the existing buffer. Its key 2 does not take over the lead, and
  // the allocation count stays one above where it began.
  EXPECT_EQ(StartAcquisition(0, ModuleKind::Analog, 2, &again), 0);
  EXPECT_EQ(again, buffer);
  EXPECT_EQ(AllocationCount(), allocationsBefore + 1);

  Fetched other = Fetch(2);
  EXPECT_EQ(other.result, 0) << "before the lead's first fetch";
  // The lead's two rows fill columns 0 and 1, so key 2 finds its single row in column 2 of a scan
  // three values long.
  EXPECT_EQ(other.first, 2);
  EXPECT_EQ(other.count, 1);
  EXPECT_EQ(other.scanLength, 3);
  EXPECT_EQ(other.startTimeMs, 1235);

  // 9900 ms at 100 ms a scan is 99 scans, one short of the block, so the fetch answers 0 and
  // leaves them in the driver.
  SimDrvAdvanceClock(9900.0);  // 99 scans
  EXPECT_EQ(Fetch(1).result, 0);
  EXPECT_TRUE(Calls("DrvReadScans").empty()) << "nothing is copied for 99 scans";
  SimDrvAdvanceClock(250.0);  // 101 scans: one block, however many wait
  Fetched lead = Fetch(1);
  EXPECT_EQ(lead.result, 100);
  EXPECT_EQ(lead.first, 0);
  EXPECT_EQ(lead.count, 2);
  ASSERT_EQ(Calls("DrvReadScans").size(), 1u);
  EXPECT_EQ(Calls("DrvReadScans")[0].args[2], 100.0);
  // Key 2 is told of the block that the lead has just copied, and finds it in the same buffer.
  EXPECT_EQ(Fetch(2).result, 100);
  // Scans lie one after another, so column c of scan h is at h * 3 + c. The first, a middle and
  // the last scan of the block are looked at.
  for (int h : {0, 57, 99}) {
    EXPECT_FLOAT_EQ(buffer[h * 3 + 0], 1.5f) << h;
    EXPECT_FLOAT_EQ(buffer[h * 3 + 1], -2.25f) << h;
    EXPECT_FLOAT_EQ(buffer[h * 3 + 2], 3.0f) << h;
  }
  EXPECT_EQ(Fetch(1).result, 0) << "one scan waits";

  SimDrvClearCallLog();
  automation::ClearCursorChanges();
  EXPECT_EQ(StopAcquisition(0, ModuleKind::Analog, 1), 0);
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  EXPECT_EQ(ScanBuffer.load(), nullptr);
  EXPECT_EQ(OutstandingBlocks(), 0);
  std::vector<std::string> order;
  for (const auto& call : SimDrvCalls()) order.push_back(call.operation);
  // The order counts: the units are disarmed and the transfer stopped while the handle is still
  // open, because calls on a closed handle are refused.
  EXPECT_EQ(order, (std::vector<std::string>{"DrvDisarm", "DrvStopTransfer", "DrvClose"}));
  EXPECT_EQ(automation::CursorName(automation::CursorChanges().at(0)), "IDC_WAIT");
  EXPECT_EQ(automation::CursorChanges().size(), 2u) << "the cursor is restored";

  SimDrvClearCallLog();
  EXPECT_EQ(StopAcquisition(0, ModuleKind::Analog, 1), 0);
  EXPECT_EQ(SimDrvCallCount(), 0) << "a second stop only sets Idle";
  // Fetching from an idle engine is refused without a message, unlike a fetch that finds a failure
  // waiting.
  EXPECT_EQ(Fetch(1).result, -1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(RunTest, StartIsRefusedWithoutAReadyAcquisitionOrAUsableBlockSize) {
  struct Case {
    const char* what;
    int32_t blockSize;
    bool configure;
  };
  // The scan is three floats long, so 0x7fffffff scans would need about 25.8 GB, far beyond what a
  // 32-bit size can hold.
  const Case cases[] = {
      {"not configured", 1, false},
      {"block size 0", 0, true},
      {"negative block size", -4, true},
      {"buffer size overflows", 0x7fffffff, true},
  };
  for (const Case& c : cases) {
    SetUp();
    // A block size of 0 follows the host's, so the host's must be 0 as well for that case to have
    // no usable size.
    uiGlobalBlockSize = 0;
    if (c.configure) ConfigureWithBlockSize(c.blockSize);
    const int allocationsBefore = AllocationCount();
    float* buffer = reinterpret_cast<float*>(&buffer);
    EXPECT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), kMsgImproperSetup) << c.what;
    EXPECT_EQ(EngineState.load(), AcquisitionState::Failed) << c.what;
    EXPECT_EQ(AllocationCount(), allocationsBefore) << c.what;
    EXPECT_TRUE(Calls("DrvSetupTransfer").empty()) << c.what;
    // This fetch does more than fail: it shows the pending error and moves the engine from Failed
    // to Idle, which the checks below rely on.
    EXPECT_EQ(Fetch(1).result, -1) << c.what;
    ASSERT_EQ(Boxes().size(), 1u) << c.what;
    EXPECT_EQ(Boxes()[0].text, "Error :\r\nUnexpected Error.\r\nPlease report to factory.");
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle) << "shown once";
    TearDown();
  }
}

TEST_F(RunTest, AThreadThatCannotBeCreatedReleasesTheDriverAndTheBuffer) {
  ConfigureWithBlockSize(10);
  automation::FailThreadCreations(1);
  float* buffer = nullptr;
  EXPECT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), kMsgUnexpectedError);
  EXPECT_EQ(buffer, nullptr) << "no pointer to a returned block";
  EXPECT_EQ(OutstandingBlocks(), 0);
  // The start had already opened its way to the driver when the thread failed, so it has to undo
  // that itself; no arming thread exists to do it.
  EXPECT_EQ(Calls("DrvClose").back().result, 0);
  EXPECT_EQ(EngineState.load(), AcquisitionState::Failed);
  EXPECT_EQ(PendingError.load(), kMsgUnexpectedError);
}

TEST_F(RunTest, AnArmFailingWithNotFoundShowsVornexNotFoundWithTheDeviceAtTheNextFetch) {
  ConfigureWithBlockSize(10);
  SimDrvSetFault("DrvArm", 1, 100, 0);
  StartAsLead();
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Failed);
  EXPECT_EQ(OutstandingBlocks(), 0) << "the thread returned the buffer";
  EXPECT_EQ(ScanBuffer.load(), nullptr);
  EXPECT_EQ(Calls("DrvClose").back().result, 0);

  // Key 2 is not the lead, yet its fetch shows the message: whichever module fetches first after
  // the failure reports it.
  EXPECT_EQ(Fetch(2).result, -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Error :\r\nVornex not found.\r\nVRNX000001");
  EXPECT_EQ(Boxes()[0].caption, "Vornex Error");
  EXPECT_EQ(Boxes()[0].type, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(Boxes()[0].owner, HostWindow);
  EXPECT_EQ(StopRequests(), 0) << "2102 leaves the experiment to the module";
  EXPECT_EQ(Fetch(1).result, -1);
  EXPECT_EQ(Boxes().size(), 1u) << "the error is shown once";

  // The next run configures afresh without closing the released handle again.
  SimDrvClearCallLog();
  Configure();
  // A handle closed a second time would answer with an error, so a result of 0 on these calls
  // shows that the failed run's handle was forgotten.
  for (const auto& close : Calls("DrvClose")) EXPECT_EQ(close.result, 0);
}

TEST_F(RunTest, ABufferOverrunEndsTheRunWithItsMessage) {
  ConfigureWithBlockSize(10);
  StartAsLead();
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running);
  // The fault is set once the run is up, so the status query made by the next fetch is the one
  // that answers 5.
  SimDrvSetFault("DrvGetTransferStatus", 1, 5, 0);
  EXPECT_EQ(Fetch(1).result, -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Error :\r\nBuffer overrun. Acquisition stopped.\r\n");
  // An overrun asks the host to stop the experiment, whereas a missing unit leaves that to the
  // module and makes no request.
  EXPECT_EQ(StopRequests(), 1);
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  EXPECT_EQ(OutstandingBlocks(), 0);
  EXPECT_EQ(Fetch(2).result, -1);
  EXPECT_EQ(Boxes().size(), 1u);
}

// Arming and the transfer status translate different codes: an overrun has a
// message of its own only in a fetch, an invalid channel only when arming.
TEST_F(RunTest, ARunFailureShowsTheMessageOfItsOriginAtTheNextFetch) {
  struct Case {
    const char* operation;
    int code;
    const char* text;
    int stops;
  };
  // The same code reads differently by origin: 44 while arming falls back to the driver's own text
  // with the code in hexadecimal, 0x2c, but from the status query it is the overrun message.
  // Likewise 134, 0x86, is a plain hardware error when it comes from the status.
  const Case cases[] = {
      {"DrvArm", 17, "Error :\r\nInvalid channel selected.", 1},
      {"DrvArm", 44, "Hardware Error : 0x2c\n'overrun'", 1},
      {"DrvGetTransferStatus", 44, "Error :\r\nBuffer overrun. Acquisition stopped.\r\n", 1},
      {"DrvGetTransferStatus", 134, "Hardware Error : 0x86\n'bad channel'", 1},
      {"DrvGetTransferStatus", 115, "Error :\r\nVornex not found.\r\nVRNX000001", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    SimDrvSetErrorText(44, "overrun");
    SimDrvSetErrorText(134, "bad channel");
    ConfigureWithBlockSize(10);
    SimDrvSetFault(c.operation, 1, c.code, 0);
    StartAsLead();
    // The result is not checked because it depends on the case: a DrvArm fault ends in Failed,
    // while with a status fault the run comes up and fails at the first fetch.
    WaitWhileArming();
    EXPECT_EQ(Fetch(1).result, -1) << c.operation << " " << c.code;
    EXPECT_EQ(Fetch(2).result, -1) << c.operation << " " << c.code;
    ASSERT_EQ(Boxes().size(), 1u) << c.operation << " " << c.code;
    EXPECT_EQ(Boxes()[0].text, c.text);
    EXPECT_EQ(StopRequests(), c.stops) << c.operation << " " << c.code;
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
    EXPECT_EQ(OutstandingBlocks(), 0);
    TearDown();
  }
}

TEST_F(RunTest, ConfiguringWithAStopFirstEndsTheRunAndConfiguresAfresh) {
  ConfigureWithBlockSize(10);
  StartAsLead();
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running);
  SimDrvClearCallLog();
  float achieved = 0.0f;
  float minimum = 0.0f;
  EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 50.0f, &achieved, &minimum, 1), 0);
  EXPECT_EQ(EngineState.load(), AcquisitionState::ReadyToRun);
  EXPECT_FLOAT_EQ(achieved, 50.0f);
  EXPECT_EQ(OutstandingBlocks(), 0);
  // The log was cleared after the run came up, so this single disarm belongs to the forced stop
  // and the single scan list to the new configuration.
  EXPECT_EQ(Calls("DrvDisarm").size(), 1u);
  EXPECT_EQ(Calls("DrvSetScanList").size(), 1u);
  for (const auto& close : Calls("DrvClose")) EXPECT_EQ(close.result, 0) << "no handle twice";
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(RunTest, AStopWhileArmingRepeatsItsMessageUntilTheArmingEnds) {
  // With this factor calibration takes simulated time, so arming stays pending until the test
  // advances the clock.
  SimDrvSetTimeFactor(1.0);
  ConfigureWithBlockSize(10);
  StartAsLead();
  ASSERT_EQ(SimDrvWaitForArming(10000), 1);
  int shown = 0;
  OnBox([&shown](const ShownBox&) {
    // The first box returns with arming still pending, which makes the stop show it again. The
    // second advances the clock past the 1000 ms calibration and waits; without that the message
    // would go on coming back.
    if (++shown < 2) return;
    // The user waits for the calibration before the second OK.
    SimDrvAdvanceClock(5000.0);
    WaitWhileArming();
  });
  EXPECT_EQ(StopAcquisition(0, ModuleKind::Analog, 1), 0);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const ShownBox& box : boxes) {
    EXPECT_EQ(box.text,
              "Error :\r\nUnable to stop acquisition during calibration.\r\nThis message will "
              "reappear if calibration is still pending.\r\nWhen the Vornex is blinking, you may "
              "stop.");
  }
  // One stop request goes to the host with each of the two boxes.
  EXPECT_EQ(StopRequests(), 2);
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  EXPECT_EQ(OutstandingBlocks(), 0);
  EXPECT_EQ(Calls("DrvDisarm").size(), 1u) << "the run that came up was released";
}

TEST_F(RunTest, AStopWhileArmingWithAnErrorPendingWaitsSilently) {
  SimDrvSetTimeFactor(1.0);
  ConfigureWithBlockSize(10);
  ModuleRunState = ModuleRun::ErrorPending;
  StartAsLead();
  // No box appears in this case, so there is no handler that could advance the clock. A second
  // thread does it while StopAcquisition waits, and only after arming has begun, so that the stop
  // cannot simply miss the calibration.
  std::thread calibration([] {
    SimDrvWaitForArming(10000);
    SimDrvAdvanceClock(5000.0);
  });
  EXPECT_EQ(StopAcquisition(0, ModuleKind::Analog, 1), 0);
  calibration.join();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  EXPECT_EQ(OutstandingBlocks(), 0);
}

TEST_F(RunTest, AFetchWithAKeyOutsideTheMapIsRefused) {
  ConfigureWithBlockSize(10);
  StartAsLead();
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running);
  // The marker 77 shows that a refused key writes nothing. The other outputs may be null here
  // because the call is turned down first.
  int32_t first = 77;
  EXPECT_EQ(FetchScanBlock(0, ModuleKind::Analog, 128, &first, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(FetchScanBlock(0, ModuleKind::Analog, -1, &first, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(first, 77);
}

// A change made while the units arm reaches the run that arming ends in: its
// first fetch refuses it, and the next configuration scans what changed.
TEST_F(RunTest, ChangesWhileArmingRefuseTheRunTheArmingEndsIn) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int32_t scanLengthAfter;
    size_t boxes;  // the change's own message and the refusal
  };
  // The scan starts with three rows, so claiming one gives 4 and freeing one gives 2, while new
  // parameters or a reported error leave it at 3. The reported error also shows a box of its own,
  // which makes two with the refusal.
  const Case cases[] = {
      {"a row claimed", [] { ClaimChannel(0, ModuleKind::Analog, 2, 3, kGain20V, kDifferential); },
       4, 1},
      {"a row freed", [] { FreeChannel(0, ModuleKind::Analog, 2, 2, 0, kDifferential); }, 2, 1},
      {"new parameters",
       [] { SetAcquisitionParameters(0, ModuleKind::Analog, 0, 50.0f, 1000, 0, 5, 1, 1); }, 3, 1},
      {"a unit not found",
       [] {
         ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportMessageId, kMsgVornexNotFound);
       },
       3, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    ConfigureWithBlockSize(10);
    SimDrvSetTimeFactor(1.0);
    StartAsLead();
    ASSERT_EQ(SimDrvWaitForArming(10000), 1) << c.what;
    c.change();
    EXPECT_EQ(EngineState.load(), AcquisitionState::Arming) << c.what << ": the arming goes on";
    SimDrvAdvanceClock(5000.0);
    ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running) << c.what;

    // The first fetch refuses the run, shows the message and ends it; the second finds the engine
    // idle and adds no box.
    EXPECT_EQ(Fetch(1).result, -1) << c.what;
    EXPECT_EQ(Fetch(2).result, -1) << c.what;
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), c.boxes) << c.what;
    // The refusal is looked for at the back because in the last case the error's own box comes
    // before it.
    EXPECT_EQ(boxes.back().text, "Error :\r\nImproper Setup:\r\nCan not start acquisition.")
        << c.what;
    EXPECT_EQ(StopRequests(), 1) << c.what;
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle) << c.what;
    EXPECT_EQ(OutstandingBlocks(), 0) << c.what;
    EXPECT_TRUE(Calls("DrvReadScans").empty()) << c.what << ": nothing read from the old scan";

    Configure();
    EXPECT_EQ(ScanLength, c.scanLengthAfter) << c.what;
    TearDown();
  }
}

// A change while the acquisition is only configured, or after a run ended,
// refuses nothing later.
TEST_F(RunTest, AChangeBeforeTheStartRefusesNoLaterRun) {
  ConfigureWithBlockSize(10);
  SimDrvSetTimeFactor(1.0);
  StartAsLead();
  ASSERT_EQ(SimDrvWaitForArming(10000), 1);
  // This change would refuse the current run at its first fetch. The run is stopped without one,
  // so a mark left behind would wrongly hit the next run.
  ClaimChannel(0, ModuleKind::Analog, 2, 3, kGain20V, kDifferential);
  SimDrvAdvanceClock(5000.0);
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running);
  StopAcquisition(0, ModuleKind::Analog, 0);

  Configure();
  StartAsLead();
  ASSERT_EQ(SimDrvWaitForArming(10000), 1);
  SimDrvAdvanceClock(5000.0);
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running);
  // 2000 ms are 20 scans, enough for a block of ten, so the fetch below can fail only if the
  // earlier change still counts.
  SimDrvAdvanceClock(2000.0);
  EXPECT_EQ(Fetch(1).result, 10);
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace engine_test
