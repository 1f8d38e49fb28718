/*
 * Exercises the registry that ties module keys to device records: binding and releasing modules,
 * claiming channels, and listing devices. A test acts through the engine's functions and then
 * mostly reads the result straight from the global UnitTable, so cell positions and counters are
 * checked as well as return values. A successful BindModuleToUnit returns the key and writes the
 * record's index through its first argument, while the fixture's BindTo returns that index. Tests
 * that need a run follow the order bind, claim a channel, configure, start, wait for the arming to
 * end. Simulated units, queued dialog handlers and the driver's call log stand in for hardware and
 * user.
 */
#include <climits>
#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "host/dll_variables.h"
#include "platform/automation.h"

namespace engine_test {
namespace {

using RegistryTest = EngineTest;

// Reads up to the first zero byte, so a record whose name was emptied on release gives an empty
// string even though later characters are still there.
std::string NameOf(int unit) { return UnitTable.Units[unit].Name; }

TEST_F(RegistryTest, ModulesOfTwoKindsOnOneDeviceShareOneRecord) {
  EXPECT_EQ(BindTo("VRNX000007", ModuleKind::Analog, 3), 0);
  EXPECT_EQ(BindTo("VRNX000007", ModuleKind::Digital, 4), 0);
  EXPECT_EQ(BindTo("VRNX000009", ModuleKind::Counter, 5), 1);

  EXPECT_EQ(UnitTable.UnitsInUse, 2);
  // The indices are unit, kind, slot, with Analog 0, Digital 1 and Counter 2. Each kind fills its
  // own slots from 0, so digital key 4 does not land behind analog key 3 although both are on unit
  // 0.
  EXPECT_EQ(UnitTable.ModuleSlots[0][0][0], 3);
  EXPECT_EQ(UnitTable.ModuleSlots[0][1][0], 4);
  EXPECT_EQ(UnitTable.ModuleSlots[1][2][0], 5);
  EXPECT_EQ(UnitTable.BoundModuleTotal, 3);
}

// The loop fills every record with names ending in 'A' to 'P'. Key 60 is still unbound, so the new
// device name is the only reason left for the refusal.
TEST_F(RegistryTest, SeventeenthDeviceNameYields2107AndChangesNoSlot) {
  for (int i = 0; i < kMaxUnits; ++i) {
    BindTo(("VRNX00010" + std::string(1, static_cast<char>('A' + i))).c_str(), ModuleKind::Analog,
           i + 1);
  }
  UnitTableData before = UnitTable;
  char name[kDeviceNameSize] = "VRNX000999";
  // Starts at -1 because 0 is a valid record index; an output left untouched by a refusal can then
  // be told from unit 0.
  int32_t unit = -1;
  EXPECT_EQ(BindModuleToUnit(&unit, ModuleKind::Analog, 60, name, 0), kMsgMaxUnitsInUse);
  EXPECT_EQ(unit, -1);
  // The byte comparison also covers names, gains and flags that no assertion mentions, so a
  // refusal that wrote half a record would show.
  EXPECT_EQ(std::memcmp(&before, &UnitTable, sizeof before), 0);
  EXPECT_EQ(UnitTable.UnitsInUse, 16);
}

// The limit holds for one kind on one unit: sixteen digital keys fill it though the unit's other
// kinds are empty. The code 4096 cannot be mistaken for a bound key, since keys from 128 up are
// refused.
TEST_F(RegistryTest, SeventeenthModuleOfAKindYields4096) {
  for (int key = 1; key <= kModulesPerUnitAndKind; ++key)
    BindTo("VRNX000001", ModuleKind::Digital, key);
  char name[kDeviceNameSize] = "VRNX000001";
  int32_t unit = -1;
  EXPECT_EQ(BindModuleToUnit(&unit, ModuleKind::Digital, 17, name, 0), 4096);
  EXPECT_EQ(UnitTable.ModuleCounts[0][1], 16);
  EXPECT_EQ(UnitTable.BoundModuleTotal, 16);
}

TEST_F(RegistryTest, KeyAlreadyBoundElsewhereIsRefusedAndOnItsOwnUnitIsDoneAlready) {
  // A module number names one module. Bound again by its own unit's name and
  // kind (a second restore), the bind is done already: the key, its unit, no
  // second slot. On another unit or of another kind it is a stale binding,
  // refused before a record is named for it.
  BindTo("VRNX000003", ModuleKind::Analog, 2);
  // Key 6 becomes a counter on record 1, because record 0 is already taken by VRNX000003. The
  // expected unit 1 below therefore cannot come from a default of 0.
  BindTo("VRNX000001", ModuleKind::Counter, 6);
  const UnitTableData before = UnitTable;
  bool dialogOpened = false;
  automation::SetDefaultDialogHandler([&](HWND, const std::string&) { dialogOpened = true; });
  struct Case {
    const char* name;
    ModuleKind kind;
    int32_t ask;
    int result;
    int32_t unit;
  };
  // Only the first case matches name and kind without asking. The last one matches both as well,
  // but asks for the dialog, and is refused with 4096 before any dialog opens.
  for (const Case c : {Case{"VRNX000001", ModuleKind::Counter, 0, 6, 1},
                       Case{"VRNX000001", ModuleKind::Analog, 0, 4096, -1},
                       Case{"VRNX000002", ModuleKind::Counter, 0, 4096, -1},
                       Case{"VRNX000002", ModuleKind::Digital, 0, 4096, -1},
                       Case{"VRNX000001", ModuleKind::Counter, 1, 4096, -1}}) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(static_cast<int>(c.kind)) +
                 " ask " + std::to_string(c.ask));
    char name[kDeviceNameSize] = {};
    std::snprintf(name, sizeof name, "%s", c.name);
    int32_t unit = -1;
    EXPECT_EQ(BindModuleToUnit(&unit, c.kind, 6, name, c.ask), c.result);
    EXPECT_EQ(unit, c.unit);
    EXPECT_EQ(std::memcmp(&before, &UnitTable, sizeof before), 0);
  }
  // The handler captures a local variable by reference, so it has to be taken out before the test
  // returns.
  automation::SetDefaultDialogHandler({});
  EXPECT_FALSE(dialogOpened) << "no selection dialog for a bound key";
  EXPECT_EQ(ReleaseModuleFromUnit(1, ModuleKind::Counter, 6), 0);
  // Had the repeated bind in the first case added a second slot, this second release would find it
  // and return 0.
  EXPECT_EQ(ReleaseModuleFromUnit(1, ModuleKind::Counter, 6), 4096) << "bound once only";
  EXPECT_EQ(BindTo("VRNX000002", ModuleKind::Digital, 6), 1) << "free again once released";
}

