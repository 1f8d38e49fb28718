// The frequency/pulse, digital input and digital output settings dialogs.
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialogs/channel_bar.h"
#include "host/dll_variables.h"
#include "sim_host.h"

namespace dialogtest {
namespace {

// Control ids of the settings dialogs, which the tests hand to ListEntries, SelectedEntry,
// Checked, Enabled and the automation calls.
constexpr int kCounterList = 27014;
constexpr int kTypeList = 27012;
constexpr int kDebounceList = 27013;
constexpr int kRising = 27010;
constexpr int kFalling = 27011;
constexpr int kLineList = 27017;
constexpr int kLow = 27015;
constexpr int kHigh = 27016;

using CounterAndDigitalDialogTest = DialogTest;

// The lists hold their numbers as decimal text, so the expected entries are built as strings and
// compared whole, order included.
std::vector<std::string> Numbers(std::initializer_list<int> numbers) {
  std::vector<std::string> texts;
  for (int n : numbers) texts.push_back(std::to_string(n));
  return texts;
}

// A line list leaves out lines held by other modules of the same unit and by the module's other
// channels, but keeps the shown channel's own line. With 2 and 3 held by the input and 1 and 5 by
// the output, the output's first channel is offered 1, 4, 6, 7 and so on.
TEST_F(CounterAndDigitalDialogTest, LinesOfTheOtherDirectionMissingOnTheSameUnitOnly) {
  int input = Restore("VRNX_DI", Bytes(DigitalBlock(kUnitA, {2, 3}, false)), 2);
  int output = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1, 5}, true)), 2);
  int elsewhere = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitB, {7}, true)), 1);
  auto firstSix = [](HWND dialog) {
    std::vector<std::string> entries = ListEntries(dialog, kLineList);
    // Six entries reach past every held line of unit A. A shorter list would be padded with empty
    // strings and fail the comparison.
    entries.resize(6);
    return entries;
  };
  OpenSettings(output, [&](HWND dialog) {
    EXPECT_EQ(firstSix(dialog), Numbers({1, 4, 6, 7, 8, 9}));
    EXPECT_EQ(SelectedEntry(dialog, kLineList), "1");
  });
  // The mirror case: 1 and 5 belong to the output and 3 to this module's second channel, so 2 is
  // followed by 4 and then 6.
  OpenSettings(input, [&](HWND dialog) {
    EXPECT_EQ(firstSix(dialog), Numbers({2, 4, 6, 7, 8, 9}));
  });
  OpenSettings(elsewhere, [&](HWND dialog) {
    EXPECT_EQ(ListEntries(dialog, kLineList).size(), 32u);
    EXPECT_EQ(SelectedEntry(dialog, kLineList), "7");
  });
}

// Walks the channel count from four to three and back, to show that the counter lists follow the
// dialog's working state before OK is pressed.
TEST_F(CounterAndDigitalDialogTest, AllFourCountersHeld) {
  int module = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {1, 2, 3, 4})), 4);
  OpenSettings(module, [](HWND dialog) {
    EXPECT_EQ(ListEntries(dialog, kCounterList), Numbers({1}));
    // No counter is free: the more-channels arrow adds nothing.
    PressArrow(dialog, kMoreChannelsArrowId);
    // Button offsets count from zero, so offset 4 would be a fifth channel.
    EXPECT_EQ(BarState(dialog, kFirstChannelButtonId + 4), kButtonNotOfModule);
    PressArrow(dialog, kFewerChannelsArrowId);
    // Removing the last channel frees counter 4 at once, so the first channel may now choose
    // between its own counter 1 and 4.
    EXPECT_EQ(ListEntries(dialog, kCounterList), Numbers({1, 4}));
    PressArrow(dialog, kMoreChannelsArrowId);
    // The channel added again is the fourth. It takes counter 4, the only free one, and the arrow
    // is disabled since none is left.
    EXPECT_EQ(BarState(dialog, kFirstChannelButtonId + 3), kButtonOfModule);
    EXPECT_EQ(BarState(dialog, kMoreChannelsArrowId), kMoreDisabled);
    PressChannelButton(dialog, 3);
    EXPECT_EQ(ListEntries(dialog, kCounterList), Numbers({4}));
    automation::ClickControl(dialog, IDOK);
  });
  auto stored = FromBytes<FrequencyInputSettings>(simhost::SettingsBlock(module));
  EXPECT_EQ(stored.ChannelNumber[3], 4u);
  // The block numbers counters from 1, while the ownership table is indexed from 0, so counter 4
  // is Owner[3].
  EXPECT_EQ(UnitTable.Counters[UnitOf(module)].Owner[3], module);
}

