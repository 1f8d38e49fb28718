// Worksheets saved and loaded through the host: the settings blocks come
// back byte for byte with their channels claimed again, pasted copies find
// new places, and the shared acquisition parameters travel with the blocks.
#include <fstream>

#include "resources/resource.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

using fixtures::Hex;

// A worksheet file as the host writes one, with one module.
void WriteWorksheet(const std::string& path, int number, const std::string& className,
                    int32_t inputs, int32_t outputs, const std::vector<uint8_t>& settings) {
  std::ofstream out(path, std::ios::binary);  // the host's lines end in LF on Windows too
  // The stream closes when the function returns, so the file is complete before the caller loads
  // it. Name and description go out as zero bytes in hex, and the settings line gives the byte
  // count ahead of the hex digits.
  out << "VRNX-WORKSHEET 1\n"
      << "MODULE " << number << " " << className << " " << inputs << " " << outputs << "\n"
      << "NAME " << Hex(std::vector<uint8_t>(13, 0)) << "\n"
      << "DESCRIPTION " << Hex(std::vector<uint8_t>(41, 0)) << "\n"
      << "SETTINGS " << settings.size() << " " << Hex(settings) << "\n"
      << "END\n";
}

// Fills the channel positions a module does not use with values no
// handler may touch.
template <typename Block>
void MarkUnusedEntries(Block& block, size_t used) {
  // Each spare entry gets its own name and number, so a moved or cleared entry shows up in a byte
  // comparison. With three channels used the first spare is entry 3, named "spare 3" with number
  // 43, which lies above the highest place number used in this file, 32.
  for (size_t i = used; i < kSettingsChannels; ++i) {
    std::snprintf(block.ChannelName[i], kChannelNameSize, "spare %zu", i);
    block.ChannelNumber[i] = static_cast<uint32_t>(40 + i);
  }
}

// TempDir ends in a separator, so the name can simply be appended. The tests pass different file
// names and so do not overwrite each other's worksheets.
std::string Path(const char* name) { return ::testing::TempDir() + name; }

class WorksheetTest : public ScenarioTest {};

