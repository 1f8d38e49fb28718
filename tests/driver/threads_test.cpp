// Arming on a worker thread while the other thread polls and writes, as the
// engine does; run under TSan this shows the driver is race-free.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// The close window: a call another thread makes while DrvClose holds the
// handle closing is counted; the same calls before and after are not.
TEST_F(DriverTest, ACallOnAHandleBeingClosedIsCounted) {
  SimDrvUseVirtualClock(0);
  SimDrvSetCloseWindow(200);
  int status = 0, available = 0;
  ASSERT_EQ(DrvGetTransferStatus(handle_, &status, &available), 0);
  std::atomic<bool> closing{false};
  int closed = -1;
  std::thread closer([&] {
    closing = true;
    closed = DrvClose(handle_);
  });
  while (!closing) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 1, 1), 0) << "inside the window";
  closer.join();
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(SimDrvCallsOnClosingHandle(), 1);
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), kSimDrvInvalidHandle);
  EXPECT_EQ(SimDrvCallsOnClosingHandle(), 1) << "a closed handle is another fault";
}

// A driver that does not honour the capacity writes every device it counts;
// the count may be answered as set.
TEST_F(DriverTest, TheDeviceListMayIgnoreItsCapacityAndTheCountBeSet) {
  ASSERT_EQ(SimDrvAddUnit("VRNX000002", 1), 0);
  ASSERT_EQ(SimDrvAddUnit("VRNX000003", 1), 0);
  SimDrvSetDeviceListHonoursCapacity(0);
  std::vector<char> names(8 * kDrvDeviceNameSize, '#');
  int count = 1;
  ASSERT_EQ(DrvGetDeviceList(names.data(), &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(&names[2 * kDrvDeviceNameSize], "VRNX000003");
  SimDrvSetDeviceCountAnswer(5000);
  ASSERT_EQ(DrvGetDeviceCount(&count), 0);
  EXPECT_EQ(count, 5000);
  SimDrvSetDeviceCountAnswer(-1);
  ASSERT_EQ(DrvGetDeviceCount(&count), 0);
  EXPECT_EQ(count, 3);
}

}  // namespace