// Checks one set of choices twice: as list positions in the stored block, indexed by channel, and
// as codes in the unit's table, indexed by counter. The module's first channel uses counter 2,
// hence index 0 in the block but index 1 in the table.
TEST_F(CounterAndDigitalDialogTest, CounterSettingsClaimedAsCodes) {
  int module = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {2})), 1);
  OpenSettings(module, [](HWND dialog) {
    EXPECT_EQ(
        ListEntries(dialog, kTypeList),
        (std::vector<std::string>{"Pulses/Scan", "Totalize", "Frequency", "% Low", "% High"}));
    EXPECT_EQ(ListEntries(dialog, kDebounceList),
              (std::vector<std::string>{"0 mSec", "0.8 mSec", "3.2 mSec", "13 mSec"}));
    EXPECT_TRUE(Checked(dialog, kRising));
    automation::Pick(automation::Control(dialog, kTypeList), "Totalize");
    automation::ClickControl(dialog, kFalling);
    automation::Pick(automation::Control(dialog, kDebounceList), "3.2 mSec");
    automation::ClickControl(dialog, IDOK);
  });
  auto stored = FromBytes<FrequencyInputSettings>(simhost::SettingsBlock(module));
  // Totalize is the second type entry and 3.2 mSec the third debounce entry, so counting from zero
  // they are stored as 1 and 2. The falling edge is stored as 0.
  EXPECT_EQ(stored.CounterType[0], 1u);
  EXPECT_EQ(stored.EdgeFlags[0], 0u);
  EXPECT_EQ(stored.DebounceIndex[0], 2u);
  const CounterTable& counters = UnitTable.Counters[UnitOf(module)];
  EXPECT_EQ(counters.Owner[1], module);
  EXPECT_EQ(counters.Setting[1], 2);
  EXPECT_EQ(counters.Flags[1], 0x040000);
}

// An edge value that the dialog doesn't write itself is shown as falling. Pressing OK without
// touching the radio buttons then replaces the 5 with 0, so opening and confirming can change a
// block.
TEST_F(CounterAndDigitalDialogTest, OddEdgeFlagsLoadAsFallingAndStoreAsZero) {
  FrequencyInputSettings block = FrequencyBlock(kUnitA, {1});
  block.EdgeFlags[0] = 5;
  int module = Restore("VRNX_FI", Bytes(block), 1);
  OpenSettings(module, [](HWND dialog) {
    EXPECT_TRUE(Checked(dialog, kFalling));
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(FromBytes<FrequencyInputSettings>(simhost::SettingsBlock(module)).EdgeFlags[0], 0u);
}

// A new channel takes the lowest free counter, here 1 although the first channel holds 3, and
// copies the other per-channel fields from the channel before it.
TEST_F(CounterAndDigitalDialogTest, AddedCounterChannelCopiesThePreviousSettings) {
  FrequencyInputSettings block = FrequencyBlock(kUnitA, {3});
  block.CounterType[0] = 4;
  block.EdgeFlags[0] = 0;
  block.DebounceIndex[0] = 3;
  // A marker value: finding 77 in the second channel shows that the spare field is copied along
  // with the visible settings.
  block.ChannelSpare[0] = 77;
  int module = Restore("VRNX_FI", Bytes(block), 1);
  OpenSettings(module, [](HWND dialog) {
    PressArrow(dialog, kMoreChannelsArrowId);
    automation::ClickControl(dialog, IDOK);
  });
  auto stored = FromBytes<FrequencyInputSettings>(simhost::SettingsBlock(module));
  EXPECT_EQ(stored.ChannelNumber[1], 1u);
  EXPECT_EQ(stored.CounterType[1], 4u);
  EXPECT_EQ(stored.EdgeFlags[1], 0u);
  EXPECT_EQ(stored.DebounceIndex[1], 3u);
  EXPECT_EQ(stored.ChannelSpare[1], 77u);
}

TEST_F(CounterAndDigitalDialogTest, OutputInitialStatesClaimed) {
  int module = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {4, 9}, true)), 2);
  OpenSettings(module, [](HWND dialog) {
    EXPECT_TRUE(Checked(dialog, kLow));
    automation::ClickControl(dialog, kHigh);
    automation::ClickControl(dialog, IDOK);
  });
  const DigitalLineTable& lines = UnitTable.Digital[UnitOf(module)];
  EXPECT_EQ(lines.Owner[3], module);
  EXPECT_EQ(lines.Flags[3], 0x11);
  EXPECT_EQ(lines.Owner[8], module);
  EXPECT_EQ(lines.Flags[8], 0x01);
  ASSERT_FALSE(simhost::Record().sizeChanges.empty());
  // An output module consumes data, so its two channels appear to the host as two inputs and no
  // outputs.
  EXPECT_EQ(simhost::Record().sizeChanges.back().inputs, 2);
  EXPECT_EQ(simhost::Record().sizeChanges.back().outputs, 0);
}

