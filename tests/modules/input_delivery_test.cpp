// The input classes' process callback on one block of scans left by the
// lead module: time stamps, the strided copy, counters, the indicator phase
// and the digital input conversion.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "module_fixture.h"

using fixture::AddModule;
using fixture::FakeModule;

namespace {

class DeliveryTest : public fixture::ModuleFixture {
 protected:
  // The engine as a non-lead module sees it in a new run: the lead's latest
  // fetch left `scans` scans of `scanLength` entries in the buffer (none:
  // no block yet).
  void LeaveBlock(int32_t key, int32_t first, int32_t count, int32_t scanLength, int32_t scans,
                  int32_t startMs) {
    buffer.assign(static_cast<size_t>(scanLength * (scans > 0 ? scans : 1)), 0.0f);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<float>(i);
    ScanMap[key] = {first, count};
    ScanLength = scanLength;
    StartTimeMs.store(startMs);
    LeadModuleKey = 127;
    ++RunNumber;
    RunFirstBlock = BlocksFetched;
    RunBlockSize = scans;
    LastFetchCount = scans;
    if (scans > 0) FetchAnotherBlock();
    ScanBuffer.store(buffer.data());
    SharedScanBuffer = buffer.data();
    EngineState.store(AcquisitionState::Running);
    ModuleRunState = ModuleRun::Running;
  }
  // The lead brought another block of the same size into the buffer.
  static void FetchAnotherBlock() { ++BlocksFetched; }
  static std::vector<float> Samples(FakeModule& m, int output) {
    std::vector<float> v;
    for (size_t j = 0; j < BlockSampleCount(m.Block(output)); ++j) {
      v.push_back(BlockSample(m.Block(output), j));
    }
    return v;
  }
  std::vector<float> buffer;
};

TEST_F(DeliveryTest, BlockStartTimeAddsStartOffsetAndDeliveredSamples) {
  FakeModule& m = AddModule(2, 0, 1);
  LeaveBlock(2, 0, 1, 1, 1, 900);
  ScanOffsetMs = 10.0f;
  ActualPeriodMs = 100.0f;
  ModuleBlockSize = 1;
  SetSamplesDelivered(m.Run(0), 20);
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_NEAR(BlockStartTime(m.Block(0)), 2.91, 1e-9);
  EXPECT_NEAR(BlockSampleDistance(m.Block(0)), 0.1, 1e-9);
  EXPECT_EQ(BlockSampleCount(m.Block(0)), 1);
  EXPECT_EQ(SamplesDelivered(m.Run(0)), 21u);
  EXPECT_EQ(m.released[0], 1);
}

TEST_F(DeliveryTest, SecondOutputTakesEveryScansEntryAtItsPosition) {
  FakeModule& m = AddModule(3, 0, 2);
  LeaveBlock(3, 2, 2, 6, 4, 0);
  ModuleBlockSize = 4;
  EXPECT_EQ(FrequencyInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(Samples(m, 0), (std::vector<float>{2, 8, 14, 20}));
  EXPECT_EQ(Samples(m, 1), (std::vector<float>{3, 9, 15, 21}));
}

TEST_F(DeliveryTest, BlockNeverTakesMoreScansThanTheBufferOrSamplesThanTheHostsBlock) {
  // Whatever the block holds, the output's time base moves by the scans of
  // the block fetched: the next block starts at the time of its own first
  // scan, after the ones the host's block could not take.
  struct Case {
    const char* what;
    uint32_t moduleBlockSize;
    int32_t scans;
    uint16_t capacity;
    uint16_t samples;
  };
  const Case cases[] = {
      {"as set", 4, 4, 64, 4},
      {"module block size above the buffer's scans", 8, 4, 64, 4},
      {"host block smaller", 8, 8, 3, 3},
      {"module block size below the buffer's scans", 2, 8, 64, 2},
  };
  int key = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeModule& m = AddModule(key, 0, 1, c.capacity);
    LeaveBlock(key, 0, 1, 2, c.scans, 900);
    ModuleBlockSize = c.moduleBlockSize;
    ScanOffsetMs = 10.0f;
    ActualPeriodMs = 100.0f;
    for (int block = 0; block < 3; ++block) {
      SCOPED_TRACE("block " + std::to_string(block));
      if (block > 0) FetchAnotherBlock();
      EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
      EXPECT_EQ(BlockSampleCount(m.Block(0)), c.samples);
      EXPECT_DOUBLE_EQ(BlockStartTime(m.Block(0)), 0.9 + 0.01 + block * c.scans * 0.1);
      EXPECT_EQ(SamplesDelivered(m.Run(0)), static_cast<uint32_t>((block + 1) * c.scans));
    }
    ++key;
  }
}

// However a block reaches the outputs (one scan taken whole, animated boxes,
// several scans, a host block with less room, after a missed block), each
// output gets its column's values, stamped exactly at run start plus scan
// offset plus the samples it had before, each output at its own count.
TEST_F(DeliveryTest, EveryWayOfHandingOutGivesEachOutputItsValuesAndStamp) {
  struct Case {
    const char* what;
    int32_t scans;
    uint32_t moduleBlockSize;
    uint16_t capacity;
    int32_t animation;
    int fetchesPerBlock;  // 2: the module missed every other block
  };
  const Case cases[] = {
      {"one scan", 1, 1, 64, 0, 1},
      {"one scan, animated", 1, 1, 64, 1, 1},
      {"one scan, no room in the host's block", 1, 1, 0, 0, 1},
      {"one scan, module block size 0", 1, 0, 64, 0, 1},
      {"one scan after a missed one", 1, 1, 64, 0, 2},
      {"four scans", 4, 4, 64, 0, 1},
      {"four scans, animated", 4, 4, 64, 1, 1},
      {"four scans, room for three", 4, 4, 3, 0, 1},
      {"four scans after a missed block", 4, 4, 64, 0, 2},
  };
  constexpr int kOutputs = 3;
  constexpr int32_t kFirst = 1;
  constexpr int32_t kScanLength = 4;
  // Outputs 0 and 2 have handed out as many samples as each other, output 1
  // fewer.
  constexpr uint32_t kBefore[kOutputs] = {20, 7, 20};
  int key = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeModule& m = AddModule(key, 0, kOutputs, c.capacity);
    LeaveBlock(key, kFirst, kOutputs, kScanLength, c.scans, 900);
    bAnimation = c.animation;
    ModuleBlockSize = c.moduleBlockSize;
    ScanOffsetMs = 10.0f;
    ActualPeriodMs = 100.0f;
    for (int i = 0; i < kOutputs; ++i) SetSamplesDelivered(m.Run(i), kBefore[i]);
    const uint32_t taken = std::min(
        {c.moduleBlockSize, static_cast<uint32_t>(c.scans), static_cast<uint32_t>(c.capacity)});
    for (int block = 0; block < 3; ++block) {
      SCOPED_TRACE("block " + std::to_string(block));
      if (block > 0) {
        for (int f = 0; f < c.fetchesPerBlock; ++f) FetchAnotherBlock();
      }
      for (size_t k = 0; k < buffer.size(); ++k) buffer[k] = static_cast<float>(100 * block + k);
      EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
      for (int i = 0; i < kOutputs; ++i) {
        SCOPED_TRACE("output " + std::to_string(i));
        const uint32_t before =
            kBefore[i] + static_cast<uint32_t>(block * c.fetchesPerBlock * c.scans);
        std::vector<float> want;
        for (uint32_t j = 0; j < taken; ++j) {
          want.push_back(buffer[static_cast<size_t>(kFirst + i) + j * kScanLength]);
        }
        EXPECT_EQ(Samples(m, i), want);
        const double distanceS = static_cast<double>(100.0f) / 1000.0;
        EXPECT_EQ(BlockStartTime(m.Block(i)), static_cast<double>(900u) / 1000.0 +
                                                  static_cast<double>(10.0f) / 1000.0 +
                                                  static_cast<double>(before) * distanceS);
        EXPECT_EQ(BlockSampleDistance(m.Block(i)), distanceS);
        EXPECT_EQ(SamplesDelivered(m.Run(i)), before + static_cast<uint32_t>(c.scans));
        EXPECT_EQ(ActivityPhase(m.Run(i)), block + 1);
        EXPECT_EQ(m.released[static_cast<size_t>(i)], block + 1);
      }
    }
    ++key;
  }
}

