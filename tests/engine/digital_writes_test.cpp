/*
 * Exercises digital output writes by way of the simulated driver's call log and output state.
 * SetUp leaves module 2 with an output line claimed on unit 1 and an empty log, so a test sees
 * just the driver calls its own writes cause. The tests go from the line-to-port arithmetic,
 * through refused arguments, to the engine states and driver codes that decide what a write
 * returns.
 */
#include "engine_fixture.h"

namespace engine_test {
namespace {

// A unit with output lines only: the configuration stops at an empty scan,
// with the handle open, and the lines can still be written.
class DigitalWriteTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BindTo("VRNX000001", ModuleKind::Analog, 1);
    BindTo("VRNX000002", ModuleKind::Digital, 2);
    ClaimChannel(1, ModuleKind::Digital, 2, 0, 0, kDigitalOutputFlag);
    float achieved = 0.0f;
    float minimum = 0.0f;
    EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Digital, 2, 100.0f, &achieved, &minimum, 0),
              kMsgInvalidChannel);
    SimDrvClearCallLog();
  }
};

TEST_F(DigitalWriteTest, ALineGoesToItsPortAndMask) {
  struct Case {
    int32_t line;
    int32_t value;
    double port;
    double bits;
    double mask;
  };
  const Case cases[] = {
      {1, 1, 0, 1, 1}, {1, 0, 0, 0, 1}, {12, 1, 1, 8, 8}, {32, 1, 3, 128, 128}, {32, 0, 3, 0, 128},
  };
  for (const Case& c : cases) {
    SimDrvClearCallLog();
    EXPECT_EQ(WriteDigitalLine(1, ModuleKind::Digital, 2, c.line, c.value), 0) << c.line;
    const auto writes = Calls("DrvWriteDigital");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args, (std::vector<double>{static_cast<double>(AcquisitionHandle), 12,
                                                   c.port, 1, 0, c.bits, c.mask}))
        << c.line << " " << c.value;
  }
  uint32_t state = 0;
  uint32_t written = 0;
  SimDrvGetDigitalOutputs("VRNX000002", &state, &written);
  EXPECT_EQ(state, 0x00000800u) << "line 12 high, lines 1 and 32 low";
  EXPECT_EQ(written, 0x80000801u);
}

TEST_F(DigitalWriteTest, LinesAndUnitsOutsideTheirTablesAreRefused) {
  for (int32_t line : {0, 33, -1}) {
    EXPECT_EQ(WriteDigitalLine(1, ModuleKind::Digital, 2, line, 1), 17) << line;
  }
  EXPECT_EQ(WriteDigitalLine(16, ModuleKind::Digital, 2, 1, 1), 17);
  EXPECT_TRUE(Calls("DrvWriteDigital").empty());
}

TEST_F(DigitalWriteTest, AfterAStopEveryWriteAnswersMinusOneWithoutTheDriver) {
  StopAcquisition(0, ModuleKind::Digital, 2);
  EXPECT_EQ(WriteDigitalLine(1, ModuleKind::Digital, 2, 1, 1), -1);
  EXPECT_EQ(SimDrvCallCount(), 0);
}

TEST_F(DigitalWriteTest, AFailedAcquisitionReportsItsErrorOnce) {
  // Setting both globals by hand gives a failed engine without an arming thread. The first write
  // shows the pending error; the second still answers -1 but adds no box.
  EngineState.store(AcquisitionState::Failed);
  PendingError.store(kMsgUnexpectedError);
  EXPECT_EQ(WriteDigitalLine(1, ModuleKind::Digital, 2, 1, 1), -1);
  EXPECT_EQ(WriteDigitalLine(1, ModuleKind::Digital, 2, 1, 1), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Error :\r\nUnexpected Error.\r\nPlease report to factory.");
  EXPECT_TRUE(Calls("DrvWriteDigital").empty());
}

TEST_F(DigitalWriteTest, ADriverCodeComesBackUntranslated) {
  SimDrvSetFault("DrvWriteDigital", 1, 100, 0);
  EXPECT_EQ(WriteDigitalLine(1, ModuleKind::Digital, 2, 3, 1), 100);
}

}  // namespace
}  // namespace engine_test
