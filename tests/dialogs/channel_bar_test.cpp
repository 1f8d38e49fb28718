// The channel bar as the user meets it in a module dialog, and the controls'
// own notifications to a parent.
#include "dialogs/channel_bar.h"

#include <vector>

#include "dialog_fixture.h"
#include "dialogs/dialogs.h"
#include "host/dll_variables.h"
#include "host/host_api.h"
#include "sim_host.h"

namespace dialogtest {
namespace {

// Tests the channel bar by pressing its buttons and arrows with simulated mouse input inside an
// analog module dialog. The bar keeps two things in step: how many channels the module has,
// changed by the arrows, and which one is shown, chosen by the buttons. Each change shows up in
// the control states and in fields 23020 (index of the shown channel) and 23021 (its name). One
// test instead puts a single button under a parent window of its own and records the messages it
// sends.
constexpr int kFewer = kFewerChannelsArrowId;
constexpr int kMore = kMoreChannelsArrowId;
int ButtonId(uint32_t channel) { return kFirstChannelButtonId + static_cast<int>(channel); }

std::vector<uint16_t> ButtonStates(HWND dialog) {
  std::vector<uint16_t> states;
  for (uint32_t i = 0; i < kBarChannels; ++i) states.push_back(BarState(dialog, ButtonId(i)));
  return states;
}

// Puts channel i on row i + 1, as rows count from 1: Rows(3) uses rows 1, 2 and 3. The rows are
// distinct, so the channels do not compete for an input.
std::vector<AnalogChannel> Rows(uint32_t count) {
  std::vector<AnalogChannel> channels;
  for (uint32_t i = 0; i < count; ++i) {
    channels.push_back({i + 1, InputConfiguration::Differential});
  }
  return channels;
}

using ChannelBarTest = DialogTest;

// The expected arrow states at the ends of the range and between them. A module keeps at least one
// channel, so Fewer is disabled at 1, and it has no more than 16, so More is disabled there.
struct OpeningCase {
  uint32_t channels;
  uint16_t fewer;
  uint16_t more;
};

TEST_F(ChannelBarTest, StatesAfterOpening) {
  for (OpeningCase c :
       {OpeningCase{1, kFewerDisabled, kMoreEnabled}, OpeningCase{2, kFewerEnabled, kMoreEnabled},
        OpeningCase{16, kFewerEnabled, kMoreDisabled}}) {
    SCOPED_TRACE(c.channels);
    int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(c.channels))),
                         static_cast<int32_t>(c.channels));
    OpenSettings(module, [&](HWND dialog) {
      // Starts with every button outside the module, then marks the first c.channels of them.
      // Channel 0 is the one shown on opening, so with two channels the list begins shown, of
      // module, not of module.
      std::vector<uint16_t> expected(kBarChannels, kButtonNotOfModule);
      for (uint32_t i = 0; i < c.channels; ++i)
        expected[i] = i == 0 ? kButtonShown : kButtonOfModule;
      EXPECT_EQ(ButtonStates(dialog), expected);
      EXPECT_EQ(BarState(dialog, kFewer), c.fewer);
      EXPECT_EQ(BarState(dialog, kMore), c.more);
    });
    // Frees the rows, because the next round claims them again from row 1.
    simhost::DeleteModule(module);
  }
}

