// Scan periods the units can make, and the calibration time they report.
#include "driver_fixture.h"

namespace {

// One request and the period expected back, both in nanoseconds; what labels the case in test
// output.
struct PeriodCase {
  const char* what;
  std::vector<ScanEntry> list;
  float requestNs;
  float expectedNs;
};

// googletest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.what; }

class Periods : public DriverTest, public ::testing::WithParamInterface<PeriodCase> {};

// SetPeriod expects the driver to return 0 here, so a request that can't be met is answered with
// another period and is not an error.
TEST_P(Periods, AnswersTheNearestPeriodTheUnitsCanMake) {
  const PeriodCase& c = GetParam();
  ASSERT_EQ(SetScanList(c.list), 0);
  EXPECT_EQ(SetPeriod(c.requestNs), c.expectedNs) << c.what;
}

// Duration index 0 costs 6.1 ms per entry: 1 ms overhead + 2 x 6.1 ms = 13.2 ms, longer than the
// 10 ms requested below.
const std::vector<ScanEntry> kTwoSlowAnalog = {{Entry(0, 1), kGain5V, 0x000008},
                                               {Entry(0, 2), kGain5V, 0x000008}};
// Two analog entries with duration indexes 7 (125 us) and 5 (400 us), then two non-analog ones at
// 10 us each.
const std::vector<ScanEntry> kMixed = {{Entry(0, 1), kGain5V, 0x700008},
                                       {Entry(0, 2), kGain5V, 0x500008},
                                       {Entry(0, 1), 0, 1},
                                       {Entry(0, 3), 0, 0x080001}};

// Periods are whole ticks of 10000 ns: 20004000 is 2000.4 ticks and becomes 2000, 20006000 is
// 2000.6 and becomes 2001. The upper limit is 3600 s = 3.6e12 ns.
INSTANTIATE_TEST_SUITE_P(
    Requests, Periods,
    ::testing::Values(
        PeriodCase{"100 ms is made exactly", kMixed, 100000000.0f, 100000000.0f},
        // 1 ms + 125 us + 400 us + 10 us + 10 us, up to a whole 10 us tick.
        PeriodCase{"1 us answers the minimum", kMixed, 1000.0f, 1550000.0f},
        PeriodCase{"too short comes back longer", kTwoSlowAnalog, 10000000.0f, 13200000.0f},
        PeriodCase{"rounded to the nearest tick", kMixed, 20004000.0f, 20000000.0f},
        PeriodCase{"rounded up to the nearest tick", kMixed, 20006000.0f, 20010000.0f},
        PeriodCase{"empty list: the scan overhead", {}, 1000.0f, 1000000.0f},
        PeriodCase{"zero asks for the shortest", kMixed, 0.0f, 1550000.0f},
        PeriodCase{"longer than an hour is an hour", kMixed, 1e13f, 3.6e12f}));

TEST_F(DriverTest, MinimumGrowsWithEntriesAndSampleDuration) {
  float previous = 0.0f;
  // A lower index samples longer, so this order must raise the minimum on each pass.
  for (int32_t duration : {7, 5, 3, 0}) {
    std::vector<ScanEntry> list;
    for (int row = 1; row <= 8; ++row)
      list.push_back({Entry(0, row), kGain5V, (duration << 20) | 8});
    ASSERT_EQ(SetScanList(list), 0);
    const float minimum = SetPeriod(1000.0f);
    EXPECT_GT(minimum, previous) << "duration index " << duration;
    previous = minimum;
  }
  // The last pass used index 0: 1 ms + 8 x 6.1 ms = 49.8 ms.
  EXPECT_EQ(previous, 1000000.0f + 8 * 6100000.0f);
}

TEST_F(DriverTest, CalibrationTimeFollowsUnitsAndAnalogEntries) {
  ASSERT_EQ(SimDrvAddUnit("VRNX000002", 1), 0);
  ASSERT_EQ(DrvAddDevice("VRNX000002"), 0);
  // The two numbers are a base time and an addition per analog entry, both in ms.
  ASSERT_EQ(SimDrvSetCalibrationTime(kUnit, 800, 100), 0);
  ASSERT_EQ(SimDrvSetCalibrationTime("VRNX000002", 1000, 0), 0);
  int ms = 0;
  ASSERT_EQ(DrvQuery(handle_, 1, 50, &ms), 0);
  // No scan list is set yet, so the base times alone count and the longer of 800 and 1000 is the
  // answer.
  EXPECT_EQ(ms, 1000);
  // The fourth entry is not analog and adds nothing; counted, it would make unit 0 take 1200 ms.
  ASSERT_EQ(SetScanList({{Entry(0, 1), kGain5V, kDifferential},
                         {Entry(0, 2), kGain5V, kDifferential},
                         {Entry(0, 3), kGain5V, kDifferential},
                         {Entry(0, 1), 0, 1},
                         {Entry(1, 1), kGain5V, kDifferential}}),
            0);
  ASSERT_EQ(DrvQuery(handle_, 1, 50, &ms), 0);
  EXPECT_EQ(ms, 1100);  // unit 0: 800 + 3 x 100, longer than unit 1
}

}  // namespace
