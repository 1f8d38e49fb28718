// Checking of scan entries and settings, digital writes, faults, error texts
// and the call log.
#include <cstring>
#include <string>

#include "driver_fixture.h"

namespace {

// One scan entry tried as the second of a list, with the driver's expected answer; 0 means
// accepted.
struct EntryCase {
  const char* what;
  ScanEntry entry;
  int expected;
};

// GoogleTest finds this by name and prints the description for a parameter instead of its raw
// bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.what; }

class ScanEntries : public DriverTest, public ::testing::WithParamInterface<EntryCase> {};

// Puts a good entry in place first, then sets a list of that entry and the tried one. After a
// refusal, asking for a period of 1000 still gives 1130000, the minimum for the single entry.
TEST_P(ScanEntries, EntryTheUnitCannotTakeIsAnInvalidChannel) {
  const EntryCase& c = GetParam();
  const std::vector<ScanEntry> good = {{Entry(0, 1), kGain5V, kDifferential}};
  ASSERT_EQ(SetScanList(good), 0);
  EXPECT_EQ(SetScanList({good[0], c.entry}), c.expected) << c.what;
  if (c.expected != 0) {
    // A refused list leaves the one before it: the minimum is still one entry's.
    EXPECT_EQ(SetPeriod(1000.0f), 1130000.0f) << c.what;
  }
}

// The cases sit on both sides of each limit: analog rows 1 to 30, digital ports up to 4 and
// counters up to 4. Flags 0x0C0001 combine the type bits 0x040000 and 0x080000, which one counter
// can't have together. An ordinal that was not added answers 134 instead of 17, even when the rest
// of the entry is acceptable.
INSTANTIATE_TEST_SUITE_P(
    Entries, ScanEntries,
    ::testing::Values(
        EntryCase{"analog row 30", {Entry(0, 30), kGain5V, kDifferential}, 0},
        EntryCase{"analog row 31", {Entry(0, 31), kGain5V, kDifferential}, 17},
        EntryCase{"analog row 0", {Entry(0, 0), kGain5V, kDifferential}, 17},
        EntryCase{"unknown gain code", {Entry(0, 2), 0x07, kDifferential}, 17},
        EntryCase{"thermocouple code 10", {Entry(0, 2), 0, kDifferential | 0x500}, 17},
        EntryCase{"thermocouple N14", {Entry(0, 2), 0, kDifferential | 0x300}, 0},
        EntryCase{"digital port 4", {Entry(0, 4), 0, 1}, 0},
        EntryCase{"digital port 5", {Entry(0, 5), 0, 1}, 17},
        EntryCase{"digital port with a gain", {Entry(0, 1), kGain5V, 1}, 17},
        EntryCase{"counter 4 totalize", {Entry(0, 4), 0, 0x040001}, 0},
        EntryCase{"counter 5", {Entry(0, 5), 0, 0x080001}, 17},
        EntryCase{"counter with two types", {Entry(0, 1), 0, 0x0C0001}, 17},
        EntryCase{"unit ordinal not added", {Entry(1, 1), kGain5V, kDifferential}, 134},
        EntryCase{"counter on an ordinal not added", {Entry(3, 2), 0, 0x020001}, 134}));

// Follows one handle through its states: refusals before anything is configured, busy answers
// while a transfer runs, and invalid handle once it is closed.
TEST_F(DriverTest, SettingsAreRefusedWithoutAHandleOrWhileTransferring) {
  int32_t entry = Entry(0, 1), gain = kGain5V, flags = kDifferential;
  EXPECT_EQ(DrvSetScanList(handle_ + 7, &entry, &gain, &flags, 1), kSimDrvInvalidHandle);
  EXPECT_EQ(DrvSetOption(handle_, Entry(2, 1), 0, 0, 8.0f), kDrvInvalidChannelB);
  EXPECT_EQ(DrvQuery(handle_, 1, 51, &gain), kSimDrvInvalidArgument);
  // No scan list has been set yet, so there is nothing to transfer.
  EXPECT_EQ(DrvStartTransfer(handle_), kSimDrvNotConfigured);
  StartRun({{entry, kGain5V, kDifferential}}, 10000000.0f);
  EXPECT_EQ(DrvSetScanList(handle_, &entry, &gain, &flags, 1), kSimDrvBusy);
  float achieved = 0.0f;
  EXPECT_EQ(DrvSetScanPeriod(handle_, 0, 1, 1000.0f, &achieved), kSimDrvBusy);
  EXPECT_EQ(DrvArm(handle_), kSimDrvBusy);
  // Unlike the settings calls, closing is accepted in the middle of a transfer.
  ASSERT_EQ(DrvClose(handle_), 0);
  EXPECT_EQ(DrvClose(handle_), kSimDrvInvalidHandle);
  EXPECT_EQ(DrvAddDevice(kUnit), kSimDrvInvalidHandle);  // no handle open any more
}

TEST_F(DriverTest, DigitalWritesSetLinesOfTheAddressedPortAndUnit) {
  ASSERT_EQ(SimDrvAddUnit("VRNX000002", 1), 0);
  // The second unit added gets ordinal 1; the fixture's own unit is ordinal 0.
  ASSERT_EQ(DrvAddDevice("VRNX000002"), 0);
  ASSERT_EQ(DrvWriteDigital(handle_, 12, 1, 1, 0, 0x08, 0x08), 0);  // line 12
  ASSERT_EQ(DrvWriteDigital(handle_, 12, 3, 1, 0, 0x80, 0x80), 0);  // line 32
  ASSERT_EQ(DrvWriteDigital(handle_, 12, 3, 1, 0, 0x00, 0x80), 0);  // line 32 low again
  ASSERT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 0xFF, 0x01), 0);  // only the masked bit
  // A port out of range and an ordinal out of range give different codes, which tells the caller
  // which argument was wrong.
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 4, 0, 0, 1, 1), kDrvInvalidChannelA);
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 2, 0, 1, 1), kDrvInvalidChannelB);
  EXPECT_EQ(DrvWriteDigital(handle_, 11, 0, 0, 0, 1, 1), kSimDrvInvalidArgument);
  uint32_t state = 0, mask = 0;
  ASSERT_EQ(SimDrvGetDigitalOutputs("VRNX000002", &state, &mask), 0);
  EXPECT_EQ(state, 0x00000800u);
  EXPECT_EQ(mask, 0x80000800u);
  ASSERT_EQ(SimDrvGetDigitalOutputs(kUnit, &state, &mask), 0);
  EXPECT_EQ(state, 0x1u);
  EXPECT_EQ(mask, 0x1u);
  ASSERT_EQ(SimDrvDetachUnit("VRNX000002"), 0);
  // The ordinal is still known after the unit is detached, so the answer is a missing device and
  // not an invalid channel.
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 1, 0, 1, 1), kDrvDeviceNotFoundB);
}

