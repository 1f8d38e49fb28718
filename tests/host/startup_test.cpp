// Start-up and shut-down of the extension as the host sees them: the
// extension is loaded from its library file, as the real host loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "platform/automation.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"

namespace {

// One row of the expected declarations, compared with what the host recorded at the same position.
struct DeclaredVariable {
  const char* name;
  int32_t size;
};

// The seven variables in the order the host must see them.
const DeclaredVariable kDeclared[] = {
    {"fGlobalMilliSecondsPerSample", 8},
    {"uiGlobalBlockSize", 4},
    {"bAnimation", 4},
    {"bExperimentIsRunning", 4},
    {"bExperimentIsPaused", 4},
    {"dwExperimentStartTimeTicks", 4},
    {"BBoxModul", 4},
};

// Each test calls Start to create the simulated host and load the extension, then reads what the
// host and the driver simulation recorded. SetUp clears the automation and driver state first,
// because the driver's call list and units would otherwise carry over between tests.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    automation::Reset();
    SimDrvReset();
  }

  void TearDown() override {
    // Without a host window there is nothing to unload or to check, so a test whose host was not
    // created skips straight to Destroy.
    if (simhost::Window() != nullptr) {
      // The unload has to come before the counts, since memory or fonts held while the extension
      // runs would still be outstanding. A test may already have unloaded by itself, in which case
      // this is the second call.
      simhost::UnloadExtension();
      // Whatever start-up did, it leaves no host memory or font behind and
      // broke no rule of the host.
      EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u);
      EXPECT_EQ(simhost::Memory().outstandingFonts, 0u);
      EXPECT_TRUE(simhost::Record().violations.empty());
    }
    simhost::Destroy();
  }

  // Returns the result of the extension's start-up: the tests expect 1 when it went through and 0
  // when it stopped early. The check on Create is non-fatal because a function that returns a
  // value cannot use ASSERT.
  int Start(const simhost::HostOptions& options = {}) {
    EXPECT_TRUE(simhost::Create(options));
    return simhost::LoadExtension(simhost::ExtensionNextToProgram());
  }

  static int Calls(const std::string& name) {
    int n = 0;
    // The comparison binds tighter than +=, so each matching name adds 1 and each other name adds
    // 0.
    for (const std::string& c : simhost::Record().calls) n += c == name;
    return n;
  }

  // Reads the texts by position, so separators keep their place in the list. The buffer starts
  // zeroed, so an item without text yields an empty string; texts beyond 63 characters would be
  // cut.
  static std::vector<std::string> MenuTexts(HMENU menu) {
    std::vector<std::string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      char text[64] = {};
      GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
      texts.emplace_back(text);
    }
    return texts;
  }
};

TEST_F(Startup, LooksUpEveryNameInOrderThenDeclaresTheVariablesInOrder) {
  ASSERT_EQ(Start(), 1);
  const auto& lookups = simhost::Record().lookups;
  // The exact total rules out repeated or additional lookups, and the fatal check keeps the
  // indexing below within the list.
  ASSERT_EQ(lookups.size(), size_t(kHostVariableCount) + size_t(kHostFunctionCount));
  for (int i = 0; i < kHostVariableCount; ++i) {
    EXPECT_EQ(lookups[i].message, kHostLookupVariable) << i;
    EXPECT_EQ(lookups[i].name, kHostVariableNames[i]);
  }
  for (int i = 0; i < kHostFunctionCount; ++i) {
    // Function lookups follow directly after the last variable lookup, hence the offset: function
    // 0 sits at index kHostVariableCount.
    EXPECT_EQ(lookups[kHostVariableCount + i].message, kHostLookupFunction) << i;
    EXPECT_EQ(lookups[kHostVariableCount + i].name, kHostFunctionNames[i]);
  }

  // The module, the variables, then the menu before the classes.
  std::vector<std::string> expected = {"DefineDllModule"};
  // With the seven variables the full list has 1 + 7 + 2 + 4 = 14 calls. Comparing whole vectors
  // checks the order and the absence of further calls at once.
  expected.insert(expected.end(), std::size(kDeclared), "DefineDllVariable");
  expected.insert(expected.end(), 2, "RegisterMenuEntry");
  expected.insert(expected.end(), 4, "RegisterModuleClass");
  EXPECT_EQ(simhost::Record().calls, expected);
  const auto& declared = simhost::Record().dllVariables;
  ASSERT_EQ(declared.size(), std::size(kDeclared));
  for (size_t i = 0; i < declared.size(); ++i) {
    EXPECT_EQ(declared[i].name, kDeclared[i].name);
    EXPECT_EQ(declared[i].size, kDeclared[i].size) << kDeclared[i].name;
    EXPECT_NE(declared[i].address, nullptr);
  }

  // The host keeps the declared values current at the declared places.
  simhost::SetGlobalBlockSize(64);
  simhost::SetAnimation(1);
  // Index 1 is uiGlobalBlockSize and index 2 is bAnimation. Reading through the address the
  // extension handed over shows that the host writes into the extension's own variables.
  EXPECT_EQ(*static_cast<uint32_t*>(declared[1].address), 64u);
  EXPECT_EQ(*static_cast<int32_t*>(declared[2].address), 1);
}