TEST_F(RegistryTest, ReleasingTheLastModuleEmptiesTheNameButKeepsTheRest) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  BindTo("VRNX000001", ModuleKind::Counter, 2);
  EXPECT_EQ(ReleaseModuleFromUnit(0, ModuleKind::Analog, 1), 0);
  EXPECT_EQ(NameOf(0), "VRNX000001");
  // A release must match the kind as well as the key: key 2 is on this unit, but among the
  // counters, so the analog release changes nothing.
  EXPECT_EQ(ReleaseModuleFromUnit(0, ModuleKind::Analog, 2), 4096) << "bound as counter";
  EXPECT_EQ(ReleaseModuleFromUnit(0, ModuleKind::Counter, 2), 0);

  EXPECT_EQ(UnitTable.Units[0].Name[0], '\0');
  // Release zeroes only the first character. That alone makes the record free, and the next bind
  // takes index 0 again; the rest of the old name stays in memory.
  EXPECT_STREQ(UnitTable.Units[0].Name + 1, "RNX000001");
  EXPECT_EQ(UnitTable.UnitsInUse, 0);
  EXPECT_EQ(UnitTable.BoundModuleTotal, 0);
  EXPECT_EQ(BindTo("VRNX000002", ModuleKind::Analog, 3), 0) << "the freed record is reused";
}