// The setting alone refuses nothing: the write before the run and the one after the stop both
// succeed.
TEST_F(DriverTest, WritesWhileScanningAnswer99WhenTheUnitRejectsThem) {
  SimDrvSetRejectWritesWhileScanning(1);
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 1, 1), 0);
  StartRun({{Entry(0, 1), 0, 1}}, 10000000.0f);
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 0, 1), kDrvNoOutputChangeWhileScanning);
  uint32_t state = 0;
  ASSERT_EQ(SimDrvGetDigitalOutputs(kUnit, &state, nullptr), 0);
  // The refused write asked for 0, so a 1 here shows that the line was left alone.
  EXPECT_EQ(state, 1u);
  ASSERT_EQ(DrvStopTransfer(handle_), 0);
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 0, 1), 0);
}

// The arguments of a fault are the operation, which call from now on it hits, the code, and
// whether it persists. The third count call answers 115 and the fourth works again, while the
// write fault lasts until the faults are cleared.
TEST_F(DriverTest, FaultAnswersItsCodeAtTheChosenCallOnly) {
  ASSERT_EQ(SimDrvSetFault("DrvGetDeviceCount", 3, 115, 0), 0);
  ASSERT_EQ(SimDrvSetFault("DrvWriteDigital", 1, 31, 1), 0);
  EXPECT_EQ(SimDrvSetFault("DrvNoSuchThing", 1, 31, 0), -1);
  int count = -1;
  std::vector<int> results;
  for (int i = 0; i < 4; ++i) results.push_back(DrvGetDeviceCount(&count));
  EXPECT_EQ(results, (std::vector<int>{0, 0, 115, 0}));
  EXPECT_EQ(count, 1);
  // A persistent fault keeps answering, and the work is not done.
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 1, 1), 31);
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 1, 1), 31);
  // Starts as nonzero so that the 0 below must have come from the driver.
  uint32_t mask = 7;
  ASSERT_EQ(SimDrvGetDigitalOutputs(kUnit, nullptr, &mask), 0);
  EXPECT_EQ(mask, 0u);
  SimDrvClearFaults();
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 0, 0, 0, 1, 1), 0);
}