TEST_F(WorksheetTest, ThreeChannelModulesOfEveryClassComeBackUnchanged) {
  AddUnit(kUnitA);
  // The flags come to 6: bit 0 clear, bit 1 set, and 6 >> 2 = 1. This agrees with the overrange
  // protection of 0, continuous calibration of 1 and rate unit of 1 expected at the end of the
  // test.
  const SavedParameters saved{20.0f, 8, 2u | (1u << 2), 1500};

  // Two of the three channels sit on row 4, one on its low input and one on its high input. They
  // do not collide, because a row keeps a separate owner for each input configuration.
  AnalogInputSettings ai =
      AnalogBlock(kUnitA,
                  {{3, 1},
                   {4, 17, AnalogFlags(InputConfiguration::SingleEndedLow)},
                   {4, 9, AnalogFlags(InputConfiguration::SingleEndedHigh, 2)}},
                  saved);
  MarkUnusedEntries(ai, 3);
  ai.RangeIndex[5] = 20;  // a thermocouple beyond the channel count keeps its flags
  std::snprintf(ai.ChannelName[1], kChannelNameSize, "%s", "Inlet temperature");
  FrequencyInputSettings fi = FrequencyBlock(kUnitA, {{2, 1, 0, 2}, {3, 4, 8, 3}, {4}}, saved);
  MarkUnusedEntries(fi, 3);
  DigitalSettings di = DigitalBlock(kUnitA, {1, 12, 31}, false, saved);
  MarkUnusedEntries(di, 3);
  DigitalSettings dout = DigitalBlock(kUnitA, {2, 13, 32}, true, saved, {0x10, 0, 0x10});
  MarkUnusedEntries(dout, 3);

  struct Module {
    const char* className;
    std::vector<uint8_t> block;
    int number = 0;
  };
  std::vector<Module> modules = {{"VRNX_AI", Bytes(ai)},
                                 {"VRNX_FI", Bytes(fi)},
                                 {"VRNX_DI", Bytes(di)},
                                 {"VRNX_DO", Bytes(dout)}};
  // The numbers given out here are used again after the load, so the test also relies on the
  // worksheet bringing each module back under its old number.
  for (auto& m : modules) m.number = Restore(m.className, m.block, 3).number;

  ASSERT_EQ(simhost::SaveWorksheet(Path("scenario_three_channels.txt")), "");
  std::vector<simhost::MessageAnswer> restored;
  ASSERT_EQ(simhost::LoadWorksheet(Path("scenario_three_channels.txt"), &restored), "");
  ASSERT_EQ(restored.size(), modules.size());
  for (const auto& a : restored) EXPECT_EQ(a.result, 1) << "module " << a.module;
  EXPECT_TRUE(MessageTexts().empty());

  // The comparison covers the whole block, so it also proves that the spare names and numbers and
  // the range set at entry 5 passed through the save and the load untouched.
  for (const auto& m : modules) {
    SCOPED_TRACE(m.className);
    EXPECT_EQ(simhost::SettingsBlock(m.number), m.block);
  }
  // The four modules name the same unit, so the index found through the first one serves for the
  // counter and digital tables as well.
  const int32_t u = ModuleUnit(simhost::Module(modules[0].number));
  EXPECT_STREQ(UnitTable.Units[u].Name, kUnitA);
  const AnalogChannelTable& analog = UnitTable.Analog[u];
  // Places count from 1 in the blocks and from 0 in the tables, so row 3 is index 2. The second
  // index is the input configuration: 0 for the channel without flags, 1 for the low input, 2 for
  // the high input.
  EXPECT_EQ(analog.Owner[2][0], modules[0].number);
  EXPECT_EQ(analog.Owner[3][1], modules[0].number);
  EXPECT_EQ(analog.Owner[3][2], modules[0].number);
  // Gain has its columns one lower than Owner: the low input of row 4 is Owner[3][1] but
  // Gain[3][0], and the high input is Owner[3][2] but Gain[3][1].
  EXPECT_EQ(analog.Gain[3][0], 0);     // Type K: no gain
  EXPECT_EQ(analog.Gain[3][1], 0x11);  // +/- 500 mV on the high input
  const CounterTable& counters = UnitTable.Counters[u];
  // No channel of the frequency module names counter 1, so its owner stays 0, the value of a free
  // place.
  EXPECT_EQ(counters.Owner[0], 0);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(counters.Owner[k], modules[1].number) << k;
  EXPECT_EQ(counters.Setting[1], 2);       // falling edge, 3.2 mSec
  EXPECT_EQ(counters.Flags[2], 0x200000);  // % High
  const DigitalLineTable& lines = UnitTable.Digital[u];
  for (int line : {1, 12, 31}) EXPECT_EQ(lines.Owner[line - 1], modules[2].number) << line;
  for (int line : {2, 13, 32}) EXPECT_EQ(lines.Owner[line - 1], modules[3].number) << line;
  EXPECT_EQ(lines.Flags[1], 0x11);
  EXPECT_EQ(lines.Flags[12], 0x1);
  EXPECT_FLOAT_EQ(Acquisition.SamplePeriodMs, 20.0f);
  EXPECT_EQ(Acquisition.RateUnit, 1);
  EXPECT_EQ(Acquisition.BlockSizeSetting, 8);
  EXPECT_EQ(Acquisition.OverrangeProtection, 0);
  EXPECT_EQ(Acquisition.ContinuousCalibration, 1);
  EXPECT_EQ(Acquisition.CalibrationTimeMs, 1500);
}