TEST_F(RegistryTest, RefusedBindsNameNoRecord) {
  struct Case {
    const char* name;
    int32_t key;
    ModuleKind kind;
  };
  const Case cases[] = {
      {"", 1, ModuleKind::Analog},
      {"VRNX000001", 0, ModuleKind::Analog},
      {"VRNX000001", 128, ModuleKind::Analog},
      {"VRNX000001", -3, ModuleKind::Digital},
      {"VRNX000001", 5, static_cast<ModuleKind>(3)},
  };
  for (const Case& c : cases) {
    char name[kDeviceNameSize] = {};
    std::snprintf(name, sizeof name, "%s", c.name);
    int32_t unit = -1;
    // Success is the key itself, so a refusal is anything else. For key 0 this also rules out a
    // return of 0, the value a cancelled dialog gives.
    EXPECT_NE(BindModuleToUnit(&unit, c.kind, c.key, name, 0), c.key) << c.name << " " << c.key;
    EXPECT_EQ(UnitTable.UnitsInUse, 0);
    EXPECT_EQ(UnitTable.BoundModuleTotal, 0);
  }
}

// Filling the whole buffer leaves no terminator, so the bind must limit its own reading instead of
// trusting the caller's string.
TEST_F(RegistryTest, AnUnterminatedNameIsCutAt63Characters) {
  char name[kDeviceNameSize];
  std::memset(name, 'V', sizeof name);
  int32_t unit = -1;
  EXPECT_EQ(BindModuleToUnit(&unit, ModuleKind::Analog, 1, name, 0), 1);
  EXPECT_EQ(NameOf(0), std::string(63, 'V'));
  // The caller's buffer is changed too: a length of 63 means a zero was written at index 63.
  // strnlen keeps this check inside the buffer if that zero is absent.
  EXPECT_EQ(std::string(name, strnlen(name, sizeof name)), std::string(63, 'V'));
}

TEST_F(RegistryTest, AskingOpensTheSelectionDialogAndCancelBindsNothing) {
  // Choosing a device in the dialog is the device dialogs' own subject.
  std::string templateName;
  // The handler has to end the dialog itself, here by Cancel, which makes the bind return 0 and
  // leave every record unused.
  automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
    templateName = name;
    automation::ClickControl(dialog, IDCANCEL);
  });
  char name[kDeviceNameSize] = {};
  int32_t unit = -1;
  EXPECT_EQ(BindModuleToUnit(&unit, ModuleKind::Analog, 1, name, 1), 0);
  EXPECT_EQ(templateName, "VRNX_HW_SELECT_DIALOG");
  EXPECT_EQ(UnitTable.UnitsInUse, 0);
}

TEST_F(RegistryTest, BindingWhileRunningStopsTheAcquisitionFirst) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kAnalogDifferentialFlag);
  Configure();
  float* buffer = nullptr;
  ASSERT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
  // StartAcquisition returns while the arming thread is still at work. Waiting for Running makes
  // sure the bind below meets a running acquisition and not one still arming.
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Running);
  // Drops the calls made by configuring and starting, so the single disarm and single close
  // counted below belong to the bind.
  SimDrvClearCallLog();

  BindTo("VRNX000002", ModuleKind::Analog, 2);
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  EXPECT_EQ(Calls("DrvDisarm").size(), 1u);
  EXPECT_EQ(Calls("DrvClose").size(), 1u);
  EXPECT_EQ(OutstandingBlocks(), 0);
  EXPECT_EQ(ScanBuffer.load(), nullptr);
}

// Configure leaves the engine ready to run. Claiming one more channel takes that state back even
// though no run is under way, so the ready state never outlives the channel table it was made
// from.
TEST_F(RegistryTest, AChangeOfAConfiguredRegistryReturnsToIdle) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kAnalogDifferentialFlag);
  Configure();
  ClaimChannel(0, ModuleKind::Analog, 1, 1, 0, kAnalogDifferentialFlag);
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
}

