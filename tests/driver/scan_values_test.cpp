// What the scans carry: analog signals in the configured range, thermocouple
// temperatures, digital ports and counters.
#include <cmath>

#include "driver_fixture.h"

namespace {

constexpr float k100Ms = 100000000.0f;
constexpr float k250Ms = 250000000.0f;

// A constant signal carries its value in the offset field; amplitude and frequency stay 0.
SimDrvSignal Constant(double value) { return {SIMDRV_CONSTANT, 0.0, value, 0.0, 0.0, 0}; }

// One signal read through one range. The scan field is the zero-based index of the scan whose
// value is compared, which sets the moment of sampling.
struct AnalogCase {
  const char* what;
  SimDrvSignal signal;
  int32_t gain;
  int32_t flags;
  int64_t scan;
  float expected;
};

void PrintTo(const AnalogCase& c, std::ostream* os) { *os << c.what; }

class AnalogValues : public DriverTest, public ::testing::WithParamInterface<AnalogCase> {};

TEST_P(AnalogValues, ScanCarriesTheSignalInTheConfiguredRange) {
  const AnalogCase& c = GetParam();
  // Derives the input to feed from the flags the scan will use: 0x700008 gives 0 (differential),
  // 0x700000 gives 1 (low) and 0x701000 gives 2 (high). A mismatch would put the signal on an
  // input that is not scanned, and the scan would read 0.
  const int configuration = (c.flags & 0x8) != 0 ? 0 : ((c.flags & 0x1000) != 0 ? 2 : 1);
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnit, 4, configuration, &c.signal), 0);
  StartRun({{Entry(0, 4), c.gain, c.flags}}, k250Ms);
  // Scan n is taken at n x 250 ms, so waiting n + 1 periods makes it available. For scan 3 the
  // clock moves 1000 ms, and the last of the four scans read was sampled at 750 ms.
  SimDrvAdvanceClock(250.0 * static_cast<double>(c.scan + 1));
  const std::vector<float> values = Read(static_cast<int>(c.scan + 1), 1);
  ASSERT_EQ(values.size(), static_cast<size_t>(c.scan + 1));
  EXPECT_NEAR(values.back(), c.expected, 1e-5) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AnalogValues,
    ::testing::Values(
        AnalogCase{"1.25 V on +/-5 V", Constant(1.25), kGain5V, kDifferential, 0, 1.25f},
        AnalogCase{"7 V clips at +5 V", Constant(7.0), kGain5V, kDifferential, 0, 5.0f},
        AnalogCase{"-30 V clips at -20 V", Constant(-30.0), 0x08, kDifferential, 0, -20.0f},
        AnalogCase{"0.1 V clips at 31.25 mV", Constant(0.1), 0x15, kDifferential, 0, 0.03125f},
        AnalogCase{"-0.2 V inside +/-0.25 V", Constant(-0.2), 0x12, 0x700000, 0, -0.2f},
        AnalogCase{"type J reads 250 degrees", Constant(250.0), 0, kDifferential | 0x080, 0,
                   250.0f},
        AnalogCase{"type K clips at 1372 degrees", Constant(1500.0), 0, kDifferential | 0x100, 0,
                   1372.0f},
        AnalogCase{"type B clips at 0 degrees", Constant(-40.0), 0, kDifferential | 0x480, 0, 0.0f},
        AnalogCase{"sine at a quarter cycle",
                   {SIMDRV_SINE, 2.0, 0.5, 1.0, 0.0, 0},
                   kGain5V,
                   kDifferential,
                   1,
                   2.5f},
        AnalogCase{"square in its second half",
                   {SIMDRV_SQUARE, 1.0, 0.0, 1.0, 0.0, 0},
                   kGain5V,
                   kDifferential,
                   3,
                   -1.0f},
        AnalogCase{"triangle at its low peak",
                   {SIMDRV_TRIANGLE, 3.0, 0.0, 1.0, 0.0, 0},
                   kGain5V,
                   kDifferential,
                   3,
                   -3.0f},
        AnalogCase{"sawtooth at half a cycle",
                   {SIMDRV_SAWTOOTH, 2.0, 1.0, 1.0, 0.0, 0},
                   kGain5V,
                   kDifferential,
                   2,
                   1.0f},
        AnalogCase{"heating curve after 1 s",
                   {SIMDRV_THERMOCOUPLE, 100.0, 20.0, 1.0, 0.0, 0},
                   0,
                   kDifferential | 0x180,
                   4,
                   static_cast<float>(20.0 + 100.0 * (1.0 - std::exp(-1.0)))}));

