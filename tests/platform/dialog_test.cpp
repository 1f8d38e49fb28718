// Dialogs from templates, driven by the automation API as a user would.
#include <string>
#include <utility>
#include <vector>

#include "platform_fixture.h"

namespace {

// What the test dialog saw, written by its dialog procedure.
struct DialogLog {
  LPARAM initParam = 0;
  std::vector<std::pair<int, int>> commands;  // control id, notification code
  std::string nameAtOk;
  // The start value differs from LB_ERR, which is -1, so an OK that never ran cannot be mistaken
  // for an OK with nothing selected.
  int listAtOk = -2;
  bool ignoreCancel = false;
  int boxAnswer = 0;
  INT_PTR nestedResult = 0;
  bool outerClickWhileNested = true;
};
// Global because a dialog procedure gets no pointer to the test object. It outlives each dialog,
// so a test that opens several must reset it where it needs a fresh log.
DialogLog dialogLog;

// Ends with 77 instead of IDCANCEL, so a caller can tell that this procedure closed the dialog and
// that its value came back through DialogBoxParamA.
INT_PTR CALLBACK NestedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 77);
    return TRUE;
  }
  return FALSE;
}

// Fills the controls once, then logs each WM_COMMAND before deciding on it, so notifications it
// does not handle are in the log too. OK copies out the name and the selection while the controls
// still exist. The help button opens a message box and, after Yes, a second modal dialog from
// inside the handler.
INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      dialogLog.initParam = lParam;
      for (const char* entry : {"alpha", "beta", "gamma"})
        SendDlgItemMessageA(dialog, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
      for (const char* unit : {"Hz", "kHz"})
        SendDlgItemMessageA(dialog, IDC_UNIT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unit));
      SendDlgItemMessageA(dialog, IDC_NAME, EM_LIMITTEXT, 8, 0);
      CheckRadioButton(dialog, IDC_SINGLE, IDC_DIFFERENTIAL, IDC_SINGLE);
      dialogLog.commands.clear();  // only the user's actions count
      // TRUE lets the dialog manager set the focus to the first tab stop. That happens after the
      // log was cleared, so EN_SETFOCUS from the name field is the first entry a test sees.
      return TRUE;
    case WM_COMMAND:
      dialogLog.commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
      switch (LOWORD(wParam)) {
        case IDOK: {
          char name[32];
          GetDlgItemTextA(dialog, IDC_NAME, name, sizeof name);
          dialogLog.nameAtOk = name;
          dialogLog.listAtOk =
              static_cast<int>(SendDlgItemMessageA(dialog, IDC_LIST, LB_GETCURSEL, 0, 0));
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          // The command counts as handled either way, so with ignoreCancel set the dialog just
          // stays open.
          if (!dialogLog.ignoreCancel) EndDialog(dialog, IDCANCEL);
          return TRUE;
        case IDC_HELP_BUTTON:
          dialogLog.boxAnswer = MessageBoxA(dialog, "Open the other one?", "Question", MB_YESNO);
          if (dialogLog.boxAnswer == IDYES)
            dialogLog.nestedResult =
                DialogBoxParamA(GetModuleHandleA(nullptr), "TEST_DIALOGEX", dialog, NestedProc, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

// The custom control class: resizes itself on creation like the channel bar
// controls, and keeps a state word.
LRESULT CALLBACK CustomProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // GetWindowRect gives screen coordinates but MoveWindow wants the parent's client coordinates,
  // hence the conversion; without it the control would be off by the parent's screen position. The
  // corner stays at 15, 130 and the size becomes 22 x 30, giving right 37 and bottom 160 in the
  // template test.
  if (message == WM_CREATE) {
    RECT rect;
    GetWindowRect(window, &rect);
    POINT topLeft{rect.left, rect.top};
    ScreenToClient(GetParent(window), &topLeft);
    MoveWindow(window, topLeft.x, topLeft.y, 22, 30, TRUE);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class DialogTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The static runs the lambda once per process, because registering a class name that is still
    // registered fails and returns 0. The class must exist before a dialog whose template names it
    // is created.
    static const ATOM custom = [] {
      WNDCLASSA windowClass{};
      windowClass.style = CS_DBLCLKS;
      windowClass.lpfnWndProc = CustomProc;
      windowClass.cbWndExtra = 2;
      windowClass.hInstance = GetModuleHandleA(nullptr);
      windowClass.lpszClassName = "TEST:CUSTOM";
      return RegisterClassA(&windowClass);
    }();
    ASSERT_NE(custom, 0);
    dialogLog = DialogLog{};
  }

  // DialogBoxParamA blocks until the dialog ends, so the code acting as the user must be queued
  // before the call. Returns the value given to EndDialog.
  INT_PTR Run(automation::DialogHandler user) {
    automation::QueueDialogHandler(std::move(user));
    return DialogBoxParamA(Resources(), "TEST_DIALOG", nullptr, TestDialogProc, 0x1234);
  }
};

struct ExpectedControl {
  int id;
  const char* className;
  const char* text;
  RECT pixels;  // left, top, right, bottom in the dialog's client area
};

TEST_F(DialogTest, TemplateCreatesControlsWithIdsClassesTextsAndPixelPositions) {
  // 8-point "MS Sans Serif" gives base units 6 x 13: x * 6 / 4, y * 13 / 8.
  const ExpectedControl expected[] = {
      {IDC_NAME, "Edit", "", {15, 16, 135, 36}},
      {IDC_LIST, "ListBox", "", {15, 49, 135, 114}},
      {IDC_UNIT, "ComboBox", "", {150, 16, 240, 97}},
      {IDC_SINGLE, "Button", "Single", {150, 49, 225, 65}},
      {IDC_DIFFERENTIAL, "Button", "Differential", {150, 68, 225, 84}},
      {IDC_CUSTOM, "TEST:CUSTOM", "", {15, 130, 37, 160}},  // resized on WM_CREATE
      {0xFFFF, "Static", "Label", {150, 114, 210, 127}},
      {IDOK, "Button", "OK", {60, 163, 135, 186}},
  };
  Run([&](HWND dialog, const std::string& name) {
    EXPECT_EQ(name, "TEST_DIALOG");
    EXPECT_EQ(automation::Text(dialog), "Test Dialog");
    EXPECT_EQ(dialogLog.initParam, 0x1234);
    for (const auto& control : expected) {
      SCOPED_TRACE(control.id);
      HWND window = GetDlgItem(dialog, control.id);
      // Inside the lambda a failure returns from the handler only, not from the test, and the
      // EndDialog at its end is then skipped.
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(automation::ClassName(window), control.className);
      EXPECT_EQ(automation::Text(window), control.text);
      RECT rect = automation::RectInParent(window);
      EXPECT_EQ(rect.left, control.pixels.left);
      EXPECT_EQ(rect.top, control.pixels.top);
      EXPECT_EQ(rect.right, control.pixels.right);
      EXPECT_EQ(rect.bottom, control.pixels.bottom);
    }
    // MapDialogRect agrees with the placement of the controls.
    RECT mapped{10, 10, 90, 22};
    ASSERT_TRUE(MapDialogRect(dialog, &mapped));
    // 10 * 6 / 4 is 15; 22 * 13 / 8 is 35.75 and is rounded to 36, not cut.
    EXPECT_EQ(mapped.left, 15);
    EXPECT_EQ(mapped.bottom, 36);
    // Client area 200 x 120 units; the window adds caption and frame.
    RECT client, window;
    GetClientRect(dialog, &client);
    GetWindowRect(dialog, &window);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 195);
    // Frame and caption add 6 pixels across and 25 down to the client area of 300 x 195.
    EXPECT_EQ(window.right - window.left, 306);
    EXPECT_EQ(window.bottom - window.top, 220);
    // Every control got the template font.
    LOGFONTA font = automation::FontDescription(automation::Font(GetDlgItem(dialog, IDC_NAME)));
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    // A negative height means character height without internal leading: 8 points at 96 dots per
    // inch are 10.67 pixels, rounded to 11.
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(automation::Font(GetDlgItem(dialog, IDOK)), automation::Font(dialog));
    // WM_INITDIALOG returned TRUE: the first tab stop (the edit field) has the focus.
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_NAME));
    EXPECT_FALSE(automation::IsEnabled(GetDlgItem(dialog, IDC_DISABLED_EDIT)));
    EndDialog(dialog, 5);
  });
}