TEST_F(DeliveryTest, IndicatorPhaseRunsUpThenBackWithoutAnimation) {
  FakeModule& m = AddModule(4, 0, 1);
  LeaveBlock(4, 0, 1, 1, 1, 0);
  AnalogInputProcessCallback(m.Record());
  for (int block = 1; block < 14; ++block) {
    FetchAnotherBlock();
    AnalogInputProcessCallback(m.Record());
  }
  EXPECT_EQ(ActivityPhase(m.Run(0)), -6);
  for (int block = 14; block < 20; ++block) {
    FetchAnotherBlock();
    AnalogInputProcessCallback(m.Record());
  }
  EXPECT_EQ(ActivityPhase(m.Run(0)), 0);
  EXPECT_EQ(m.released[0], 20);
}

TEST_F(DeliveryTest, NoNewBlockChangesNothing) {
  FakeModule& m = AddModule(5, 0, 1);
  LeaveBlock(5, 0, 1, 1, 0, 0);
  SetSamplesDelivered(m.Run(0), 7);
  SetActivityPhase(m.Run(0), 3);
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(m.released[0], 0);
  EXPECT_EQ(SamplesDelivered(m.Run(0)), 7u);
  EXPECT_EQ(ActivityPhase(m.Run(0)), 3);
}