// Keys 7 to 11 are never bound here, yet their claims land: a claim checks that the key is in
// range, not that it is bound to the unit.
TEST_F(RegistryTest, ClaimsLandInTheCellsOfTheirConfiguration) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 7, 4, 11, 0x700008);  // differential
  ClaimChannel(0, ModuleKind::Analog, 8, 5, 12, 0x1000);    // high input
  ClaimChannel(0, ModuleKind::Analog, 9, 5, 13, 0x0);       // low input
  ClaimChannel(0, ModuleKind::Digital, 10, 31, 99, kDigitalOutputFlag);
  ClaimChannel(0, ModuleKind::Counter, 11, 3, 10, 0x40000);

  // Thirty channels with three cells each: offset 0 holds a differential claim, 1 the low input, 2
  // the high input. Channel 5's high input is thus at 5 * 3 + 2 = 17.
  int32_t analog[90] = {};
  EXPECT_EQ(GetChannelTable(0, ModuleKind::Analog, 0, analog), 1);
  EXPECT_EQ(analog[4 * 3 + 0], 7);
  EXPECT_EQ(analog[5 * 3 + 2], 8);
  EXPECT_EQ(analog[5 * 3 + 1], 9);
  // Gain and Flags number the inputs differently from the flat table: second index 0 is the low
  // input or the differential pair, 1 is the high input. Mixing the two schemes would read the
  // neighbour's cell.
  EXPECT_EQ(UnitTable.Analog[0].Gain[5][1], 12);
  EXPECT_EQ(UnitTable.Analog[0].Gain[5][0], 13);
  EXPECT_EQ(UnitTable.Analog[0].Flags[4][0], 0x700008);

  int32_t lines[32] = {};
  GetChannelTable(0, ModuleKind::Digital, 0, lines);
  EXPECT_EQ(lines[31], 10);
  EXPECT_EQ(UnitTable.Digital[0].Flags[31], kDigitalOutputFlag);
  int32_t counters[4] = {};
  GetChannelTable(0, ModuleKind::Counter, 0, counters);
  EXPECT_EQ(counters[3], 11);
  EXPECT_EQ(UnitTable.Counters[0].Setting[3], 10);
  EXPECT_EQ(UnitTable.Counters[0].Flags[3], 0x40000);

  // Freeing the high input leaves the low input of the same row.
  FreeChannel(0, ModuleKind::Analog, 0, 5, 0, 0x1000);
  GetChannelTable(0, ModuleKind::Analog, 0, analog);
  EXPECT_EQ(analog[5 * 3 + 2], 0);
  EXPECT_EQ(analog[5 * 3 + 1], 9);
  // Freeing clears the gain together with the key, so a later claim does not start from the old
  // value.
  EXPECT_EQ(UnitTable.Analog[0].Gain[5][1], 0);
}

TEST_F(RegistryTest, ChannelsOutsideTheirTablesAreRefusedWithoutChange) {
  struct Case {
    int32_t unit;
    ModuleKind kind;
    int32_t key;
    int32_t channel;
  };
  const Case cases[] = {
      {0, ModuleKind::Analog, 1, 30},  {0, ModuleKind::Analog, 1, -1},
      {0, ModuleKind::Digital, 1, 32}, {0, ModuleKind::Counter, 1, 4},
      {16, ModuleKind::Analog, 1, 0},  {-1, ModuleKind::Digital, 1, 0},
      {0, ModuleKind::Analog, 128, 0}, {0, static_cast<ModuleKind>(5), 1, 0},
  };
  // The cases step just outside each range: channel 30 for analog, 32 for digital, 4 for counters,
  // and unit 16, or -1 at the lower end.
  const UnitTableData before = UnitTable;
  for (const Case& c : cases) {
    EXPECT_EQ(ClaimChannel(c.unit, c.kind, c.key, c.channel, 1, 0), 0)
        << c.unit << " " << c.channel;
    // FreeChannel does not check the key. With key 128 the unit, kind and channel are valid, so it
    // returns 1, and the table stays equal only because that cell was already empty.
    EXPECT_EQ(FreeChannel(c.unit, c.kind, c.key, c.channel, 1, 0), c.key == 128 ? 1 : 0);
  }
  EXPECT_EQ(std::memcmp(&before, &UnitTable, sizeof before), 0);
  int32_t table[90] = {};
  EXPECT_EQ(GetChannelTable(16, ModuleKind::Analog, 0, table), 0);
}

