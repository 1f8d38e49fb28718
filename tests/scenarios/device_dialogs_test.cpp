// The device dialogs as a user meets them: the selection that a new module
// opens, the device list of "Hardware Setup", and both while an experiment
// runs.
#include "dialogs/dialogs.h"
#include "host/dll_variables.h"
#include "host/extension.h"
#include "resources/resource.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

using automation::Control;

// Drives both dialogs through a simulated host and compares what their controls show with what the
// extension's globals, unit table and settings blocks hold afterwards. Each test first queues a
// handler, then triggers the routine that opens a dialog, so the handler's checks and clicks run
// while that routine is still waiting. A button click ends the dialog and control returns to the
// test, which checks the module number, messages and help calls. CreateWith covers the selection
// dialog and OpenDeviceList the device list; the locked selection dialog is opened directly.
std::vector<std::string> Entries(HWND dialog, int id) {
  return automation::Entries(Control(dialog, id));
}
bool Enabled(HWND dialog, int id) { return automation::IsEnabled(Control(dialog, id)); }
std::string Field(HWND dialog) {
  return automation::ControlText(dialog, IDC_SELECTED_DEVICE_FIELD);
}

// Creates a module and lets `user` act in its device selection dialog.
simhost::CreatedModule CreateWith(const std::function<void(HWND)>& user,
                                  const std::string& className = "VRNX_AI") {
  bool opened = false;
  // Must be queued before CreateModule, which runs the dialog before it returns. That order also
  // keeps the captured references to `opened` and `user` valid while the handler runs.
  automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
    opened = true;
    EXPECT_EQ(name, "VRNX_HW_SELECT_DIALOG");
    user(dialog);
  });
  const simhost::CreatedModule created = simhost::CreateModule(className);
  // Without this check, a dialog that never opened would silently skip every expectation inside
  // `user`.
  EXPECT_TRUE(opened);
  return created;
}

// Opens the device list with "Hardware Setup"; the routine's answer.
int OpenDeviceList(const std::function<void(HWND)>& user) {
  bool opened = false;
  automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
    opened = true;
    EXPECT_EQ(name, "VRNX_HW_DISPLAY_DIALOG");
    user(dialog);
  });
  // The handler's name check confirms that this command opened the device list and not another
  // dialog.
  const int result = simhost::ChooseMenuCommand(4992);
  EXPECT_TRUE(opened);
  return result;
}

// Expects one help call, made for the host's window and not for the dialog. The record is cleared
// at the end so that a later help click in the same test counts from zero. A failing ASSERT leaves
// only this helper, before the clearing; the calling test goes on.
void ExpectHelpOnce() {
  const auto help = automation::HelpCalls();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].window, simhost::Window());
  EXPECT_EQ(help[0].file, "VRNX_DL.HLP");
  EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(help[0].data, 1003u);
  automation::ClearHelpCalls();
}

class DeviceDialogTest : public ScenarioTest {};

TEST_F(DeviceDialogTest, SelectionShowsTheDeviceOfUnitRecordZero) {
  for (const char* unit : {"VRNX000100", "VRNX000123", "VRNX000200"}) AddUnit(unit);
  // Occupies the middle unit of the three, so the preselected index 1 below cannot be confused
  // with a default of 0.
  const int first = CreateOnUnit("VRNX_AI", "VRNX000123");
  ASSERT_NE(first, 0);

  const simhost::CreatedModule second = CreateWith([](HWND dialog) {
    EXPECT_EQ(Entries(dialog, IDC_ATTACHED_DEVICES_LIST),
              (std::vector<std::string>{"VRNX000100", "VRNX000123", "VRNX000200"}));
    EXPECT_EQ(automation::Selection(Control(dialog, IDC_ATTACHED_DEVICES_LIST)), 1);
    EXPECT_EQ(Field(dialog), "VRNX000123");
    EXPECT_EQ(Entries(dialog, IDC_DEVICES_IN_USE_LIST), std::vector<std::string>{"VRNX000123"});
    EXPECT_TRUE(Enabled(dialog, IDC_DEVICES_IN_USE_LIST));
    automation::ClickControl(dialog, IDC_HELP_BUTTON);
    EXPECT_FALSE(automation::IsDialogEnded(dialog));
    // OK without a pick accepts the preselected device.
    automation::ClickControl(dialog, IDOK);
  });
  ExpectHelpOnce();
  ASSERT_EQ(second.result, 1);
  // Equal unit indexes show that the second module shares the existing record instead of adding
  // one for the same name.
  EXPECT_EQ(ModuleUnit(simhost::Module(second.number)), ModuleUnit(simhost::Module(first)));
  const auto block = FromBytes<AnalogInputSettings>(simhost::SettingsBlock(second.number));
  EXPECT_STREQ(block.UnitName, "VRNX000123");
  EXPECT_EQ(block.ChannelNumber[0], 2u) << "row 1 belongs to the first module";
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(DeviceDialogTest, ArrowKeysInTheListChooseAsAClickDoes) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  const simhost::CreatedModule created = CreateWith([](HWND dialog) {
    HWND attached = Control(dialog, IDC_ATTACHED_DEVICES_LIST);
    // The list has the focus from the opening; only a selection chooses.
    ASSERT_EQ(automation::Focus(), attached);
    // The preselection fills only the dialog's field; the global stays empty until the user
    // selects something.
    EXPECT_STREQ(CurrentDeviceName, "");
    // Down moves the selection from index 0 to 1, which is kUnitB. A failed ASSERT here leaves
    // only the handler, not the test.
    ASSERT_TRUE(automation::PressKey(attached, VK_DOWN));
    EXPECT_EQ(automation::Selection(attached), 1);
    EXPECT_EQ(Field(dialog), kUnitB);
    EXPECT_STREQ(CurrentDeviceName, kUnitB);
    // Tab into the other list is a focus change, not a choice.
    ASSERT_TRUE(automation::PressKey(attached, VK_TAB));
    EXPECT_EQ(automation::Focus(), Control(dialog, IDC_UPDATE_DEVICE_LIST_BUTTON))
        << "the in-use list is disabled with nothing in use";
    EXPECT_EQ(Field(dialog), kUnitB);
    automation::ClickControl(dialog, IDOK);
  });
  ASSERT_NE(created.number, 0);
  EXPECT_STREQ(UnitTable.Units[ModuleUnit(simhost::Module(created.number))].Name, kUnitB);
}