TEST_F(DeliveryTest, OutputWithoutAHostBlockIsLeftOutButKeepsItsTimeBase) {
  FakeModule& m = AddModule(6, 0, 2);
  LeaveBlock(6, 0, 2, 2, 1, 0);
  ActualPeriodMs = 100.0f;
  ScanOffsetMs = 0.0f;
  m.blockAvailable[0] = false;
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(m.released[0], 0);
  EXPECT_EQ(ActivityPhase(m.Run(0)), 0);
  EXPECT_EQ(m.released[1], 1);
  // The scan the host took no block for has passed all the same: the next
  // block of the output is stamped like the other output's.
  m.blockAvailable[0] = true;
  FetchAnotherBlock();
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(m.released[0], 1);
  EXPECT_DOUBLE_EQ(BlockStartTime(m.Block(0)), 0.1);
  EXPECT_DOUBLE_EQ(BlockStartTime(m.Block(1)), 0.1);
  EXPECT_EQ(SamplesDelivered(m.Run(0)), 2u);
  EXPECT_EQ(SamplesDelivered(m.Run(1)), 2u);
}

TEST_F(DeliveryTest, ImpossibleCasesGoToTheHostAndEndTheCallback) {
  FakeModule& m = AddModule(7, 0, 2);
  LeaveBlock(7, 0, 1, 2, 1, 0);  // one scan position for two outputs
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 0);
  ModuleRunState = ModuleRun::Configured;
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 0);
  ModuleRunState = ModuleRun::Running;
  LeaveBlock(7, 1, 2, 2, 1, 0);  // positions past the scan's end
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 0);
  ASSERT_EQ(fixture::Log().internalErrors.size(), 3u);
  for (const auto& e : fixture::Log().internalErrors) EXPECT_EQ(e.text, "Impossible case");
  EXPECT_EQ(m.released[0] + m.released[1], 0);
}

TEST_F(DeliveryTest, RunEndedByARefusedDigitalWriteEndsTheCallbackQuietly) {
  FakeModule& m = AddModule(9, 0, 1);
  LeaveBlock(9, 0, 1, 1, 1, 0);
  ModuleRunState = ModuleRun::ErrorPending;
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 0);
  EXPECT_EQ(DigitalInputProcessCallback(m.Record()), 0);
  EXPECT_TRUE(fixture::Log().internalErrors.empty());
  EXPECT_EQ(fixture::Log().stopRequests, 0) << "the write's report asked for the stop";
  EXPECT_EQ(m.released[0], 0);
}

// The host calls every callback over and over; a module that is not the lead
// hands out the block the lead brought once, however often it is called
// before the next one.
TEST_F(DeliveryTest, EachBlockReachesAnOutputOnce) {
  FakeModule& m = AddModule(11, 0, 1);
  LeaveBlock(11, 0, 1, 1, 1, 0);
  for (int call = 0; call < 3; ++call) EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(m.released[0], 1);
  EXPECT_EQ(SamplesDelivered(m.Run(0)), 1u);
  FetchAnotherBlock();
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(m.released[0], 2);
  EXPECT_EQ(SamplesDelivered(m.Run(0)), 2u);
}

// A host that leaves a module out of a round while the lead fetches on: the
// blocks it missed are gone from the buffer, but the one it gets is stamped
// at its own scans, not where the missed ones would have begun.
// Blocks of one scan and longer ones are handed out by different loops; in
// both, every output's time base steps over the blocks the module missed.
TEST_F(DeliveryTest, BlockAfterMissedBlocksIsStampedAtItsOwnScans) {
  int32_t key = 12;
  for (const int32_t scans : {1, 4}) {
    SCOPED_TRACE("blocks of " + std::to_string(scans) + " scans");
    FakeModule& m = AddModule(key, 0, 2);
    LeaveBlock(key, 0, 2, 2, scans, 0);
    ++key;
    ActualPeriodMs = 100.0f;
    ScanOffsetMs = 0.0f;
    ModuleBlockSize = static_cast<uint32_t>(scans);
    const auto n = static_cast<uint32_t>(scans);
    EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(BlockStartTime(m.Block(i)), 0.0, 1e-9);
    FetchAnotherBlock();
    FetchAnotherBlock();  // the module was not called for the block between
    EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(BlockStartTime(m.Block(i)), 0.2 * scans, 1e-9) << "output " << i;
      EXPECT_EQ(SamplesDelivered(m.Run(i)), 3 * n) << "output " << i;
    }
    FetchAnotherBlock();
    EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(BlockStartTime(m.Block(i)), 0.3 * scans, 1e-9);
  }
}