TEST_F(Startup, ExportsAreFoundByTheirPlainNames) {
  ASSERT_EQ(Start(), 1);
  HMODULE library = simhost::ExtensionModule();
  ASSERT_NE(library, nullptr);
  // GetProcAddress matches the exact spelling, so an export carrying a calling-convention
  // decoration would not be found here.
  for (const char* name : {"SetupDlabDLL", "FinishDlabDLL", "WEP"}) {
    EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  }
  using Entry = int(WINAPI*)(int);
  auto wep = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, "WEP")));
  EXPECT_EQ(wep(0), 1);
  // The instance recorded at attach is the one the classes announce.
  ASSERT_FALSE(simhost::Record().classes.empty());
  EXPECT_EQ(simhost::Record().classes[0].descriptor.hInstance, library);
}

struct MissingName {
  const char* name;
};
// Test names show the case, not its bytes (which hold addresses).
void PrintTo(const MissingName& m, std::ostream* os) { *os << m.name; }

class StartupWithoutName : public Startup, public ::testing::WithParamInterface<MissingName> {};

// The host answers 0 for one chosen name. That name being the last lookup recorded shows that the
// search ended there, and the empty call list shows that nothing was declared after it.
TEST_P(StartupWithoutName, StopsAtTheMissingNameBeforeDeclaringAnything) {
  simhost::HostOptions options;
  options.missingName = GetParam().name;
  EXPECT_EQ(Start(options), 0);
  const auto& lookups = simhost::Record().lookups;
  ASSERT_FALSE(lookups.empty());
  EXPECT_EQ(lookups.back().name, GetParam().name);
  EXPECT_EQ(lookups.back().answer, 0);
  EXPECT_TRUE(simhost::Record().calls.empty());  // not even "DefineDllModule"
  EXPECT_TRUE(simhost::Record().classes.empty());
  // The menu still has just the host's own popups, so the extension inserted none.
  EXPECT_EQ(GetMenuItemCount(simhost::MainMenu()), int(std::size(simhost::kMainMenuPopups)));
}

// The ampersand in "&nWindowOrder" belongs to the name: the last lookup must equal the parameter
// character for character.
INSTANTIATE_TEST_SUITE_P(Names, StartupWithoutName,
                         ::testing::Values(MissingName{"hInstDlab"}, MissingName{"MainMenu"},
                                           MissingName{"DezTrenn"}, MissingName{"hBitChannel"},
                                           MissingName{"&nWindowOrder"}, MissingName{"MemAlloc"},
                                           MissingName{"DefineDllModule"},
                                           MissingName{"CurrentExperimentTime"},
                                           MissingName{"RegisterMenuEntry"}));

TEST_F(Startup, FlagAndFormatValuesOfZeroStillStart) {
  simhost::HostOptions options;
  options.zeroFlagValues = true;
  EXPECT_EQ(Start(options), 1);
  int zeros = 0;
  // Counts the lookups answered with 0. Seven of them must be tolerated, unlike the names in
  // StartupWithoutName, where a single 0 ends start-up.
  for (const simhost::Lookup& l : simhost::Record().lookups) zeros += l.answer == 0;
  EXPECT_EQ(zeros, 7);
  EXPECT_EQ(simhost::Record().classes.size(), 4u);
  // The one additional item is the popup the extension inserts.
  EXPECT_EQ(GetMenuItemCount(simhost::MainMenu()), int(std::size(simhost::kMainMenuPopups)) + 1);
}

TEST_F(Startup, RefusedModuleDeclarationStopsBeforeTheVariables) {
  simhost::HostOptions options;
  options.refuseDllModule = true;
  EXPECT_EQ(Start(options), 0);
  // The refused call is itself recorded, so the list holds one entry rather than none.
  EXPECT_EQ(simhost::Record().calls, std::vector<std::string>{"DefineDllModule"});
}