TEST_F(DeviceDialogTest, NoUnitInUseOffersTheFirstDeviceAndNoneInUse) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  const simhost::CreatedModule created = CreateWith([](HWND dialog) {
    EXPECT_EQ(automation::Selection(Control(dialog, IDC_ATTACHED_DEVICES_LIST)), 0);
    EXPECT_EQ(Field(dialog), kUnitA);
    EXPECT_STREQ(CurrentDeviceName, "") << "nothing chosen yet";
    // The selection dialog puts a placeholder into the empty list and disables it; the device list
    // below leaves its list without entries.
    EXPECT_EQ(Entries(dialog, IDC_DEVICES_IN_USE_LIST), std::vector<std::string>{"None In Use"});
    EXPECT_FALSE(Enabled(dialog, IDC_DEVICES_IN_USE_LIST));
    // A click on the second device chooses it; Cancel drops the choice.
    automation::Pick(Control(dialog, IDC_ATTACHED_DEVICES_LIST), 1);
    EXPECT_EQ(Field(dialog), kUnitB);
    automation::ClickControl(dialog, IDCANCEL);
  });
  EXPECT_EQ(created.number, 0) << "cancelled: no module";
  EXPECT_TRUE(MessageTexts().empty());
  // The cancelled pick of kUnitB must not leave a unit record behind.
  EXPECT_EQ(UnitTable.UnitsInUse, 0);

  // The device list in the same situation: the devices, an empty in-use list.
  const int result = OpenDeviceList([](HWND dialog) {
    EXPECT_EQ(Entries(dialog, IDC_ATTACHED_DEVICES_LIST),
              (std::vector<std::string>{kUnitA, kUnitB}));
    EXPECT_TRUE(Entries(dialog, IDC_DEVICES_IN_USE_LIST).empty());
    EXPECT_TRUE(Enabled(dialog, IDC_UPDATE_DEVICE_LIST_BUTTON));
    automation::ClickControl(dialog, IDC_HELP_BUTTON);
    EXPECT_FALSE(automation::IsDialogEnded(dialog));
    automation::ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(result, 1);
  ExpectHelpOnce();
}

TEST_F(DeviceDialogTest, NoneDetectedRefusesTheEmptyNameAndOffersANewOne) {
  const simhost::CreatedModule created = CreateWith([](HWND dialog) {
    EXPECT_EQ(Entries(dialog, IDC_ATTACHED_DEVICES_LIST),
              std::vector<std::string>{"None Detected"});
    // Picking the placeholder yields an empty name, not the text "None Detected", and so OK is
    // refused.
    automation::Pick(Control(dialog, IDC_ATTACHED_DEVICES_LIST), 0);
    EXPECT_EQ(Field(dialog), "");
    automation::ClickControl(dialog, IDOK);
    EXPECT_FALSE(automation::IsDialogEnded(dialog)) << "an invalid name keeps the dialog open";
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error :\r\nInvalid Device Name."});
    automation::ClickControl(dialog, IDC_CREATE_NEW_DEVICE_BUTTON);
    // With no unit recorded or attached, numbering starts at 1.
    EXPECT_EQ(Field(dialog), "VRNX000001");
    automation::ClickControl(dialog, IDOK);
  });
  ASSERT_EQ(created.result, 1);
  EXPECT_STREQ(FromBytes<AnalogInputSettings>(simhost::SettingsBlock(created.number)).UnitName,
               "VRNX000001");
  const auto& boxes = automation::MessageBoxes();
  // Still one box: the second OK, with the generated name, raised no further message.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Vornex Error");
  EXPECT_EQ(boxes[0].owner, simhost::Window());
}

// Numbers 1 and 3 are taken, so the first new name fills the gap with 2. Deleting that module
// releases its record but does not free the number, so the next name is 4 and not 2 again.
TEST_F(DeviceDialogTest, NewDeviceNameSkipsNumbersOfReleasedRecords) {
  AddUnit("VRNX000001");
  AddUnit("VRNX000003");
  ASSERT_NE(CreateOnUnit("VRNX_AI", "VRNX000001"), 0);
  ASSERT_NE(CreateOnUnit("VRNX_DI", "VRNX000003"), 0);
  // The inner lambda may capture `expected` by reference because CreateWith runs the handler
  // before it returns.
  auto createNew = [](const char* expected) {
    return CreateWith(
        [&](HWND dialog) {
          automation::ClickControl(dialog, IDC_CREATE_NEW_DEVICE_BUTTON);
          EXPECT_EQ(Field(dialog), expected);
          automation::ClickControl(dialog, IDOK);
        },
        "VRNX_FI");
  };
  const simhost::CreatedModule third = createNew("VRNX000002");
  ASSERT_EQ(third.result, 1);
  ASSERT_TRUE(simhost::DeleteModule(third.number));
  // The released record keeps "RNX000002" after its emptied first character.
  const simhost::CreatedModule fourth = createNew("VRNX000004");
  ASSERT_EQ(fourth.result, 1);
  EXPECT_STREQ(FromBytes<FrequencyInputSettings>(simhost::SettingsBlock(fourth.number)).UnitName,
               "VRNX000004");
}

TEST_F(DeviceDialogTest, DialogsAreLockedWhileTheExperimentRuns) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  const int m = CreateOnUnit("VRNX_AI", kUnitA);
  ASSERT_NE(m, 0);
  // The run polls `until` repeatedly. The first call does all the checks and returns false; the
  // next sees `checked` and ends the run.
  bool checked = false;
  RunPlan plan;
  plan.until = [&] {
    if (checked) return true;
    checked = true;
    // Counted before either dialog opens, so the comparison at the end covers both of them.
    const size_t listCalls = DriverCalls("DrvGetDeviceList");
    OpenDeviceList([](HWND dialog) {
      EXPECT_FALSE(Enabled(dialog, IDC_UPDATE_DEVICE_LIST_BUTTON));
      EXPECT_TRUE(Enabled(dialog, IDC_ATTACHED_DEVICES_LIST));
      EXPECT_EQ(Entries(dialog, IDC_DEVICES_IN_USE_LIST), std::vector<std::string>{kUnitA});
      automation::ClickControl(dialog, IDCANCEL);
    });
    // The selection dialog opened now is locked; its OK changes nothing.
    std::memcpy(CurrentDeviceName, "VRNX000777", 11);
    // Both globals now hold recognisable values: the name belongs to no attached unit, and its 11
    // bytes are ten characters plus the terminator. Any write by the locked dialog's OK to the
    // name would show.
    DeviceSelected = 1;
    automation::QueueDialogHandler([&](HWND dialog, const std::string&) {
      for (int id :
           {IDC_UPDATE_DEVICE_LIST_BUTTON, IDC_ATTACHED_DEVICES_LIST, IDC_DEVICES_IN_USE_LIST,
            IDC_CREATE_NEW_DEVICE_BUTTON, IDC_SELECTED_DEVICE_FIELD}) {
        EXPECT_FALSE(Enabled(dialog, id)) << id;
      }
      // -1 means that no entry is selected: the locked dialog does not preselect a device,
      // although kUnitA is in use.
      EXPECT_EQ(automation::Selection(Control(dialog, IDC_ATTACHED_DEVICES_LIST)), -1);
      automation::ClickControl(dialog, IDOK);
      EXPECT_TRUE(automation::IsDialogEnded(dialog));
    });
    // Opened directly, without creating a module, so the checks below see only what the dialog
    // itself does to the globals.
    DialogBoxParamA(ExtensionInstance, "VRNX_HW_SELECT_DIALOG", simhost::Window(),
                    SelectDeviceDialogProc, 0);
    EXPECT_STREQ(CurrentDeviceName, "VRNX000777");
    EXPECT_EQ(DeviceSelected, 1);
    EXPECT_EQ(DriverCalls("DrvGetDeviceList"), listCalls) << "no enumeration while running";
    return false;
  };
  const simhost::ExperimentResult r = RunOnClock(plan);
  // Guards against a run that ended before `until` was ever called, which would have skipped all
  // the checks above.
  EXPECT_TRUE(checked);
  EXPECT_EQ(r.started[0].result, 1);
}

}  // namespace
}  // namespace scenario