// Where each output reads is worked out once per run: a module whose channels
// change places between two runs reads its new places in the second.
TEST_F(DeliveryTest, ScanPositionsFollowTheChannelsPlacesOfEachRun) {
  FakeModule& m = AddModule(10, 0, 2);
  m.SetWord<uint32_t>(384, 2);
  m.SetWord<uint32_t>(388, 5);
  LeaveBlock(10, 1, 2, 4, 1, 0);
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(Samples(m, 0), std::vector<float>{1});
  EXPECT_EQ(Samples(m, 1), std::vector<float>{2});

  m.SetWord<uint32_t>(384, 5);
  m.SetWord<uint32_t>(388, 2);
  LeaveBlock(10, 1, 2, 4, 1, 0);
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 1);
  EXPECT_EQ(Samples(m, 0), std::vector<float>{2});
  EXPECT_EQ(Samples(m, 1), std::vector<float>{1});
}

TEST_F(DeliveryTest, StoppedAcquisitionEndsTheExperiment) {
  FakeModule& m = AddModule(8, 0, 1);
  LeaveBlock(8, 0, 1, 1, 1, 0);
  EngineState.store(AcquisitionState::Idle);
  EXPECT_EQ(AnalogInputProcessCallback(m.Record()), 0);
  EXPECT_EQ(ModuleRunState, ModuleRun::Idle);
  EXPECT_EQ(fixture::Log().stopRequests, 1);
}

TEST_F(DeliveryTest, DigitalLinesBecomeZeroOrFiveFromTheirPortBits) {
  struct Case {
    const char* what;
    std::vector<uint32_t> lines;
    float port0, port1;
    std::vector<float> samples;  // one per output
  };
  const Case cases[] = {
      {"lines 3 and 12 set", {3, 12}, 4.0f, 8.0f, {5.0f, 5.0f}},
      {"line 3 clear", {3, 12}, 3.0f, 8.0f, {0.0f, 5.0f}},
      {"a full port", {1, 2, 8, 9}, 255.0f, 0.0f, {5.0f, 5.0f, 5.0f, 0.0f}},
      {"not a number", {1, 9}, std::nanf(""), 1.0f, {0.0f, 5.0f}},
  };
  int key = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto n = static_cast<int32_t>(c.lines.size());
    FakeModule& m = AddModule(key, 0, n);
    for (size_t i = 0; i < c.lines.size(); ++i) m.SetWord<uint32_t>(384 + 4 * i, c.lines[i]);
    LeaveBlock(key, 7, n, 10, 1, 0);
    buffer[7] = c.port0;
    buffer[8] = c.port1;
    ModuleBlockSize = 1;
    EXPECT_EQ(DigitalInputProcessCallback(m.Record()), 1);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(Samples(m, i), std::vector<float>{c.samples[static_cast<size_t>(i)]}) << i;
    }
    ++key;
  }
}

TEST_F(DeliveryTest, SecondDigitalModuleOfAUnitReadsItsLinesFromItsPort) {
  FakeModule& a = AddModule(40, 0, 4);
  FakeModule& b = AddModule(41, 0, 4);
  for (uint32_t i = 0; i < 4; ++i) {
    a.SetWord<uint32_t>(384 + 4 * i, 1 + i);
    b.SetWord<uint32_t>(384 + 4 * i, 17 + i);
  }
  LeaveBlock(40, 3, 4, 8, 2, 0);
  ScanMap[41] = {3, 4};
  buffer[3] = 0.0f;  // port 0, scan 0
  buffer[5] = 5.0f;  // port 2, scan 0: lines 17 and 19
  buffer[8 + 3] = 15.0f;
  buffer[8 + 5] = 10.0f;  // port 2, scan 1: lines 18 and 20
  ModuleBlockSize = 2;
  EXPECT_EQ(DigitalInputProcessCallback(a.Record()), 1);
  EXPECT_EQ(DigitalInputProcessCallback(b.Record()), 1);
  EXPECT_EQ(Samples(a, 0), (std::vector<float>{0.0f, 5.0f}));
  EXPECT_EQ(Samples(b, 0), (std::vector<float>{5.0f, 0.0f}));
  EXPECT_EQ(Samples(b, 1), (std::vector<float>{0.0f, 5.0f}));
  EXPECT_EQ(Samples(b, 2), (std::vector<float>{5.0f, 0.0f}));
  EXPECT_EQ(Samples(b, 3), (std::vector<float>{0.0f, 5.0f}));
}

}  // namespace
