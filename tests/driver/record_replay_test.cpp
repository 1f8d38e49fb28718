// Record and replay modes of the simulated driver: a recorded session
// replayed answers the same, a differing call ends the replay with both
// sides, scan values only counted come back as zeros of the recorded count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/driver_api.h"
#include "driver_fixture.h"
#include "sim/driver/sim_trace_control.h"

namespace {

// What the calls of one Session handed back, kept so that a recorded and a replayed run can be
// compared field by field.
struct Answers {
  int open = 0;
  int count = 0;
  std::vector<char> names;
  float achieved = 0.0f;
  int calibrationMs = 0;
  int arm = 0;
  int status = 0;
  int available = 0;
  int read = 0;
  std::vector<float> scans;
  int fault = 0;
  std::string text;
};

// One session as the extension runs it: configure, arm, read a block, a
// refused write, an error text, stop.
Answers Session(float periodNs) {
  Answers a;
  DrvPreOpen(0);
  a.open = DrvOpen("VRNX");
  // The count goes in as the capacity, where 0 sets no limit, and comes back as the number of
  // names written.
  a.count = 0;
  // Zero-filled so that the whole buffer can be compared between two sessions, including bytes the
  // driver leaves alone.
  a.names.assign(64 * 4, '\0');
  DrvGetDeviceList(a.names.data(), &a.count);
  DrvAddDevice(kUnit);
  int32_t entries[] = {Entry(0, 1), Entry(0, 2)};
  int32_t gains[] = {kGain5V, kGain5V};
  int32_t flags[] = {kDifferential, kDifferential};
  DrvSetScanList(a.open, entries, gains, flags, 2);
  // This is the sixth driver call of the session and the one periodNs changes, which fixes the
  // index at which a replay with another period ends.
  DrvSetScanPeriod(a.open, 0, 1, periodNs, &a.achieved);
  DrvQuery(a.open, 1, 50, &a.calibrationMs);
  DrvSetupTransfer(a.open, 0, 10000, 15);
  DrvStartTransfer(a.open);
  a.arm = DrvArm(a.open);
  // Moves the virtual clock far enough for the four scans read below: at a period of 10 ms they
  // are taken at 0, 10, 20 and 30 ms. This is a simulator control and doesn't count as a driver
  // call in the trace.
  SimDrvAdvanceClock(100.0);
  DrvGetTransferStatus(a.open, &a.status, &a.available);
  // 4 scans x 2 entries. The -1 fill makes a value that was not written stand out from a zero that
  // was.
  a.scans.assign(8, -1.0f);
  DrvReadScans(a.open, a.scans.data(), 4, 4, &a.read);
  // Refused with 77 in a live session, because SetUp plants that fault; the code then goes to
  // DrvGetErrorText.
  a.fault = DrvWriteDigital(a.open, 12, 0, 0, 0, 1, 1);
  char text[256] = {};
  DrvGetErrorText(a.fault, text);
  a.text = text;
  DrvDisarm(a.open);
  DrvStopTransfer(a.open);
  DrvClose(a.open);
  return a;
}

// Binary mode keeps the trace bytes unchanged. A file that can't be opened gives an empty vector,
// not an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Unlike DriverTest, this fixture opens no handle. Session opens its own, so a recording started
// before it holds the complete sequence of calls from DrvPreOpen to DrvClose.
class RecordReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    SimDrvReset();
    SimDrvUseVirtualClock(1);
    SimDrvSetTimeFactor(0.0);
    SimDrvAddUnit(kUnit, 1);
    SimDrvAddUnit("VRNX000002", 1);
    // The offset of 0.5 makes the first sample, at phase zero, differ from 0. The test of counted
    // scan values relies on that to tell recorded values from zeros.
    SimDrvSignal sine{SIMDRV_SINE, 2.0, 0.5, 3.0, 0.0, 1};
    SimDrvSetAnalogSignal(kUnit, 1, 0, &sine);
    SimDrvSetAnalogSignal(kUnit, 2, 0, &sine);
    SimDrvSetFault("DrvWriteDigital", 1, 77, 0);
    SimDrvSetErrorText(77, "Relay stuck");
  }
  void TearDown() override {
    SimDrvReset();
    std::remove(path_.c_str());
  }

  // Records a session and starts replaying it on a driver with no units.
  Answers RecordThenReplay(int keepScans) {
    SimDrvStartRecording(keepScans);
    const Answers recorded = Session(10000000.0f);
    // Stopping writes the file, so it has to come before ReadFile.
    EXPECT_EQ(SimDrvStopRecording(path_.c_str()), 0);
    const std::vector<uint8_t> trace = ReadFile(path_);
    // Drops the units, signals, fault and error text of SetUp. A 77 or "Relay stuck" seen after
    // this can come from the trace alone.
    SimDrvReset();
    SimDrvUseVirtualClock(1);
    char error[256] = {};
    EXPECT_EQ(SimDrvStartReplay(trace.data(), trace.size(), error, sizeof error), 0) << error;
    return recorded;
  }

  // ctest runs each test in a process of its own, side by side: one file each.
  std::string path_ =
      testing::TempDir() + "record_replay_test-" + std::to_string(getpid()) + ".trace";
};

