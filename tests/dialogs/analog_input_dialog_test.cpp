// The analog input settings dialog: what the user sees while editing and
// what OK and Cancel leave in the block, the module record and the registry.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialogs/channel_bar.h"
#include "host/dll_variables.h"
#include "sim_host.h"

namespace dialogtest {
namespace {

// Drives the analog input dialog against modules restored from settings blocks. Restore claims a
// module's inputs in the UnitTable entry of its unit, which modules on the same unit share, so a
// second module is how a test makes inputs unavailable. The dialog edits a working state; OK
// carries it to the block, the module record and the claims, while Cancel drops it. Tests
// therefore read the fields inside the script and the stored block and owners after it. Loops
// delete their modules at the end of each round to free the claims.
constexpr auto kDiff = InputConfiguration::Differential;
constexpr auto kLow = InputConfiguration::SingleEndedLow;
constexpr auto kHigh = InputConfiguration::SingleEndedHigh;
constexpr int kInputList = 27007;
constexpr int kRangeList = 27008;
constexpr int kDurationList = 27009;

using AnalogDialogTest = DialogTest;

// Reads the block the host holds for the module, not the dialog's state, so during a script it
// still gives the values from before OK.
AnalogInputSettings SettingsOf(int module) {
  return FromBytes<AnalogInputSettings>(simhost::SettingsBlock(module));
}

// Copies the owner table of the module's whole unit into one flat list, 30 rows of three entries,
// so that a single comparison also catches a claim changed for another module. Entries hold the
// owning module's number, or 0 when free.
std::vector<int32_t> AnalogOwners(int module) {
  const auto& owners = UnitTable.Analog[UnitOf(module)].Owner;
  return std::vector<int32_t>(&owners[0][0], &owners[0][0] + 90);
}

TEST_F(AnalogDialogTest, CancelAfterEditingChangesNothing) {
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{2, kDiff}})), 1);  // another module
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, kDiff}, {3, kLow}})), 2);
  // The snapshots come after both modules are restored, and the recording is cleared last, so that
  // size changes from the setup do not count against the dialog.
  std::vector<uint8_t> block = simhost::SettingsBlock(module);
  std::vector<int32_t> owners = AnalogOwners(module);
  std::string name = ModuleName(simhost::Module(module));
  simhost::ClearRecording();
  OpenSettings(module, [](HWND dialog) {
    automation::Type(automation::Control(dialog, 23018), "Renamed");
    automation::Type(automation::Control(dialog, 23021), "Changed");
    // The script passes through adding, retyping and removing: two channels become three, the
    // second one turns from low input to differential with another range, and two removals leave
    // one channel. Cancel has to drop the lot.
    PressArrow(dialog, kMoreChannelsArrowId);
    PressChannelButton(dialog, 1);
    automation::ClickControl(dialog, 27004);
    automation::Pick(automation::Control(dialog, kRangeList), 5);
    PressArrow(dialog, kFewerChannelsArrowId);
    PressArrow(dialog, kFewerChannelsArrowId);
    automation::ClickControl(dialog, IDCANCEL);
  });
  EXPECT_EQ(simhost::SettingsBlock(module), block);
  EXPECT_EQ(AnalogOwners(module), owners);
  EXPECT_EQ(ModuleName(simhost::Module(module)), name);
  EXPECT_TRUE(simhost::Record().sizeChanges.empty());
}