TEST_F(WorksheetTest, PastedCopyTakesTheFirstFreePlacesInChannelOrder) {
  AddUnit(kUnitA);
  const SavedParameters original{50.0f, 2, 3, 1000};
  // The copy differs from the original in each parameter, so the values found after the save show
  // which of the two modules they came from.
  const SavedParameters copied{700.0f, 9, 4, 2000};
  const int first = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{5}, {6}}, original)), 2).number;
  // Row 5 is taken, so the first channel moves to row 1. Row 6 is held as a whole by the first
  // module, so the low input goes to row 2. The high input asked for row 9, which is free, yet it
  // is placed afresh too and joins the low input on row 2.
  AnalogInputSettings copy = AnalogBlock(kUnitA,
                                         {{5},
                                          {6, 2, AnalogFlags(InputConfiguration::SingleEndedLow)},
                                          {9, 2, AnalogFlags(InputConfiguration::SingleEndedHigh)}},
                                         copied);
  const simhost::CreatedModule pasted = Restore("VRNX_AI", Bytes(copy), 3);
  EXPECT_EQ(pasted.result, 1);
  EXPECT_TRUE(MessageTexts().empty());

  const auto block = FromBytes<AnalogInputSettings>(simhost::SettingsBlock(pasted.number));
  EXPECT_EQ(block.ChannelNumber[0], 1u);
  EXPECT_EQ(block.ChannelNumber[1], 2u);
  EXPECT_EQ(block.ChannelNumber[2], 2u) << "the high input shares the row of the low one";
  const AnalogChannelTable& t = UnitTable.Analog[ModuleUnit(simhost::Module(first))];
  EXPECT_EQ(t.Owner[4][0], first);
  EXPECT_EQ(t.Owner[5][0], first);
  EXPECT_EQ(t.Owner[0][0], pasted.number);
  EXPECT_EQ(t.Owner[1][1], pasted.number);
  EXPECT_EQ(t.Owner[1][2], pasted.number);

  // The copy's parameters were not handed to the engine: the next save
  // writes the first module's into both blocks.
  ASSERT_EQ(simhost::SaveWorksheet(Path("scenario_pasted.txt")), "");
  for (int n : {first, pasted.number}) {
    const auto saved = FromBytes<AnalogInputSettings>(simhost::SettingsBlock(n)).Saved;
    EXPECT_FLOAT_EQ(saved.SamplePeriodMs, 50.0f) << n;
    EXPECT_EQ(saved.BlockSizeSetting, 2u) << n;
    EXPECT_EQ(saved.AcquisitionFlags, 3u) << n;
  }
}

TEST_F(WorksheetTest, PastedCounterModuleIsCutToTheFreeCounters) {
  AddUnit(kUnitA);
  const int first = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}, {2}}, kSaved)), 2).number;
  // The first module holds counters 1 and 2, which leaves 3 and 4 for a copy with three channels.
  // Two channels are placed and the third is dropped.
  const simhost::CreatedModule pasted =
      Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}, {2}, {3}}, kSaved)), 3);
  // A result of 0 does not mean that there is no module: it has a number, keeps two outputs and
  // owns two counters, and it has to be deleted like any other.
  EXPECT_EQ(pasted.result, 0);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Error :\r\nMaximum number of channels in use."});
  EXPECT_EQ(ModuleOutputCount(simhost::Module(pasted.number)), 2);
  const auto block = FromBytes<FrequencyInputSettings>(simhost::SettingsBlock(pasted.number));
  EXPECT_EQ(block.ChannelNumber[0], 3u);
  EXPECT_EQ(block.ChannelNumber[1], 4u);
  // This is a reference into the live table, not a copy, so the checks after the deletion read the
  // current owners through it.
  const CounterTable& t = UnitTable.Counters[ModuleUnit(simhost::Module(first))];
  EXPECT_EQ(t.Owner[0], first);
  EXPECT_EQ(t.Owner[1], first);
  EXPECT_EQ(t.Owner[2], pasted.number);
  EXPECT_EQ(t.Owner[3], pasted.number);

  // Deleting the cut module frees what it holds and nothing else.
  ASSERT_TRUE(simhost::DeleteModule(pasted.number));
  EXPECT_EQ(t.Owner[0], first);
  EXPECT_EQ(t.Owner[1], first);
  EXPECT_EQ(t.Owner[2], 0);
  EXPECT_EQ(t.Owner[3], 0);
}

TEST_F(WorksheetTest, SavedPeriodOfZeroLoadsAsOneMillisecond) {
  AddUnit(kUnitA);
  const SavedParameters zero{0.0f, 4, 3u | (1u << 2), 1000};  // mSec
  const std::string path = Path("scenario_zero_period.txt");
  // The file is written by hand because a save puts the engine's own parameters into the block and
  // would replace the zero period. Module number 3 is chosen here and used for the lookups below.
  WriteWorksheet(path, 3, "VRNX_AI", 0, 1, Bytes(AnalogBlock(kUnitA, {{1}}, zero)));
  ASSERT_EQ(simhost::LoadWorksheet(path), "");
  EXPECT_FLOAT_EQ(FromBytes<AnalogInputSettings>(simhost::SettingsBlock(3)).Saved.SamplePeriodMs,
                  1.0f);

  // The next experiment asks the units for 1.0 ms; they make 1.13 ms (1.125 ms rounded up to the
  // tick).
  RunPlan plan;
  plan.stepMs = 10.0;
  plan.until = [] { return !simhost::Delivered(3, 0).empty(); };
  RunOnClock(plan);
  // The second call carries the period under test. Its value 1000000 is 1.0 ms in nanoseconds, and
  // the warning then reports the 1.13 ms the unit really runs at.
  const auto periods = SimDrvCalls("DrvSetScanPeriod");
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[1].args[3], 1000000.0);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{
                "Warning :\r\nThe Sample Rate has been changed.\r\nNew rate : 1.1300 mSec"});
}