TEST_F(DialogTest, ExtendedTemplateIsCentredWithItsOwnFont) {
  automation::QueueDialogHandler([](HWND dialog, const std::string&) {
    // 10-point text: base units 7 x 15; 100 x 50 units plus the frame.
    RECT window = automation::WindowRect(dialog);
    // 100 * 7 / 4 is 175, plus 6 for the frame. Down, 50 * 15 / 8 is 93.75, rounded to 94, and 25
    // more makes 119. On the 1024 x 768 desktop the integer halves put the corner at 421, 324.
    EXPECT_EQ(window.right - window.left, 181);
    EXPECT_EQ(window.bottom - window.top, 119);
    EXPECT_EQ(window.left, (1024 - 181) / 2);
    EXPECT_EQ(window.top, (768 - 119) / 2);
    LOGFONTA font = automation::FontDescription(automation::Font(dialog));
    EXPECT_STREQ(font.lfFaceName, "MS Shell Dlg");
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    // A read-only field takes no typing.
    EXPECT_FALSE(automation::Type(GetDlgItem(dialog, IDC_NAME), "x"));
    automation::ClickControl(dialog, IDCANCEL);
  });
  EXPECT_EQ(DialogBoxParamA(Resources(), "TEST_DIALOGEX", nullptr, NestedProc, 0), 77);
}