// A differential claim uses both inputs of its row, so row 2 disappears, while a low claim on row
// 4 hides 4 L and leaves 4 H. The module's own input stays listed, otherwise the current choice
// could not be shown.
TEST_F(AnalogDialogTest, SingleEndedListSkipsRowsUsedDifferentially) {
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{2, kDiff}, {4, kLow}})), 2);
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{3, kHigh}})), 1);
  OpenSettings(module, [](HWND dialog) {
    std::vector<std::string> entries = ListEntries(dialog, kInputList);
    // Guards the iterator arithmetic below, which would run past the end of a shorter list.
    ASSERT_GE(entries.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 6),
              (std::vector<std::string>{"1 L", "1 H", "3 L", "3 H", "4 H", "5 L"}));
    // 30 rows give 60 inputs; less two for the differential row 2 and one for 4 L, 57 remain.
    EXPECT_EQ(entries.size(), 2u * 30 - 2 - 1);
    EXPECT_EQ(SelectedEntry(dialog, kInputList), "3 H");
    EXPECT_TRUE(Checked(dialog, 27003));
    EXPECT_EQ(ListEntries(dialog, kRangeList).front(), "+/- 20.0 V");
    EXPECT_EQ(ListEntries(dialog, kRangeList).back(), "Type B TC");
    EXPECT_EQ(SelectedEntry(dialog, kRangeList), "+/- 5.00 V");
    EXPECT_EQ(SelectedEntry(dialog, kDurationList), "12.5 mSec");
    EXPECT_EQ(FieldText(dialog, 1000), kUnitA);
  });
}

struct DifferentialSwitchCase {
  const char* what;
  bool highOfRow3Taken;
  std::string shownRow;
};

// A differential channel needs both inputs of a row. With 3 H free the channel stays on row 3;
// with 3 H taken it moves to the lowest row that is wholly free, which is 2 because the other
// module holds row 1.
TEST_F(AnalogDialogTest, LowInputSwitchedToDifferential) {
  for (const DifferentialSwitchCase& c : {DifferentialSwitchCase{"high input free", false, "3"},
                                          DifferentialSwitchCase{"high input taken", true, "2"}}) {
    SCOPED_TRACE(c.what);
    std::vector<AnalogChannel> others = {{1, kDiff}};
    if (c.highOfRow3Taken) others.push_back({3, kHigh});
    int other =
        Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, others)), static_cast<int32_t>(others.size()));
    int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{3, kLow}})), 1);
    OpenSettings(module, [&](HWND dialog) {
      automation::ClickControl(dialog, 27004);
      EXPECT_TRUE(Checked(dialog, 27004));
      EXPECT_EQ(SelectedEntry(dialog, kInputList), c.shownRow);
      automation::ClickControl(dialog, IDOK);
    });
    uint32_t row = static_cast<uint32_t>(std::stoul(c.shownRow));
    EXPECT_EQ(SettingsOf(module).ChannelNumber[0], row);
    EXPECT_EQ(SettingsOf(module).ChannelFlags[0], 0x700008u);
    EXPECT_EQ(AnalogOwner(module, row, kDiff), module);
    // The old low claim must be gone in both cases, whether the channel moved away or now holds
    // the same row as a pair.
    EXPECT_EQ(AnalogOwner(module, 3, kLow), 0);
    // Both modules go before the next round, which claims rows 1 and 3 again.
    simhost::DeleteModule(module);
    simhost::DeleteModule(other);
  }
}