// The arrow removes the last channel, index 2 of three. As that is the one on display, the dialog
// must move to index 1 and load its name, since otherwise the fields would edit a channel that no
// longer exists. Down to one channel, Fewer is disabled.
TEST_F(ChannelBarTest, RemovingWhileLastIsShownShowsTheNewLast) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(3))), 3);
  OpenSettings(module, [](HWND dialog) {
    PressChannelButton(dialog, 2);
    EXPECT_EQ(FieldText(dialog, 23020), "2");
    PressArrow(dialog, kFewer);
    EXPECT_EQ(FieldText(dialog, 23020), "1");
    EXPECT_EQ(FieldText(dialog, 23021), "Vrnx A/D 1");
    EXPECT_EQ(BarState(dialog, ButtonId(1)), kButtonShown);
    EXPECT_EQ(BarState(dialog, ButtonId(2)), kButtonNotOfModule);
    PressArrow(dialog, kFewer);
    EXPECT_EQ(FieldText(dialog, 23020), "0");
    EXPECT_EQ(BarState(dialog, ButtonId(0)), kButtonShown);
    EXPECT_EQ(BarState(dialog, kFewer), kFewerDisabled);
    EXPECT_EQ(BarState(dialog, kMore), kMoreEnabled);
  });
}

// The press captures the mouse, so the release reaches the arrow wherever the pointer is. The
// action belongs to that release: one channel becomes two, button 1 joins the module and Fewer is
// enabled.
TEST_F(ChannelBarTest, PressedArrowReleasedOutsideStillActs) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(1))), 1);
  OpenSettings(module, [](HWND dialog) {
    HWND more = automation::Control(dialog, kMore);
    ASSERT_TRUE(automation::PressMouse(more));
    EXPECT_EQ(BarState(dialog, kMore), kMorePressed);
    EXPECT_EQ(GetCapture(), more);
    // Released over the module name field: the capture takes the release.
    automation::ReleaseMouse(automation::Control(dialog, 23018), {5, 5});
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(BarState(dialog, kMore), kMoreEnabled);
    EXPECT_EQ(BarState(dialog, ButtonId(1)), kButtonOfModule);
    EXPECT_EQ(BarState(dialog, kFewer), kFewerEnabled);
  });
}

TEST_F(ChannelBarTest, ArrowPaintsTheHostBitmapOfItsState) {
  // Two channels are needed for Fewer to be enabled at the press. The release leaves one, after
  // which the bar disables this same arrow.
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(2))), 2);
  OpenSettings(module, [](HWND dialog) {
    HWND fewer = automation::Control(dialog, kFewer);
    // The host variable holds the address of a bitmap array indexed by the arrow's state value, so
    // the state constants double as positions in it.
    auto bitmaps = reinterpret_cast<HBITMAP*>(Host.variables[kVar_hBitLessMore]);
    // Forgets what was painted while the dialog opened, so that the last blit below belongs to the
    // press.
    automation::ClearBlits();
    ASSERT_TRUE(automation::PressMouse(fewer));
    std::vector<automation::Blit> blits = automation::Blits();
    ASSERT_FALSE(blits.empty());
    EXPECT_EQ(blits.back().window, fewer);
    EXPECT_EQ(blits.back().source, bitmaps[kFewerPressed]);
    EXPECT_EQ(blits.back().x, 0);
    EXPECT_EQ(blits.back().y, 0);
    EXPECT_EQ(blits.back().width, kArrowWidth);
    EXPECT_EQ(blits.back().height, kArrowHeight);
    EXPECT_EQ(blits.back().rop, static_cast<DWORD>(SRCCOPY));
    automation::ClearBlits();
    automation::ReleaseMouse(fewer);
    // Released, it shows itself enabled at once; whether the state the bar
    // then gives it is painted yet depends on the platform's paint timing.
    blits = automation::Blits();
    ASSERT_FALSE(blits.empty());
    EXPECT_EQ(blits.front().window, fewer);
    EXPECT_EQ(blits.front().source, bitmaps[kFewerEnabled]);
  });
}

