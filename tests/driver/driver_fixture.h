// A simulated driver with one attached unit on a virtual clock, a handle
// opened over it, and helpers to configure and run a scan list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "driver/driver_api.h"
#include "sim/driver/sim_driver_control.h"

inline constexpr char kUnit[] = "VRNX000001";
inline constexpr int32_t kGain5V = 0x18;
inline constexpr int32_t kDifferential = 0x700008;  // duration index 7

inline int32_t Entry(int ordinal, int channel) { return (ordinal << 16) | channel; }

struct ScanEntry {
  int32_t entry;
  int32_t gain;
  int32_t flags;
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimDrvReset();
    SimDrvUseVirtualClock(1);
    SimDrvSetTimeFactor(0.0);
    ASSERT_EQ(SimDrvAddUnit(kUnit, 1), 0);
    handle_ = DrvOpen("VRNX");
    ASSERT_NE(handle_, 0);
    ASSERT_EQ(DrvAddDevice(kUnit), 0);
  }
  void TearDown() override { SimDrvReset(); }

  int SetScanList(const std::vector<ScanEntry>& list) {
    std::vector<int32_t> entries, gains, flags;
    for (const ScanEntry& e : list) {
      entries.push_back(e.entry);
      gains.push_back(e.gain);
      flags.push_back(e.flags);
    }
    return DrvSetScanList(handle_, entries.data(), gains.data(), flags.data(),
                          static_cast<int>(list.size()));
  }

  float SetPeriod(float periodNs) {
    float achieved = -1.0f;
    EXPECT_EQ(DrvSetScanPeriod(handle_, 0, 1, periodNs, &achieved), 0);
    return achieved;
  }

  // Configures the list at periodNs and leaves it running at the clock's now.
  void StartRun(const std::vector<ScanEntry>& list, float periodNs) {
    ASSERT_EQ(SetScanList(list), 0);
    ASSERT_EQ(SetPeriod(periodNs), periodNs);
    ASSERT_EQ(DrvSetupTransfer(handle_, 0, 10000, 15), 0);
    ASSERT_EQ(DrvStartTransfer(handle_), 0);
    ASSERT_EQ(DrvArm(handle_), 0);
  }

  int Available() {
    int status = 0;
    int available = -1;
    EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), 0);
    return available;
  }

  // Reads up to scans whole scans; values of scan h at h x length + p.
  std::vector<float> Read(int scans, size_t length) {
    std::vector<float> values(static_cast<size_t>(scans) * length, -999.0f);
    int read = -1;
    EXPECT_EQ(DrvReadScans(handle_, values.data(), scans, 4, &read), 0);
    values.resize(static_cast<size_t>(read) * length);
    return values;
  }

  int handle_ = 0;
};
