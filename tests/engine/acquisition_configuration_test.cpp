/*
 * Checks how ConfigureAcquisition turns claimed channels into one driver scan, and what it leaves
 * behind when it cannot. Tests bind modules to units, claim channels and configure, then compare
 * the driver's logged calls with ScanMap, Acquisition and EngineState. The stage that fails
 * decides the state: Idle when a unit is not attached, HardwareDetected when the scan is empty or
 * a period is refused, ReadyToRun once everything passed. Order counts throughout: bind before
 * claiming, set a fault before the call it should hit, and clear the log before counting calls.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "host/dll_variables.h"

namespace engine_test {
namespace {

using ConfigurationTest = EngineTest;

constexpr int32_t kDifferential = 0x700008;
constexpr int32_t kTotalize = 0x40000;

// Gives target, handle marker, option number and value, leaving out args[0]. For example {2, 0, 4,
// 16} sets option 4 to 16 on counter 2, while a 1 in second place marks an option of the handle
// itself.
std::vector<double> OptionArgs(const SimDrvCallRecord& call) {
  return {call.args[1], call.args[2], call.args[3], call.args[4]};
}

// Record 0: an analog module on rows 7 and 2, a digital module on input lines
// 0-3 and 20, a counter module on counter 2; records 1-4 named and released
// again; record 5: a digital module with output lines only.
TEST_F(ConfigurationTest, TheScanIsBuiltUnitByUnitInPhysicalOrder) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  BindTo("VRNX000001", ModuleKind::Digital, 2);
  BindTo("VRNX000001", ModuleKind::Counter, 3);
  // Units 2 to 5 get keys 12 to 15 and land in records 1 to 4, hence the i - 1 in the release
  // below. VRNX000006 is bound while those records are still held, which is what puts it in record
  // 5.
  for (int i = 2; i <= 5; ++i) {
    const std::string name = "VRNX00000" + std::to_string(i);
    BindTo(name.c_str(), ModuleKind::Analog, 10 + i);
  }
  BindTo("VRNX000006", ModuleKind::Digital, 4);
  for (int i = 2; i <= 5; ++i) ReleaseModuleFromUnit(i - 1, ModuleKind::Analog, 10 + i);

  // Claims count from 0 and driver channels from 1, so index 6 becomes row 7 and index 1 becomes
  // row 2. Claiming the higher row first shows that the scan does not follow claim order.
  ClaimChannel(0, ModuleKind::Analog, 1, 6, 0x09, kDifferential);  // row 7 first
  ClaimChannel(0, ModuleKind::Analog, 1, 1, 0x08, kDifferential);  // then row 2
  for (int line : {0, 1, 2, 3, 20}) ClaimChannel(0, ModuleKind::Digital, 2, line, 0, 0);
  ClaimChannel(0, ModuleKind::Counter, 3, 1, 8 | 2, kTotalize);
  ClaimChannel(5, ModuleKind::Digital, 4, 0, 0, kDigitalOutputFlag);
  ClaimChannel(5, ModuleKind::Digital, 4, 1, 0, kDigitalOutputFlag | 0x10);
  Configure(100.0f);

  const auto lists = Calls("DrvSetScanList");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].entries, (std::vector<int32_t>{2, 7, 1, 1, 3, 2}));
  // The gain travels with its row: 0x08 leads because row 2 does, although 0x09 was claimed first.
  // Ports and counters carry gain 0.
  EXPECT_EQ(lists[0].gains, (std::vector<int32_t>{0x08, 0x09, 0, 0, 0, 0}));
  EXPECT_EQ(lists[0].flags,
            (std::vector<int32_t>{kDifferential, kDifferential, 1, 1, 1, kTotalize | 1}));
  EXPECT_EQ(lists[0].args.back(), 6.0);
  EXPECT_EQ(lists[0].result, 0) << "the simulated units take the list";
  EXPECT_EQ(ScanLength, 6);
  EXPECT_EQ(ScanMap[1].first, 0);
  EXPECT_EQ(ScanMap[1].count, 2);
  // The two analog entries put the digital module at 2, and its three port entries end where the
  // counter starts, at 5. Since count holds five lines rather than three entries, first + count (7
  // here) must not be used to find the next module.
  EXPECT_EQ(ScanMap[2].first, 2);
  EXPECT_EQ(ScanMap[2].count, 5) << "one per line, not per port";
  EXPECT_EQ(ScanMap[3].first, 5);
  EXPECT_EQ(ScanMap[3].count, 1);
  EXPECT_EQ(ScanMap[4].first, 0) << "output lines only: no port entries";
  EXPECT_EQ(ScanMap[4].count, 2);

  const auto added = Calls("DrvAddDevice");
  // Released records are skipped, so record 5 is the second device added and gets ordinal 1, not
  // 5.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].text, "VRNX000001");
  EXPECT_EQ(added[1].text, "VRNX000006");
  EXPECT_EQ(UnitTable.Units[5].DriverOrdinal, 1);

  // Handle options, then the Totalize counter's options for its entry.
  std::vector<std::vector<double>> options;
  for (const auto& call : Calls("DrvSetOption")) options.push_back(OptionArgs(call));
  // The counter's setting 8 | 2 is split: option 1 takes the 2 and option 0 the 8. Totalize then
  // sends option 4 and repeats option 0 as 8 | 16 = 24, so the order of the calls is part of what
  // is compared.
  const std::vector<std::vector<double>> expected = {{1, 1, 7, 1.0},  {1, 1, 8, 1.0},
                                                     {2, 0, 1, 2.0},  {2, 0, 0, 8.0},
                                                     {2, 0, 4, 16.0}, {2, 0, 0, 24.0}};
  EXPECT_EQ(options, expected);
}

TEST_F(ConfigurationTest, EntriesOfRecordFiveCarryOrdinalOneWhenRecordsOneToFourAreFree) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  for (int i = 2; i <= 5; ++i)
    BindTo(("VRNX00000" + std::to_string(i)).c_str(), ModuleKind::Analog, i);
  BindTo("VRNX000006", ModuleKind::Analog, 6);
  for (int i = 2; i <= 5; ++i) ReleaseModuleFromUnit(i - 1, ModuleKind::Analog, i);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kDifferential);
  ClaimChannel(5, ModuleKind::Analog, 6, 29, 0, 0x1000);
  Configure();
  // An entry holds the driver ordinal in its high 16 bits and the channel in the low ones. Record
  // 5 is the second unit added and index 29 is channel 30, giving (1 << 16) | 30 = 65566; using
  // the record number would give 5 << 16 instead.
  EXPECT_EQ(Calls("DrvSetScanList").at(0).entries, (std::vector<int32_t>{1, (1 << 16) | 30}));
  EXPECT_EQ(ScanMap[6].first, 1);
}

TEST_F(ConfigurationTest, PortEntriesRepeatChannelOneWithoutLinesOfPortTwo) {
  struct Case {
    std::vector<int> inputLines;
    std::vector<int> outputLines;
    std::vector<int32_t> entries;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 20}, {}, {1, 1, 3}}, {{5}, {}, {1}},
      {{31}, {}, {1, 1, 3, 4}},          {{9}, {}, {1, 2}},
      {{2}, {30}, {1, 1, 3, 4}},  // an output line still widens the ports
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh fixture. As gtest has already run SetUp and will run TearDown
    // once more at the end, both must bear being called twice in a row.
    SetUp();
    BindTo("VRNX000001", ModuleKind::Digital, 7);
    for (int line : c.inputLines) ClaimChannel(0, ModuleKind::Digital, 7, line, 0, 0);
    for (int line : c.outputLines) ClaimChannel(0, ModuleKind::Digital, 7, line, 0, 1);
    Configure();
    // The failure message takes the first input line, so every case needs at least one.
    EXPECT_EQ(Calls("DrvSetScanList").at(0).entries, c.entries) << c.inputLines.front();
    EXPECT_EQ(ScanMap[7].count, static_cast<int32_t>(c.inputLines.size() + c.outputLines.size()));
    TearDown();
  }
}

TEST_F(ConfigurationTest, CounterTypesSendTheirOptions) {
  struct Case {
    int32_t type;
    int32_t setting;
    std::vector<std::vector<double>> options;  // option, value
  };
  // The low part of the setting goes to option 1 and its 8 bit to option 0, before anything that
  // depends on the type: 8 | 1 sends {1, 1} then {0, 8}. Type 0x1 stops there; the others add
  // option 4, and 0x80000 three more after it.
  const Case cases[] = {
      {0x20000, 8 | 1, {{1, 1}, {0, 8}, {4, 0}}},
      {0x40000, 0 | 3, {{1, 3}, {0, 0}, {4, 16}, {0, 16}}},
      {0x80000, 8, {{1, 0}, {0, 8}, {4, 0}, {2, 0}, {3, 1000}, {5, 1}}},
      {0x100000, 2, {{1, 2}, {0, 0}, {4, 10}}},
      {0x200000, 8, {{1, 0}, {0, 8}, {4, 2}}},
      {0x1, 8, {{1, 0}, {0, 8}}},
  };
  for (const Case& c : cases) {
    SetUp();
    BindTo("VRNX000001", ModuleKind::Counter, 9);
    ClaimChannel(0, ModuleKind::Counter, 9, 3, c.setting, c.type);
    Configure();
    std::vector<std::vector<double>> options;
    for (const auto& call : Calls("DrvSetOption")) {
      if (call.args[2] != 0) continue;  // handle options
      EXPECT_EQ(call.args[1], 4.0) << "target is the entry of counter 4";
      options.push_back({call.args[3], call.args[4]});
    }
    EXPECT_EQ(options, c.options) << std::hex << c.type;
    // The type is sent with bit 0 set, which leaves type 0x1 unchanged.
    EXPECT_EQ(Calls("DrvSetScanList").at(0).flags, (std::vector<int32_t>{c.type | 1}));
    TearDown();
  }
}

TEST_F(ConfigurationTest, TheRequestedPeriodGoesToTheDriverInItsUnit) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kDifferential);
  SimDrvSetCalibrationTime("VRNX000001", 1500, 0);
  float achieved = 0.0f;
  float minimum = 0.0f;
  ASSERT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 100.0f, &achieved, &minimum, 0), 0);
  const auto periods = Calls("DrvSetScanPeriod");
  // The first request finds the shortest period and the second sets the wanted one, 100 ms as
  // 100000000 ns. Their order matters because the last request is the one the run uses. The
  // shortest works out at 1.125 ms, or 112.5 ticks of 10 us, rounded up to 113 ticks, 1.13 ms.
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[0].args[3], 1000.0) << "one microsecond asks for the shortest period";
  EXPECT_EQ(periods[1].args[3], 100000000.0);
  EXPECT_FLOAT_EQ(achieved, 100.0f);
  // 1 ms per scan plus one analog entry of 0.125 ms, in whole 10 us ticks.
  EXPECT_FLOAT_EQ(minimum, 1.13f);
  EXPECT_EQ(Acquisition.CalibrationTimeMs, 1500);
  EXPECT_EQ(Calls("DrvSetRunMode").size(), 1u);
  const auto start = Calls("DrvSetStartCondition");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].entries, (std::vector<int32_t>{0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(start[0].text, "+");
}

TEST_F(ConfigurationTest, AConfiguredAcquisitionAskedAgainTouchesNoDriver) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kDifferential);
  Configure(50.0f);
  // Drops the calls of the first configuration, so the count below covers the repeated request
  // alone.
  SimDrvClearCallLog();
  float achieved = 0.0f;
  float minimum = 0.0f;
  EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 20.0f, &achieved, &minimum, 0), 0);
  EXPECT_EQ(SimDrvCallCount(), 0);
  // The 20 ms asked for is ignored without an error: the caller learns from achieved that 50 ms
  // stays in force.
  EXPECT_FLOAT_EQ(achieved, 50.0f);
  EXPECT_FLOAT_EQ(minimum, Acquisition.MinimumScanPeriodMs);

  // With a forced stop it configures afresh, closing the old handle once.
  EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 20.0f, &achieved, &minimum, 1), 0);
  EXPECT_FLOAT_EQ(achieved, 20.0f);
  ASSERT_EQ(Calls("DrvClose").size(), 2u) << "the enumeration's handle and the old one";
  EXPECT_EQ(Calls("DrvClose")[1].result, 0);
}

// Every record is checked before any unit is added, so the attached VRNX000001 is not handed over
// either. No channel is claimed here, which shows that a missing unit is reported ahead of an
// empty scan.
TEST_F(ConfigurationTest, AMissingUnitYields2102WithItsName) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  BindTo("VRNX000002", ModuleKind::Analog, 2);
  SimDrvDetachUnit("VRNX000002");
  float achieved = 0.0f;
  float minimum = 0.0f;
  EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 100.0f, &achieved, &minimum, 0),
            kMsgVornexNotFound);
  EXPECT_STREQ(CurrentDeviceName, "VRNX000002");
  EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  EXPECT_TRUE(Calls("DrvAddDevice").empty());
}

// The driver lists attached units in the order they were added; the unit
// records may be in another. Whatever the two orders, every record is found
// or the first record whose unit is not attached is named.
TEST_F(ConfigurationTest, TheFirstRecordNotAttachedIsNamedInAnyListingOrder) {
  struct Case {
    std::vector<const char*> added;  // to the driver, in this order
    const char* detached;            // or null
    const char* named;               // null: configures
  };
  const Case cases[] = {
      {{"VRNX000003", "VRNX000002", "VRNX000001"}, nullptr, nullptr},
      {{"VRNX000002", "VRNX000001", "VRNX000003"}, nullptr, nullptr},
      {{"VRNX000003", "VRNX000002", "VRNX000001"}, "VRNX000002", "VRNX000002"},
      {{"VRNX000001", "VRNX000002", "VRNX000003"}, "VRNX000001", "VRNX000001"},
      {{"VRNX000001", "VRNX000002", "VRNX000003"}, "VRNX000002", "VRNX000002"},
      {{"VRNX000002", "VRNX000001", "VRNX000003"}, "VRNX000003", "VRNX000003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.added[0]) + " first, detached " +
                 (c.detached != nullptr ? c.detached : "none"));
    // Undoes the fixture gtest or the previous case set up, so that the listing order is the
    // case's own.
    TearDown();
    SetUp();
    for (const char* name : c.added) SimDrvAddUnit(name, 1);
    int32_t key = 1;
    for (const char* name : {"VRNX000001", "VRNX000002", "VRNX000003"}) {
      const int32_t unit = BindTo(name, ModuleKind::Analog, key);
      ClaimChannel(unit, ModuleKind::Analog, key, 0, 0x08, kDifferential);
      ++key;
    }
    // Detached after binding, so the record still exists while its unit is gone from the driver's
    // list.
    if (c.detached != nullptr) SimDrvDetachUnit(c.detached);
    float achieved = 0.0f;
    float minimum = 0.0f;
    const int result =
        ConfigureAcquisition(0, ModuleKind::Analog, 0, 100.0f, &achieved, &minimum, 0);
    if (c.named == nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Calls("DrvAddDevice").size(), 3u);
    } else {
      EXPECT_EQ(result, kMsgVornexNotFound);
      EXPECT_STREQ(CurrentDeviceName, c.named);
      EXPECT_TRUE(Calls("DrvAddDevice").empty());
    }
  }
}

TEST_F(ConfigurationTest, AnEmptyScanYields2104UntilTheRegistryChanges) {
  BindTo("VRNX000001", ModuleKind::Digital, 1);
  ClaimChannel(0, ModuleKind::Digital, 1, 4, 0, kDigitalOutputFlag);
  float achieved = 0.0f;
  float minimum = 0.0f;
  EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 100.0f, &achieved, &minimum, 0),
            kMsgInvalidChannel);
  EXPECT_EQ(EngineState.load(), AcquisitionState::HardwareDetected);
  EXPECT_TRUE(Calls("DrvSetScanList").empty());
  SimDrvClearCallLog();
  EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 100.0f, &achieved, &minimum, 0),
            kMsgInvalidChannel);
  // The failure is remembered: asking again gives the same answer without a driver call, until the
  // claim of an input line below makes the scan worth building again.
  EXPECT_EQ(SimDrvCallCount(), 0);

  ClaimChannel(0, ModuleKind::Digital, 1, 5, 0, 0);
  EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 100.0f, &achieved, &minimum, 0), 0);
}

TEST_F(ConfigurationTest, PeriodErrorsAreTranslatedAndKeepTheOldPeriods) {
  struct Case {
    int call;  // 1: the shortest-period request, 2: the requested period
    int code;
    int result;
  };
  // Codes 100 and 115 become the missing-unit message, 17 and 134 the invalid-channel one, and
  // others such as 44 pass through as they are.
  const Case cases[] = {{1, 100, kMsgVornexNotFound},
                        {2, 115, kMsgVornexNotFound},
                        {2, 134, kMsgInvalidChannel},
                        {1, 17, kMsgInvalidChannel},
                        {2, 44, 44},
                        {2, 33, 33}};
  for (const Case& c : cases) {
    SetUp();
    BindTo("VRNX000001", ModuleKind::Analog, 1);
    ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kDifferential);
    SimDrvSetFault("DrvSetScanPeriod", c.call, c.code, 0);
    float achieved = 0.0f;
    float minimum = 0.0f;
    EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 40.0f, &achieved, &minimum, 0),
              c.result)
        << c.code;
    // Both outputs are still written on failure, with the periods held before the call and not the
    // 40 ms requested. That goes for the minimum too when the first request succeeded and the
    // second failed.
    EXPECT_FLOAT_EQ(achieved, 100.0f);
    EXPECT_FLOAT_EQ(minimum, 10.0f);
    EXPECT_EQ(EngineState.load(), AcquisitionState::HardwareDetected);
    TearDown();
  }
}

TEST_F(ConfigurationTest, ParametersAreStoredAndABlockSizeOfZeroFollowsTheHost) {
  uiGlobalBlockSize = 64;
  EXPECT_EQ(SetAcquisitionParameters(0, ModuleKind::Analog, 0, 250.0f, 3000, 3, 0, 0, 1), 1);
  float period = 0.0f;
  // The outputs expected to be 0 start at -1, so a value that was never written cannot pass.
  int32_t calibration = 0, unit = 0, blockSetting = -1, overrange = -1, continuous = -1;
  EXPECT_EQ(GetAcquisitionParameters(0, ModuleKind::Analog, 0, &period, &calibration, &unit,
                                     &blockSetting, &overrange, &continuous),
            1);
  EXPECT_FLOAT_EQ(period, 250.0f);
  EXPECT_EQ(calibration, 3000);
  EXPECT_EQ(unit, 3);
  // The setting reads back as the 0 that was stored, while Acquisition.BlockSize holds the size
  // resolved from the host's 64.
  EXPECT_EQ(blockSetting, 0);
  EXPECT_EQ(overrange, 0);
  EXPECT_EQ(continuous, 1);
  EXPECT_EQ(Acquisition.BlockSize, 64);
  SetAcquisitionParameters(0, ModuleKind::Analog, 0, 250.0f, 3000, 3, 8, 0, 1);
  EXPECT_EQ(Acquisition.BlockSize, 8);
}

// The scan list's answer promises nothing: whatever the driver answers, the
// configuration goes on to the period, whose answer it examines, and the
// run starts on it.
TEST_F(ConfigurationTest, TheScanListsAnswerIsNotExamined) {
  // Codes 17 and 115 would fail the configuration if the period request answered them; from the
  // scan list they change nothing.
  for (const int code : {31, 17, 115}) {
    SCOPED_TRACE(code);
    SetUp();
    BindTo("VRNX000001", ModuleKind::Analog, 1);
    ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kDifferential);
    ASSERT_EQ(SimDrvSetAnswerAfterWork("DrvSetScanList", 1, code), 0);
    float achieved = 0.0f;
    float minimum = 0.0f;
    EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 40.0f, &achieved, &minimum, 0), 0);
    ASSERT_EQ(Calls("DrvSetScanList").size(), 1u);
    // Proves that the injected answer was really given, so the success above is not due to a fault
    // that never fired.
    EXPECT_EQ(Calls("DrvSetScanList").at(0).result, code);
    EXPECT_EQ(EngineState.load(), AcquisitionState::ReadyToRun);
    EXPECT_EQ(Calls("DrvSetScanPeriod").size(), 2u);
    EXPECT_FLOAT_EQ(achieved, 40.0f);
    float* buffer = nullptr;
    EXPECT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
    EXPECT_EQ(Calls("DrvStartTransfer").size(), 1u);
    StopAcquisition(0, ModuleKind::Analog, 1);
    TearDown();
  }
}

// A failed run has released the driver: configuring again asks the driver
// which units are attached, as from Idle, so a unit gone meanwhile is named.
TEST_F(ConfigurationTest, ConfiguringAfterAFailedRunAsksTheDriverForTheUnits) {
  BindTo("VRNX000001", ModuleKind::Analog, 1);
  ClaimChannel(0, ModuleKind::Analog, 1, 0, 0, kDifferential);
  Configure();
  SimDrvSetFault("DrvArm", 1, 31, 0);
  float* buffer = nullptr;
  // Starting still answers 0, because the arming failure shows up later, in the state that
  // WaitWhileArming returns.
  ASSERT_EQ(StartAcquisition(0, ModuleKind::Analog, 1, &buffer), 0);
  ASSERT_EQ(WaitWhileArming(), AcquisitionState::Failed);

  SimDrvDetachUnit("VRNX000001");
  SimDrvClearCallLog();
  float achieved = 0.0f;
  float minimum = 0.0f;
  // The first attempt starts from Failed and the second from the Idle it left behind; both must
  // ask the driver again. Clearing the name each time makes sure each attempt writes it.
  for (int retry = 0; retry < 2; ++retry) {
    std::memset(CurrentDeviceName, 0, sizeof CurrentDeviceName);
    EXPECT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, 100.0f, &achieved, &minimum, 0),
              kMsgVornexNotFound)
        << "retry " << retry;
    EXPECT_STREQ(CurrentDeviceName, "VRNX000001");
    EXPECT_EQ(EngineState.load(), AcquisitionState::Idle);
  }
  EXPECT_EQ(Calls("DrvGetDeviceCount").size(), 2u);
  EXPECT_TRUE(Calls("DrvAddDevice").empty());

  SimDrvAttachUnit("VRNX000001");
  // With the unit back, configuring works again, so the earlier failures leave nothing that blocks
  // it.
  Configure();
}

}  // namespace
}  // namespace engine_test