// With one channel Fewer is disabled, and a press must not even take the mouse capture. The
// release that follows then finds nothing to complete, and channel 0 stays in place.
TEST_F(ChannelBarTest, DisabledArrowNeitherCapturesNorRepaints) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(1))), 1);
  OpenSettings(module, [](HWND dialog) {
    HWND fewer = automation::Control(dialog, kFewer);
    automation::ClearBlits();
    automation::PressMouse(fewer);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(BarState(dialog, kFewer), kFewerDisabled);
    // Other windows may repaint in the meantime, so only blits to this arrow count as a failure.
    for (const automation::Blit& blit : automation::Blits()) EXPECT_NE(blit.window, fewer);
    automation::ReleaseMouse(fewer);
    EXPECT_EQ(BarState(dialog, ButtonId(0)), kButtonShown);
    EXPECT_EQ(FieldText(dialog, 23020), "0");
  });
}

// Dialog templates measure in dialog units, which scale with the font, so the controls have to set
// their own size to reach these exact pixel values.
TEST_F(ChannelBarTest, ControlsTakeTheirFixedPixelSizes) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(1))), 1);
  OpenSettings(module, [](HWND dialog) {
    RECT button = automation::WindowRect(automation::Control(dialog, ButtonId(5)));
    RECT arrow = automation::WindowRect(automation::Control(dialog, kMore));
    EXPECT_EQ(button.right - button.left, kChannelButtonWidth);
    EXPECT_EQ(button.bottom - button.top, kChannelButtonHeight);
    EXPECT_EQ(arrow.right - arrow.left, kArrowWidth);
    EXPECT_EQ(arrow.bottom - arrow.top, kArrowHeight);
  });
}

TEST_F(ChannelBarTest, CentredOverTheHostWindow) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(1))), 1);
  OpenSettings(module, [](HWND dialog) {
    RECT client{};
    GetClientRect(HostWindow, &client);
    POINT centre{client.right / 2, client.bottom / 2};
    // The client area starts at 0,0 in its own coordinates, while the dialog frame is measured on
    // the screen; the centre must be converted before the two can be compared.
    ClientToScreen(HostWindow, &centre);
    RECT frame = automation::WindowRect(dialog);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    // A dialog wider than the space around the centre would start off the screen and is held at 0:
    // a centre at 100 with a width of 300 gives -50, so 0. Both arguments are long because
    // std::max needs a single type.
    EXPECT_EQ(frame.left, std::max(0L, static_cast<long>(centre.x - width / 2)));
    EXPECT_EQ(frame.top, std::max(0L, static_cast<long>(centre.y - height / 2)));
  });
}

TEST_F(ChannelBarTest, WithoutHostWindowCentredOnTheDesktop) {
  automation::SetScreenSize(1200, 900);
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(1))), 1);
  HWND host = HostWindow;
  // Without a host window the dialog falls back to the desktop. The pointer is a shared global and
  // goes back afterwards, as other tests centre on it.
  HostWindow = nullptr;
  OpenSettings(module, [](HWND dialog) {
    RECT desktop{};
    // The expected position comes from the desktop as measured, not from the 1200 by 900
    // requested, because the result of that request is not checked.
    GetWindowRect(GetDesktopWindow(), &desktop);
    RECT frame = automation::WindowRect(dialog);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    EXPECT_EQ(frame.left, (desktop.right - desktop.left) / 2 - width / 2);
    EXPECT_EQ(frame.top, (desktop.bottom - desktop.top) / 2 - height / 2);
  });
  HostWindow = host;
}

// The first dialog creates the font and later ones reuse it. It goes to the buttons, here OK and
// 27003, while the name field 23018 and the range list 27008 keep their own.
TEST_F(ChannelBarTest, NormalFontMadeOnceAndKeptFromTextFields) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(1))), 1);
  HFONT first = nullptr;
  OpenSettings(module, [&](HWND dialog) {
    first = NormalDialogFont;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(automation::FontDescription(first).lfWeight, FW_NORMAL);
    EXPECT_EQ(automation::Font(automation::Control(dialog, IDOK)), first);
    EXPECT_EQ(automation::Font(automation::Control(dialog, 27003)), first);
    EXPECT_NE(automation::Font(automation::Control(dialog, 23018)), first);
    EXPECT_NE(automation::Font(automation::Control(dialog, 27008)), first);
  });
  OpenSettings(module, [&](HWND dialog) {
    EXPECT_EQ(NormalDialogFont, first);
    EXPECT_EQ(automation::Font(automation::Control(dialog, IDCANCEL)), first);
  });
  // Counts across both openings, so a second font made and dropped on the way would show up even
  // though the handles match.
  EXPECT_EQ(simhost::Memory().fontsCreated, 1u);
}

