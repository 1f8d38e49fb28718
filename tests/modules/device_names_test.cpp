// Names the device selection makes up and accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "dialogs/device_dialogs.h"
#include "engine/engine.h"

namespace {

class DeviceNameTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineForTests(); }
  void TearDown() override { ResetEngineForTests(); }
  // Clears the whole field first so that no digits of an earlier name remain behind the new one.
  // The name must fit with its terminator, as strcpy does not check.
  static void NameUnit(int u, const char* name) {
    std::memset(UnitTable.Units[u].Name, 0, kDeviceNameSize);
    std::strcpy(UnitTable.Units[u].Name, name);
  }
};

TEST_F(DeviceNameTest, NewNameSkipsNumbersHeldByRecordsInUseOrReleased) {
  NameUnit(0, "VRNX000001");
  NameUnit(5, "VRNX000003");
  MakeNewDeviceName();
  EXPECT_STREQ(CurrentDeviceName, "VRNX000002");

  // The released record still holds "RNX000002" after its zeroed first character, so 2 stays
  // taken. With 1 and 3 in use, the next free number is 4.
  NameUnit(1, "VRNX000002");
  UnitTable.Units[1].Name[0] = '\0';  // released: only the first character goes
  MakeNewDeviceName();
  EXPECT_STREQ(CurrentDeviceName, "VRNX000004");
}

TEST_F(DeviceNameTest, AllSixteenNumbersTakenGivesSeventeen) {
  for (int u = 0; u < kMaxUnits; ++u) {
    char name[kDeviceNameSize];
    // Numbers run downwards: record 0 gets 16 and the last record gets 1, so record order does not
    // match number order.
    std::snprintf(name, sizeof name, "VRNX%06d", kMaxUnits - u);
    NameUnit(u, name);
  }
  MakeNewDeviceName();
  EXPECT_STREQ(CurrentDeviceName, "VRNX000017");
}

TEST_F(DeviceNameTest, UnterminatedRecordNameIsReadWithinTheRecord) {
  // No terminator remains in the field, and its digits must not count as number 1.
  std::memset(UnitTable.Units[0].Name, '1', kDeviceNameSize);
  MakeNewDeviceName();
  EXPECT_STREQ(CurrentDeviceName, "VRNX000001");
}

// The prefix alone decides: it must stand at the start in capitals, while digits after it are
// optional.
TEST(DeviceNameCheck, OnlyNamesBeginningWithTheFamilyPrefixPass) {
  EXPECT_TRUE(IsValidDeviceName("VRNX000123"));
  EXPECT_TRUE(IsValidDeviceName("VRNX"));
  EXPECT_FALSE(IsValidDeviceName("VRN"));
  EXPECT_FALSE(IsValidDeviceName(""));
  EXPECT_FALSE(IsValidDeviceName("vrnx000123"));
  EXPECT_FALSE(IsValidDeviceName("XVRNX0001"));
}

}  // namespace