TEST_F(DialogTest, UserTypesPicksAndPressesOk) {
  INT_PTR result = Run([](HWND dialog, const std::string&) {
    HWND name = GetDlgItem(dialog, IDC_NAME);
    EXPECT_TRUE(automation::Type(name, "Channel 12 long"));
    EXPECT_EQ(automation::Text(name), "Channel ");  // cut at the limit of 8
    EXPECT_TRUE(automation::Pick(GetDlgItem(dialog, IDC_LIST), "beta"));
    EXPECT_TRUE(automation::ClickControl(dialog, IDOK));
    // EndDialog only marks the dialog as finished; the window lasts beyond that call, so it can
    // still be queried here.
    EXPECT_TRUE(automation::IsDialogEnded(dialog));
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialogLog.nameAtOk, "Channel ");
  EXPECT_EQ(dialogLog.listAtOk, 1);
  // The field got the focus as the dialog opened; then what Windows sends.
  const std::vector<std::pair<int, int>> expected = {
      {IDC_NAME, EN_SETFOCUS},   {IDC_NAME, EN_UPDATE},     {IDC_NAME, EN_CHANGE},
      {IDC_NAME, EN_MAXTEXT},    {IDC_NAME, EN_KILLFOCUS},  {IDC_LIST, LBN_SETFOCUS},
      {IDC_LIST, LBN_SELCHANGE}, {IDC_LIST, LBN_KILLFOCUS}, {IDOK, BN_CLICKED}};
  // Compares the full sequence, order included. The 15 typed characters produce a single EN_UPDATE
  // and EN_CHANGE, then EN_MAXTEXT for the cut text, and the focus moves before a pick or click
  // takes effect.
  EXPECT_EQ(dialogLog.commands, expected);
}

TEST_F(DialogTest, ComboPickSendsFocusFirstAndSetsTheText) {
  Run([](HWND dialog, const std::string&) {
    SetFocus(GetDlgItem(dialog, IDC_NAME));
    // Clearing after SetFocus keeps the opening notifications out, so the list below begins with
    // the edit field losing the focus.
    dialogLog.commands.clear();
    HWND unit = GetDlgItem(dialog, IDC_UNIT);
    EXPECT_TRUE(automation::Pick(unit, 1));
    EXPECT_EQ(automation::Selection(unit), 1);
    EXPECT_EQ(automation::Text(unit), "kHz");
    EXPECT_EQ(SendMessageA(unit, CB_GETCURSEL, 0, 0), 1);
    const std::vector<std::pair<int, int>> expected = {
        {IDC_NAME, EN_KILLFOCUS}, {IDC_UNIT, CBN_SETFOCUS}, {IDC_UNIT, CBN_DROPDOWN},
        {IDC_UNIT, CBN_SELENDOK}, {IDC_UNIT, CBN_CLOSEUP},  {IDC_UNIT, CBN_SELCHANGE}};
    EXPECT_EQ(dialogLog.commands, expected);
    EXPECT_FALSE(automation::Type(unit, "MHz"));  // a drop-down list has no edit part
    EndDialog(dialog, 0);
  });
}

TEST_F(DialogTest, AutoRadioButtonsUncheckTheirGroupAndCheckBoxesToggle) {
  Run([](HWND dialog, const std::string&) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SINGLE), BST_CHECKED);
    EXPECT_TRUE(automation::ClickControl(dialog, IDC_DIFFERENTIAL));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SINGLE), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_DIFFERENTIAL), BST_CHECKED);
    // The check box starts its own group: the radio buttons keep their state.
    EXPECT_TRUE(automation::ClickControl(dialog, IDC_PROTECT));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_PROTECT), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_DIFFERENTIAL), BST_CHECKED);
    EXPECT_TRUE(automation::ClickControl(dialog, IDC_PROTECT));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_PROTECT), BST_UNCHECKED);
    EndDialog(dialog, 0);
  });
  const std::vector<std::pair<int, int>> clicks = {
      {IDC_DIFFERENTIAL, BN_CLICKED}, {IDC_PROTECT, BN_CLICKED}, {IDC_PROTECT, BN_CLICKED}};
  std::vector<std::pair<int, int>> seen;
  // Focus changes are logged as well, such as EN_SETFOCUS when the dialog opens, so only the
  // clicks are kept. Both check box clicks must be there, in order.
  for (auto command : dialogLog.commands)
    if (command.second == BN_CLICKED) seen.push_back(command);
  EXPECT_EQ(seen, clicks);
}

