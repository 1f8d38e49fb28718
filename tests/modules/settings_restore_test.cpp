// Settings blocks as a loaded worksheet hands them back: what the registry
// is asked to claim, what the block holds afterwards, and damaged blocks.
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

#include "module_fixture.h"
#include "modules/module_settings.h"
#include "modules/settings_tables.h"

using fixture::AddModule;
using fixture::FakeModule;

namespace {

// Writes settings blocks word by word into fake modules, sends them to the message handlers and
// compares the block, UnitTable and Acquisition with what a restore, save or delete should leave.
// The claim code functions are checked first on plain arguments, without a module. The restore
// tests fill a block, send kRestore and only then read instance[0], because the handler stores the
// claimed unit's index there. Rows and counters in a block count from 1 while the registry tables
// count from 0, so saved row 5 appears as Owner[4].
constexpr int kRestore = 105;
constexpr int kDelete = 102;
constexpr int kSave = 104;

struct ClaimCase {
  const char* what;
  std::optional<ClaimArguments> got;
  std::optional<ClaimArguments> want;
};

TEST(ClaimArguments, FollowTheCodeTablesAndRefuseIndexesOutsideThem) {
  // In the counter cases the value is edge plus debounce: rising 8 and index 3 give 11, while the
  // type goes to the flags. Thermocouples claim gain 0 and add a type code to the flags, so Type B
  // turns 0x1000 into 0x1480. Range 25 is accepted, and 26 is the first step past the end.
  const ClaimCase cases[] = {
      {"AI +/- 5.00 V default", AnalogClaimArguments(2, 0x700008), ClaimArguments{0x18, 0x700008}},
      {"AI +/- 31.3 mV", AnalogClaimArguments(15, 0x8), ClaimArguments{0x15, 0x8}},
      {"AI Type K TC", AnalogClaimArguments(17, 0x700008), ClaimArguments{0, 0x700108}},
      {"AI Type N28 TC shares N", AnalogClaimArguments(21, 0), ClaimArguments{0, 0x280}},
      {"AI Type B TC", AnalogClaimArguments(25, 0x1000), ClaimArguments{0, 0x1480}},
      {"AI range 26", AnalogClaimArguments(26, 0x8), std::nullopt},
      {"AI range huge", AnalogClaimArguments(0xFFFFFFFFu, 0x8), std::nullopt},
      {"FI Totalize falling 3.2 mSec", CounterClaimArguments(1, 0, 2), ClaimArguments{2, 0x040000}},
      {"FI default", CounterClaimArguments(2, 8, 0), ClaimArguments{8, 0x080000}},
      {"FI % High rising 13 mSec", CounterClaimArguments(4, 8, 3), ClaimArguments{11, 0x200000}},
      {"FI type 5", CounterClaimArguments(5, 8, 0), std::nullopt},
      {"FI debounce 4", CounterClaimArguments(0, 8, 4), std::nullopt},
      {"DI", DigitalClaimArguments(0, 0), ClaimArguments{0, 0}},
      {"DO initial High", DigitalClaimArguments(1, 0x10), ClaimArguments{0, 0x11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.got.has_value(), c.want.has_value());
    if (!c.want) continue;
    EXPECT_EQ(c.got->value, c.want->value);
    EXPECT_EQ(c.got->flags, c.want->flags);
  }
}

class RestoreTest : public fixture::ModuleFixture {
 protected:
  // Clears the whole field first, so a name shorter than kUnitNameSize ends in a zero byte. The
  // copy has no bound of its own, so callers must pass a name that fits.
  static void SetUnitName(FakeModule& m, size_t offset, const char* name) {
    std::memset(m.settings.data() + offset, 0, kUnitNameSize);
    std::memcpy(m.settings.data() + offset, name, std::strlen(name));
  }
  // An analog block: channel i on row rows[i] with range and flags.
  static void SetAnalogChannel(FakeModule& m, int i, uint32_t row, uint32_t range, uint32_t flags) {
    // Three arrays of 16 words follow each other, 64 bytes apart: channel 2 has its row at 392,
    // its range at 456 and its flags at 520. An index of 16 would run into the next array.
    m.SetWord<uint32_t>(384 + 4 * i, row);
    m.SetWord<uint32_t>(448 + 4 * i, range);
    m.SetWord<uint32_t>(512 + 4 * i, flags);
  }
  // Writes four consecutive words, at 640 in an analog block and at 768 in a counter block, where
  // they end exactly at the 784 bytes of the fake's settings.
  static void SetSaved(FakeModule& m, size_t offset, float periodMs, uint32_t blockSize,
                       uint32_t flags, uint32_t calibrationMs) {
    m.SetWord<float>(offset, periodMs);
    m.SetWord<uint32_t>(offset + 4, blockSize);
    m.SetWord<uint32_t>(offset + 8, flags);
    m.SetWord<uint32_t>(offset + 12, calibrationMs);
  }
  static int Unit(FakeModule& m) { return m.instance[0]; }
};

TEST_F(RestoreTest, AnalogBlockClaimsItsSavedRowsAndHandsBackTheParameters) {
  FakeModule& m = AddModule(3, 0, 3);
  SetUnitName(m, 576, "VRNX000001");
  SetAnalogChannel(m, 0, 5, 2, 0x700008);
  SetAnalogChannel(m, 1, 6, 17, 0x700008);  // Type K TC
  SetAnalogChannel(m, 2, 7, 0, 0x1000);     // high single-ended input
  SetSaved(m, 640, 0.0f, 20, 13, 500);

  EXPECT_EQ(AnalogInputMessageHandler(m.Record(), kRestore, 0, 0), 1);

  const int u = Unit(m);
  EXPECT_STREQ(UnitTable.Units[u].Name, "VRNX000001");
  const AnalogChannelTable& t = UnitTable.Analog[u];
  EXPECT_EQ(t.Owner[4][0], 3);
  EXPECT_EQ(t.Gain[4][0], 0x18);
  EXPECT_EQ(t.Flags[4][0], 0x700008);
  EXPECT_EQ(t.Owner[5][0], 3);
  EXPECT_EQ(t.Gain[5][0], 0);
  EXPECT_EQ(t.Flags[5][0], 0x700108);
  // The flags choose the Owner column: 0x700008 uses column 0 and 0x1000 column 2. Gain numbers
  // its columns differently, so the code of this high input is in column 1.
  EXPECT_EQ(t.Owner[6][2], 3);
  EXPECT_EQ(t.Gain[6][1], 0x08);
  EXPECT_EQ(m.Word<uint32_t>(512 + 4), 0x700008u) << "thermocouple code in the claim only";
  EXPECT_EQ(m.Word<float>(640), 1.0f) << "a period of 0.0 becomes 1.0";
  EXPECT_EQ(Acquisition.SamplePeriodMs, 1.0f);
  // Saved flags 13 split into 1 for overrange protection plus 3 * 4 for rate unit 3; the bit worth
  // 2, continuous calibration, is clear.
  EXPECT_EQ(Acquisition.RateUnit, 3);
  EXPECT_EQ(Acquisition.OverrangeProtection, 1);
  EXPECT_EQ(Acquisition.ContinuousCalibration, 0);
  EXPECT_EQ(Acquisition.BlockSizeSetting, 20);
  EXPECT_EQ(Acquisition.CalibrationTimeMs, 500);
}

TEST_F(RestoreTest, NotANumberPeriodBecomesOneMillisecond) {
  FakeModule& m = AddModule(4, 0, 1);
  SetUnitName(m, 576, "VRNX000001");
  SetAnalogChannel(m, 0, 1, 2, 0x700008);
  // A NaN is unequal to 0.0 and false in less-than and greater-than comparisons, so a check
  // written as period == 0 or period < limit does not catch it.
  SetSaved(m, 640, std::nanf(""), 1, 3, 1000);
  EXPECT_EQ(AnalogInputMessageHandler(m.Record(), kRestore, 0, 0), 1);
  EXPECT_EQ(m.Word<float>(640), 1.0f);
  EXPECT_EQ(Acquisition.SamplePeriodMs, 1.0f);
}

TEST_F(RestoreTest, CounterBlockClaimsCountersWithEdgeDebounceAndType) {
  FakeModule& m = AddModule(5, 0, 2);
  SetUnitName(m, 704, "VRNX000002");
  for (int i = 0; i < 2; ++i) {
    m.SetWord<uint32_t>(384 + 4 * i, i == 0 ? 1 : 3);
    m.SetWord<uint32_t>(448 + 4 * i, 1);  // Totalize
    m.SetWord<uint32_t>(512 + 4 * i, 0);  // falling edge
    m.SetWord<uint32_t>(576 + 4 * i, 2);  // 3.2 mSec
  }
  SetSaved(m, 768, 250.0f, 0, 0, 1000);
  EXPECT_EQ(FrequencyInputMessageHandler(m.Record(), kRestore, 0, 0), 1);
  const CounterTable& t = UnitTable.Counters[Unit(m)];
  EXPECT_EQ(t.Owner[0], 5);
  EXPECT_EQ(t.Owner[1], 0);
  EXPECT_EQ(t.Owner[2], 5);
  EXPECT_EQ(t.Setting[0], 2);
  EXPECT_EQ(t.Flags[2], 0x040000);
  EXPECT_EQ(Acquisition.SamplePeriodMs, 250.0f);
}

TEST_F(RestoreTest, CopyOfAnotherModulesBlockTakesFirstFreeRowsAndLeavesTheParameters) {
  FakeModule& a = AddModule(1, 0, 1);
  SetUnitName(a, 576, "VRNX000001");
  SetAnalogChannel(a, 0, 5, 2, 0x700008);
  SetSaved(a, 640, 50.0f, 1, 3, 1000);
  ASSERT_EQ(AnalogInputMessageHandler(a.Record(), kRestore, 0, 0), 1);

  FakeModule& b = AddModule(2, 0, 3);
  SetUnitName(b, 576, "VRNX000001");
  // Row 5 is held by module 1, and this is the block's first channel. The whole saved layout then
  // gives way: rows 6 and 9 are free, yet those channels move as well.
  SetAnalogChannel(b, 0, 5, 2, 0x700008);
  SetAnalogChannel(b, 1, 6, 2, 0x0);     // low single-ended input
  SetAnalogChannel(b, 2, 9, 2, 0x1000);  // high single-ended input
  SetSaved(b, 640, 700.0f, 1, 3, 1000);
  EXPECT_EQ(AnalogInputMessageHandler(b.Record(), kRestore, 0, 0), 1);

  // The search starts at row 1: the first channel takes row 1 in column 0, the low input goes to
  // row 2 in column 1, and the high input fits beside it in column 2.
  EXPECT_EQ(b.Word<uint32_t>(384), 1u);
  EXPECT_EQ(b.Word<uint32_t>(388), 2u);
  EXPECT_EQ(b.Word<uint32_t>(392), 2u) << "the high input shares row 2 with the low one";
  const AnalogChannelTable& t = UnitTable.Analog[Unit(b)];
  EXPECT_EQ(t.Owner[4][0], 1) << "the other module keeps its row";
  EXPECT_EQ(t.Owner[0][0], 2);
  EXPECT_EQ(t.Owner[1][1], 2);
  EXPECT_EQ(t.Owner[1][2], 2);
  EXPECT_EQ(Acquisition.SamplePeriodMs, 50.0f);
}

TEST_F(RestoreTest, LaterChannelOnAnotherModulesPlaceIsPlacedAgain) {
  FakeModule& a = AddModule(1, 0, 1);
  SetUnitName(a, 704, "VRNX000001");
  a.SetWord<uint32_t>(384, 1);
  a.SetWord<uint32_t>(448, 2);
  ASSERT_EQ(FrequencyInputMessageHandler(a.Record(), kRestore, 0, 0), 1);

  FakeModule& b = AddModule(2, 0, 2);
  SetUnitName(b, 704, "VRNX000001");
  // Counter 2 is free for the first channel, so the saved layout is kept and only the second
  // channel moves. With 1 held and 2 just taken, the first free counter is 3.
  b.SetWord<uint32_t>(384, 2);
  b.SetWord<uint32_t>(388, 1);  // held by module 1
  b.SetWord<uint32_t>(448, 2);
  b.SetWord<uint32_t>(452, 2);
  EXPECT_EQ(FrequencyInputMessageHandler(b.Record(), kRestore, 0, 0), 1);
  EXPECT_EQ(b.Word<uint32_t>(388), 3u);
  const CounterTable& t = UnitTable.Counters[Unit(b)];
  EXPECT_EQ(t.Owner[0], 1);
  EXPECT_EQ(t.Owner[1], 2);
  EXPECT_EQ(t.Owner[2], 2);

  // Deleting the second module frees only what it holds.
  FrequencyInputMessageHandler(b.Record(), kDelete, 0, 0);
  EXPECT_EQ(t.Owner[0], 1);
  EXPECT_EQ(t.Owner[1], 0);
  EXPECT_EQ(t.Owner[2], 0);
}

struct DamageCase {
  const char* what;
  uint32_t channelNumber;
  uint32_t range;
  bool placeKept;  // a valid row with a damaged range is still owned
};

TEST_F(RestoreTest, ChannelWithoutAValidRowIsLeftWithoutAPlace) {
  // A damaged range keeps its row, claimed without a gain code as the
  // settings dialog claims it, so the next load finds what the dialog left.
  const DamageCase cases[] = {
      {"no row", 0, 2, false},
      {"row 31", 31, 2, false},
      {"row far out", 0x80000000u, 2, false},
      {"range 26", 4, 26, true},
      {"range huge", 4, 0xFFFFFFFFu, true},
  };
  int key = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineForTests();
    FakeModule& m = AddModule(key, 0, 3);
    SetUnitName(m, 576, "VRNX000001");
    SetAnalogChannel(m, 0, 1, 2, 0x700008);
    // The damaged channel sits between two good ones, which shows that it neither ends the restore
    // early nor shifts the channel after it.
    SetAnalogChannel(m, 1, c.channelNumber, c.range, 0x700008);
    SetAnalogChannel(m, 2, 3, 2, 0x700008);
    SetSaved(m, 640, 100.0f, 1, 0, 1000);
    EXPECT_EQ(AnalogInputMessageHandler(m.Record(), kRestore, 0, 0), 1);
    // Word 388 is channel 1's row number. An unusable row is written back as 0, while row 4 stays
    // and is owned at index 3.
    EXPECT_EQ(m.Word<uint32_t>(388), c.placeKept ? 4u : 0u);
    const AnalogChannelTable& t = UnitTable.Analog[Unit(m)];
    EXPECT_EQ(t.Owner[0][0], key);
    EXPECT_EQ(t.Owner[2][0], key);
    EXPECT_EQ(t.Owner[3][0], c.placeKept ? key : 0);
    if (c.placeKept) {
      EXPECT_EQ(t.Gain[3][0], 0);
      EXPECT_EQ(t.Flags[3][0], 0x700008);
    }
    AnalogInputMessageHandler(m.Record(), kDelete, 0, 0);
    EXPECT_EQ(t.Owner[0][0], 0);
    EXPECT_EQ(t.Owner[2][0], 0);
    EXPECT_EQ(t.Owner[3][0], 0);
    EXPECT_EQ(UnitTable.UnitsInUse, 0);
    ++key;
  }
}

TEST_F(RestoreTest, UnterminatedUnitNameAndTooManyOutputsStayInBounds) {
  // Asks for 20 outputs while the block has 16 words per array. The count must be cut to 16, or
  // channel 16 would take its row from the first range word.
  FakeModule& m = AddModule(7, 0, 20);
  std::memset(m.settings.data() + 576, '7', kUnitNameSize);
  std::memcpy(m.settings.data() + 576, "VRNX", 4);
  for (int i = 0; i < 16; ++i) SetAnalogChannel(m, i, static_cast<uint32_t>(i + 1), 2, 0x700008);
  EXPECT_EQ(AnalogInputMessageHandler(m.Record(), kRestore, 0, 0), 1);
  EXPECT_EQ(ModuleOutputCount(m.Record()), 16);
  // The last byte of the name field, at 639, is given up for the zero, which leaves 63 characters.
  // Byte 640 already belongs to the saved period.
  EXPECT_EQ(std::strlen(UnitTable.Units[Unit(m)].Name), 63u);
  EXPECT_EQ(m.settings[576 + 63], 0) << "the block's name is terminated";
  EXPECT_EQ(UnitTable.Analog[Unit(m)].Owner[15][0], 7);
  EXPECT_EQ(UnitTable.Analog[Unit(m)].Owner[16][0], 0);
}

// Random and mutated blocks of every class, restored and deleted one module
// at a time: nothing is read or written out of bounds (the sanitizers see
// to that) and the registry is empty again afterwards.
TEST_F(RestoreTest, RandomBlocksRestoreAndDeleteCleanly) {
  std::mt19937 random(20240601);
  using Handler = int (*)(ModuleRecord*, int, int32_t, int32_t);
  const Handler handlers[] = {AnalogInputMessageHandler, FrequencyInputMessageHandler,
                              DigitalInputMessageHandler, DigitalOutputMessageHandler};
  for (int round = 0; round < 3000; ++round) {
    const int cls = round % 4;
    // Keys run from 1 to 127 and wrap, so round 127 uses 1 again. Key 0 must stay out because 0
    // marks a free place in the owner tables.
    const int32_t key = 1 + round % 127;
    // A counter module beyond four channels is cut with a message; keep the
    // counts of the others within the unit so nothing is shown.
    const int32_t count = static_cast<int32_t>(random() % (cls == 1 ? 5 : 21));
    FakeModule& m = AddModule(key, cls == 3 ? count : 0, cls == 3 ? 0 : count);
    for (auto& byte : m.settings) byte = static_cast<uint8_t>(random());
    const size_t nameOffset = cls == 1 ? 704 : 576;
    if (round % 2 == 0) {
      // Mutate a plausible block instead of pure noise.
      for (int i = 0; i < 16; ++i) {
        // Values up to 39 include 0 and rows from 31 on, which leave an analog channel without a
        // place; ranges up to 29 likewise go past the last accepted one, 25.
        m.SetWord<uint32_t>(384 + 4 * i, random() % 40);
        m.SetWord<uint32_t>(448 + 4 * i, random() % 30);
        m.SetWord<uint32_t>(512 + 4 * i, (random() % 2) ? 0x700008u : 0x1000u * (random() % 2));
        if (cls == 1) m.SetWord<uint32_t>(576 + 4 * i, random() % 6);
      }
      // Nine characters without a terminating zero, so the random bytes after them become part of
      // the name.
      std::memcpy(m.settings.data() + nameOffset, "VRNX00000", 9);
    }
    m.settings[nameOffset] = 'V';  // never the empty name
    handlers[cls](m.Record(), kRestore, 0, 0);
    handlers[cls](m.Record(), kDelete, 0, 0);
    fixture::ClearModules();
    ASSERT_EQ(UnitTable.UnitsInUse, 0) << "round " << round;
  }
  // A unit count of 0 does not show that the places were freed too, so the owner tables are
  // searched as well.
  for (int u = 0; u < kMaxUnits; ++u) {
    for (int r = 0; r < kAnalogRows; ++r) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(UnitTable.Analog[u].Owner[r][c], 0);
    }
    for (int l = 0; l < kDigitalLines; ++l) ASSERT_EQ(UnitTable.Digital[u].Owner[l], 0);
    for (int k = 0; k < kCounters; ++k) ASSERT_EQ(UnitTable.Counters[u].Owner[k], 0);
  }
  EXPECT_TRUE(fixture::Log().internalErrors.empty());
}