class StartupRefusingVariable : public Startup, public ::testing::WithParamInterface<int> {};

// The parameter counts from 1 and the refused declaration is recorded too. Refusing number 3
// therefore leaves three entries, fGlobalMilliSecondsPerSample, uiGlobalBlockSize and bAnimation,
// of which the last is marked as not accepted.
TEST_P(StartupRefusingVariable, StopsAfterTheEarlierVariablesWithoutMenuOrClasses) {
  const int refused = GetParam();
  simhost::HostOptions options;
  options.refuseDllVariable = refused;
  EXPECT_EQ(Start(options), 0);
  const auto& declared = simhost::Record().dllVariables;
  ASSERT_EQ(declared.size(), size_t(refused));
  for (int i = 0; i < refused; ++i) EXPECT_EQ(declared[i].name, kDeclared[i].name);
  EXPECT_FALSE(declared.back().accepted);
  EXPECT_EQ(MenuTexts(simhost::MainMenu()),
            std::vector<std::string>(std::begin(simhost::kMainMenuPopups),
                                     std::end(simhost::kMainMenuPopups)));
  EXPECT_TRUE(simhost::Record().menuEntries.empty());
  EXPECT_TRUE(simhost::Record().classes.empty());
  // The driver is not touched either, so the device count seen after a full start does not take
  // place here.
  EXPECT_TRUE(SimDrvCalls().empty());
}

// The end of Range is exclusive: this runs 1 to 7, once for each row of kDeclared.
INSTANTIATE_TEST_SUITE_P(EachVariable, StartupRefusingVariable, ::testing::Range(1, 8));

TEST_F(Startup, InsertsTheVornexPopupAtPositionThreeWithItsSevenItems) {
  ASSERT_EQ(Start(), 1);
  HMENU menu = simhost::MainMenu();
  EXPECT_EQ(MenuTexts(menu),
            (std::vector<std::string>{"&File", "&Edit", "&View", "&Vornex", "&Window", "&Help"}));
  // Positions count from 0, so 3 is the fourth entry, between "&View" and "&Window".
  HMENU popup = GetSubMenu(menu, 3);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(
      MenuTexts(popup),
      (std::vector<std::string>{"Aquisition &Settings", "&Hardware Setup", "", "&Analog Inputs",
                                "&Frequency/Pulse Inputs", "Digital &Inputs", "Digital &Outputs"}));
  const UINT ids[] = {4991, 4992, 2955, 2956, 2957, 2958};
  // Position 2 is missing because the separator stands there; it has no command and is checked by
  // its state below. The ids 2955 to 2958 are the class ids listed in kClasses.
  const int positions[] = {0, 1, 3, 4, 5, 6};
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(GetMenuItemID(popup, positions[i]), ids[i]) << positions[i];
  }
  EXPECT_TRUE(GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR);

  const auto& entries = simhost::Record().menuEntries;
  // Just the two dialog commands are registered as menu entries. The four class items are in the
  // popup without an entry of their own.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries.at(4991), nullptr);
  EXPECT_NE(entries.at(4992), nullptr);
}

struct MenuCommand {
  int32_t command;
  const char* dialog;
};
void PrintTo(const MenuCommand& m, std::ostream* os) { *os << m.command << " " << m.dialog; }

class StartupMenuCommand : public Startup, public ::testing::WithParamInterface<MenuCommand> {};

// The handler closes the dialog with 7, and that value must come back through the extension's menu
// function and the host's window as the result of the message.
TEST_P(StartupMenuCommand, OpensItsDialogOverTheActiveWindowAndReturnsItsResult) {
  ASSERT_EQ(Start(), 1);
  // Set before the command is sent, because the dialog's owner is expected to be the window active
  // at that moment.
  automation::SetActiveWindow(simhost::Window());
  std::string opened;
  HWND owner = nullptr;
  // Must be queued before the message goes out: SendMessageA returns after the dialog has ended,
  // so nothing later in the test could close it.
  automation::QueueDialogHandler([&](HWND dialog, const std::string& name) {
    opened = name;
    owner = GetWindow(dialog, GW_OWNER);
    EndDialog(dialog, 7);
  });
  // Chosen from the host's menu, as the user does.
  EXPECT_EQ(SendMessageA(simhost::Window(), WM_COMMAND, GetParam().command, 0), 7);
  EXPECT_EQ(opened, GetParam().dialog);
  EXPECT_EQ(owner, simhost::Window());
}

