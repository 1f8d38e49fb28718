// The transfer: scans due by the clock, reading them out, overrun, and a unit
// lost during the run.
#include "driver_fixture.h"

namespace {

// The period is in nanoseconds: 10,000,000 makes a scan fall due every 10 ms of the simulated
// clock, so the scans due are the elapsed milliseconds divided by ten, rounded down.
constexpr float k10Ms = 10000000.0f;
const std::vector<ScanEntry> kOneAnalog = {{Entry(0, 1), kGain5V, kDifferential}};

TEST_F(DriverTest, ScansAreDueByTheClockAndReadAtMostAsAskedAndAvailable) {
  const SimDrvSignal sawtooth{SIMDRV_SAWTOOTH, 1.0, 0.0, 1.0, 0.0, 0};
  SimDrvSetAnalogSignal(kUnit, 1, 0, &sawtooth);
  SimDrvAdvanceClock(37.0);  // the run starts off the clock's zero
  StartRun(kOneAnalog, k10Ms);
  EXPECT_EQ(Available(), 0);
  SimDrvAdvanceClock(9.0);
  EXPECT_EQ(Available(), 0);
  SimDrvAdvanceClock(1.0);
  EXPECT_EQ(Available(), 1);
  // The run is now 9 + 1 + 244.5 = 254.5 ms old, which holds 25 whole periods; the unfinished one
  // does not count.
  SimDrvAdvanceClock(244.5);
  EXPECT_EQ(Available(), 25);

  // A read takes the oldest scans first, so ten leave 15, and the next read, though it asks for
  // 100, returns with those 15.
  EXPECT_EQ(Read(10, 1).size(), 10u);
  EXPECT_EQ(Available(), 15);
  const std::vector<float> rest = Read(100, 1);
  ASSERT_EQ(rest.size(), 15u);
  // Scan k of a 1 Hz sawtooth at 10 ms is -1 + 0.02 k: these are scans 10..24.
  EXPECT_NEAR(rest.front(), -1.0f + 0.2f, 1e-6);
  EXPECT_NEAR(rest.back(), -1.0f + 0.48f, 1e-6);
  EXPECT_EQ(Available(), 0);
  EXPECT_TRUE(Read(5, 1).empty());
}

TEST_F(DriverTest, ReadingRequiresFourByteValuesAndARunningTransfer) {
  float buffer[4] = {};
  int read = -1;
  EXPECT_EQ(DrvReadScans(handle_, buffer, 1, 4, &read), kSimDrvNotConfigured);
  StartRun(kOneAnalog, k10Ms);
  SimDrvAdvanceClock(50.0);
  // A value size of 8 is refused before a scan is taken: read is left at 0, and the five scans due
  // after 50 ms are still waiting at the end.
  EXPECT_EQ(DrvReadScans(handle_, buffer, 1, 8, &read), kSimDrvInvalidArgument);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(DrvReadScans(handle_ + 1, buffer, 1, 4, &read), kSimDrvInvalidHandle);
  EXPECT_EQ(Available(), 5);
}

struct OverrunCase {
  int setCode;  // 0: the default
  int expected;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const OverrunCase& c, std::ostream* os) { *os << "code " << c.expected; }

class Overrun : public DriverTest, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(Overrun, ReaderFallingBehindTheBufferIsAnOverrunUntilTheTransferStops) {
  if (GetParam().setCode != 0) SimDrvSetOverrunCode(GetParam().setCode);
  SimDrvSetBufferScans(100);
  StartRun(kOneAnalog, k10Ms);
  SimDrvAdvanceClock(1000.0);  // exactly full
  int status = 0, available = 0;
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), 0);
  EXPECT_EQ(available, 100);
  // Reading 40 leaves 60 waiting, so the next 400 ms, worth 40 scans, fill the buffer to exactly
  // 100 again without passing it.
  EXPECT_EQ(Read(40, 1).size(), 40u);
  SimDrvAdvanceClock(400.0);  // 100 waiting again
  EXPECT_EQ(Available(), 100);
  SimDrvAdvanceClock(10.0);  // one more than the buffer holds
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), GetParam().expected);
  EXPECT_NE(status & kSimDrvStatusOverrun, 0);
  float buffer[10];
  int read = -1;
  // After an overrun even a read of ten hands out nothing and answers with the overrun code,
  // though the buffer had been full.
  EXPECT_EQ(DrvReadScans(handle_, buffer, 10, 4, &read), GetParam().expected);
  EXPECT_EQ(read, 0);
  // Reading does not clear it; a new transfer does.
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), GetParam().expected);
  ASSERT_EQ(DrvDisarm(handle_), 0);
  ASSERT_EQ(DrvStopTransfer(handle_), 0);
  // Starting and arming again is enough after the stop: the transfer is not set up anew, and the
  // scans left over from the old run are gone.
  ASSERT_EQ(DrvStartTransfer(handle_), 0);
  ASSERT_EQ(DrvArm(handle_), 0);
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), 0);
  EXPECT_EQ(available, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, Overrun, ::testing::Values(OverrunCase{0, 44}, OverrunCase{5, 5}));