TEST_F(CounterAndDigitalDialogTest, InputLineClaimedWithItsFlagsAndNewLineIsLowestFree) {
  int module = Restore("VRNX_DI", Bytes(DigitalBlock(kUnitA, {1}, false)), 1);
  OpenSettings(module, [](HWND dialog) {
    PressArrow(dialog, kMoreChannelsArrowId);
    automation::ClickControl(dialog, IDOK);
  });
  const DigitalLineTable& lines = UnitTable.Digital[UnitOf(module)];
  EXPECT_EQ(lines.Owner[1], module);
  EXPECT_EQ(lines.Flags[0], 0);
  EXPECT_EQ(lines.Flags[1], 0);
  EXPECT_EQ(ModuleOutputCount(simhost::Module(module)), 2);
}

// The two messages copy different things from the shown channel: 1031 its initial state, 1032 its
// name. Each case checks that the other property, and the line numbers, stay as they were.
TEST_F(CounterAndDigitalDialogTest, OutputCopyToAll) {
  struct Case {
    UINT message;
    uint32_t flagsOfOthers;
    const char* nameOfOthers;
  };
  for (Case c : {Case{1031, 0x10, "Vrnx DOUT 1"}, Case{1032, 0, "Valve"}}) {
    SCOPED_TRACE(c.message);
    int module = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1, 2, 3}, true)), 3);
    OpenSettings(module, [&](HWND dialog) {
      automation::Type(automation::Control(dialog, 23021), "Valve");
      automation::ClickControl(dialog, kHigh);
      // Sent before OK, so the copy must take the name and state just entered in the dialog rather
      // than those of the restored block.
      automation::Send(dialog, c.message, 0, 0);
      automation::ClickControl(dialog, IDOK);
    });
    auto stored = FromBytes<DigitalSettings>(simhost::SettingsBlock(module));
    EXPECT_EQ(stored.LineFlags[0], 0x10u);
    EXPECT_EQ(stored.LineFlags[1], c.flagsOfOthers);
    EXPECT_EQ(stored.LineFlags[2], c.flagsOfOthers);
    EXPECT_STREQ(stored.ChannelName[0], "Valve");
    if (c.message == 1032)
      EXPECT_STREQ(stored.ChannelName[1], "Valve");
    else
      EXPECT_STREQ(stored.ChannelName[1], "Vrnx DOUT 1");
    EXPECT_EQ(stored.ChannelNumber[2], 3u);
    simhost::DeleteModule(module);
  }
}

// Opens each kind of module dialog twice, idle and with an experiment running. The listed controls
// must be enabled the first time and disabled the second.
TEST_F(CounterAndDigitalDialogTest, HelpContextsAndLockedControls) {
  struct Case {
    const char* className;
    std::vector<uint8_t> block;
    ULONG_PTR context;
    std::vector<int> locked;
  };
  const Case cases[] = {
      {"VRNX_AI",
       Bytes(AnalogBlock(kUnitA, {{1, InputConfiguration::Differential}})),
       1005,
       {27003, 27004, 27007, 27008, 27009}},
      {"VRNX_FI",
       Bytes(FrequencyBlock(kUnitA, {1})),
       1007,
       {kCounterList, kRising, kFalling, kTypeList, kDebounceList}},
      {"VRNX_DI", Bytes(DigitalBlock(kUnitA, {1}, false)), 1006, {kLineList}},
      {"VRNX_DO", Bytes(DigitalBlock(kUnitA, {2}, true)), 1009, {kLineList, kLow, kHigh}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    int module = Restore(c.className, c.block, 1);
    // Cleared for each case, so that exactly one call can be expected after one press of the help
    // button.
    automation::ClearHelpCalls();
    OpenSettings(module, [&](HWND dialog) {
      automation::ClickControl(dialog, 9);
      EXPECT_FALSE(automation::IsDialogEnded(dialog));
      for (int id : c.locked) EXPECT_TRUE(Enabled(dialog, id)) << id;
    });
    ASSERT_EQ(automation::HelpCalls().size(), 1u);
    EXPECT_EQ(automation::HelpCalls()[0].file, "VRNX_DL.HLP");
    EXPECT_EQ(automation::HelpCalls()[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(automation::HelpCalls()[0].data, c.context);
    // Help is opened on behalf of the host's window, not the dialog's.
    EXPECT_EQ(automation::HelpCalls()[0].window, simhost::Window());
    bExperimentIsRunning = 1;
    OpenSettings(module, [&](HWND dialog) {
      for (int id : c.locked) EXPECT_FALSE(Enabled(dialog, id)) << id;
      EXPECT_TRUE(Enabled(dialog, 23018));
    });
    // Reset before the next case, whose first opening expects unlocked controls.
    bExperimentIsRunning = 0;
    simhost::DeleteModule(module);
  }
}

}  // namespace
}  // namespace dialogtest