// A parent that records what a channel button tells it.
std::vector<std::pair<UINT, LPARAM>> Notifications;
// Records the button's notifications with their lParam, which carries the channel, and answers
// them itself. Everything else goes to the default procedure, which the window needs in order to
// be created at all.
LRESULT CALLBACK RecordingParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= CHBN_BUTTONDOWN && message <= CHBN_RDBLCLK) {
    Notifications.emplace_back(message, lParam);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Windows delivers a double click as down, up, double click, up. During an experiment the left
// button's double-click notice is dropped and the three others remain. The right button reports
// nothing but its double click, so during a run it is silent.
TEST_F(ChannelBarTest, DoubleClicksReportedOnlyWhileNoExperimentRuns) {
  WNDCLASSA parentClass{};
  parentClass.lpfnWndProc = RecordingParent;
  parentClass.hInstance = GetModuleHandleA(nullptr);
  parentClass.lpszClassName = "ChannelBarTestParent";
  RegisterClassA(&parentClass);
  HWND parent = CreateWindowExA(0, "ChannelBarTestParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Id 23004 is what makes the button report itself as channel 2 in the expected records.
  HWND button =
      CreateWindowExA(0, "ZOD:CONTROLKANAL", "", WS_CHILD | WS_VISIBLE, 10, 10, 5, 5, parent,
                      reinterpret_cast<HMENU>(23004), GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(button, nullptr);
  SendMessageA(button, CHB_SETSTATE, kButtonOfModule, 0);

  using Seen = std::vector<std::pair<UINT, LPARAM>>;
  struct Case {
    int32_t running;
    automation::MouseButton mouse;
    Seen expected;
  };
  const Case cases[] = {
      {0, automation::MouseButton::Left,
       Seen{{CHBN_BUTTONDOWN, 2}, {CHBN_BUTTONUP, 2}, {CHBN_DBLCLK, 2}, {CHBN_BUTTONUP, 2}}},
      {1, automation::MouseButton::Left,
       Seen{{CHBN_BUTTONDOWN, 2}, {CHBN_BUTTONUP, 2}, {CHBN_BUTTONUP, 2}}},
      {0, automation::MouseButton::Right, Seen{{CHBN_RDBLCLK, 2}}},
      {1, automation::MouseButton::Right, Seen{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    // The list is global and would otherwise still hold the records of the previous case.
    Notifications.clear();
    bExperimentIsRunning = c.running;
    automation::DoubleClickMouse(button, {1, 1}, c.mouse);
    EXPECT_EQ(Notifications, c.expected);
  }
  bExperimentIsRunning = 0;
  // Destroying the parent destroys the child button with it.
  DestroyWindow(parent);
}

// Three channels would leave both arrows enabled, so their disabled state comes from the flag,
// which is set before the dialog opens. Choosing another channel to look at stays possible, since
// it changes nothing in the module.
TEST_F(ChannelBarTest, ArrowsDisabledWhileAnExperimentRuns) {
  int module = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, Rows(3))), 3);
  bExperimentIsRunning = 1;
  OpenSettings(module, [](HWND dialog) {
    EXPECT_EQ(BarState(dialog, kFewer), kFewerDisabled);
    EXPECT_EQ(BarState(dialog, kMore), kMoreDisabled);
    PressChannelButton(dialog, 2);  // single presses still act
    EXPECT_EQ(FieldText(dialog, 23020), "2");
  });
}

}  // namespace
}  // namespace dialogtest