TEST_F(RecordReplay, AReplayedSessionAnswersAsTheUnitsDid) {
  const Answers recorded = RecordThenReplay(1);
  // Checks the recording first; two sessions that both failed could otherwise compare equal.
  ASSERT_EQ(recorded.fault, 77);
  ASSERT_EQ(recorded.read, 4);
  ASSERT_EQ(recorded.count, 2);
  const Answers replayed = Session(10000000.0f);
  EXPECT_EQ(replayed.open, recorded.open);
  EXPECT_EQ(replayed.count, recorded.count);
  EXPECT_EQ(replayed.names, recorded.names);
  EXPECT_EQ(replayed.achieved, recorded.achieved);
  EXPECT_EQ(replayed.calibrationMs, recorded.calibrationMs);
  EXPECT_EQ(replayed.arm, 0);
  EXPECT_EQ(replayed.status, recorded.status);
  EXPECT_EQ(replayed.available, recorded.available);
  EXPECT_EQ(replayed.read, 4);
  EXPECT_EQ(replayed.scans, recorded.scans);
  EXPECT_EQ(replayed.fault, 77);
  EXPECT_EQ(replayed.text, "Relay stuck");
  SimDrvReplayReport report{};
  SimDrvGetReplayReport(&report);
  EXPECT_EQ(report.diverged, 0);
  // Session makes 17 driver calls, from DrvPreOpen to DrvClose. Adding or removing one there
  // changes this number.
  EXPECT_EQ(report.callsAnswered, 17);
  EXPECT_EQ(SimDrvReplayRunEnded(), 1);
}

TEST_F(RecordReplay, ScanValuesOnlyCountedComeBackAsZerosOfTheRecordedCount) {
  const Answers recorded = RecordThenReplay(0);
  ASSERT_NE(recorded.scans[0], 0.0f);
  const Answers replayed = Session(10000000.0f);
  EXPECT_EQ(replayed.read, 4);
  EXPECT_EQ(replayed.scans, std::vector<float>(8, 0.0f));
}