TEST_F(DialogTest, DisabledControlsTakeNoInput) {
  Run([](HWND dialog, const std::string&) {
    HWND disabled = GetDlgItem(dialog, IDC_DISABLED_EDIT);
    HWND list = GetDlgItem(dialog, IDC_LIST);
    EnableWindow(list, FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_PROTECT), FALSE);
    // Cleared after the controls are disabled, so anything logged from here on could only come
    // from the refused actions.
    dialogLog.commands.clear();
    EXPECT_FALSE(automation::Type(disabled, "abc"));
    EXPECT_FALSE(automation::Pick(list, 0));
    EXPECT_FALSE(automation::ClickControl(dialog, IDC_PROTECT));
    EXPECT_FALSE(automation::SetFocusTo(disabled));
    EXPECT_EQ(automation::Text(disabled), "");
    EXPECT_EQ(automation::Selection(list), -1);
    EXPECT_TRUE(dialogLog.commands.empty());
    EndDialog(dialog, 0);
  });
}

TEST_F(DialogTest, UnansweredDialogIsCancelledAndAStubbornOneIsForcedShut) {
  // No handler is queued, so the platform presses Cancel itself, which TestDialogProc logs and
  // answers by ending with IDCANCEL.
  EXPECT_EQ(DialogBoxParamA(Resources(), "TEST_DIALOG", nullptr, TestDialogProc, 0), IDCANCEL);
  ASSERT_FALSE(dialogLog.commands.empty());
  EXPECT_EQ(dialogLog.commands.back(), std::make_pair(IDCANCEL, BN_CLICKED));

  dialogLog = DialogLog{};
  dialogLog.ignoreCancel = true;
  // With the cancel ignored, the dialog is shut without a result from EndDialog and the call
  // returns -1, the same value as for a template that does not exist.
  EXPECT_EQ(DialogBoxParamA(Resources(), "TEST_DIALOG", nullptr, TestDialogProc, 0), -1);
  EXPECT_TRUE(automation::OpenDialogs().empty());
  EXPECT_EQ(DialogBoxParamA(Resources(), "NO_SUCH_DIALOG", nullptr, TestDialogProc, 0), -1);
}

