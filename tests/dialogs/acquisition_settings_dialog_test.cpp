// The acquisition settings dialog: rate entries in the four units, the block
// size, Verify, OK and Cancel, and the status line.
#include "dialogs/acquisition_settings_dialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "host/dll_variables.h"
#include "host/host_api.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"

namespace dialogtest {
namespace {

// Plays a user in the acquisition settings dialog and checks what it shows and what it leaves in
// the shared Acquisition values. A dialog test usually sets those values with SetParameters, opens
// the dialog with a lambda that types and clicks while it is open, and compares Acquisition once
// it has closed. Acquisition, EngineState and the host variables are globals, so starting values
// are set explicitly. ParseRateText is also tested directly, without a dialog.
constexpr int kBlockSizeField = 27101;
constexpr int kUnitBox = 27102;
constexpr int kVerify = 27103;
constexpr int kRateField = 27104;
constexpr int kUseGlobal = 27105;
constexpr int kCalibration = 27108;
constexpr int kOverrange = 27109;
constexpr int kStatus = 1023;

// The values serve both as entry positions in the unit box and as Acquisition.RateUnit, so their
// order must match the box's list.
enum Unit : int32_t { kHz = 0, kMSec = 1, kSec = 2, kMin = 3 };

class AcquisitionDialogTest : public DialogTest {
 protected:
  // Differs from the block sizes the tests set themselves, so a 512 in the field or in Acquisition
  // points to the host's global value.
  uint32_t GlobalBlockSize() const override { return 512; }
  // A blockSize of 0 selects the host's global size. The last two arguments start overrange
  // protection and calibration switched on, so a single click on either box switches it off.
  void SetParameters(float periodMs, int32_t unit, int32_t blockSize) {
    SetAcquisitionParameters(0, ModuleKind::Analog, 0, periodMs, 1000, unit, blockSize, 1, 1);
  }
};

void PickUnit(HWND dialog, int32_t unit) {
  EXPECT_TRUE(automation::Pick(automation::Control(dialog, kUnitBox), unit));
}

struct EntryCase {
  int32_t unit;
  const char* typed;
  const char* shown;
};

TEST_F(AcquisitionDialogTest, EntriesAreClampedAndShownInTheirUnit) {
  // The period is held between 9 ms and 1500000 ms. In Hz these limits read 1000 / 9 = 111.1111
  // and 1000 / 1500000 = 0.0007, and in minutes the upper one is 25. Zero, negative or unreadable
  // rates in Hz therefore end at the longest period, while zero or unreadable text in mSec ends at
  // the shortest.
  const EntryCase cases[] = {
      {kHz, "0", "0.0007"},     {kHz, "-3", "0.0007"},
      {kHz, "abc", "0.0007"},   {kMSec, "0", "9.0000"},
      {kMSec, "xyz", "9.0000"}, {kHz, "200", "111.1111"},
      {kMin, "30", "25.0000"},  {kSec, "2,5", "2.5000"},
      {kHz, "nan", "0.0007"},   {kMSec, "1e300", "1500000.0000"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // Starting in the case's own unit means the later pick converts nothing, so the field shows
    // just the clamped entry.
    SetParameters(100.0f, c.unit, 1);
    OpenAcquisitionSettings([&](HWND dialog) {
      automation::Type(automation::Control(dialog, kRateField), c.typed);
      PickUnit(dialog, c.unit);  // any notification of the box takes the entry
      EXPECT_EQ(FieldText(dialog, kRateField), c.shown);
      automation::ClickControl(dialog, IDCANCEL);
    });
  }
}

TEST_F(AcquisitionDialogTest, SwitchingUnitsKeepsThePeriod) {
  SetParameters(100.0f, kHz, 1);
  OpenAcquisitionSettings([](HWND dialog) {
    EXPECT_EQ(FieldText(dialog, kRateField), "10.0000");
    EXPECT_EQ(ListEntries(dialog, kUnitBox),
              (std::vector<std::string>{"Hz", "mSec", "Sec", "Min"}));
    PickUnit(dialog, kMin);
    // 100 ms is 0.001667 min, rounded for display. Reading 0.0017 back would give 102 ms and
    // 9.8039 Hz, so the 10.0000 after the next switch shows that untouched text is not parsed
    // again.
    EXPECT_EQ(FieldText(dialog, kRateField), "0.0017");
    PickUnit(dialog, kHz);
    EXPECT_EQ(FieldText(dialog, kRateField), "10.0000");
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(Acquisition.SamplePeriodMs, 100.0f);
  EXPECT_EQ(Acquisition.RateUnit, kHz);
}

TEST_F(AcquisitionDialogTest, TypedValueReadInTheUnitTheFieldShowed) {
  SetParameters(100.0f, kHz, 1);
  OpenAcquisitionSettings([](HWND dialog) {
    automation::Type(automation::Control(dialog, kRateField), "20");
    PickUnit(dialog, kMSec);
    // The 20 was typed while the field showed Hz, so it means 50 ms. Reading it in the newly
    // picked unit would show 20.0000.
    EXPECT_EQ(FieldText(dialog, kRateField), "50.0000");
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(Acquisition.SamplePeriodMs, 50.0f);
  EXPECT_EQ(Acquisition.RateUnit, kMSec);
}

TEST_F(AcquisitionDialogTest, UntouchedOkCommitsTheExactPeriod) {
  // Has more digits than the field shows: 0.1235 s read back would be 123.5 ms, so the exact
  // comparison after OK fails if the rounded text is committed.
  const float period = 123.456789f;
  SetParameters(period, kSec, 7);
  OpenAcquisitionSettings([](HWND dialog) {
    EXPECT_EQ(FieldText(dialog, kRateField), "0.1235");
    EXPECT_EQ(FieldText(dialog, kBlockSizeField), "7");
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(Acquisition.SamplePeriodMs, period);
  EXPECT_EQ(Acquisition.BlockSizeSetting, 7);
}

TEST_F(AcquisitionDialogTest, GlobalBlockSizeCheckedAndCommittedAsZero) {
  SetParameters(100.0f, kHz, 0);
  OpenAcquisitionSettings([](HWND dialog) {
    EXPECT_TRUE(Checked(dialog, kUseGlobal));
    EXPECT_FALSE(Enabled(dialog, kBlockSizeField));
    EXPECT_EQ(FieldText(dialog, kBlockSizeField), "512");
    automation::ClickControl(dialog, IDOK);
  });
  // The 512 in the disabled field is for display; the stored 0 keeps the setting tied to the
  // host's value.
  EXPECT_EQ(Acquisition.BlockSizeSetting, 0);
}

TEST_F(AcquisitionDialogTest, UncheckingGlobalDiscardsTheTypedNumber) {
  SetParameters(100.0f, kHz, 64);
  OpenAcquisitionSettings([](HWND dialog) {
    automation::Type(automation::Control(dialog, kBlockSizeField), "99");
    automation::ClickControl(dialog, kUseGlobal);
    EXPECT_EQ(FieldText(dialog, kBlockSizeField), "512");
    EXPECT_FALSE(Enabled(dialog, kBlockSizeField));
    // The second click clears the box again and brings back the stored 64, not the 99 typed before
    // the first click.
    automation::ClickControl(dialog, kUseGlobal);
    EXPECT_EQ(FieldText(dialog, kBlockSizeField), "64");
    EXPECT_TRUE(Enabled(dialog, kBlockSizeField));
    automation::ClickControl(dialog, IDCANCEL);
  });
}

TEST_F(AcquisitionDialogTest, EmptyBlockSizeIsTheGlobalOneAndUnusableNumbersAreRefused) {
  // An empty or unreadable field reads as 0, the host's global block size;
  // a negative or too large number is refused and the last valid one stays.
  struct Case {
    const char* typed;
    // The stored setting and the size in effect are checked separately: a setting of 0 resolves to
    // a blockSize of 512.
    int32_t setting;
    int32_t blockSize;
  };
  for (const Case c : {Case{"", 0, 512}, Case{"abc", 0, 512}, Case{"-5", 64, 64},
                       Case{"70000", 64, 64}, Case{"99999999999999999999", 64, 64}}) {
    SCOPED_TRACE(c.typed);
    // OK commits in each pass, so 64 has to be put back or a refused number would fall back to the
    // previous case's result.
    SetParameters(100.0f, kHz, 64);
    OpenAcquisitionSettings([&](HWND dialog) {
      automation::Type(automation::Control(dialog, kBlockSizeField), c.typed);
      automation::ClickControl(dialog, IDOK);
    });
    EXPECT_EQ(Acquisition.BlockSizeSetting, c.setting);
    EXPECT_EQ(Acquisition.BlockSize, c.blockSize);
  }
  // Verify keeps the dialog open, so here the refused number can be seen being replaced in the
  // field.
  SetParameters(100.0f, kHz, 64);
  OpenAcquisitionSettings([](HWND dialog) {
    automation::Type(automation::Control(dialog, kBlockSizeField), "-1");
    automation::ClickControl(dialog, kVerify);
    EXPECT_EQ(FieldText(dialog, kBlockSizeField), "64");
    automation::ClickControl(dialog, IDCANCEL);
  });
  EXPECT_EQ(Acquisition.BlockSizeSetting, 64);
}

TEST_F(AcquisitionDialogTest, VerifyCommitsGlobalBlockSizeAsANumber) {
  SetParameters(100.0f, kHz, 0);
  OpenAcquisitionSettings([](HWND dialog) {
    automation::ClickControl(dialog, kOverrange);
    automation::ClickControl(dialog, kVerify);
    EXPECT_FALSE(automation::IsDialogEnded(dialog));
    automation::ClickControl(dialog, IDCANCEL);
  });
  // Nothing is claimed anywhere: the trial fails and says so.
  std::vector<automation::MessageBoxRecord> boxes = automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error :\r\nInvalid channel selected.");
  EXPECT_EQ(boxes[0].caption, "Vornex Error");
  // Cancel does not take back what Verify committed. The global size was stored as the number 512
  // instead of 0, so the reopened dialog shows the global box unchecked.
  EXPECT_EQ(Acquisition.BlockSizeSetting, 512);
  EXPECT_EQ(Acquisition.OverrangeProtection, 0);
  OpenAcquisitionSettings([](HWND dialog) {
    EXPECT_FALSE(Checked(dialog, kUseGlobal));
    EXPECT_TRUE(Enabled(dialog, kBlockSizeField));
    EXPECT_EQ(FieldText(dialog, kBlockSizeField), "512");
    EXPECT_FALSE(Checked(dialog, kOverrange));
    EXPECT_TRUE(Checked(dialog, kCalibration));
  });
}

TEST_F(AcquisitionDialogTest, VerifyShowsTheAchievedPeriodAndState) {
  // The unit has to exist before the module is restored, so that its channel can be claimed and
  // the trial can succeed.
  ASSERT_EQ(SimDrvAddUnit(kUnitA, 1), 0);
  SimDrvSetCalibrationTime(kUnitA, 1500, 0);
  Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, InputConfiguration::Differential}})), 1);
  SetParameters(100.0f, kMSec, 1);
  OpenAcquisitionSettings([](HWND dialog) {
    EXPECT_EQ(FieldText(dialog, kStatus), "Ready to Run");
    automation::Type(automation::Control(dialog, kRateField), "250");
    automation::ClickControl(dialog, kVerify);
    EXPECT_EQ(FieldText(dialog, kRateField), "250.0000");
    EXPECT_EQ(FieldText(dialog, 1022), "1500 mSec");
    EXPECT_EQ(FieldText(dialog, kStatus), "Ready to Run");
  });
  EXPECT_TRUE(automation::MessageBoxes().empty());
  EXPECT_EQ(Acquisition.SamplePeriodMs, 250.0f);
}

TEST_F(AcquisitionDialogTest, LockedWhileAnExperimentRuns) {
  SetParameters(100.0f, kHz, 5);
  bExperimentIsRunning = 1;
  // Cleared just before opening, so the count of 0 below covers opening the dialog, Help and OK.
  SimDrvClearCallLog();
  OpenAcquisitionSettings([](HWND dialog) {
    for (int id :
         {kRateField, kUnitBox, kBlockSizeField, kUseGlobal, kCalibration, kOverrange, kVerify}) {
      EXPECT_FALSE(Enabled(dialog, id)) << id;
    }
    EXPECT_TRUE(Enabled(dialog, IDOK));
    EXPECT_TRUE(Enabled(dialog, IDCANCEL));
    EXPECT_TRUE(Enabled(dialog, 9));
    EXPECT_EQ(FieldText(dialog, kStatus), "Idle");
    automation::ClickControl(dialog, 9);
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(SimDrvCallCount(), 0);
  ASSERT_EQ(automation::HelpCalls().size(), 1u);
  EXPECT_EQ(automation::HelpCalls()[0].data, 1004u);
  EXPECT_EQ(Acquisition.BlockSizeSetting, 5);
}

TEST_F(AcquisitionDialogTest, StatusFollowsTheEngineOnlyOnMessagesAndAtMostEvery200ms) {
  OpenAcquisitionSettings([](HWND dialog) {
    // The mouse move after this jump forces a refresh, which gives the 200 ms interval a known
    // start.
    automation::AdvanceClock(10000);  // past any earlier refresh
    automation::Send(dialog, WM_MOUSEMOVE, 0, 0);
    EngineState.store(AcquisitionState::Arming);
    automation::AdvanceClock(150);
    automation::Send(dialog, WM_MOUSEMOVE, 0, 0);
    EXPECT_NE(FieldText(dialog, kStatus), "Arming / Calibrating");
    automation::AdvanceClock(51);
    EXPECT_NE(FieldText(dialog, kStatus), "Arming / Calibrating");  // no message yet
    automation::Send(dialog, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(FieldText(dialog, kStatus), "Arming / Calibrating");
    EngineState.store(AcquisitionState::Running);
    // Exactly 200 ms is still too soon; the refresh comes with the first message after more than
    // 200 ms.
    automation::AdvanceClock(200);
    automation::Send(dialog, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(FieldText(dialog, kStatus), "Arming / Calibrating");
    automation::AdvanceClock(1);
    automation::Send(dialog, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(FieldText(dialog, kStatus), "Running");
    // EngineState outlives the dialog, so it is set back for whatever runs next.
    EngineState.store(AcquisitionState::Idle);
  });
}

struct ParseCase {
  char separator;
  const char* text;
  double value;
};

TEST(ParseRateText, CommaAndTheHostSeparatorAreDecimalMarks) {
  // The same text depends on the host's separator: "2'5" is 2.5 when the apostrophe is the
  // separator, but otherwise parsing stops there and gives 2.0. Trailing text such as " Hz" is
  // ignored, and text without a leading number gives 0.
  const ParseCase cases[] = {
      {'.', "2,5", 2.5}, {',', "2,5", 2.5}, {'\'', "2'5", 2.5},     {'.', "2'5", 2.0},
      {'.', "", 0.0},    {'.', "x1", 0.0},  {';', "1;25 Hz", 1.25},
  };
  intptr_t saved = Host.variables[kVar_DezTrenn];
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The cast keeps a character above 127 from becoming a negative variable value.
    Host.variables[kVar_DezTrenn] = static_cast<unsigned char>(c.separator);
    char text[24] = {};
    std::strncpy(text, c.text, sizeof(text) - 1);
    EXPECT_DOUBLE_EQ(ParseRateText(text), c.value);
  }
  Host.variables[kVar_DezTrenn] = saved;
}

class CommaHostTest : public AcquisitionDialogTest {
 protected:
  char DecimalSeparator() const override { return ','; }
};

TEST_F(CommaHostTest, CommaEntryInSeconds) {
  SetParameters(100.0f, kSec, 1);
  OpenAcquisitionSettings([](HWND dialog) {
    automation::Type(automation::Control(dialog, kRateField), "2,5");
    automation::ClickControl(dialog, IDOK);
  });
  // 2.5 s is 2500 ms; stopping at the comma would give 2000. OK takes the typed text without a
  // unit pick first.
  EXPECT_EQ(Acquisition.SamplePeriodMs, 2500.0f);
}

}  // namespace
}  // namespace dialogtest
