// What the system's dialog manager does for the user in the extension's
// dialogs, alike on the headless platform and on real Windows: that a modal
// dialog is shown, where the focus is when it opens, Return, Escape, Tab,
// and the arrow keys in a radio group.
#include <algorithm>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "host/dll_variables.h"
#include "resources/resource.h"

namespace dialogtest {
namespace {

class DialogManagerTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    SetAcquisitionParameters(0, ModuleKind::Analog, 0, 100.0f, 1000, 0, 64, 1, 1);
  }
};

// The dialog control holding the focus (a combo box's own edit counts as the
// box).
int FocusedId(HWND dialog) {
  HWND focus = automation::Focus();
  while (focus && GetParent(focus) != dialog) focus = GetParent(focus);
  return GetDlgCtrlID(focus);
}

TEST_F(DialogManagerTest, FocusStartsOnTheFirstTabStop) {
  // The acquisition settings dialog leaves the focus to the system.
  OpenAcquisitionSettings([](HWND dialog) {
    EXPECT_EQ(automation::Focus(), automation::Control(dialog, IDC_RATE_FIELD));
  });
  int module =
      Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, InputConfiguration::Differential}})), 1);
  OpenSettings(module, [](HWND dialog) {
    // Shown by the modal loop although the template has no WS_VISIBLE.
    EXPECT_TRUE(automation::IsVisible(dialog));
    EXPECT_TRUE(automation::IsVisible(automation::Control(dialog, IDC_OK_BUTTON)));
    HWND focus = automation::Focus();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(GetParent(focus), dialog);
    EXPECT_TRUE(automation::Style(focus) & WS_TABSTOP);
  });
}

TEST_F(DialogManagerTest, ReturnPressesTheDefaultButton) {
  OpenAcquisitionSettings([](HWND dialog) {
    HWND rate = automation::Control(dialog, IDC_RATE_FIELD);
    automation::Type(rate, "20");
    ASSERT_TRUE(automation::PressKey(rate, VK_RETURN));
    EXPECT_TRUE(automation::IsDialogEnded(dialog));
  });
  EXPECT_EQ(Acquisition.SamplePeriodMs, 50.0f) << "20 Hz taken as OK takes it";
}

TEST_F(DialogManagerTest, ReturnPressesTheButtonTabReachedAndOnlyThat) {
  OpenAcquisitionSettings([](HWND dialog) {
    automation::Type(automation::Control(dialog, IDC_RATE_FIELD), "20");
    HWND ok = automation::Control(dialog, IDC_OK_BUTTON);
    HWND cancel = automation::Control(dialog, IDC_CANCEL_BUTTON);
    ASSERT_TRUE(automation::SetFocusTo(ok));
    ASSERT_TRUE(automation::PressKey(ok, VK_TAB));
    ASSERT_EQ(automation::Focus(), cancel);
    EXPECT_EQ(automation::Style(cancel) & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(automation::Style(ok) & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
    ASSERT_TRUE(automation::PressKey(cancel, VK_RETURN));
    EXPECT_TRUE(automation::IsDialogEnded(dialog));
  });
  EXPECT_EQ(Acquisition.SamplePeriodMs, 100.0f) << "Cancel keeps the period";
}

TEST_F(DialogManagerTest, EscapeCancels) {
  OpenAcquisitionSettings([](HWND dialog) {
    HWND rate = automation::Control(dialog, IDC_RATE_FIELD);
    automation::Type(rate, "20");
    ASSERT_TRUE(automation::PressKey(rate, VK_ESCAPE));
    EXPECT_TRUE(automation::IsDialogEnded(dialog));
  });
  EXPECT_EQ(Acquisition.SamplePeriodMs, 100.0f);
}

TEST_F(DialogManagerTest, TabVisitsTheTabStopsInTemplateOrderAndWraps) {
  OpenAcquisitionSettings([](HWND dialog) {
    std::vector<int> visited{FocusedId(dialog)};
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(automation::PressKey(automation::Focus(), VK_TAB));
      visited.push_back(FocusedId(dialog));
    }
    // Template order: the block size field comes after the group boxes.
    EXPECT_EQ(visited,
              (std::vector<int>{IDC_RATE_FIELD, IDC_RATE_UNIT_BOX, IDC_VERIFY_BUTTON,
                                IDC_USE_GLOBAL_BLOCK_SIZE_CHECK, IDC_CONTINUOUS_CALIBRATION_CHECK,
                                IDC_OVERRANGE_PROTECTION_CHECK, IDC_OK_BUTTON, IDC_CANCEL_BUTTON,
                                IDC_HELP_BUTTON, IDC_BLOCK_SIZE_FIELD, IDC_RATE_FIELD}));
    automation::ClickControl(dialog, IDCANCEL);
  });
}

TEST_F(DialogManagerTest, ArrowKeysMoveAndCheckWithinTheRadioGroup) {
  int module =
      Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, InputConfiguration::Differential}})), 1);
  OpenSettings(module, [](HWND dialog) {
    HWND single = automation::Control(dialog, IDC_SINGLE_ENDED_RADIO);
    HWND differential = automation::Control(dialog, IDC_DIFFERENTIAL_RADIO);
    ASSERT_TRUE(Checked(dialog, IDC_DIFFERENTIAL_RADIO));
    ASSERT_TRUE(automation::SetFocusTo(differential));
    ASSERT_TRUE(automation::PressKey(differential, VK_UP));
    EXPECT_EQ(automation::Focus(), single);
    EXPECT_TRUE(Checked(dialog, IDC_SINGLE_ENDED_RADIO));
    EXPECT_FALSE(Checked(dialog, IDC_DIFFERENTIAL_RADIO));
    ASSERT_TRUE(automation::PressKey(single, VK_DOWN));
    EXPECT_EQ(automation::Focus(), differential);
    EXPECT_TRUE(Checked(dialog, IDC_DIFFERENTIAL_RADIO));
    automation::ClickControl(dialog, IDCANCEL);
  });
}

// DS_CENTERMOUSE (with DS_CENTER) puts the dialog's middle under the mouse
// pointer, kept on the screen.
TEST_F(DialogManagerTest, AcquisitionDialogCentredOnTheMousePointer) {
  OpenAcquisitionSettings([](HWND dialog) {
    POINT pointer{};
    ASSERT_TRUE(GetCursorPos(&pointer));
    RECT screen{};
    GetWindowRect(GetDesktopWindow(), &screen);
    RECT frame = automation::WindowRect(dialog);
    LONG width = frame.right - frame.left;
    LONG height = frame.bottom - frame.top;
    LONG left = std::clamp<LONG>(pointer.x - width / 2, screen.left, screen.right - width);
    LONG top = std::clamp<LONG>(pointer.y - height / 2, screen.top, screen.bottom - height);
    EXPECT_NEAR(frame.left, left, 1);
    EXPECT_NEAR(frame.top, top, 1);
    automation::ClickControl(dialog, IDCANCEL);
  });
}

}  // namespace
}  // namespace dialogtest