TEST_F(DialogTest, NestedMessageBoxAndDialogRunInsideAButtonHandler) {
  // Filled in by the outer handler and read by the inner one and by the message box check at the
  // end, so it has to live outside both lambdas.
  HWND outer = nullptr;
  automation::QueueMessageBoxAnswer(IDYES);
  automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
    outer = dialog;
    // Queued before the button is clicked, since that click opens the nested dialog and returns
    // only once it has closed.
    automation::QueueDialogHandler([&](HWND inner, const std::string& name) {
      EXPECT_EQ(name, "TEST_DIALOGEX");
      EXPECT_EQ(automation::TopDialog(), inner);
      EXPECT_EQ(GetActiveWindow(), inner);
      // The list runs from the outermost dialog to the innermost.
      EXPECT_EQ(automation::OpenDialogs(), (std::vector<HWND>{outer, inner}));
      EXPECT_EQ(GetParent(inner), outer);
      // The owner is disabled while the nested dialog runs.
      EXPECT_FALSE(automation::ClickControl(outer, IDC_PROTECT));
      automation::ClickControl(inner, IDCANCEL);
    });
    EXPECT_TRUE(automation::ClickControl(dialog, IDC_HELP_BUTTON));
    EXPECT_TRUE(automation::IsEnabled(dialog));
    EXPECT_EQ(GetActiveWindow(), dialog);
    automation::ClickControl(dialog, IDCANCEL);
  });
  EXPECT_EQ(DialogBoxParamA(Resources(), "TEST_DIALOG", nullptr, TestDialogProc, 0), IDCANCEL);
  EXPECT_EQ(dialogLog.boxAnswer, IDYES);
  EXPECT_EQ(dialogLog.nestedResult, 77);
  auto boxes = automation::MessageBoxes();
  // The size must be asserted before boxes[0] is read.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, outer);
  EXPECT_EQ(boxes[0].caption, "Question");
  EXPECT_EQ(boxes[0].text, "Open the other one?");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(automation::PendingDialogHandlers(), 0u);
}

TEST_F(DialogTest, ClosedDialogLeavesNoWindowsOrFonts) {
  size_t objectsBefore = automation::LiveGdiObjects();
  HWND seen = nullptr;
  Run([&](HWND dialog, const std::string&) {
    seen = dialog;
    // Shows that the counter sees what the dialog creates; without this, equal counts before and
    // after would prove little.
    EXPECT_GT(automation::LiveGdiObjects(), objectsBefore);
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_EQ(automation::LiveGdiObjects(), objectsBefore);
  EXPECT_EQ(automation::LiveDeviceContexts(), 0u);
}

TEST_F(DialogTest, DumpListsEveryControlWithItsState) {
  std::string dump;
  Run([&](HWND dialog, const std::string&) {
    automation::Pick(GetDlgItem(dialog, IDC_LIST), 2);
    dump = automation::DumpDialog(dialog);
    EndDialog(dialog, 0);
  });
  EXPECT_NE(dump.find("dialog \"TEST_DIALOG\" caption \"Test Dialog\""), std::string::npos);
  // The rectangle is left, top, then width x height: the list from 15, 49 to 135, 114 is 120x65.
  // Pick gave it the focus and selection 2, which is gamma.
  EXPECT_NE(dump.find("102 ListBox \"\" (15,49 120x65) focus selection=2 "
                      "entries=[\"alpha\", \"beta\", \"gamma\"]"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("104 Button \"Single\""), std::string::npos);
  EXPECT_NE(dump.find("[x]"), std::string::npos);
  EXPECT_NE(dump.find("108 Edit \"\" (45,130 60x20) disabled"), std::string::npos) << dump;
  EXPECT_NE(dump.find("101 Edit \"\" (15,16 120x20) limit=8"), std::string::npos) << dump;
}

}  // namespace