// The reverse switch keeps the row and takes its low input, so 5 becomes 5 L. Compared with the
// differential case the stored flags lose the 8, and the differential claim on the row is
// released.
TEST_F(AnalogDialogTest, DifferentialRowSwitchedToSingleEndedBecomesItsLowInput) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{5, kDiff}})), 1);
  OpenSettings(module, [](HWND dialog) {
    automation::ClickControl(dialog, 27003);
    EXPECT_EQ(SelectedEntry(dialog, kInputList), "5 L");
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(SettingsOf(module).ChannelNumber[0], 5u);
  EXPECT_EQ(SettingsOf(module).ChannelFlags[0], 0x700000u);
  EXPECT_EQ(AnalogOwner(module, 5, kLow), module);
  EXPECT_EQ(AnalogOwner(module, 5, kDiff), 0);
}

// Row 1 is ruled out because another module uses 1 L, and one used input is enough to block a
// differential channel, so the new channel gets row 2. Input type, range and duration come from
// the channel before it: range 17 is the Type K entry, and duration 3 ends up as the 3 in
// 0x300008.
TEST_F(AnalogDialogTest, AddedChannelTakesLowestFreeRowAndSettingsOfThePrevious) {
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, kLow}})), 1);
  AnalogInputSettings block = AnalogBlock(kUnitA, {{4, kDiff, 17, 3}});
  // The module is restored with one channel, so this name belongs to a channel not in use. It must
  // reappear when the channel is added instead of being replaced by a default.
  std::snprintf(block.ChannelName[1], kChannelNameSize, "%s", "Kept name");
  int module = Restore("VRNX_AI", Bytes(block), 1);
  OpenSettings(module, [](HWND dialog) {
    PressArrow(dialog, kMoreChannelsArrowId);
    // Adding does not change which channel is shown; the new one appears only after its button is
    // pressed.
    EXPECT_EQ(FieldText(dialog, 23020), "0");
    PressChannelButton(dialog, 1);
    EXPECT_EQ(FieldText(dialog, 23021), "Kept name");
    EXPECT_EQ(SelectedEntry(dialog, kInputList), "2");
    EXPECT_EQ(SelectedEntry(dialog, kRangeList), "Type K TC");
    EXPECT_EQ(SelectedEntry(dialog, kDurationList), "130 mSec");
    automation::ClickControl(dialog, IDOK);
  });
  AnalogInputSettings stored = SettingsOf(module);
  EXPECT_EQ(stored.ChannelNumber[1], 2u);
  EXPECT_EQ(stored.RangeIndex[1], 17u);
  EXPECT_EQ(stored.ChannelFlags[1], 0x300008u);
  EXPECT_EQ(AnalogOwner(module, 2, kDiff), module);
  ASSERT_FALSE(simhost::Record().sizeChanges.empty());
  EXPECT_EQ(simhost::Record().sizeChanges.back().outputs, 2);
}

TEST_F(AnalogDialogTest, RemovedChannelReleasedAtOk) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, kDiff}, {6, kHigh}})), 2);
  // Confirms that the claim exists first, since otherwise the 0 expected after OK would prove
  // nothing.
  ASSERT_EQ(AnalogOwner(module, 6, kHigh), module);
  OpenSettings(module, [](HWND dialog) {
    PressArrow(dialog, kFewerChannelsArrowId);
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(AnalogOwner(module, 6, kHigh), 0);
  EXPECT_EQ(AnalogOwner(module, 1, kDiff), module);
  // The slot of the removed channel is cleared to 0 in the block, in step with the released claim
  // and the output count of 1.
  EXPECT_EQ(SettingsOf(module).ChannelNumber[1], 0u);
  EXPECT_EQ(ModuleOutputCount(simhost::Module(module)), 1);
}

TEST_F(AnalogDialogTest, OkWritesNamesBlockAndClaims) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{2, kDiff}})), 1);
  const std::string name20 = "ABCDEFGHIJKLMNOPQRST";
  OpenSettings(module, [&](HWND dialog) {
    automation::Type(automation::Control(dialog, 23018), "Thermo Left");
    automation::Type(automation::Control(dialog, 23019), "Oven wall, left side");
    // 23 characters are typed and 20 are kept, so the XYZ must not reach the block.
    automation::Type(automation::Control(dialog, 23021), name20 + "XYZ");
    automation::Pick(automation::Control(dialog, kRangeList), "Type K TC");
    automation::Pick(automation::Control(dialog, kDurationList), "40 mSec");
    automation::ClickControl(dialog, IDOK);
  });
  ModuleRecord* record = simhost::Module(module);
  EXPECT_STREQ(ModuleName(record), "Thermo Left");
  EXPECT_STREQ(ModuleDescription(record), "Oven wall, left side");
  AnalogInputSettings stored = SettingsOf(module);
  EXPECT_EQ(std::string(stored.ChannelName[0]), name20);
  EXPECT_EQ(stored.RangeIndex[0], 17u);
  EXPECT_EQ(stored.ChannelFlags[0], 0x500008u);  // no thermocouple code in the block
  const AnalogChannelTable& table = UnitTable.Analog[UnitOf(module)];
  // Table rows count from 0 and block rows from 1, so row 2 is entry 1; column 0 is its
  // differential claim.
  EXPECT_EQ(table.Owner[1][0], module);
  EXPECT_EQ(table.Gain[1][0], 0);
  // Unlike the block, the claim carries the thermocouple code: 0x100 for Type K on top of the
  // stored 0x500008.
  EXPECT_EQ(table.Flags[1][0], 0x500108);
}

