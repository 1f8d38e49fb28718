#include "dialog_fixture.h"

#include <cstdio>
#include <cstring>

#include "dialogs/channel_bar.h"
#include "host/dll_variables.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host_linked.h"

namespace dialogtest {

namespace {

constexpr SavedParameters kSaved{100.0f, 1, 3, 1000};

void NameChannels(char (*names)[kChannelNameSize], const char* shortName) {
  for (uint32_t i = 0; i < kSettingsChannels; ++i) {
    std::snprintf(names[i], kChannelNameSize, "%s %u", shortName, i);
  }
}

uint32_t AnalogFlags(InputConfiguration configuration, uint32_t duration) {
  uint32_t flags = duration << 20;
  if (configuration == InputConfiguration::Differential) flags |= 0x8;
  if (configuration == InputConfiguration::SingleEndedHigh) flags |= 0x1000;
  return flags;
}

}  // namespace

AnalogInputSettings AnalogBlock(const char* unit, const std::vector<AnalogChannel>& channels) {
  AnalogInputSettings block{};
  NameChannels(block.ChannelName, "Vrnx A/D");
  for (uint32_t i = 0; i < kSettingsChannels; ++i) {
    block.RangeIndex[i] = 2;
    block.ChannelFlags[i] = 0x700008;
  }
  for (uint32_t i = 0; i < channels.size(); ++i) {
    block.ChannelNumber[i] = channels[i].row;
    block.RangeIndex[i] = channels[i].rangeIndex;
    block.ChannelFlags[i] = AnalogFlags(channels[i].configuration, channels[i].duration);
  }
  std::snprintf(block.UnitName, sizeof(block.UnitName), "%s", unit);
  block.Saved = kSaved;
  return block;
}

FrequencyInputSettings FrequencyBlock(const char* unit, const std::vector<uint32_t>& counters) {
  FrequencyInputSettings block{};
  NameChannels(block.ChannelName, "Vrnx F/P");
  for (uint32_t i = 0; i < kSettingsChannels; ++i) {
    block.CounterType[i] = 2;
    block.EdgeFlags[i] = 8;
  }
  for (uint32_t i = 0; i < counters.size(); ++i) block.ChannelNumber[i] = counters[i];
  std::snprintf(block.UnitName, sizeof(block.UnitName), "%s", unit);
  block.Saved = kSaved;
  return block;
}

DigitalSettings DigitalBlock(const char* unit, const std::vector<uint32_t>& lines, bool output) {
  DigitalSettings block{};
  NameChannels(block.ChannelName, output ? "Vrnx DOUT" : "Vrnx DIN");
  for (uint32_t i = 0; i < kSettingsChannels; ++i) block.LineDirection[i] = output ? 1 : 0;
  for (uint32_t i = 0; i < lines.size(); ++i) block.ChannelNumber[i] = lines[i];
  std::snprintf(block.UnitName, sizeof(block.UnitName), "%s", unit);
  block.Saved = kSaved;
  return block;
}

int Restore(const std::string& className, const std::vector<uint8_t>& block, int32_t channels) {
  bool output = className == "VRNX_DO";
  simhost::CreatedModule created =
      simhost::RestoreModule(className, block, output ? channels : 0, output ? 0 : channels);
  EXPECT_NE(created.number, 0) << className;
  return created.number;
}

int32_t UnitOf(int module) { return ModuleUnit(simhost::Module(module)); }

int32_t AnalogOwner(int module, uint32_t row, InputConfiguration configuration) {
  return UnitTable.Analog[UnitOf(module)].Owner[row - 1][static_cast<int>(configuration)];
}

void OpenSettings(int module, const std::function<void(HWND dialog)>& user) {
  bool ran = false;
  automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
    ran = true;
    user(dialog);
  });
  simhost::SendModuleMessage(module, 103);
  EXPECT_TRUE(ran) << "the settings dialog did not open";
}

void OpenAcquisitionSettings(const std::function<void(HWND dialog)>& user) {
  bool ran = false;
  automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
    EXPECT_EQ(name, "VRNX_ACQ_CON_DIALOG");
    ran = true;
    user(dialog);
  });
  simhost::ChooseMenuCommand(4991);
  EXPECT_TRUE(ran) << "the acquisition settings dialog did not open";
}

std::string FieldText(HWND dialog, int id) { return automation::ControlText(dialog, id); }
std::vector<std::string> ListEntries(HWND dialog, int id) {
  return automation::Entries(automation::Control(dialog, id));
}
std::string SelectedEntry(HWND dialog, int id) {
  HWND list = automation::Control(dialog, id);
  int selection = automation::Selection(list);
  if (selection < 0) return "";
  return automation::Entries(list).at(static_cast<size_t>(selection));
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
  EXPECT_TRUE(automation::ClickMouse(
      automation::Control(dialog, kFirstChannelButtonId + static_cast<int>(channel))));
}

void DialogTest::SetUp() {
  automation::Reset();
  automation::UseManualClock(1000000);
  SimDrvReset();
  ResetEngineForTests();
  bExperimentIsRunning = 0;
  simhost::HostOptions options;
  options.globalBlockSize = GlobalBlockSize();
  options.decimalSeparator = DecimalSeparator();
  ASSERT_TRUE(simhost::Create(options));
  ASSERT_EQ(simhost::StartLinkedExtension(), 1);
  ExtensionInstance = GetModuleHandleA(nullptr);
}

void DialogTest::TearDown() {
  bExperimentIsRunning = 0;
  simhost::Destroy();
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u) << "host memory left behind";
  automation::Reset();
}

}  // namespace dialogtest