TEST_F(RestoreTest, SaveParametersWritesTheSharedValues) {
  FakeModule& m = AddModule(9, 0, 1);
  SetAcquisitionParameters(0, ModuleKind::Analog, 9, 250.0f, 1500, 3, 0, 1, 0);
  EXPECT_EQ(AnalogInputMessageHandler(m.Record(), kSave, 0, 0), 1);
  EXPECT_EQ(m.Word<float>(640), 250.0f);
  EXPECT_EQ(m.Word<uint32_t>(644), 0u);
  // 1 for overrange protection plus 3 * 4 for rate unit 3. In the counter block below, 2 for
  // continuous calibration plus 1 * 4 gives 6.
  EXPECT_EQ(m.Word<uint32_t>(648), 13u);
  EXPECT_EQ(m.Word<uint32_t>(652), 1500u);

  FakeModule& f = AddModule(8, 0, 1);
  SetAcquisitionParameters(0, ModuleKind::Counter, 8, 20.0f, 1000, 1, 5, 0, 1);
  EXPECT_EQ(FrequencyInputMessageHandler(f.Record(), kSave, 0, 0), 1);
  EXPECT_EQ(f.Word<float>(768), 20.0f);
  EXPECT_EQ(f.Word<uint32_t>(772), 5u);
  EXPECT_EQ(f.Word<uint32_t>(776), 6u);
}

TEST_F(RestoreTest, MessageOneIsDoneAndUnknownMessagesGoToTheHost) {
  FakeModule& m = AddModule(11, 0, 1);
  EXPECT_EQ(DigitalInputMessageHandler(m.Record(), 1, 0, 0), 1);
  EXPECT_EQ(DigitalOutputMessageHandler(m.Record(), 999, 4, 5), 77);
  // A single entry shows that message 999 reached the host and message 1 did not.
  ASSERT_EQ(fixture::Log().defaultActions.size(), 1u);
  EXPECT_EQ(fixture::Log().defaultActions[0], 999);
}

}  // namespace