INSTANTIATE_TEST_SUITE_P(Commands, StartupMenuCommand,
                         ::testing::Values(MenuCommand{4991, "VRNX_ACQ_CON_DIALOG"},
                                           MenuCommand{4992, "VRNX_HW_DISPLAY_DIALOG"}));

struct ClassCase {
  const char* className;
  int32_t instanceSize;
  int32_t classId;
  const char* shortName;
  const char* longName;
};

// The rows stand in registration order. The refusal tests below also use the index into this table
// to say which class was turned down.
const ClassCase kClasses[] = {
    {"VRNX_AI", 656, 2955, "Vrnx A/D", "Vornex Analog Inputs"},
    {"VRNX_FI", 784, 2956, "Vrnx F/P", "Vornex Frequency/Pulse Inputs"},
    {"VRNX_DI", 656, 2957, "Vrnx DIN", "Vornex Digital Inputs"},
    {"VRNX_DO", 656, 2958, "Vrnx DOUT", "Vornex Digital Outputs"},
};

TEST_F(Startup, AnnouncesTheFourClassesInOrderWithTheirDescriptors) {
  ASSERT_EQ(Start(), 1);
  const auto& classes = simhost::Record().classes;
  ASSERT_EQ(classes.size(), std::size(kClasses));
  for (size_t i = 0; i < classes.size(); ++i) {
    const simhost::RegisteredClass& c = classes[i];
    const ModuleClassDescriptor& d = c.descriptor;
    SCOPED_TRACE(kClasses[i].className);
    EXPECT_EQ(c.className, kClasses[i].className);
    EXPECT_EQ(d.InstanceSize, kClasses[i].instanceSize);
    EXPECT_EQ(d.ClassId, kClasses[i].classId);
    EXPECT_EQ(d.CountA, 12);
    EXPECT_EQ(d.CountB, 16);
    EXPECT_EQ(d.HelpContext, 13650);
    EXPECT_EQ(c.helpFile, "VRNX_DL.HLP");
    EXPECT_EQ(d.Reserved40, 0);
    // All 120 reserved bytes must be zero, so a descriptor filled over leftover stack contents
    // would fail here.
    EXPECT_EQ(std::vector<uint8_t>(std::begin(d.Reserved60), std::end(d.Reserved60)),
              std::vector<uint8_t>(120, 0));
    // The name buffers are 13 and 39 bytes and hold the loaded texts,
    // terminated inside the buffer.
    EXPECT_STREQ(c.shortName.data(), kClasses[i].shortName);
    EXPECT_STREQ(c.longName.data(), kClasses[i].longName);
    // Searches within the buffer size alone, so a text that filled all 13 bytes and lost its
    // terminator is caught. The longest short name, "Vrnx DOUT", takes 10 bytes with its
    // terminator.
    EXPECT_NE(std::memchr(c.shortName.data(), 0, 13), nullptr);
    EXPECT_NE(std::memchr(c.longName.data(), 0, 39), nullptr);
    // They outlive the call: the host reads them later from the same place.
    EXPECT_EQ(std::memcmp(d.ShortClassName, c.shortName.data(), 13), 0);
    EXPECT_EQ(std::memcmp(d.LongClassName, c.longName.data(), 39), 0);

    BITMAP small{}, large{};
    ASSERT_NE(d.SmallBitmap, nullptr);
    ASSERT_NE(d.LargeBitmap, nullptr);
    ASSERT_NE(GetObjectA(d.SmallBitmap, sizeof(small), &small), 0);
    ASSERT_NE(GetObjectA(d.LargeBitmap, sizeof(large), &large), 0);
    EXPECT_EQ(small.bmWidth, 26);
    EXPECT_EQ(small.bmHeight, 27);
    EXPECT_EQ(large.bmWidth, 62);
    EXPECT_EQ(large.bmHeight, 46);
    EXPECT_NE(d.MessageHandler, nullptr);
    EXPECT_NE(d.ProcessCallback, nullptr);
    // Compares with the classes before this one, which covers each pair once: 0 + 1 + 2 + 3 = 6
    // pairs. Two classes sharing a handler or callback would fail.
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(d.MessageHandler, classes[j].descriptor.MessageHandler);
      EXPECT_NE(d.ProcessCallback, classes[j].descriptor.ProcessCallback);
    }
  }
}