TEST_F(WorksheetTest, SaveWritesTheSharedParametersIntoEveryBlock) {
  AddUnit(kUnitA);
  // The flags value 13 is binary 1101: bit 0 switches overrange protection on, bit 1 is clear for
  // calibration, and 13 >> 2 = 3 is the unit Min.
  const SavedParameters shared{250.0f, 0, 13, 1500};  // Min, overrange on, calibration off
  const int loaded = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, shared)), 1).number;
  const int created = CreateOnUnit("VRNX_DI", kUnitA);
  ASSERT_NE(created, 0);
  // Read before the save, this shows that the new module does not pick up the shared parameters
  // when it is created, so the values found afterwards were written by the save.
  const auto before = FromBytes<DigitalSettings>(simhost::SettingsBlock(created)).Saved;
  EXPECT_EQ(before.AcquisitionFlags, 0u) << "creation leaves the host's zeros";

  ASSERT_EQ(simhost::SaveWorksheet(Path("scenario_shared.txt")), "");
  for (int n : {loaded, created}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = simhost::SettingsBlock(n);
    SavedParameters saved{};
    // The parameters start at byte 640 in both the analog and the digital block, so a raw copy
    // serves both types in one loop. Their four 4-byte fields end at byte 656.
    std::memcpy(&saved, bytes.data() + 640, sizeof saved);
    EXPECT_FLOAT_EQ(saved.SamplePeriodMs, 250.0f);
    EXPECT_EQ(saved.BlockSizeSetting, 0u);
    EXPECT_EQ(saved.AcquisitionFlags, 13u);
    EXPECT_EQ(saved.CalibrationTimeMs, 1500u);
  }
}

// Opens the module's settings dialog (message 103) and presses OK.
void OkInSettingsDialog(int module) {
  bool opened = false;
  // The handler has to be queued before the message is sent, because the dialog opens while the
  // message is being handled. It sets a local variable by reference, which is read once the call
  // has returned.
  automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
    opened = true;
    automation::ClickControl(dialog, IDOK);
  });
  simhost::SendModuleMessage(module, 103);
  EXPECT_TRUE(opened);
}

// Whether the key owns any place of any unit.
bool OwnsAnyPlace(int32_t key) {
  // The search covers the analog tables, where the VRNX_AI modules passed in by the tests would be
  // entered. It goes through all units, since a wrong claim could land on a unit that belongs to
  // another module.
  for (int u = 0; u < kMaxUnits; ++u) {
    for (const auto& row : UnitTable.Analog[u].Owner) {
      for (int32_t owner : row) {
        if (owner == key) return true;
      }
    }
  }
  return false;
}

