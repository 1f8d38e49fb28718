// Whole scenarios through the fixture library: the simulated host with the
// extension started, units on the driver's virtual clock, the user answering
// dialogs and message boxes; the library's calls wrapped in expectations.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fixtures/host_session.h"
#include "fixtures/settings_blocks.h"
#include "modules/module_settings.h"
#include "platform/automation.h"
#include "platform/win32.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"

namespace scenario {

using fixtures::kUnitA;
using fixtures::kUnitB;

using fixtures::AnalogBlock;
using fixtures::AnalogChannel;
using fixtures::AnalogFlags;
using fixtures::Bytes;
using fixtures::CounterChannel;
using fixtures::DigitalBlock;
using fixtures::FrequencyBlock;

// The block the bytes hold; they must be a whole block.
template <typename Block>
Block FromBytes(const std::vector<uint8_t>& bytes) {
  EXPECT_EQ(bytes.size(), sizeof(Block));
  return fixtures::FromBytes<Block>(bytes);
}

// The saved parameters the blocks carry unless a test says otherwise:
// 100 ms, blocks of 4 scans, overrange and calibration on, Hz.
inline constexpr SavedParameters kSaved{100.0f, 4, 3, 1000};

// A module pasted from its block (message 105); its number and answer.
simhost::CreatedModule Restore(const std::string& className, const std::vector<uint8_t>& block,
                               int32_t channels);
// A module created with 101 on the unit the user picks in the device
// selection dialog; 0 when refused.
int CreateOnUnit(const std::string& className, const std::string& unit);

using fixtures::BlockStart;
using fixtures::DriverCalls;
using fixtures::Expected;
using fixtures::kArmStepMs;
using fixtures::kCalibrationMs;
using fixtures::kStartMs;
using fixtures::MessageTexts;
using fixtures::RunOnClock;
using fixtures::RunPlan;

class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual simhost::HostOptions Options() const { return {}; }
  // Adds a unit that calibrates for kCalibrationMs.
  static void AddUnit(const char* name, bool attached = true);
  // A new host and extension for the next case of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }
  // Internal errors are a defect unless the test expects them.
  bool expectInternalErrors = false;
  // Only a test whose driver refuses a close may leave a handle open.
  bool expectDriverHandleLeft = false;
};

}  // namespace scenario