TEST_F(DriverTest, FaultOnArmOrStatusEndsTheRunAsTheEngineWouldSee) {
  ASSERT_EQ(SimDrvSetFault("DrvArm", 1, 134, 0), 0);
  ASSERT_EQ(SetScanList({{Entry(0, 1), kGain5V, kDifferential}}), 0);
  SetPeriod(10000000.0f);
  ASSERT_EQ(DrvStartTransfer(handle_), 0);
  EXPECT_EQ(DrvArm(handle_), 134);
  // The fault was for one call only, so arming again works without restarting the transfer.
  EXPECT_EQ(DrvArm(handle_), 0);
  ASSERT_EQ(SimDrvSetFault("DrvGetTransferStatus", 2, 5, 0), 0);
  SimDrvAdvanceClock(30.0);
  int status = 0, available = 0;
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), 0);
  // The clock moves by 30.0 and a scan is due every 10.0 at this period, which makes three.
  EXPECT_EQ(available, 3);
  EXPECT_EQ(DrvGetTransferStatus(handle_, &status, &available), 5);
  // A failed status call reports nothing available, although three scans were ready a moment
  // before.
  EXPECT_EQ(available, 0);
}

TEST_F(DriverTest, ErrorTextsAreSettableAndCutTo255Characters) {
  char text[kDrvErrorTextSize];
  ASSERT_EQ(DrvGetErrorText(17, text), 0);
  EXPECT_STREQ(text, "Invalid channel");
  SimDrvSetErrorText(31, "abc");
  ASSERT_EQ(DrvGetErrorText(31, text), 0);
  EXPECT_STREQ(text, "abc");
  // The driver never writes past the 256 bytes it is given.
  char guarded[kDrvErrorTextSize + 8];
  std::memset(guarded, '#', sizeof guarded);
  SimDrvSetErrorText(32, std::string(400, 'x').c_str());
  ASSERT_EQ(DrvGetErrorText(32, guarded), 0);
  // Of the 400 characters 255 are kept, which with the terminator fill the 256 bytes exactly. The
  // byte after them must still hold its marker.
  EXPECT_EQ(std::string(guarded), std::string(255, 'x'));
  EXPECT_EQ(guarded[kDrvErrorTextSize], '#');
  // A code without a text of its own gets a general one containing its number.
  ASSERT_EQ(DrvGetErrorText(1234, text), 0);
  EXPECT_STREQ(text, "Driver error 1234");
}

TEST_F(DriverTest, CallLogRecordsEveryCallWithItsArguments) {
  // Drops the calls made while the fixture was set up, so the indexes below start at this test's
  // first call.
  SimDrvClearCallLog();
  int c[7] = {0, 0, 1, 0, 0, 0, 1};
  ASSERT_EQ(DrvSetStartCondition(handle_, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], 1, "+"),
            0);
  ASSERT_EQ(DrvSetOption(handle_, 1, 1, 7, 1.0f), 0);
  ASSERT_EQ(SetScanList({{Entry(0, 3), kGain5V, kDifferential}, {Entry(0, 1), 0, 1}}), 0);
  float achieved = 0.0f;
  ASSERT_EQ(DrvSetScanPeriod(handle_, 0, 1, 100000000.0f, &achieved), 0);
  EXPECT_EQ(DrvWriteDigital(handle_, 12, 1, 0, 0, 8, 8), 0);
  EXPECT_EQ(DrvOpen("Vornex"), 0);

  const std::vector<SimDrvCallRecord> calls = SimDrvCalls();
  // Stops here on a wrong count, because the checks below index the records directly.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].operation, "DrvSetStartCondition");
  EXPECT_EQ(calls[0].entries, (std::vector<int32_t>{0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(calls[0].text, "+");
  // Arguments are kept by position: the handle is 0, the seven pointers are 1 to 7, and the count
  // is 8. The integers behind the pointers are recorded in entries.
  EXPECT_EQ(calls[0].args.at(8), 1.0);
  EXPECT_EQ(calls[1].args, (std::vector<double>{double(handle_), 1, 1, 7, 1.0}));
  // Ordinal 0 adds nothing to the packed entry, so row 3 and port 1 appear as plain 3 and 1.
  EXPECT_EQ(calls[2].entries, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(calls[2].gains, (std::vector<int32_t>{kGain5V, 0}));
  EXPECT_EQ(calls[2].flags, (std::vector<int32_t>{kDifferential, 1}));
  EXPECT_EQ(calls[3].args.at(3), 100000000.0);
  EXPECT_EQ(calls[4].args, (std::vector<double>{double(handle_), 12, 1, 0, 0, 8, 8}));
  EXPECT_EQ(calls[5].operation, "DrvOpen");
  EXPECT_EQ(calls[5].text, "Vornex");
  EXPECT_EQ(calls[5].result, 0);
  EXPECT_EQ(SimDrvCalls("DrvWriteDigital").size(), 1u);
  SimDrvClearCallLog();
  EXPECT_TRUE(SimDrvCalls().empty());
}

}  // namespace