// During a run the input, range and duration controls are locked, yet the name field still takes
// text. OK closes the dialog without storing that text, so block and name stay as they were.
TEST_F(AnalogDialogTest, OkWhileAnExperimentRunsChangesNothing) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{2, kDiff}})), 1);
  std::vector<uint8_t> block = simhost::SettingsBlock(module);
  std::string name = ModuleName(simhost::Module(module));
  bExperimentIsRunning = 1;
  OpenSettings(module, [](HWND dialog) {
    for (int id : {27003, 27004, kInputList, kRangeList, kDurationList}) {
      EXPECT_FALSE(Enabled(dialog, id)) << id;
    }
    automation::Type(automation::Control(dialog, 23018), "Renamed");
    automation::ClickControl(dialog, IDOK);
    EXPECT_TRUE(automation::IsDialogEnded(dialog));
  });
  EXPECT_EQ(simhost::SettingsBlock(module), block);
  EXPECT_EQ(ModuleName(simhost::Module(module)), name);
}

// Message 1031 copies just the setting whose list last had the focus, here the range, so the other
// channels keep duration 7. A press on the channel bar makes it forget that list, and 1031 then
// copies nothing. Message 1032 copies range, duration and name whatever had the focus: picking
// duration entry 1 gives 0x100008 everywhere.
TEST_F(AnalogDialogTest, CopyToAllChannels) {
  struct Case {
    const char* what;
    // Runs after the edits and just before the message, so it decides which control counts as the
    // last one with the focus.
    std::function<void(HWND)> before;
    UINT message;
    uint32_t rangeOfOthers;
    uint32_t flagsOfOthers;
    const char* nameOfChannel2;
  };
  const Case cases[] = {
      {"1031 after the range list had the focus",
       [](HWND d) { automation::SetFocusTo(automation::Control(d, kRangeList)); }, 1031, 9,
       0x700008, "Vrnx A/D 2"},
      {"1031 right after a channel-bar action",
       [](HWND d) {
         automation::SetFocusTo(automation::Control(d, kRangeList));
         PressChannelButton(d, 0);
       },
       1031, 2, 0x700008, "Vrnx A/D 2"},
      {"1032", [](HWND d) { PressChannelButton(d, 0); }, 1032, 9, 0x100008, "Shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int module =
        Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, kDiff}, {2, kDiff}, {3, kDiff}})), 3);
    OpenSettings(module, [&](HWND dialog) {
      automation::Type(automation::Control(dialog, 23021), "Shown");
      automation::Pick(automation::Control(dialog, kRangeList), 9);
      automation::Pick(automation::Control(dialog, kDurationList), 1);
      c.before(dialog);
      automation::Send(dialog, c.message, 0, 0);
      automation::ClickControl(dialog, IDOK);
    });
    AnalogInputSettings stored = SettingsOf(module);
    EXPECT_EQ(stored.RangeIndex[0], 9u);
    for (uint32_t i : {1u, 2u}) {
      EXPECT_EQ(stored.RangeIndex[i], c.rangeOfOthers) << i;
      EXPECT_EQ(stored.ChannelFlags[i], c.flagsOfOthers) << i;
      // Copying must leave the input number alone, or several channels would claim the same row.
      EXPECT_EQ(stored.ChannelNumber[i], i + 1) << i;
    }
    EXPECT_STREQ(stored.ChannelName[2], c.nameOfChannel2);
    simhost::DeleteModule(module);
  }
}

