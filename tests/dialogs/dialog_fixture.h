// The dialog tests' view of the fixture library: the host session on the
// platform's manual clock, blocks with the dialog tests' defaults, and the
// library's calls wrapped in expectations.
#pragma once

#include <gtest/gtest.h>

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

namespace dialogtest {

using fixtures::kUnitA;
using fixtures::kUnitB;

// One analog channel as the block stores it.
struct AnalogChannel {
  uint32_t row;  // 1..30
  InputConfiguration configuration;
  uint32_t rangeIndex = 2;
  uint32_t duration = 7;
};

// Blocks saved at 100 ms with blocks of one scan.
AnalogInputSettings AnalogBlock(const char* unit, const std::vector<AnalogChannel>& channels);
FrequencyInputSettings FrequencyBlock(const char* unit, const std::vector<uint32_t>& counters);
DigitalSettings DigitalBlock(const char* unit, const std::vector<uint32_t>& lines, bool output);

using fixtures::Bytes;
using fixtures::FromBytes;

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
using fixtures::FieldText;
using fixtures::ListEntries;
using fixtures::SelectedEntry;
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