TEST_F(DriverTest, BufferSizeComesFromTheTransferSetupUnlessSet) {
  ASSERT_EQ(SetScanList(kOneAnalog), 0);
  SetPeriod(k10Ms);
  // SimDrvSetBufferScans is not called here, so the 50 scans given in the setup are the limit:
  // full at 500 ms, overrun when scan 51 falls due at 510 ms.
  ASSERT_EQ(DrvSetupTransfer(handle_, 0, 50, 15), 0);
  ASSERT_EQ(DrvStartTransfer(handle_), 0);
  ASSERT_EQ(DrvArm(handle_), 0);
  SimDrvAdvanceClock(500.0);
  EXPECT_EQ(Available(), 50);
  SimDrvAdvanceClock(10.0);
  int status = 0, available = 0;
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), kDrvBufferOverrunB);
}

// scansBefore is the number of whole 10 ms periods before the loss: 10 for a loss at 105 ms and 5
// for one at 52 ms.
struct UnplugCase {
  const char* what;
  int notFoundCode;   // 0: the default
  double unplugAtMs;  // < 0: detached at once, at 105 ms
  int expectedCode;
  int scansBefore;
};

void PrintTo(const UnplugCase& c, std::ostream* os) { *os << c.what; }

class Unplug : public DriverTest, public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(Unplug, UnitLostDuringTheRunStopsItsScansAndAnswersNotFound) {
  const UnplugCase& c = GetParam();
  if (c.notFoundCode != 0) SimDrvSetNotFoundCode(c.notFoundCode);
  StartRun(kOneAnalog, k10Ms);
  if (c.unplugAtMs >= 0) {
    ASSERT_EQ(SimDrvUnplugUnitAt(kUnit, c.unplugAtMs), 0);
  }
  SimDrvAdvanceClock(105.0);
  if (c.unplugAtMs < 0) {
    ASSERT_EQ(SimDrvDetachUnit(kUnit), 0);
  }
  // At 305 ms a unit still attached would have 30 scans due, so a count of 5 or 10 shows that the
  // loss ended the scanning.
  SimDrvAdvanceClock(200.0);
  int status = 0, available = 0;
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), c.expectedCode) << c.what;
  EXPECT_EQ(available, c.scansBefore) << c.what;
  // The scans taken before the loss stay readable although the status already answers with an
  // error.
  EXPECT_EQ(Read(100, 1).size(), static_cast<size_t>(c.scansBefore)) << c.what;
  int count = -1;
  ASSERT_EQ(DrvGetDeviceCount(&count), 0);
  EXPECT_EQ(count, 0);
}

INSTANTIATE_TEST_SUITE_P(Times, Unplug,
                         ::testing::Values(UnplugCase{"at once", 0, -1.0, 100, 10},
                                           UnplugCase{"at 52 ms on the clock", 0, 52.0, 100, 5},
                                           UnplugCase{"with code 115", 115, 52.0, 115, 5},
                                           UnplugCase{"with code 2", 2, 52.0, 2, 5}));