// ---------------------------------------------------------------------------
// Enumeration

TEST_F(RegistryTest, EnumerationListsOnlyFamilyNamesAndFindsTheUnit) {
  SimDrvAddUnit("ABCD000001", 1);
  SimDrvAddUnit("VRNX000002", 1);
  SimDrvAddUnit("VRNX000003", 1);
  SimDrvAddUnit("VRNX000004", 0);  // known to the driver, not attached
  char name[kDeviceNameSize] = "VRNX000003";
  int32_t unit = -1;
  ASSERT_EQ(BindModuleToUnit(&unit, ModuleKind::Analog, 1, name, 0), 1);

  char names[kMaxListedDevices][kDeviceNameSize] = {};
  uint32_t count = 0;
  int32_t index = -1;
  // The return value says whether the name of the given unit is in the list, and index gives its
  // position there, which is not the unit number: unit 0 is found at position 1.
  EXPECT_EQ(EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, &index, 1), 1);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(names[0], "VRNX000002");
  EXPECT_STREQ(names[1], "VRNX000003");
  EXPECT_EQ(index, 1);
  // Counts every attached device, the one of another family included, but not the unattached one.
  // It can therefore exceed the number of names listed, here 3 against 2.
  EXPECT_EQ(AttachedDeviceCount, 3);
  EXPECT_STREQ(CurrentDeviceName, "VRNX000003");
  EXPECT_EQ(OutstandingBlocks(), 0) << "the driver's list block goes back";

  ReleaseModuleFromUnit(0, ModuleKind::Analog, 1);
  EXPECT_EQ(EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, &index, 1), 0)
      << "record 0 is free now";
  // When the unit is not found the index is set to 0, which is also a valid position, so callers
  // must go by the return value.
  EXPECT_EQ(index, 0);
}

TEST_F(RegistryTest, EnumerationWithoutFillOnlyCounts) {
  SimDrvAddUnit("VRNX000002", 1);
  char names[2][kDeviceNameSize] = {"keep", "keep"};
  uint32_t count = 77;
  automation::ClearCursorChanges();
  // No unit is bound, so the 1 returned here does not mean that a unit was found, as it does when
  // the list is filled. The index pointer may be null.
  EXPECT_EQ(EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, nullptr, 0), 1);
  const auto cursors = automation::CursorChanges();
  ASSERT_EQ(cursors.size(), 2u) << "the hourglass, then the cursor before it";
  EXPECT_EQ(automation::CursorName(cursors[0]), "IDC_WAIT");
  EXPECT_NE(automation::CursorName(cursors[1]), "IDC_WAIT");
  EXPECT_EQ(AttachedDeviceCount, 1);
  EXPECT_EQ(count, 77u);
  EXPECT_STREQ(names[0], "keep");
  EXPECT_TRUE(Calls("DrvGetDeviceList").empty());
  ASSERT_EQ(Calls("DrvOpen").size(), 1u);
  EXPECT_EQ(Calls("DrvOpen")[0].text, "VRNX");
  EXPECT_EQ(Calls("DrvClose").size(), 1u);
}

TEST_F(RegistryTest, EnumerationWithNoDeviceAttachedListsNothing) {
  char names[2][kDeviceNameSize] = {"keep", "keep"};
  uint32_t count = 5;
  EXPECT_EQ(EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, nullptr, 1), 0);
  // With filling requested, old output does not survive an empty result: the count goes to 0 and
  // the first name is emptied.
  EXPECT_EQ(count, 0u);
  EXPECT_STREQ(names[0], "");
}