TEST_F(WorksheetTest, ModuleWhoseUnitFindsNoRecordStaysUnboundAndKeepsItsBlock) {
  // Sixteen units in use; the seventeenth named unit finds no record.
  std::vector<std::string> names;
  // The names are kept in the order in which the units are bound, so names[u] can be compared with
  // table record u at the end. Unit 1 becomes "VRNX000001", and the extra unit below follows the
  // same pattern.
  for (int u = 1; u <= 16; ++u) {
    char name[16];
    std::snprintf(name, sizeof name, "VRNX%06d", u);
    names.push_back(name);
    AddUnit(name);
    Restore("VRNX_AI", Bytes(AnalogBlock(name, {{1}}, kSaved)), 1);
  }
  const std::vector<uint8_t> block = Bytes(AnalogBlock("VRNX000017", {{3}, {5}}, kSaved));
  const simhost::CreatedModule lost = simhost::RestoreModule("VRNX_AI", block, 0, 2);
  // The module exists although its restore reports 0. That is why it can still open its dialog,
  // answer the experiment's start and be saved.
  ASSERT_NE(lost.number, 0);
  EXPECT_EQ(lost.result, 0);
  const std::string tooMany = "Error :\r\nMaximum number of units in use.";
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{tooMany});
  EXPECT_FALSE(OwnsAnyPlace(lost.number));

  // Its dialog claims nothing on another module's unit.
  OkInSettingsDialog(lost.number);
  EXPECT_FALSE(OwnsAnyPlace(lost.number));

  // The experiment does not start: the module has no unit.
  automation::ClearMessageBoxes();
  // The earlier message has been cleared, so the single text expected after the run was raised by
  // the start itself. No arming is expected and no cycles are run.
  RunPlan plan;
  plan.expectArming = false;
  plan.maxCycles = 0;
  const simhost::ExperimentResult r = RunOnClock(plan);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{tooMany});
  // The results cover the sixteen properly bound modules too: one module without a unit keeps the
  // whole experiment from starting.
  for (const auto& a : r.started) EXPECT_EQ(a.result, 0) << "module " << a.module;

  // Saved, the block still names its own unit and its places.
  ASSERT_EQ(simhost::SaveWorksheet(Path("scenario_unbound.txt")), "");
  const auto saved = FromBytes<AnalogInputSettings>(simhost::SettingsBlock(lost.number));
  EXPECT_STREQ(saved.UnitName, "VRNX000017");
  EXPECT_EQ(saved.ChannelNumber[0], 3u);
  EXPECT_EQ(saved.ChannelNumber[1], 5u);
  // The full table still holds the sixteen original names in their order, so neither the dialog
  // nor the failed start replaced a record.
  for (int u = 0; u < kMaxUnits; ++u) EXPECT_STREQ(UnitTable.Units[u].Name, names[u].c_str());
}

TEST_F(WorksheetTest, ModuleWithAnEmptyUnitNameIsTreatedAsMissing) {
  AddUnit(kUnitA);
  const int other = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
  const simhost::CreatedModule lost =
      simhost::RestoreModule("VRNX_AI", Bytes(AnalogBlock("", {{4}}, kSaved)), 0, 1);
  ASSERT_NE(lost.number, 0);
  EXPECT_EQ(lost.result, 0);
  OkInSettingsDialog(lost.number);
  EXPECT_FALSE(OwnsAnyPlace(lost.number));

  bool replacementOffered = false;
  // This is queued after the settings dialog has been dealt with, so it meets the dialog that the
  // experiment opens. It notes whether that was the offer of a replacement unit and then cancels,
  // which leaves the module unbound.
  automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
    replacementOffered = name == "VRNX_HW_SELECT_NEW_DIALOG";
    automation::ClickControl(dialog, IDCANCEL);
  });
  RunPlan plan;
  plan.expectArming = false;
  plan.maxCycles = 0;
  const simhost::ExperimentResult r = RunOnClock(plan);
  EXPECT_TRUE(replacementOffered);
  const std::string missing = "Error :\r\nVornex not found.\r\n";
  // Messages are not cleared during this test, so the list covers everything from the restore to
  // the failed start: the same text exactly twice.
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{missing, missing}));
  // The module on the existing unit is refused along with the one without a unit.
  for (const auto& a : r.started) EXPECT_EQ(a.result, 0) << "module " << a.module;
  const auto block = FromBytes<AnalogInputSettings>(simhost::SettingsBlock(lost.number));
  EXPECT_STREQ(block.UnitName, "");
  EXPECT_EQ(block.ChannelNumber[0], 4u);
  (void)other;
}