TEST_F(DriverTest, UnplugLaterThanNowLeavesTheRunGoing) {
  StartRun(kOneAnalog, k10Ms);
  ASSERT_EQ(SimDrvUnplugUnitAt(kUnit, 500.0), 0);
  SimDrvAdvanceClock(100.0);
  EXPECT_EQ(Available(), 10);
}

TEST_F(DriverTest, ArmAnswersNotFoundForAUnitThatIsGone) {
  ASSERT_EQ(SetScanList(kOneAnalog), 0);
  SetPeriod(k10Ms);
  ASSERT_EQ(DrvSetupTransfer(handle_, 0, 10000, 15), 0);
  ASSERT_EQ(DrvStartTransfer(handle_), 0);
  ASSERT_EQ(SimDrvDetachUnit(kUnit), 0);
  EXPECT_EQ(DrvArm(handle_), kDrvDeviceNotFoundB);
  // Once the unit is back the same handle arms without a new scan list, period or transfer setup.
  ASSERT_EQ(SimDrvAttachUnit(kUnit), 0);
  EXPECT_EQ(DrvArm(handle_), 0);
}

}  // namespace

namespace {

TEST_F(DriverTest, NextTransferEventIsWhenABlockCompletesOrTheUnitGoes) {
  EXPECT_EQ(SimDrvNextTransferEventMs(5), -1.0);  // nothing arms or runs
  SimDrvAdvanceClock(37.0);
  StartRun(kOneAnalog, k10Ms);
  // The run began at 37 ms, so its first block of five scans is complete at 37 + 5 * 10 = 87 ms.
  EXPECT_DOUBLE_EQ(SimDrvNextTransferEventMs(5), 87.0);
  SimDrvAdvanceClockToMs(87.0);
  EXPECT_EQ(Available(), 5);
  EXPECT_EQ(Read(5, 1).size(), 5u);
  // With the first block read out, the next is complete at scan ten: 37 + 100 = 137 ms.
  EXPECT_DOUBLE_EQ(SimDrvNextTransferEventMs(5), 137.0);
  // Left unread, a block is waiting already: the next scan is the event.
  SimDrvAdvanceClockToMs(150.0);
  // Scan 11 fell due at 147 ms, so the first scan after 150 ms is number 12, at 37 + 120 = 157 ms.
  EXPECT_DOUBLE_EQ(SimDrvNextTransferEventMs(5), 157.0);
  SimDrvAdvanceClockToMs(140.0);  // the clock never goes back
  EXPECT_DOUBLE_EQ(SimDrvNowMs(), 150.0);
  // A unit that goes before the next block is the event; nothing after it.
  ASSERT_EQ(SimDrvUnplugUnitAt(kUnit, 153.5), 0);
  EXPECT_DOUBLE_EQ(SimDrvNextTransferEventMs(5), 153.5);
  SimDrvAdvanceClockToMs(153.5);
  EXPECT_EQ(SimDrvNextTransferEventMs(5), -1.0);
}

TEST(SimDrvAnalogLimits, AreTheRangesTheUnitsClipAt) {
  struct Case {
    int32_t gain;
    int32_t flags;
    int result;
    double low, high;
  };
  // For a thermocouple the gain is 0 and the type sits in the flags from bit 7 upwards. In the two
  // refused cases both limits end at 0, which is also what the loop starts them at.
  const Case cases[] = {
      {kGain5V, kDifferential, 0, -5.0, 5.0},
      {0x08, kDifferential, 0, -20.0, 20.0},
      {0, kDifferential | (2 << 7), 0, -270.0, 1372.0},  // type K
      {0x7F, kDifferential, -1, 0.0, 0.0},               // no such gain
      {0, kDifferential | (12 << 7), -1, 0.0, 0.0},      // no such thermocouple
  };
  for (const Case& c : cases) {
    double low = 0.0, high = 0.0;
    EXPECT_EQ(SimDrvAnalogLimits(c.gain, c.flags, &low, &high), c.result) << c.gain;
    EXPECT_EQ(low, c.low) << c.gain;
    EXPECT_EQ(high, c.high) << c.gain;
  }
}

}  // namespace
