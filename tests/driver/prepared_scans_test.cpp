// Scans worked out ahead (SimDrvPrepareScans): a read gives the same values
// as one that works them out itself, and a change made after the preparing
// is seen by the read.
#include <functional>
#include <thread>

#include "driver_fixture.h"

namespace {

constexpr float k100Ms = 100000000.0f;

SimDrvSignal Constant(double value) { return {SIMDRV_CONSTANT, 0.0, value, 0.0, 0.0, 0}; }

// Prepares scans of every running transfer, the pieces on threads of their
// own as vrnx-sim runs them; the number of pieces.
int PrepareOnThreads(int scans, int ahead = 0) {
  const int pieces = SimDrvPrepareScans(scans, ahead);
  std::vector<std::thread> threads;
  for (int k = 0; k < pieces; ++k) threads.emplace_back(SimDrvPrepareScansPiece, k);
  for (std::thread& t : threads) t.join();
  SimDrvPrepareScansDone();
  return pieces;
}

class PreparedScans : public DriverTest {
 protected:
  // Two noise rows, a sine, a row of no signal and a port between them.
  const std::vector<ScanEntry> list_ = {{Entry(0, 1), kGain5V, kDifferential},
                                        {Entry(0, 1), 0, 1},
                                        {Entry(0, 5), kGain5V, kDifferential},
                                        {Entry(0, 7), kGain5V, 0x700000},
                                        {Entry(0, 9), kGain5V, kDifferential}};

  void SetUp() override {
    DriverTest::SetUp();
    const SimDrvSignal noise{SIMDRV_NOISE, 1.0, 0.0, 0.0, 0.0, 42};
    const SimDrvSignal sine{SIMDRV_SINE, 4.0, 0.3, 0.7, 0.1, 0};
    const SimDrvSignal other{SIMDRV_NOISE, 2.0, 0.5, 0.0, 0.0, 7};
    const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
    SimDrvSetAnalogSignal(kUnit, 1, 0, &noise);
    SimDrvSetAnalogSignal(kUnit, 5, 0, &sine);
    SimDrvSetAnalogSignal(kUnit, 7, 1, &other);
    for (int line = 1; line <= 8; ++line) SimDrvSetLinePattern(kUnit, line, &counting);
  }