// A worksheet may hold a thermocouple channel with its code in the flags (a
// block saved after a load stored the claim's flags back); a range copied
// onto it must not leave that code behind.
TEST_F(AnalogDialogTest, CopiedRangeReplacesTheThermocoupleCode) {
  struct Case {
    const char* range;
    UINT message;
    int32_t gain;
    int32_t flags;
  };
  for (Case c : {Case{"Type J TC", 1031, 0, 0x700088}, Case{"+/- 10.0 V", 1032, 0x09, 0x700008}}) {
    SCOPED_TRACE(c.range);
    AnalogInputSettings stored = AnalogBlock(kUnitA, {{1, kDiff, 17}, {2, kDiff, 17}});
    stored.ChannelFlags[1] |= 0x100;
    int module = Restore("VRNX_AI", Bytes(stored), 2);
    // Checks that loading really leaves the old code in the second channel's flags; without it the
    // test would pass for the wrong reason.
    ASSERT_EQ(SettingsOf(module).ChannelFlags[1], 0x700108u);  // "Type K TC" code as stored
    OpenSettings(module, [&](HWND dialog) {
      automation::Pick(automation::Control(dialog, kRangeList), c.range);
      automation::SetFocusTo(automation::Control(dialog, kRangeList));
      automation::Send(dialog, c.message, 0, 0);
      automation::ClickControl(dialog, IDOK);
    });
    const AnalogChannelTable& table = UnitTable.Analog[UnitOf(module)];
    EXPECT_EQ(table.Gain[1][0], c.gain);
    // For Type J a code merely added to the old one would give 0x700188 instead of 0x700088. The
    // voltage range has no code, so 0x100 must vanish and the gain changes from 0 to 9.
    EXPECT_EQ(table.Flags[1][0], c.flags);
    EXPECT_EQ(SettingsOf(module).ChannelFlags[1], 0x700008u);
    simhost::DeleteModule(module);
  }
}

// Every channel keeps a place of its own: an action that would leave one
// without an input is refused.
TEST_F(AnalogDialogTest, ActionsWithoutAFreeInputAreRefused) {
  // Together the two lists take rows 2 to 30 and 1 H, which leaves 1 L for the module under test
  // and nothing free. They are split into 15 channels each because a module holds at most 16.
  std::vector<AnalogChannel> rows;
  for (uint32_t r = 2; r <= 16; ++r) rows.push_back({r, kDiff});
  std::vector<AnalogChannel> more;
  for (uint32_t r = 17; r <= 30; ++r) more.push_back({r, kDiff});
  more.push_back({1, kHigh});
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, rows)), 15);
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, more)), 15);
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, kLow}})), 1);
  std::vector<int32_t> owners = AnalogOwners(module);
  OpenSettings(module, [](HWND dialog) {
    // Differential would need 1 H, which is taken, and no other row is free. The dialog has to
    // return the choice to single-ended with 1 L still selected.
    automation::ClickControl(dialog, 27004);
    EXPECT_TRUE(Checked(dialog, 27003));
    EXPECT_EQ(SelectedEntry(dialog, kInputList), "1 L");
    PressArrow(dialog, kMoreChannelsArrowId);
    EXPECT_EQ(BarState(dialog, kFirstChannelButtonId + 1), kButtonNotOfModule);
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(AnalogOwners(module), owners);
  EXPECT_EQ(SettingsOf(module).ChannelFlags[0], 0x700000u);
  EXPECT_EQ(ModuleOutputCount(simhost::Module(module)), 1);
}

}  // namespace
}  // namespace dialogtest
