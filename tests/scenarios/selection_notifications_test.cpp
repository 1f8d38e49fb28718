// What a dialog hears from its list box and drop-down lists while the user
// clicks, double-clicks and presses keys in them, and what it does not hear
// when its own code changes the selection: alike on the headless platform and
// on real Windows.
#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

using automation::Control;

// The notifications one control sends its dialog, seen from a subclass of
// the dialog window in front of the dialog manager.
struct Listener {
  WNDPROC original = nullptr;
  HWND control = nullptr;
  std::vector<WORD> codes;
};
Listener listener;

LRESULT CALLBACK Listen(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && reinterpret_cast<HWND>(lParam) == listener.control)
    listener.codes.push_back(HIWORD(wParam));
  return CallWindowProcA(listener.original, dialog, message, wParam, lParam);
}

void ListenTo(HWND dialog, HWND control) {
  listener.control = control;
  listener.codes.clear();
  listener.original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Listen)));
}

// What was heard since the last call; only the codes in `wanted`.
std::vector<WORD> Heard(const std::vector<WORD>& wanted) {
  std::vector<WORD> heard;
  for (WORD code : listener.codes) {
    if (std::find(wanted.begin(), wanted.end(), code) != wanted.end()) heard.push_back(code);
  }
  listener.codes.clear();
  return heard;
}

const std::vector<WORD> kListCodes{LBN_SELCHANGE, LBN_DBLCLK, LBN_SELCANCEL, LBN_SETFOCUS,
                                   LBN_KILLFOCUS};
const std::vector<WORD> kComboCodes{CBN_SELCHANGE, CBN_SELENDOK, CBN_SELENDCANCEL, CBN_DROPDOWN,
                                    CBN_CLOSEUP};
using Codes = std::vector<WORD>;

class SelectionNotificationTest : public ScenarioTest {
 protected:
  // Twelve devices: more than the list shows at once.
  void SetUp() override {
    ScenarioTest::SetUp();
    for (int i = 0; i < 12; ++i) AddUnit(("VRNX0001" + std::to_string(10 + i)).c_str());
  }

  // Lets `user` act in the device selection dialog a new module opens, on
  // its list of attached devices; the dialog is cancelled afterwards.
  void InDeviceList(const std::function<void(HWND dialog, HWND list)>& user) {
    bool opened = false;
    automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
      opened = true;
      HWND list = Control(dialog, IDC_ATTACHED_DEVICES_LIST);
      ASSERT_TRUE(automation::SetFocusTo(list));
      ListenTo(dialog, list);
      user(dialog, list);
      SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listener.original));
      automation::ClickControl(dialog, IDCANCEL);
    });
    simhost::CreateModule("VRNX_AI");
    EXPECT_TRUE(opened);
  }
};

std::string Field(HWND dialog) {
  return automation::ControlText(dialog, IDC_SELECTED_DEVICE_FIELD);
}

TEST_F(SelectionNotificationTest, AClickOnAnEntryNotifiesEvenWhenItIsSelectedAlready) {
  InDeviceList([](HWND dialog, HWND list) {
    ASSERT_TRUE(automation::Pick(list, 2));
    EXPECT_EQ(automation::Selection(list), 2);
    EXPECT_EQ(Heard(kListCodes), Codes{LBN_SELCHANGE});
    EXPECT_EQ(Field(dialog), "VRNX000112");
    // The dialog set the field aside; the same entry clicked again chooses
    // it again.
    SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, "");
    ASSERT_TRUE(automation::Pick(list, 2));
    EXPECT_EQ(Heard(kListCodes), Codes{LBN_SELCHANGE});
    EXPECT_EQ(Field(dialog), "VRNX000112");
  });
}

TEST_F(SelectionNotificationTest, ADoubleClickSelectsThenReportsTheDoubleClick) {
  InDeviceList([](HWND dialog, HWND list) {
    ASSERT_TRUE(automation::DoubleClickEntry(list, 3));
    EXPECT_EQ(automation::Selection(list), 3);
    EXPECT_EQ(Heard(kListCodes), (Codes{LBN_SELCHANGE, LBN_DBLCLK}));
    EXPECT_EQ(Field(dialog), "VRNX000113");
  });
}

