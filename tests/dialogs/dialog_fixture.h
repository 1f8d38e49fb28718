// The simulated host with the extension linked in and started, units on the
// simulated driver, and helpers that restore modules with known settings and
// open their dialogs as the host's message 103 does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "modules/module_settings.h"
#include "platform/automation.h"
#include "platform/win32.h"

namespace dialogtest {

inline constexpr char kUnitA[] = "VRNX000001";
inline constexpr char kUnitB[] = "VRNX000002";

// One analog channel as the block stores it.
struct AnalogChannel {
  uint32_t row;  // 1..30
  InputConfiguration configuration;
  uint32_t rangeIndex = 2;
  uint32_t duration = 7;
};

AnalogInputSettings AnalogBlock(const char* unit, const std::vector<AnalogChannel>& channels);
FrequencyInputSettings FrequencyBlock(const char* unit, const std::vector<uint32_t>& counters);
// lineFlags: VRNX_DO 0x10 for High.
DigitalSettings DigitalBlock(const char* unit, const std::vector<uint32_t>& lines, bool output);

template <typename Block>
std::vector<uint8_t> Bytes(const Block& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  return std::vector<uint8_t>(p, p + sizeof(Block));
}
template <typename Block>
Block FromBytes(const std::vector<uint8_t>& bytes) {
  Block block{};
  std::memcpy(&block, bytes.data(), sizeof(Block));
  return block;
}

// Restores a module from its block as a loaded worksheet does; its number.
int Restore(const std::string& className, const std::vector<uint8_t>& block, int32_t channels);

// The module's unit index and its ownership cells.
int32_t UnitOf(int module);
int32_t AnalogOwner(int module, uint32_t row, InputConfiguration configuration);

// Opens the module's settings dialog (message 103) and lets `user` act in it.
void OpenSettings(int module, const std::function<void(HWND dialog)>& user);
// Opens the acquisition settings dialog from its menu command.
void OpenAcquisitionSettings(const std::function<void(HWND dialog)>& user);

// A control's text, entries, selection and state in the open dialog.
std::string FieldText(HWND dialog, int id);
std::vector<std::string> ListEntries(HWND dialog, int id);
std::string SelectedEntry(HWND dialog, int id);
uint16_t BarState(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
bool Checked(HWND dialog, int id);
void PressArrow(HWND dialog, int id);
void PressChannelButton(HWND dialog, uint32_t channel);

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual uint32_t GlobalBlockSize() const { return 10; }
  virtual char DecimalSeparator() const { return '.'; }
};

}  // namespace dialogtest
