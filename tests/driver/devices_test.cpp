// The device count and list as the driver reports them, and handles over units.
#include <cstring>
#include <string>

#include "driver_fixture.h"

namespace {

std::vector<std::string> DeviceList(int capacity, int* written) {
  std::vector<char> names(static_cast<size_t>(20) * kDrvDeviceNameSize, '#');
  *written = capacity;
  EXPECT_EQ(DrvGetDeviceList(names.data(), written), 0);
  std::vector<std::string> list;
  for (int i = 0; i < *written; ++i)
    list.emplace_back(&names[static_cast<size_t>(i) * kDrvDeviceNameSize]);
  // The entry after the last written one is untouched.
  EXPECT_EQ(names[static_cast<size_t>(*written) * kDrvDeviceNameSize], '#');
  return list;
}

TEST_F(DriverTest, ListHoldsAttachedUnitsInOrderWithinTheCapacity) {
  ASSERT_EQ(SimDrvAddUnit("VRNX000002", 0), 0);
  ASSERT_EQ(SimDrvAddUnit("OTHER00007", 1), 0);
  ASSERT_EQ(SimDrvAddUnit("VRNX123456", 1), 0);
  EXPECT_EQ(SimDrvAddUnit("VRNX123456", 1), -1);
  int count = -1;
  ASSERT_EQ(DrvGetDeviceCount(&count), 0);
  EXPECT_EQ(count, 3);
  int written = 0;
  EXPECT_EQ(DeviceList(0, &written),
            (std::vector<std::string>{"VRNX000001", "OTHER00007", "VRNX123456"}));
  EXPECT_EQ(DeviceList(2, &written), (std::vector<std::string>{"VRNX000001", "OTHER00007"}));
  EXPECT_EQ(written, 2);

  ASSERT_EQ(SimDrvAttachUnit("VRNX000002"), 0);
  ASSERT_EQ(SimDrvRemoveUnit("OTHER00007"), 0);
  EXPECT_EQ(DeviceList(0, &written),
            (std::vector<std::string>{"VRNX000001", "VRNX000002", "VRNX123456"}));
}

TEST_F(DriverTest, HandlesComeFromTheGenericNameAndUnitsJoinTheLastOpened) {
  EXPECT_EQ(DrvOpen("VRNX000001"), 0);
  ASSERT_EQ(SimDrvAddUnit("VRNX000002", 1), 0);
  const int second = DrvOpen("VRNX");
  ASSERT_NE(second, 0);
  ASSERT_NE(second, handle_);
  // Added to the second handle: ordinal 0 there, while the first handle has no ordinal 1.
  ASSERT_EQ(DrvAddDevice("VRNX000002"), 0);
  EXPECT_EQ(DrvWriteDigital(second, 12, 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 1, 0, 1, 1), kDrvInvalidChannelB);
  uint32_t state = 0;
  ASSERT_EQ(SimDrvGetDigitalOutputs("VRNX000002", &state, nullptr), 0);
  EXPECT_EQ(state, 1u);
  // A unit that is not there still takes its ordinal, and arming says it is missing.
  EXPECT_EQ(DrvAddDevice("VRNX999999"), kDrvDeviceNotFoundB);
  int32_t entry = Entry(1, 1), gain = kGain5V, flags = kDifferential;
  ASSERT_EQ(DrvSetScanList(second, &entry, &gain, &flags, 1), 0);
  float achieved = 0.0f;
  EXPECT_EQ(DrvSetScanPeriod(second, 0, 1, 1e8f, &achieved), kDrvDeviceNotFoundB);
  EXPECT_EQ(DrvAddDevice("VRNX000002"), kSimDrvInvalidArgument);  // already added
}

}  // namespace