TEST_F(RegistryTest, EnumerationWhileConfiguredListsTheUnitRecordsWithoutTheDriver) {
  BindTo("VRNX000005", ModuleKind::Analog, 1);
  BindTo("VRNX000006", ModuleKind::Digital, 2);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kAnalogDifferentialFlag);
  // Attached but bound to no record, so it would appear in the list if the driver were asked.
  SimDrvAddUnit("VRNX000099", 1);
  Configure();
  // Configuring may itself call the driver, so the log is emptied here and the zero calls below
  // speak for the enumeration alone.
  SimDrvClearCallLog();
  automation::ClearCursorChanges();

  char names[kMaxListedDevices][kDeviceNameSize] = {};
  uint32_t count = 0;
  int32_t index = -1;
  EXPECT_EQ(EnumerateDevices(1, ModuleKind::Analog, 0, names, &count, &index, 1), 1);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(names[0], "VRNX000005");
  EXPECT_STREQ(names[1], "VRNX000006");
  EXPECT_EQ(index, 1);
  EXPECT_EQ(SimDrvCallCount(), 0);
  EXPECT_TRUE(automation::CursorChanges().empty()) << "no hourglass without the driver";
  EXPECT_EQ(EngineState.load(), AcquisitionState::ReadyToRun);
}

// Preparing an experiment lists the unit records once per output; the
// listing is made again whenever a record differs, also when it was renamed
// in place, as the replacement dialog does.
TEST_F(RegistryTest, EnumerationWhileConfiguredFollowsRecordsRenamedInPlace) {
  BindTo("VRNX000005", ModuleKind::Analog, 1);
  BindTo("VRNX000006", ModuleKind::Digital, 2);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kAnalogDifferentialFlag);
  Configure();
  char names[kMaxListedDevices][kDeviceNameSize] = {};
  uint32_t count = 0;
  int32_t index = -1;
  EXPECT_EQ(EnumerateDevices(1, ModuleKind::Analog, 0, names, &count, &index, 1), 1);
  EXPECT_EQ(index, 1);

  // Writes into the record directly, with no registry function to signal the change. The listing
  // can only notice it by comparing the records' contents, not their number.
  CopyDeviceName(UnitTable.Units[0].Name, "VRNX000007");
  EXPECT_EQ(EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, &index, 1), 1);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(names[0], "VRNX000007");
  EXPECT_STREQ(CurrentDeviceName, "VRNX000007");
  EXPECT_EQ(index, 0);

  // Not a family name: no longer listed, so the unit is not found.
  CopyDeviceName(UnitTable.Units[1].Name, "OTHER");
  EXPECT_EQ(EnumerateDevices(1, ModuleKind::Analog, 0, names, &count, &index, 1), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(names[0], "VRNX000007");
  // Position 0 now belongs to unit 0, not to the unit asked for; only the return of 0 tells the
  // caller so.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(EngineState.load(), AcquisitionState::ReadyToRun);
}

TEST_F(RegistryTest, MoreThanAHundredFamilyDevicesAreCutAtTheList) {
  for (int i = 0; i < 103; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "VRNX%06d", i + 1);
    SimDrvAddUnit(name, 1);
  }
  static char names[kMaxListedDevices][kDeviceNameSize];
  uint32_t count = 0;
  EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, nullptr, 1);
  EXPECT_EQ(count, 100u);
  // The first hundred of the 103 names are kept in the driver's order, so the last entry is number
  // 100 and the other three are dropped.
  EXPECT_STREQ(names[99], "VRNX000100");
}

// A driver that takes the count only as an output writes one entry per device
// it counts: the block must hold them all, however many there are.
TEST_F(RegistryTest, TheDeviceListBlockHoldsEveryDeviceTheDriverCounts) {
  SimDrvSetDeviceListHonoursCapacity(0);
  constexpr int kDevices = 5000;
  for (int i = 0; i < kDevices; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "VRNX%06d" : "OTHR%06d", i + 1);
    SimDrvAddUnit(name, 1);
  }
  static char names[kMaxListedDevices][kDeviceNameSize];
  uint32_t count = 0;
  EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, nullptr, 1);
  EXPECT_EQ(count, 100u);
  // Every second device is of the family, with odd numbers, so the hundredth family name comes at
  // i = 198 and carries 199. The limit applies to names kept, not to entries read.
  EXPECT_STREQ(names[99], "VRNX000199");
  const auto lists = Calls("DrvGetDeviceList");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].args[1], kDevices + 4.0) << "the capacity: the count and four more";
  EXPECT_EQ(OutstandingBlocks(), 0);
}