TEST_F(RecordReplay, TheFirstDifferingCallEndsTheReplayWithBothSides) {
  const Answers recorded = RecordThenReplay(0);
  const Answers replayed = Session(20000000.0f);
  const std::string h = std::to_string(recorded.open);
  SimDrvReplayReport report{};
  SimDrvGetReplayReport(&report);
  ASSERT_EQ(report.diverged, 1);
  // Indexes count from 1: DrvPreOpen, DrvOpen, DrvGetDeviceList, DrvAddDevice, DrvSetScanList,
  // then DrvSetScanPeriod as 6. Both are equal because no answer was repeated before the
  // difference.
  EXPECT_EQ(report.callIndex, 6);
  EXPECT_EQ(report.traceIndex, 6);
  // Arguments also count from 1, with the handle as the first.
  EXPECT_STREQ(report.difference, "argument 4 (period) is 20000000, the trace has 10000000");
  EXPECT_EQ(report.call,
            "DrvSetScanPeriod(handle " + h + ", a 0, b 1, period 20000000, achieved *)");
  EXPECT_EQ(report.traced, "DrvSetScanPeriod(handle " + h +
                               ", a 0, b 1, period 10000000, achieved *) = 0; achieved 10000000");
  // Everything after it answers that the replay ended.
  EXPECT_EQ(replayed.arm, kSimDrvReplayEnded);
  // DrvGetErrorText still fills in a text after the replay has ended, so the caller of a failed
  // operation gets the reason.
  EXPECT_EQ(replayed.text, "Replay ended: a call differs from the trace");
  EXPECT_EQ(SimDrvReplayRunEnded(), 1);
}

TEST_F(RecordReplay, ExtraStatusPollsRepeatTheLastAnswerAnotherOperationDiverges) {
  // A session of one poll, replayed with three polls and then a read.
  SimDrvReset();
  SimDrvUseVirtualClock(1);
  SimDrvAddUnit(kUnit, 1);
  SimDrvStartRecording(0);
  const int h = DrvOpen("VRNX");
  int status = 0, available = 0;
  const int polled = DrvGetTransferStatus(h, &status, &available);
  const int recordedStatus = status;
  // Closing directly after the poll makes DrvClose the next call in the trace, which the read
  // below then runs into.
  DrvClose(h);
  ASSERT_EQ(SimDrvStopRecording(path_.c_str()), 0);
  const std::vector<uint8_t> trace = ReadFile(path_);
  SimDrvReset();
  char error[256] = {};
  ASSERT_EQ(SimDrvStartReplay(trace.data(), trace.size(), error, sizeof error), 0) << error;
  // No unit was added after the reset; the handle is the recorded one.
  EXPECT_EQ(DrvOpen("VRNX"), h);
  for (int i = 0; i < 3; ++i) {
    // Set anew on each pass, so a poll that left them unwritten can't pass on the values of the
    // previous one.
    status = available = -5;
    EXPECT_EQ(DrvGetTransferStatus(h, &status, &available), polled);
    EXPECT_EQ(status, recordedStatus);
    EXPECT_EQ(available, 0);
  }
  float buffer[4];
  int read = 0;
  // A repeated poll is accepted, but a different operation is compared with the next recorded
  // call, and that is DrvClose.
  EXPECT_EQ(DrvReadScans(h, buffer, 1, 4, &read), kSimDrvReplayEnded);
  SimDrvReplayReport report{};
  SimDrvGetReplayReport(&report);
  EXPECT_EQ(report.diverged, 1);
  EXPECT_STREQ(report.difference, "the operation is DrvReadScans, the trace has DrvClose");
}

TEST_F(RecordReplay, ABadTraceIsRefusedNamingTheOffset) {
  // The eight letters fill offsets 0 to 7, so the version starts at offset 8, the position the
  // error text must name.
  std::vector<uint8_t> trace = {'V', 'R', 'N', 'X', 'T', 'R', 'C', 'E', 3, 0, 0, 0};
  char error[256] = {};
  EXPECT_EQ(SimDrvStartReplay(trace.data(), trace.size(), error, sizeof error), -1);
  EXPECT_STREQ(error, "offset 8: expected format version 1.x, not 3.0 (written by a newer tracer)");
  SimDrvReplayReport report{};
  SimDrvGetReplayReport(&report);
  // A refused trace leaves no replay active, and the units added in SetUp are still there to
  // answer DrvOpen.
  EXPECT_EQ(report.active, 0);
  EXPECT_GT(DrvOpen("VRNX"), 0);  // the units answer, no replay runs
}

}  // namespace