TEST_F(WorksheetTest, LineDirectionComesFromTheClassNotTheBlock) {
  // A damaged input block marks its lines "output", a damaged output block
  // marks its line "input". The analog row reads 5 V, the input lines are
  // driven Low (line 3) and High (line 4).
  AddUnit(kUnitA);
  const SimDrvSignal five{SIMDRV_CONSTANT, 0.0, 5.0, 0.0, 0.0, 0};
  ASSERT_EQ(SimDrvSetAnalogSignal(kUnitA, 1, 0, &five), 0);
  const SimDrvLinePattern low{SIMDRV_LINE_CONSTANT, 0, 0.0}, high{SIMDRV_LINE_CONSTANT, 1, 0.0};
  ASSERT_EQ(SimDrvSetLinePattern(kUnitA, 3, &low), 0);
  ASSERT_EQ(SimDrvSetLinePattern(kUnitA, 4, &high), 0);
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
  DigitalSettings in = DigitalBlock(kUnitA, {3, 4}, false, kSaved);
  // Both used entries are turned to the opposite of what the class implies, and the output block
  // below is turned the other way, so the flags in the table can only be right if the class
  // decides.
  in.LineDirection[0] = in.LineDirection[1] = 1;
  const int di = Restore("VRNX_DI", Bytes(in), 2).number;
  DigitalSettings out = DigitalBlock(kUnitA, {2}, true, kSaved);
  out.LineDirection[0] = 0;
  const int dout = Restore("VRNX_DO", Bytes(out), 1).number;

  const int32_t u = ModuleUnit(simhost::Module(di));
  EXPECT_EQ(UnitTable.Digital[u].Flags[2], 0);
  EXPECT_EQ(UnitTable.Digital[u].Flags[3], 0);
  EXPECT_EQ(UnitTable.Digital[u].Flags[1], kDigitalOutputFlag);
  simhost::InputSource source;
  // The output module needs data on its input for the run. The source supplies 64 zero samples.
  source.samples = std::vector<float>(64, 0.0f);
  simhost::SetInputSource(dout, 0, source);

  RunPlan plan;
  plan.until = [&] { return simhost::Delivered(di, 1).size() >= 2; };
  RunOnClock(plan);
  EXPECT_TRUE(MessageTexts().empty());
  // One port for the input lines after the analog row.
  const auto scanLists = SimDrvCalls("DrvSetScanList");
  ASSERT_EQ(scanLists.size(), 1u);
  EXPECT_EQ(scanLists[0].entries, (std::vector<int32_t>{1, 1}));
  for (size_t b = 0; b < simhost::Delivered(di, 1).size(); ++b) {
    // Each delivered block holds four samples, with a Low line given as 0.0 and a High line as
    // 5.0.
    EXPECT_EQ(simhost::Delivered(di, 0)[b].samples, std::vector<float>(4, 0.0f)) << b;
    EXPECT_EQ(simhost::Delivered(di, 1)[b].samples, std::vector<float>(4, 5.0f)) << b;
  }
}

TEST_F(WorksheetTest, FirstChannelWithoutAPlaceMovesNoneOfTheOthers) {
  AddUnit(kUnitA);
  const SavedParameters saved{250.0f, 4, 3, 1000};
  // Channel 1's counter type lies outside the list, as a foreign block's may.
  FrequencyInputSettings block = FrequencyBlock(kUnitA, {{0}, {2, 7}, {4}}, saved);
  const int m = Restore("VRNX_FI", Bytes(block), 3).number;
  const std::string path = Path("scenario_first_without_place.txt");
  // The unit is looked up anew on each call, because a load builds the module again. The owners
  // are returned as a copy, so a result kept from before a load can be compared with the table
  // after it.
  auto owners = [&] {
    const CounterTable& t = UnitTable.Counters[ModuleUnit(simhost::Module(m))];
    return std::vector<int32_t>(std::begin(t.Owner), std::end(t.Owner));
  };
  // The first pass checks the state after the restore, the second the state after a load of the
  // same block from a file. Both have to give the same places.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    const auto now = FromBytes<FrequencyInputSettings>(simhost::SettingsBlock(m));
    EXPECT_EQ(now.ChannelNumber[0], 0u);
    EXPECT_EQ(now.ChannelNumber[1], 2u);
    EXPECT_EQ(now.ChannelNumber[2], 4u);
    EXPECT_EQ(owners(), (std::vector<int32_t>{0, m, 0, m}));
    EXPECT_FLOAT_EQ(Acquisition.SamplePeriodMs, 250.0f) << "the saved rate is taken";
    // The engine's period is moved to 100 ms before the load. The 250 ms expected in the next pass
    // can then only have come from the block.
    SetAcquisitionParameters(0, ModuleKind::Counter, 0, 100.0f, 1000, 0, 4, 1, 1);
    WriteWorksheet(path, m, "VRNX_FI", 0, 3, Bytes(block));
    ASSERT_EQ(simhost::LoadWorksheet(path), "");
  }

  // What the dialog keeps and claims (channel 0 gets the free counter 1),
  // the next load takes back as it is.
  OkInSettingsDialog(m);
  // Block and owners are both taken before the save, as the reference for what the load must bring
  // back.
  const std::vector<uint8_t> fromDialog = simhost::SettingsBlock(m);
  const std::vector<int32_t> claimed = owners();
  EXPECT_EQ(claimed, (std::vector<int32_t>{m, m, 0, m}));
  ASSERT_EQ(simhost::SaveWorksheet(path), "");
  ASSERT_EQ(simhost::LoadWorksheet(path), "");
  EXPECT_EQ(simhost::SettingsBlock(m), fromDialog);
  EXPECT_EQ(owners(), claimed);
  EXPECT_TRUE(MessageTexts().empty());
}

