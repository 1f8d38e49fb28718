/*
 * Gives the dialog tests their setup, module and control helpers, mostly by forwarding to the
 * fixture library and turning its failures into test failures. A test builds a block, passes its
 * bytes to Restore, and uses the returned module number to open the dialog or look up ownership.
 * The control helpers need the dialog handle that the callback receives. SetUp must have started
 * the host session before any of this.
 */
#include "dialog_fixture.h"

#include "dialogs/channel_bar.h"
#include "host/dll_variables.h"

namespace dialogtest {

namespace {

// Shared by the three block builders, so their results differ only by unit and channels.
constexpr SavedParameters kSaved{100.0f, 1, 3, 1000};

}  // namespace

AnalogInputSettings AnalogBlock(const char* unit, const std::vector<AnalogChannel>& channels) {
  std::vector<fixtures::AnalogChannel> stored;
  for (const AnalogChannel& c : channels) {
    // Configuration and duration are packed into one flags value, while the range index is stored
    // separately.
    stored.push_back({c.row, c.rangeIndex, fixtures::AnalogFlags(c.configuration, c.duration)});
  }
  return fixtures::AnalogBlock(unit, stored, kSaved);
}

FrequencyInputSettings FrequencyBlock(const char* unit, const std::vector<uint32_t>& counters) {
  std::vector<fixtures::CounterChannel> stored;
  for (uint32_t counter : counters) stored.push_back({counter});
  return fixtures::FrequencyBlock(unit, stored, kSaved);
}

DigitalSettings DigitalBlock(const char* unit, const std::vector<uint32_t>& lines, bool output) {
  return fixtures::DigitalBlock(unit, lines, output, kSaved);
}

int Restore(const std::string& className, const std::vector<uint8_t>& block, int32_t channels) {
  const simhost::CreatedModule created = fixtures::Restore(className, block, channels);
  // Number 0 means that no module was created. The failure is recorded, but the test goes on with
  // that number.
  EXPECT_NE(created.number, 0) << className;
  return created.number;
}

int32_t UnitOf(int module) { return ModuleUnit(simhost::Module(module)); }

int32_t AnalogOwner(int module, uint32_t row, InputConfiguration configuration) {
  // Rows count from 1 and the table from 0, so row 30 is Owner[29].
  return UnitTable.Analog[UnitOf(module)].Owner[row - 1][static_cast<int>(configuration)];
}

void OpenSettings(int module, const std::function<void(HWND dialog)>& user) {
  EXPECT_TRUE(fixtures::OpenSettings(module, user)) << "the settings dialog did not open";
}

void OpenAcquisitionSettings(const std::function<void(HWND dialog)>& user) {
  std::string name;
  EXPECT_TRUE(fixtures::OpenAcquisitionSettings(user, &name))
      << "the acquisition settings dialog did not open";
  EXPECT_EQ(name, "VRNX_ACQ_CON_DIALOG");
}

uint16_t BarState(HWND dialog, int id) {
  return automation::WindowWord(automation::Control(dialog, id), 0);
}
bool Enabled(HWND dialog, int id) { return automation::IsEnabled(automation::Control(dialog, id)); }
bool Checked(HWND dialog, int id) {
  return automation::CheckState(automation::Control(dialog, id)) == BST_CHECKED;
}
void PressArrow(HWND dialog, int id) {
  EXPECT_TRUE(automation::ClickMouse(automation::Control(dialog, id)));
}
void PressChannelButton(HWND dialog, uint32_t channel) {
  // Channels count from zero here: 3 presses the fourth button.
  EXPECT_TRUE(automation::ClickMouse(
      automation::Control(dialog, kFirstChannelButtonId + static_cast<int>(channel))));
}

void DialogTest::SetUp() {
  fixtures::SessionOptions options;
  options.driverVirtualClock = false;
  options.platformManualClock = true;
  // Virtual calls, so a derived fixture can change these values before the session starts.
  options.host.globalBlockSize = GlobalBlockSize();
  options.host.decimalSeparator = DecimalSeparator();
  std::string why;
  ASSERT_TRUE(fixtures::StartSession(options, &why)) << why;
}

void DialogTest::TearDown() {
  fixtures::FinishSession();
  // Checked after the session ends, since blocks may rightly be held while it runs.
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u) << "host memory left behind";
}

}  // namespace dialogtest