// Every movement key tells the dialog, also where the selection stays (at
// either end of the list), as Windows' list box does.
TEST_F(SelectionNotificationTest, MovementKeysNotifyAlsoWhereTheSelectionStays) {
  InDeviceList([](HWND dialog, HWND list) {
    const int last = 11;
    struct Step {
      UINT key;
      int selection;  // after the key
    };
    // From the first entry, which the dialog selected when it opened.
    ASSERT_EQ(automation::Selection(list), 0);
    const Step steps[] = {
        {VK_UP, 0}, {VK_HOME, 0},   {VK_PRIOR, 0},  {VK_DOWN, 1},    {VK_RIGHT, 2},   {VK_LEFT, 1},
        {VK_UP, 0}, {VK_END, last}, {VK_END, last}, {VK_DOWN, last}, {VK_NEXT, last}, {VK_HOME, 0},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "key " << step.key << " to " << step.selection);
      ASSERT_TRUE(automation::PressKey(list, step.key));
      EXPECT_EQ(automation::Selection(list), step.selection);
      EXPECT_EQ(Heard(kListCodes), Codes{LBN_SELCHANGE});
    }
    // Other keys are no movement.
    ASSERT_TRUE(automation::PressKey(list, VK_SHIFT));
    EXPECT_EQ(Heard(kListCodes), Codes{});
    // A page down moves by what the list shows less one, a page up back.
    ASSERT_TRUE(automation::PressKey(list, VK_NEXT));
    const int page = automation::Selection(list);
    EXPECT_GT(page, 1);
    EXPECT_LT(page, last);
    EXPECT_EQ(Heard(kListCodes), Codes{LBN_SELCHANGE});
    ASSERT_TRUE(automation::PressKey(list, VK_NEXT));
    EXPECT_EQ(automation::Selection(list), std::min(last, 2 * page));
    ASSERT_TRUE(automation::PressKey(list, VK_END));
    ASSERT_TRUE(automation::PressKey(list, VK_PRIOR));
    EXPECT_EQ(automation::Selection(list), last - page);
    EXPECT_EQ(Heard(kListCodes), (Codes{LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE}));
    EXPECT_EQ(Field(dialog), "VRNX0001" + std::to_string(10 + last - page));
  });
}

TEST_F(SelectionNotificationTest, TheDialogsOwnSelectionIsNotAnnounced) {
  InDeviceList([](HWND dialog, HWND list) {
    SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, "");
    EXPECT_EQ(automation::Send(list, LB_SETCURSEL, 4, 0), 4);
    EXPECT_EQ(automation::Selection(list), 4);
    EXPECT_EQ(automation::Send(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
    EXPECT_EQ(automation::Selection(list), -1);
    EXPECT_EQ(Heard(kListCodes), Codes{});
    EXPECT_EQ(Field(dialog), "");
  });
}

TEST_F(SelectionNotificationTest, FocusInAndOutIsAnnounced) {
  InDeviceList([](HWND dialog, HWND list) {
    ASSERT_TRUE(automation::SetFocusTo(Control(dialog, IDOK)));
    EXPECT_EQ(Heard(kListCodes), Codes{LBN_KILLFOCUS});
    ASSERT_TRUE(automation::SetFocusTo(list));
    EXPECT_EQ(Heard(kListCodes), Codes{LBN_SETFOCUS});
    // A click on the list from elsewhere: the focus first, then the choice.
    ASSERT_TRUE(automation::SetFocusTo(Control(dialog, IDOK)));
    Heard(kListCodes);
    ASSERT_TRUE(automation::Pick(list, 5));
    EXPECT_EQ(Heard(kListCodes), (Codes{LBN_SETFOCUS, LBN_SELCHANGE}));
  });
}

// The drop-down lists of a module dialog: a pick and the movement keys on
// the closed box announce a change, the dialog's own CB_SETCURSEL does not.
TEST_F(SelectionNotificationTest, DropDownListAnnouncesPicksAndArrowKeys) {
  const simhost::CreatedModule module = Restore(
      "VRNX_AI",
      Bytes(AnalogBlock("VRNX000110", {{1, 2, AnalogFlags(InputConfiguration::Differential, 7)}},
                        kSaved)),
      1);
  ASSERT_NE(module.number, 0);
  EXPECT_TRUE(fixtures::OpenSettings(module.number, [](HWND dialog) {
    HWND box = Control(dialog, IDC_RANGE_LIST);
    const int count = static_cast<int>(automation::Entries(box).size());
    ASSERT_GE(count, 3);
    ASSERT_TRUE(automation::SetFocusTo(box));
    ListenTo(dialog, box);
    // A pick drops the list, ends the choice, closes the list and tells of
    // the change, also for the entry already chosen.
    const Codes pick{CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE};
    ASSERT_TRUE(automation::Pick(box, 1));
    EXPECT_EQ(automation::Selection(box), 1);
    EXPECT_EQ(Heard(kComboCodes), pick);
    ASSERT_TRUE(automation::Pick(box, 1));
    EXPECT_EQ(Heard(kComboCodes), pick);
    // Each movement key on the closed box chooses, also at either end.
    struct Step {
      UINT key;
      int selection;  // after the key
    };
    const Step steps[] = {{VK_DOWN, 2},        {VK_UP, 1},           {VK_LEFT, 0},
                          {VK_UP, 0},          {VK_HOME, 0},         {VK_RIGHT, 1},
                          {VK_END, count - 1}, {VK_DOWN, count - 1}, {VK_END, count - 1}};
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "key " << step.key << " to " << step.selection);
      ASSERT_TRUE(automation::PressKey(box, step.key));
      EXPECT_EQ(automation::Selection(box), step.selection);
      EXPECT_EQ(automation::Text(box), automation::Entries(box)[step.selection]);
      EXPECT_EQ(Heard(kComboCodes), (Codes{CBN_SELENDOK, CBN_SELCHANGE}));
    }
    // A page down moves by what the dropped list shows less one.
    ASSERT_TRUE(automation::PressKey(box, VK_HOME));
    ASSERT_TRUE(automation::PressKey(box, VK_NEXT));
    const int page = automation::Selection(box);
    EXPECT_GT(page, 1);
    EXPECT_LT(page, count - 1);
    ASSERT_TRUE(automation::PressKey(box, VK_NEXT));
    EXPECT_EQ(automation::Selection(box), 2 * page);
    ASSERT_TRUE(automation::PressKey(box, VK_PRIOR));
    EXPECT_EQ(automation::Selection(box), page);
    EXPECT_EQ(Heard({CBN_SELCHANGE}), Codes(4, CBN_SELCHANGE));
    EXPECT_EQ(automation::Send(box, CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(automation::Text(box), automation::Entries(box)[0]);
    EXPECT_EQ(Heard({CBN_SELCHANGE}), Codes{});
    SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listener.original));
    automation::ClickControl(dialog, IDCANCEL);
  }));
}