// A block saved after its dialog's OK, loaded and saved again saves the same
// bytes; the thermocouple code goes into the claims, not into the block.
TEST_F(WorksheetTest, ThermocoupleBlockSavesTheSameAfterALoad) {
  AddUnit(kUnitA);
  const uint32_t low = AnalogFlags(InputConfiguration::SingleEndedLow);
  struct Case {
    const char* what;
    AnalogInputSettings block;
    // False for the case whose module gets no unit. Its block must still save the same, but there
    // is no claim in the table to check.
    bool bound;
  };
  // In both bound cases the first channel has range 17, the Type K range, because the check of the
  // claim further down looks at channel 0 and expects the code for that type.
  const Case cases[] = {
      {"channels on their rows", AnalogBlock(kUnitA, {{1, 17}, {2, 16, low}}, kSaved), true},
      {"first channel without a place", AnalogBlock(kUnitA, {{0, 17}, {3, 25}}, kSaved), true},
      {"unit that cannot be bound", AnalogBlock("", {{2, 17}, {3, 16}}, kSaved), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int m = Restore("VRNX_AI", Bytes(c.block), 2).number;
    ASSERT_NE(m, 0);
    OkInSettingsDialog(m);
    // Message 104 is sent before each of the two reads, so the compared blocks have gone through
    // the same step. The dialog is used in the first round alone.
    simhost::SendModuleMessage(m, 104);
    const std::vector<uint8_t> first = simhost::SettingsBlock(m);
    // The first module has to go before its block is restored. If it still held its rows, the
    // second would be treated like a pasted copy and given other places, and the bytes would
    // differ.
    simhost::DeleteModule(m);

    const int again = Restore("VRNX_AI", first, 2).number;
    ASSERT_NE(again, 0);
    simhost::SendModuleMessage(again, 104);
    const std::vector<uint8_t> second = simhost::SettingsBlock(again);
    // The words at 512 (ChannelFlags) as bytes, where the two saves differed.
    auto flagBytes = [](const std::vector<uint8_t>& b) {
      // Sixteen flag words of 4 bytes take 64 bytes, so the range ends at 512 + 64 = 576.
      return Hex(std::vector<uint8_t>(b.begin() + 512, b.begin() + 576));
    };
    EXPECT_EQ(flagBytes(second), flagBytes(first));
    EXPECT_TRUE(second == first) << "first save " << Hex(first) << "\nsecond save " << Hex(second);
    const auto loaded = FromBytes<AnalogInputSettings>(second);
    EXPECT_EQ(loaded.ChannelFlags[0] & 0x780u, 0u) << "no thermocouple code in the block";
    if (c.bound) {
      // Channel 0, Type K, is claimed with its code.
      const int32_t u = ModuleUnit(simhost::Module(again));
      const uint32_t row = loaded.ChannelNumber[0];
      // The limits are checked before the table is read: a negative unit index, or a row of 0,
      // which would wrap around when 1 is taken from the unsigned value, would reach outside the
      // table. In the second case the row is 0 until the dialog assigns one.
      ASSERT_TRUE(u >= 0 && row >= 1 && row <= 30);
      const auto slot =
          static_cast<size_t>(InputConfigurationOf(static_cast<int32_t>(loaded.ChannelFlags[0])));
      EXPECT_EQ(UnitTable.Analog[u].Owner[row - 1][slot], again);
      // The table entry is the block's flags plus 0x100. That bit lies inside the 0x780 mask which
      // was just found empty in the block.
      EXPECT_EQ(static_cast<uint32_t>(UnitTable.Analog[u].Flags[row - 1][slot]),
                loaded.ChannelFlags[0] | 0x100u);
    }
    // The cases share one unit, so the rows have to be free again before the next one starts.
    simhost::DeleteModule(again);
    automation::ClearMessageBoxes();
  }
}

}  // namespace
}  // namespace scenario