// A class is refused either by its name or by the number of the registration call. The number
// counts from 1 and refusedIndex from 0, so the fourth call goes with index 3.
struct RefusedClass {
  const char* byName;
  int nth;
  size_t refusedIndex;
};
// An empty byName means refusal by number and prints as "registration 4", for example.
void PrintTo(const RefusedClass& c, std::ostream* os) {
  *os << (*c.byName ? c.byName : "registration") << " " << c.nth;
}

class StartupRefusingClass : public Startup, public ::testing::WithParamInterface<RefusedClass> {};

// A refused class does not end start-up, unlike a refused module or variable: the remaining
// classes are still offered to the host and the result stays 1.
TEST_P(StartupRefusingClass, RegistersTheOthersAndFinishesStartUp) {
  simhost::HostOptions options;
  options.refuseClassName = GetParam().byName;
  options.refuseClassRegistration = GetParam().nth;
  EXPECT_EQ(Start(options), 1);
  const auto& classes = simhost::Record().classes;
  ASSERT_EQ(classes.size(), 4u);
  for (size_t i = 0; i < classes.size(); ++i) {
    EXPECT_EQ(classes[i].className, kClasses[i].className);
    EXPECT_EQ(classes[i].accepted, i != GetParam().refusedIndex) << i;
  }
  WNDCLASSA wc{};
  EXPECT_TRUE(GetClassInfoA(simhost::ExtensionModule(), "ZOD:CONTROLLESSMORE", &wc));
}

INSTANTIATE_TEST_SUITE_P(Refusals, StartupRefusingClass,
                         ::testing::Values(RefusedClass{"VRNX_FI", 0, 1}, RefusedClass{"", 1, 0},
                                           RefusedClass{"", 4, 3}));

struct BarClass {
  const char* name;
  UINT style;
};

TEST_F(Startup, RegistersTheChannelBarClassesAndFinishRemovesThemWithoutAFont) {
  ASSERT_EQ(Start(), 1);
  // Fetched while the extension is loaded, because the same value is needed after the unload to
  // ask whether the classes are gone.
  HINSTANCE instance = simhost::ExtensionModule();
  const BarClass bar[] = {{"ZOD:CONTROLKANAL", CS_DBLCLKS}, {"ZOD:CONTROLLESSMORE", 0}};
  WNDPROC procedures[2] = {};
  for (int i = 0; i < 2; ++i) {
    WNDCLASSA wc{};
    ASSERT_TRUE(GetClassInfoA(instance, bar[i].name, &wc)) << bar[i].name;
    EXPECT_EQ(wc.style, bar[i].style);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 2);
    EXPECT_EQ(wc.hbrBackground, GetStockObject(DKGRAY_BRUSH));
    EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(wc.hIcon, nullptr);
    EXPECT_EQ(wc.lpszMenuName, nullptr);
    procedures[i] = wc.lpfnWndProc;
    EXPECT_NE(procedures[i], nullptr);
  }
  // Each bar class has a window procedure of its own.
  EXPECT_NE(procedures[0], procedures[1]);

  // Unloads inside the test so that the classes can be looked up afterwards, before TearDown runs.
  EXPECT_EQ(simhost::UnloadExtension(), 1);
  for (const BarClass& c : bar) {
    WNDCLASSA wc{};
    EXPECT_FALSE(GetClassInfoA(instance, c.name, &wc)) << c.name;
  }
  // No font was created in this run, so the finish must not ask the host to delete one.
  EXPECT_EQ(Calls("DeleteStackedObject"), 0);
  EXPECT_EQ(simhost::Memory().fontsCreated, 0u);
}

TEST_F(Startup, CountsTheDevicesOnceThroughTheGenericHandle) {
  SimDrvAddUnit("VRNX000101", 1);
  SimDrvAddUnit("VRNX000102", 1);
  ASSERT_EQ(Start(), 1);
  const auto calls = SimDrvCalls();
  std::vector<std::string> operations;
  for (const SimDrvCallRecord& c : calls) operations.push_back(c.operation);
  // Comparing the whole list shows that the count is asked for once, after the handle is closed,
  // although two units are present.
  ASSERT_EQ(operations,
            (std::vector<std::string>{"DrvPreOpen", "DrvOpen", "DrvClose", "DrvGetDeviceCount"}));
  EXPECT_EQ(calls[0].args, std::vector<double>{0});
  EXPECT_EQ(calls[1].text, "VRNX");
  // Guards the index into the arguments on the next line.
  ASSERT_EQ(calls[2].args.size(), 1u);
  EXPECT_EQ(calls[2].args[0], calls[1].result);  // the handle just opened is closed
}

}  // namespace