// Three entries name the same row and differ in flags alone, yet each must return its own signal.
// Row 3 has no signal set and reads 0.
TEST_F(DriverTest, InputConfigurationsOfARowAreSeparateInputs) {
  const SimDrvSignal differential = Constant(1.0), low = Constant(2.0), high = Constant(3.0);
  SimDrvSetAnalogSignal(kUnit, 2, 0, &differential);
  SimDrvSetAnalogSignal(kUnit, 2, 1, &low);
  SimDrvSetAnalogSignal(kUnit, 2, 2, &high);
  StartRun({{Entry(0, 2), kGain5V, 0x700008},
            {Entry(0, 2), kGain5V, 0x700000},
            {Entry(0, 2), kGain5V, 0x701000},
            {Entry(0, 3), kGain5V, 0x700008}},
           k100Ms);
  SimDrvAdvanceClock(100.0);
  EXPECT_EQ(Read(1, 4), (std::vector<float>{1.0f, 2.0f, 3.0f, 0.0f}));
}

TEST_F(DriverTest, SamplesDoNotDependOnTheBlockSizeAndNoiseRepeatsFromItsSeed) {
  const SimDrvSignal noise{SIMDRV_NOISE, 1.0, 0.0, 0.0, 0.0, 42};
  const SimDrvSignal sine{SIMDRV_SINE, 1.0, 0.0, 0.7, 0.1, 0};
  SimDrvSetAnalogSignal(kUnit, 1, 0, &noise);
  SimDrvSetAnalogSignal(kUnit, 5, 0, &sine);
  const std::vector<ScanEntry> list = {{Entry(0, 1), kGain5V, kDifferential},
                                       {Entry(0, 5), kGain5V, kDifferential}};
  StartRun(list, k100Ms);
  SimDrvAdvanceClock(1000.0);
  // Ten scans of two entries in one block, the reference for the runs below.
  const std::vector<float> whole = Read(10, 2);
  ASSERT_EQ(whole.size(), 20u);

  // The same run again, read one scan at a time.
  ASSERT_EQ(DrvStopTransfer(handle_), 0);
  // The scan list and period survive the stop, so starting and arming are enough to run again.
  ASSERT_EQ(DrvStartTransfer(handle_), 0);
  ASSERT_EQ(DrvArm(handle_), 0);
  // This run is armed 1000 ms later on the clock than the first. The 0.7 Hz sine would be shifted
  // by 0.7 of a cycle if signals followed the clock; equal samples mean that they count from
  // arming.
  SimDrvAdvanceClock(1000.0);
  std::vector<float> pieces;
  for (int i = 0; i < 10; ++i) {
    const std::vector<float> one = Read(1, 2);
    pieces.insert(pieces.end(), one.begin(), one.end());
  }
  EXPECT_EQ(pieces, whole);

  // Noise stays within its amplitude and is not one value repeated.
  float lowest = 1.0f, highest = -1.0f;
  // Values are interleaved by scan: h x 2 is the noise entry, h x 2 + 1 the sine.
  for (size_t h = 0; h < 10; ++h) {
    lowest = std::min(lowest, whole[h * 2]);
    highest = std::max(highest, whole[h * 2]);
  }
  EXPECT_GE(lowest, -1.0f);
  EXPECT_LE(highest, 1.0f);
  EXPECT_GT(highest - lowest, 0.5f);

  // Another seed draws other samples.
  ASSERT_EQ(DrvStopTransfer(handle_), 0);
  const SimDrvSignal otherSeed{SIMDRV_NOISE, 1.0, 0.0, 0.0, 0.0, 43};
  // Replaced between stop and start, with the list, period and sine unchanged, so a difference can
  // come from the seed alone.
  SimDrvSetAnalogSignal(kUnit, 1, 0, &otherSeed);
  ASSERT_EQ(DrvStartTransfer(handle_), 0);
  ASSERT_EQ(DrvArm(handle_), 0);
  SimDrvAdvanceClock(1000.0);
  EXPECT_NE(Read(10, 2), whole);
}

