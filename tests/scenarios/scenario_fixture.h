// Whole scenarios: the simulated host with the extension linked in and
// started, units on the simulated driver on its virtual clock, the user
// answering dialogs and message boxes, and helpers that build settings
// blocks as a worksheet stores them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "modules/module_settings.h"
#include "platform/automation.h"
#include "platform/win32.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"

namespace scenario {

inline constexpr char kUnitA[] = "VRNX000001";
inline constexpr char kUnitB[] = "VRNX000002";

// Analog flag word: input configuration and sample duration index.
uint32_t AnalogFlags(InputConfiguration configuration, uint32_t duration = 7);

struct AnalogChannel {
  uint32_t row;
  uint32_t rangeIndex = 2;
  uint32_t flags = 0x700008;
};
struct CounterChannel {
  uint32_t counter;
  uint32_t type = 2;  // "Frequency"
  uint32_t edge = 8;  // rising
  uint32_t debounce = 0;
};

// Blocks as a saved worksheet holds them; channel i is named "<prefix> i".
AnalogInputSettings AnalogBlock(const char* unit, const std::vector<AnalogChannel>& channels,
                                SavedParameters saved);
FrequencyInputSettings FrequencyBlock(const char* unit, const std::vector<CounterChannel>& channels,
                                      SavedParameters saved);
// lineFlags per channel (VRNX_DO: 0x10 High).
DigitalSettings DigitalBlock(const char* unit, const std::vector<uint32_t>& lines, bool output,
                             SavedParameters saved, const std::vector<uint32_t>& lineFlags = {});

template <typename Block>
std::vector<uint8_t> Bytes(const Block& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  return std::vector<uint8_t>(p, p + sizeof(Block));
}
template <typename Block>
Block FromBytes(const std::vector<uint8_t>& bytes) {
  Block block{};
  EXPECT_EQ(bytes.size(), sizeof(Block));
  std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof(Block)));
  return block;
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

// The sample the driver gives at scan k of a signal scanned every periodNs,
// clipped at the full scale of the range.
float Expected(const SimDrvSignal& signal, int64_t k, int64_t periodNs, double fullScaleV = 5.0);

// Texts of the message boxes shown so far.
std::vector<std::string> MessageTexts();
// Driver calls of one operation.
size_t DriverCalls(const char* operation);

// An experiment on the virtual clock with a known start: the units
// calibrate for kCalibrationMs, the clock is moved past it in one step of
// kArmStepMs, and only once the engine runs does it move on by stepMs per
// round. StartTimeMs is therefore kStartMs.
inline constexpr int kCalibrationMs = 900;
inline constexpr double kArmStepMs = 900.5;
inline constexpr int32_t kStartMs = 901;
struct RunPlan {
  double stepMs = 100.0;
  bool expectArming = true;
  uint64_t maxCycles = 2000;
  std::function<bool()> until;  // checked after every round once running
};
simhost::ExperimentResult RunOnClock(const RunPlan& plan);

// Time stamp of a block of the formula start/1000 + offset/1000 + n x distance.
double BlockStart(int32_t startMs, float scanOffsetMs, uint32_t samplesBefore, double distanceS);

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
};

}  // namespace scenario