TEST_F(RegistryTest, ADeviceCountTooLargeForABlockListsNothing) {
  SimDrvAddUnit("VRNX000001", 1);
  // INT_MAX plus the four spare entries would overflow an int. INT_MAX - 4 just fits as an entry
  // count, but not once multiplied by the size of an entry.
  for (const int answer : {INT_MAX, INT_MAX - 4, 33554432}) {
    SimDrvClearCallLog();
    SimDrvSetDeviceCountAnswer(answer);
    static char names[kMaxListedDevices][kDeviceNameSize];
    uint32_t count = 7;
    // An unchanged count shows that the size is refused before host memory is requested, not after
    // a failed allocation.
    const int before = AllocationCount();
    EXPECT_EQ(EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, nullptr, 1), 0) << answer;
    EXPECT_EQ(count, 0u) << answer;
    EXPECT_EQ(AllocationCount(), before) << answer;
    EXPECT_TRUE(Calls("DrvGetDeviceList").empty()) << answer;
  }
  // A count that fits is listed again.
  SimDrvSetDeviceCountAnswer(1);
  static char names[kMaxListedDevices][kDeviceNameSize];
  uint32_t count = 0;
  EnumerateDevices(0, ModuleKind::Analog, 0, names, &count, nullptr, 1);
  EXPECT_EQ(count, 1u);
}

// Only the dialog just opened may confirm a name: neither OK while the
// experiment runs (which leaves the flag alone) nor a dialog that ends
// without OK binds the name an earlier dialog left.
TEST_F(RegistryTest, AskingBindsOnlyWhatThisDialogConfirmed) {
  struct Case {
    const char* what;
    bool running;
    bool clickOk;
    INT_PTR result;  // what the dialog ends with when OK is not clicked
  };
  const Case cases[] = {
      {"OK while the experiment runs", true, true, 0},
      {"a dialog ended with -1, as one that cannot open", false, false, -1},
      {"a dialog ended with 0", false, false, 0},
  };
  for (const Case& c : cases) {
    // GoogleTest also calls SetUp before the body and TearDown after it, so both must tolerate
    // running twice in a row.
    SetUp();
    // Another module's unit in record 0, whose name the dialog's enumeration
    // leaves in CurrentDeviceName, and the flag an earlier OK left.
    BindTo("VRNX000003", ModuleKind::Analog, 5);
    // A stale flag and a stale name together look just like a confirmed choice, so a bind that did
    // not reset or check them would accept VRNX000009.
    DeviceSelected = 1;
    std::snprintf(CurrentDeviceName, sizeof CurrentDeviceName, "VRNX000009");
    bExperimentIsRunning = c.running ? 1 : 0;
    automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
      if (c.clickOk) {
        automation::ClickControl(dialog, IDOK);
      } else {
        // Ends the dialog without its OK code running, so the flag set above is never renewed by
        // this dialog.
        EndDialog(dialog, c.result);
      }
    });
    char name[kDeviceNameSize] = {};
    int32_t unit = -1;
    EXPECT_EQ(BindModuleToUnit(&unit, ModuleKind::Analog, 1, name, 1), 0) << c.what;
    EXPECT_EQ(UnitTable.UnitsInUse, 1) << c.what;
    EXPECT_EQ(UnitTable.BoundModuleTotal, 1) << c.what;
    // Key 5 holds slot 0, so binding the listed VRNX000003 by mistake would put key 1 here.
    // Binding the stale VRNX000009 would instead raise UnitsInUse to 2.
    EXPECT_EQ(UnitTable.ModuleSlots[0][0][1], 0) << c.what;
    // The flag is a global, cleared before the teardown so that the next case does not begin with
    // an experiment marked as running.
    bExperimentIsRunning = 0;
    TearDown();
  }
}

}  // namespace
}  // namespace engine_test