TEST_F(DriverTest, PortsCarryLinePatternsAndTheOutputsWrittenBeforeEachScan) {
  const SimDrvLinePattern high{SIMDRV_LINE_CONSTANT, 1, 0.0};
  const SimDrvLinePattern square{SIMDRV_LINE_SQUARE, 1, 400.0};
  const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
  SimDrvSetLinePattern(kUnit, 1, &high);    // port 1 bit 0
  SimDrvSetLinePattern(kUnit, 3, &square);  // port 1 bit 2
  for (int line = 9; line <= 16; ++line) SimDrvSetLinePattern(kUnit, line, &counting);
  StartRun({{Entry(0, 1), 0, 1}, {Entry(0, 2), 0, 1}}, k100Ms);

  // The order matters: both writes fall after scan 1 and before scan 2 at 200 ms, so they show
  // from scan 2 on.
  SimDrvAdvanceClock(200.0);                                        // scans 0 and 1 are taken
  ASSERT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 0x80, 0x80), 0);  // line 8 high
  ASSERT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 0x00, 0x01), 0);  // line 1 driven low
  SimDrvAdvanceClock(300.0);
  // Scans 0..4 at 0, 100, ..., 400 ms; the square is high for 200 ms of 400.
  EXPECT_EQ(Read(5, 2), (std::vector<float>{5, 0, 5, 1, 128, 2, 128, 3, 132, 4}));
  uint32_t state = 0, mask = 0;
  ASSERT_EQ(SimDrvGetDigitalOutputs(kUnit, &state, &mask), 0);
  EXPECT_EQ(state, 0x80u);
  EXPECT_EQ(mask, 0x81u);
}

// One counter type with its options and input. The input holds the frequency in Hz, the high share
// of a cycle and the starting phase in cycles.
struct CounterCase {
  const char* what;
  int32_t type;
  float edge;      // option 0
  float debounce;  // option 1
  SimDrvCounterInput input;
  std::vector<float> expected;  // scans 0..3 at 100 ms
};

void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.what; }

class CounterValues : public DriverTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(CounterValues, CounterMeasuresItsType) {
  const CounterCase& c = GetParam();
  ASSERT_EQ(SimDrvSetCounterInput(kUnit, 2, &c.input), 0);
  // Both options address the entry by ordinal and channel, and are set before StartRun configures
  // the list and arms.
  ASSERT_EQ(DrvSetOption(handle_, Entry(0, 2), 0, 0, c.edge), 0);
  ASSERT_EQ(DrvSetOption(handle_, Entry(0, 2), 0, 1, c.debounce), 0);
  // The type bits are combined with 1, the flag the digital port entries carry alone.
  StartRun({{Entry(0, 2), 0, c.type | 1}}, k100Ms);
  SimDrvAdvanceClock(400.0);
  EXPECT_EQ(Read(4, 1), c.expected) << c.what;
}

// At 1000 Hz a 100 ms scan holds 100 pulses; scan 0 has no time behind it and counts 0. Edge
// option 24 totals rising edges and 16 falling ones. With falling edges at 0.04 and 0.24 s, the
// total at 0, 100, 200 and 300 ms is 0, 1, 1, 2, and the count per scan is 0, 1, 0, 1. For
// debounce, 100 Hz at a quarter high gives 2.5 ms pulses, shorter than 13 ms and dropped; at half
// high they last 5 ms, outlast 3.2 ms and count 10 per scan.
INSTANTIATE_TEST_SUITE_P(
    Types, CounterValues,
    ::testing::Values(
        CounterCase{"frequency", 0x080000, 8, 0, {1000.0, 0.25, 0.0}, {1000, 1000, 1000, 1000}},
        CounterCase{
            "totalize since arming", 0x040000, 24, 0, {1000.0, 0.25, 0.0}, {0, 100, 200, 300}},
        CounterCase{"pulses per scan", 0x020000, 8, 0, {1000.0, 0.25, 0.0}, {0, 100, 100, 100}},
        CounterCase{"% low", 0x100000, 8, 0, {1000.0, 0.25, 0.0}, {75, 75, 75, 75}},
        CounterCase{"% high", 0x200000, 8, 0, {1000.0, 0.25, 0.0}, {25, 25, 25, 25}},
        // 5 Hz, half high, started 0.3 cycle in: rising edges at 0.14, 0.34 s,
        // falling edges at 0.04, 0.24, 0.44 s.
        CounterCase{"totalize rising edges", 0x040000, 24, 0, {5.0, 0.5, 0.3}, {0, 0, 1, 1}},
        CounterCase{"totalize falling edges", 0x040000, 16, 0, {5.0, 0.5, 0.3}, {0, 1, 1, 2}},
        CounterCase{
            "pulses per scan, falling, phase", 0x020000, 0, 0, {5.0, 0.5, 0.3}, {0, 1, 0, 1}},
        CounterCase{
            "pulses shorter than 13 ms debounce", 0x020000, 8, 3, {100.0, 0.25, 0.0}, {0, 0, 0, 0}},
        CounterCase{"pulses longer than 3.2 ms debounce",
                    0x020000,
                    8,
                    2,
                    {100.0, 0.5, 0.0},
                    {0, 10, 10, 10}}));

}  // namespace
