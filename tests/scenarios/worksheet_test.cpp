// Worksheets saved and loaded through the host: the settings blocks come
// back byte for byte with their channels claimed again, pasted copies find
// new places, and the shared acquisition parameters travel with the blocks.
#include <fstream>

#include "resources/resource.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// A worksheet file as the host writes one, with one module.
void WriteWorksheet(const std::string& path, int number, const std::string& className,
                    int32_t inputs, int32_t outputs, const std::vector<uint8_t>& settings) {
  std::ofstream out(path);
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
  for (size_t i = used; i < kSettingsChannels; ++i) {
    std::snprintf(block.ChannelName[i], kChannelNameSize, "spare %zu", i);
    block.ChannelNumber[i] = static_cast<uint32_t>(40 + i);
  }
}

std::string Path(const char* name) { return ::testing::TempDir() + name; }

class WorksheetTest : public ScenarioTest {};

TEST_F(WorksheetTest, ThreeChannelModulesOfEveryClassComeBackUnchanged) {
  AddUnit(kUnitA);
  const SavedParameters saved{20.0f, 8, 2u | (1u << 2), 1500};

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
  for (auto& m : modules) m.number = Restore(m.className, m.block, 3).number;
  // The thermocouple code the claim ORs in stays in the block.
  ai.ChannelFlags[1] |= 0x100;
  modules[0].block = Bytes(ai);

  ASSERT_EQ(simhost::SaveWorksheet(Path("scenario_three_channels.txt")), "");
  std::vector<simhost::MessageAnswer> restored;
  ASSERT_EQ(simhost::LoadWorksheet(Path("scenario_three_channels.txt"), &restored), "");
  ASSERT_EQ(restored.size(), modules.size());
  for (const auto& a : restored) EXPECT_EQ(a.result, 1) << "module " << a.module;
  EXPECT_TRUE(MessageTexts().empty());

  for (const auto& m : modules) {
    SCOPED_TRACE(m.className);
    EXPECT_EQ(simhost::SettingsBlock(m.number), m.block);
  }
  const int32_t u = ModuleUnit(simhost::Module(modules[0].number));
  EXPECT_STREQ(UnitTable.Units[u].Name, kUnitA);
  const AnalogChannelTable& analog = UnitTable.Analog[u];
  EXPECT_EQ(analog.Owner[2][0], modules[0].number);
  EXPECT_EQ(analog.Owner[3][1], modules[0].number);
  EXPECT_EQ(analog.Owner[3][2], modules[0].number);
  EXPECT_EQ(analog.Gain[3][0], 0);     // Type K: no gain
  EXPECT_EQ(analog.Gain[3][1], 0x11);  // +/- 500 mV on the high input
  const CounterTable& counters = UnitTable.Counters[u];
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
  const SavedParameters copied{700.0f, 9, 4, 2000};
  const int first = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{5}, {6}}, original)), 2).number;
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
  const simhost::CreatedModule pasted =
      Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}, {2}, {3}}, kSaved)), 3);
  EXPECT_EQ(pasted.result, 0);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Error :\r\nMaximum number of channels in use."});
  EXPECT_EQ(ModuleOutputCount(simhost::Module(pasted.number)), 2);
  const auto block = FromBytes<FrequencyInputSettings>(simhost::SettingsBlock(pasted.number));
  EXPECT_EQ(block.ChannelNumber[0], 3u);
  EXPECT_EQ(block.ChannelNumber[1], 4u);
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
  const auto periods = SimDrvCalls("DrvSetScanPeriod");
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[1].args[3], 1000000.0);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{
                "Warning :\r\nThe Sample Rate has been changed.\r\nNew rate : 1.1300 mSec"});
}

TEST_F(WorksheetTest, SaveWritesTheSharedParametersIntoEveryBlock) {
  AddUnit(kUnitA);
  const SavedParameters shared{250.0f, 0, 13, 1500};  // Min, overrange on, calibration off
  const int loaded = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, shared)), 1).number;
  const int created = CreateOnUnit("VRNX_DI", kUnitA);
  ASSERT_NE(created, 0);
  const auto before = FromBytes<DigitalSettings>(simhost::SettingsBlock(created)).Saved;
  EXPECT_EQ(before.AcquisitionFlags, 0u) << "creation leaves the host's zeros";

  ASSERT_EQ(simhost::SaveWorksheet(Path("scenario_shared.txt")), "");
  for (int n : {loaded, created}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = simhost::SettingsBlock(n);
    SavedParameters saved{};
    std::memcpy(&saved, bytes.data() + 640, sizeof saved);
    EXPECT_FLOAT_EQ(saved.SamplePeriodMs, 250.0f);
    EXPECT_EQ(saved.BlockSizeSetting, 0u);
    EXPECT_EQ(saved.AcquisitionFlags, 13u);
    EXPECT_EQ(saved.CalibrationTimeMs, 1500u);
  }
}

}  // namespace
}  // namespace scenario