  // 300 scans of the list read in blocks of 60, nothing prepared.
  std::vector<float> Unprepared() {
    StartRun(list_, k100Ms);
    std::vector<float> all;
    for (int block = 0; block < 5; ++block) {
      SimDrvAdvanceClock(6000.0);
      const std::vector<float> got = Read(60, list_.size());
      all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(DrvStopTransfer(handle_), 0);
    return all;
  }
};

TEST_F(PreparedScans, ReadsGiveTheSameValuesHoweverTheyWerePrepared) {
  const std::vector<float> expected = Unprepared();
  ASSERT_EQ(expected.size(), 300u * list_.size());

  struct Way {
    const char* what;
    int scans;      // scans ready before each block is due
    int read;       // scans a read takes
    int ahead = 0;  // scans worked out when fewer are ready
  };
  for (const Way& way :
       {Way{"the block ahead", 60, 60}, Way{"less than a block", 25, 60},
        Way{"more than a block", 150, 60}, Way{"reads of 7 scans", 60, 7}, Way{"one scan", 1, 60},
        Way{"four blocks at a time", 60, 60, 240}, Way{"ahead not a multiple", 60, 60, 100},
        Way{"ahead past the end", 60, 60, 1000}, Way{"ahead, reads of 7", 7, 7, 50}}) {
    StartRun(list_, k100Ms);
    std::vector<float> got;
    while (got.size() < expected.size()) {
      PrepareOnThreads(way.scans, way.ahead);
      SimDrvAdvanceClock(100.0 * way.read);
      const std::vector<float> block = Read(way.read, list_.size());
      ASSERT_FALSE(block.empty()) << way.what;
      got.insert(got.end(), block.begin(), block.end());
    }
    got.resize(expected.size());
    EXPECT_EQ(got, expected) << way.what;
    ASSERT_EQ(DrvStopTransfer(handle_), 0);
  }
}

TEST_F(PreparedScans, ValuesReadyAlreadyAreNotWorkedOutAgain) {
  StartRun(list_, k100Ms);
  // The first 60 scans, then those ready again, then the next ones.
  EXPECT_GT(PrepareOnThreads(60), 0);
  EXPECT_EQ(PrepareOnThreads(60), 0);
  EXPECT_EQ(PrepareOnThreads(30), 0);
  SimDrvAdvanceClock(3000.0);
  EXPECT_EQ(Read(30, list_.size()).size(), 30u * list_.size());
  EXPECT_EQ(PrepareOnThreads(30), 0);  // scans 30..59 are still there
  EXPECT_GT(PrepareOnThreads(60), 0);  // 30..89 are not
}

TEST_F(PreparedScans, ScansAheadAreWorkedOutOnlyWhenTooFewAreReady) {
  StartRun(list_, k100Ms);
  // 0..199 at once; blocks of 50 then find theirs ready until 150..199 is
  // read, short of the next 50.
  EXPECT_GT(PrepareOnThreads(50, 200), 0);
  for (int block = 0; block < 4; ++block) {
    EXPECT_EQ(PrepareOnThreads(50, 200), 0) << "block " << block;
    SimDrvAdvanceClock(5000.0);
    ASSERT_EQ(Read(50, list_.size()).size(), 50u * list_.size()) << "block " << block;
  }
  EXPECT_GT(PrepareOnThreads(50, 200), 0);
}

// Each change after the values were prepared: the read shows it.
TEST_F(PreparedScans, ChangesAfterPreparingAreRead) {
  struct Change {
    const char* what;
    std::function<void(DriverTest&)> make;
    float first;  // what the read's first analog entry then shows
  };
  const std::vector<Change> changes = {
      {"the signal",
       [](DriverTest&) {
         const SimDrvSignal two = Constant(2.0);
         SimDrvSetAnalogSignal(kUnit, 1, 0, &two);
       },
       2.0f},
      {"the unit removed and added again",
       [](DriverTest&) {
         SimDrvRemoveUnit(kUnit);
         SimDrvAddUnit(kUnit, 1);
       },
       0.0f},
  };
  for (const Change& c : changes) {
    SimDrvReset();
    SetUp();
    const SimDrvSignal one = Constant(1.0);
    SimDrvSetAnalogSignal(kUnit, 1, 0, &one);
    StartRun(list_, k100Ms);
    ASSERT_GT(PrepareOnThreads(10), 0);
    c.make(*this);
    SimDrvAdvanceClock(1000.0);
    const std::vector<float> got = Read(10, list_.size());
    ASSERT_EQ(got.size(), 10u * list_.size()) << c.what;
    for (size_t scan = 0; scan < 10; ++scan) {
      EXPECT_EQ(got[scan * list_.size()], c.first) << c.what << ", scan " << scan;
    }
  }
}

TEST_F(PreparedScans, ANewRunReadsItsOwnPeriodAndScanList) {
  const std::vector<float> expected = Unprepared();
  // Prepared for a run at 100 ms that stops unread; the next one scans at
  // 200 ms.
  StartRun(list_, k100Ms);
  ASSERT_GT(PrepareOnThreads(60), 0);
  ASSERT_EQ(DrvStopTransfer(handle_), 0);
  StartRun(list_, 2 * k100Ms);
  SimDrvAdvanceClock(2000.0);
  const std::vector<float> got = Read(10, list_.size());
  ASSERT_EQ(got.size(), 10u * list_.size());
  // The sine (entry 2) at 200 ms a scan is the 100 ms run's every other scan.
  for (size_t scan = 0; scan < 10; ++scan) {
    EXPECT_EQ(got[scan * list_.size() + 2], expected[2 * scan * list_.size() + 2]) << scan;
  }
  ASSERT_EQ(DrvStopTransfer(handle_), 0);

  // Prepared for the list, read with its rows in the other order.
  std::vector<ScanEntry> reversed(list_.rbegin(), list_.rend());
  StartRun(list_, k100Ms);
  ASSERT_GT(PrepareOnThreads(60), 0);
  ASSERT_EQ(DrvStopTransfer(handle_), 0);
  StartRun(reversed, k100Ms);
  SimDrvAdvanceClock(6000.0);
  const std::vector<float> back = Read(60, list_.size());
  ASSERT_EQ(back.size(), 60u * list_.size());
  for (size_t scan = 0; scan < 60; ++scan) {
    for (size_t p = 0; p < list_.size(); ++p) {
      EXPECT_EQ(back[scan * list_.size() + p],
                expected[scan * list_.size() + (list_.size() - 1 - p)])
          << "scan " << scan << " entry " << p;
    }
  }
}

}  // namespace