// The rate unit box takes typed text as well: its Up, Down, Page Up and Page
// Down choose from the list, and the dialog shows the rate in the unit
// chosen; Home, End, Left and Right stay in the typed text.
TEST_F(SelectionNotificationTest, KeysInTheRateUnitBoxConvertTheShownRate) {
  EXPECT_TRUE(fixtures::OpenAcquisitionSettings([](HWND dialog) {
    HWND box = Control(dialog, IDC_RATE_UNIT_BOX);
    ASSERT_TRUE(automation::SetFocusTo(box));
    ListenTo(dialog, box);
    ASSERT_EQ(automation::ControlText(dialog, IDC_RATE_FIELD), "10.0000");
    struct Step {
      UINT key;
      const char* unit;  // after the key
      const char* rate;
      bool chooses;
    };
    const Step steps[] = {
        {VK_DOWN, "mSec", "100.0000", true}, {VK_UP, "Hz", "10.0000", true},
        {VK_END, "Hz", "10.0000", false},    {VK_HOME, "Hz", "10.0000", false},
        {VK_NEXT, "Min", "0.0017", true},    {VK_PRIOR, "Hz", "10.0000", true},
        {VK_RIGHT, "Hz", "10.0000", false},  {VK_LEFT, "Hz", "10.0000", false},
        {VK_DOWN, "mSec", "100.0000", true}, {VK_DOWN, "Sec", "0.1000", true},
        {VK_DOWN, "Min", "0.0017", true},    {VK_DOWN, "Min", "0.0017", true},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "key " << step.key << " to " << step.unit);
      ASSERT_TRUE(automation::PressKey(automation::Focus(), step.key));
      EXPECT_EQ(automation::Text(box), step.unit);
      EXPECT_EQ(automation::ControlText(dialog, IDC_RATE_FIELD), step.rate);
      EXPECT_EQ(Heard(kComboCodes), step.chooses ? (Codes{CBN_SELENDOK, CBN_SELCHANGE}) : Codes{});
    }
    SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listener.original));
    automation::ClickControl(dialog, IDOK);
  }));
  EXPECT_FLOAT_EQ(Acquisition.SamplePeriodMs, 100.0f) << "the period stays what it was";
}

}  // namespace
}  // namespace scenario
