// Arming on a worker thread while the other thread polls and writes, as the
// engine does; run under TSan this shows the driver is race-free.
#include <thread>

#include "driver_fixture.h"

namespace {

TEST_F(DriverTest, ArmBlocksForCalibrationWhileStatusAndWritesGoOn) {
  SimDrvSetTimeFactor(1.0);
  ASSERT_EQ(SimDrvSetCalibrationTime(kUnit, 600, 0), 0);
  ASSERT_EQ(SetScanList({{Entry(0, 1), kGain5V, kDifferential}, {Entry(0, 1), 0, 1}}), 0);
  SetPeriod(10000000.0f);
  ASSERT_EQ(DrvSetupTransfer(handle_, 0, 10000, 15), 0);
  ASSERT_EQ(DrvStartTransfer(handle_), 0);

  int armResult = -1;
  std::thread arming([&] { armResult = DrvArm(handle_); });
  ASSERT_EQ(SimDrvWaitForArming(10000), 1);

  int status = 0, available = -1;
  ASSERT_EQ(DrvGetTransferStatus(handle_, &status, &available), 0);
  EXPECT_NE(status & kSimDrvStatusArming, 0);
  EXPECT_EQ(available, 0);
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 2, 2), 0);  // line 2 high while arming
  SimDrvAdvanceClock(599.0);
  ASSERT_EQ(DrvGetTransferStatus(handle_, &status, &available), 0);
  EXPECT_NE(status & kSimDrvStatusArming, 0);
  SimDrvAdvanceClock(1.0);  // calibration done: the run starts at 600 ms
  arming.join();
  EXPECT_EQ(armResult, 0);

  SimDrvAdvanceClock(30.0);
  ASSERT_EQ(DrvGetTransferStatus(handle_, &status, &available), 0);
  EXPECT_EQ(status & (kSimDrvStatusRunning | kSimDrvStatusArming), kSimDrvStatusRunning);
  EXPECT_EQ(available, 3);
  const std::vector<float> scans = Read(3, 2);
  EXPECT_EQ(scans, (std::vector<float>{0, 2, 0, 2, 0, 2}));
}

TEST_F(DriverTest, ClosingTheHandleReleasesAWaitingArm) {
  SimDrvSetTimeFactor(1.0);
  ASSERT_EQ(SetScanList({{Entry(0, 1), kGain5V, kDifferential}}), 0);
  SetPeriod(10000000.0f);
  ASSERT_EQ(DrvStartTransfer(handle_), 0);
  int armResult = -1;
  std::thread arming([&] { armResult = DrvArm(handle_); });
  ASSERT_EQ(SimDrvWaitForArming(10000), 1);
  ASSERT_EQ(DrvClose(handle_), 0);
  arming.join();
  EXPECT_EQ(armResult, kSimDrvArmAborted);
}

}  // namespace
