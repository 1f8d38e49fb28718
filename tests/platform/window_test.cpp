// Windows, extra bytes, mouse capture, drawing records, message boxes,
// threads and the clock.
#include <atomic>
#include <string>
#include <vector>

#include "platform_fixture.h"

namespace {

// Exercises windows, input, painting, message boxes, threads and the clock through Win32 calls,
// with the automation functions supplying input and reading back what was recorded. WindowTest
// registers two window classes once per process and makes a fresh top window for each test. Both
// classes run ProbeProc, which appends mouse messages to mouseEvents and draws with paintPen and
// paintBitmap, so a test that paints has to set those two first. Tests that need a running thread
// share Worker, which stays alive until releaseWorker is set; the flag must be cleared before such
// a thread is created.
struct MouseEvent {
  HWND window;
  UINT message;
  int x;
  int y;
  // Compares all four fields, which lets a test check a whole sequence of events with one
  // EXPECT_EQ.
  bool operator==(const MouseEvent&) const = default;
};
// Filled by ProbeProc in order of arrival. SetUp empties it, and a test that runs several cases
// has to empty it between them.
std::vector<MouseEvent> mouseEvents;
// Null until the painting test sets it. The pen and the bitmap must outlive the WM_PAINT that uses
// them.
HPEN paintPen = nullptr;
HBITMAP paintBitmap = nullptr;

// Captures on a left press and releases on the matching release, as the
// channel bar's arrows do; paints two lines and one bitmap.
LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      // The coordinates are signed 16-bit halves of lParam. These macros keep the sign, which
      // matters under capture, when the pointer may be left of or above the window.
      mouseEvents.push_back({window, message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      if (message == WM_LBUTTONDOWN) SetCapture(window);
      // Capture is given up only if this window holds it, so a release that arrives without a
      // press does not take it from another window.
      if (message == WM_LBUTTONUP && GetCapture() == window) ReleaseCapture();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also marks the window as painted; without it the invalid area would stay and
      // WM_PAINT would come again.
      HDC dc = BeginPaint(window, &paint);
      HGDIOBJ old = SelectObject(dc, paintPen);
      // Only moves the current position. Each LineTo starts where the last one ended, which gives
      // the segments (1,2)-(10,2) and (10,2)-(10,20).
      MoveToEx(dc, 1, 2, nullptr);
      LineTo(dc, 10, 2);
      LineTo(dc, 10, 20);
      // The old pen goes back before the context is released, so the test's pen is no longer
      // selected anywhere when it is deleted.
      SelectObject(dc, old);
      // A bitmap can be copied only from a context it is selected into, hence the memory context
      // beside the window's own.
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ oldBitmap = SelectObject(memory, paintBitmap);
      // Both contexts need the same mapping mode, because BitBlt takes logical units on both
      // sides. DPtoLP turns the bitmap's 22 x 30 pixels into those units; in the default MM_TEXT
      // mode they stay 22 x 30.
      SetMapMode(memory, GetMapMode(dc));
      POINT size{22, 30};
      DPtoLP(dc, &size, 1);
      BitBlt(dc, 0, 0, size.x, size.y, memory, 0, 0, SRCCOPY);
      SelectObject(memory, oldBitmap);
      // A created context is deleted, while the one from BeginPaint is given back by EndPaint. The
      // painting test checks that neither is left.
      DeleteDC(memory);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Registers ProbeProc under the given name and returns the class atom, or 0 on failure. Style
// decides whether double-clicks arrive, and extraBytes sets how much GetWindowWord and its
// relatives can reach.
ATOM RegisterProbe(const char* name, UINT style, int extraBytes) {
  WNDCLASSA windowClass{};
  windowClass.style = style;
  windowClass.lpfnWndProc = ProbeProc;
  windowClass.cbWndExtra = extraBytes;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
  windowClass.lpszClassName = name;
  return RegisterClassA(&windowClass);
}

// Gives each test a visible top window at (100,50), 400 x 300, to hang its child windows on.
class WindowTest : public PlatformTest {
 protected:
  void SetUp() override {
    // This override hides the base class's set-up, so it has to be called by name.
    PlatformTest::SetUp();
    // A class name can be registered only once, while SetUp runs for each test. The static keeps
    // the first result, so if registration failed, later tests fail here too.
    static const bool registered =
        RegisterProbe("TEST:PROBE", CS_DBLCLKS, 6) && RegisterProbe("TEST:PLAIN", 0, 2);
    ASSERT_TRUE(registered);
    mouseEvents.clear();
    top = CreateWindowExA(0, "TEST:PLAIN", "Top", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr,
                          nullptr, Resources(), nullptr);
    ASSERT_NE(top, nullptr);
  }

  // Creates a visible 24 x 32 child of top, with x and y relative to top's client area. For a
  // child window the menu argument carries the control id, widened to pointer size before the
  // cast.
  HWND Child(const char* className, int id, int x, int y) {
    return CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE, x, y, 24, 32, top,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), Resources(),
                           nullptr);
  }

  HWND top = nullptr;
};

TEST_F(WindowTest, ExtraWindowBytesStartAtZeroAndStayInBounds) {
  HWND window = Child("TEST:PROBE", 5, 0, 0);  // 6 extra bytes
  EXPECT_EQ(GetWindowWord(window, 0), 0);
  // The setters return the value they replace, so a first write gives 0.
  EXPECT_EQ(SetWindowWord(window, 0, 0xBEEF), 0);
  EXPECT_EQ(SetWindowWord(window, 4, 0x1234), 0);
  EXPECT_EQ(GetWindowWord(window, 0), 0xBEEF);
  EXPECT_EQ(GetWindowWord(window, 4), 0x1234);
  // The low byte comes first: bytes 2 and 3 are still 0, bytes 4 and 5 hold 0x34 and 0x12.
  EXPECT_EQ(GetWindowLongA(window, 2), 0x12340000);  // bytes 2 to 5
  EXPECT_EQ(SetWindowWord(window, 5, 0xFFFF), 0);    // would run past the end
  // A long at offset 3 would need bytes 3 to 6, but the last one is 5.
  EXPECT_EQ(SetWindowLongA(window, 3, -1), 0);
  // The refused writes overlapped this word; its old value shows that they did not store even the
  // part that would have fitted.
  EXPECT_EQ(GetWindowWord(window, 4), 0x1234);
  EXPECT_EQ(GetWindowWord(window, -100), 0);
  EXPECT_EQ(GetDlgCtrlID(window), 5);
  EXPECT_EQ(GetWindowLongA(window, GWL_ID), 5);
  SetWindowLongPtrA(window, GWLP_USERDATA, 0x5A5A);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0x5A5A);
  EXPECT_EQ(GetParent(window), top);
  EXPECT_EQ(GetDlgItem(top, 5), window);
}

// A control is found by its id however the controls came, went or changed
// their id before, and only in its own parent.
TEST_F(WindowTest, ControlsAreFoundByTheirIdAfterOthersComeAndGo) {
  HWND a = Child("TEST:PLAIN", 7, 0, 0);
  EXPECT_EQ(GetDlgItem(top, 7), a);
  // Asked twice on purpose: one lookup must not change the answer of the next.
  EXPECT_EQ(GetDlgItem(top, 7), a);
  DestroyWindow(a);
  EXPECT_EQ(GetDlgItem(top, 7), nullptr);
  // The id is used again, and the lookup must give the new window and not the destroyed one.
  HWND b = Child("TEST:PLAIN", 7, 0, 0);
  EXPECT_EQ(GetDlgItem(top, 7), b);
  SetWindowLongA(b, GWL_ID, 8);
  EXPECT_EQ(GetDlgItem(top, 7), nullptr);
  EXPECT_EQ(GetDlgItem(top, 8), b);
  HWND other = CreateWindowExA(0, "TEST:PLAIN", "Other", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                               Resources(), nullptr);
  EXPECT_EQ(GetDlgItem(other, 8), nullptr);
  // This child has the id -1 and is found as 0xFFFF, the same value in 16 bits.
  HWND c =
      CreateWindowExA(0, "TEST:PLAIN", "", WS_CHILD, 0, 0, 10, 10, other,
                      reinterpret_cast<HMENU>(static_cast<intptr_t>(-1)), Resources(), nullptr);
  EXPECT_EQ(GetDlgItem(other, 0xFFFF), c);
  EXPECT_EQ(GetDlgItem(top, 8), b);
  EXPECT_EQ(GetDlgItem(top, -1), nullptr);
  // Takes its child down as well, after which a lookup through the dead parent finds nothing.
  DestroyWindow(other);
  EXPECT_EQ(GetDlgItem(other, 0xFFFF), nullptr);
}

TEST_F(WindowTest, CapturedReleaseOutsideGoesToTheCapturingWindow) {
  HWND arrow = Child("TEST:PROBE", 1, 10, 20);
  HWND other = Child("TEST:PROBE", 2, 200, 100);
  EXPECT_TRUE(automation::PressMouse(arrow, {3, 4}));
  EXPECT_EQ(GetCapture(), arrow);
  // Released over the other window: the arrow gets it, in its own coordinates.
  EXPECT_TRUE(automation::ReleaseMouse(other, {5, 6}));
  EXPECT_EQ(GetCapture(), nullptr);
  // Without capture a release goes where the pointer is.
  EXPECT_TRUE(automation::ReleaseMouse(other, {7, 8}));
  // In top's coordinates the release is at (200 + 5, 100 + 6) = (205,106). Less the arrow's corner
  // (10,20) that makes (195,86).
  const std::vector<MouseEvent> expected = {
      {arrow, WM_LBUTTONDOWN, 3, 4}, {arrow, WM_LBUTTONUP, 195, 86}, {other, WM_LBUTTONUP, 7, 8}};
  EXPECT_EQ(mouseEvents, expected);
  // A disabled window takes no mouse input, so the press reports failure.
  EnableWindow(other, FALSE);
  EXPECT_FALSE(automation::PressMouse(other, {1, 1}));
}

struct DoubleClickCase {
  const char* className;
  automation::MouseButton button;
  std::vector<UINT> messages;
};

// With CS_DBLCLKS the second press arrives as a double-click message in place of a button-down;
// without it the window sees two ordinary clicks. The closing release is the same in both.
TEST_F(WindowTest, DoubleClicksArriveOnlyForClassesThatAskForThem) {
  const DoubleClickCase cases[] = {
      {"TEST:PROBE",
       automation::MouseButton::Left,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {"TEST:PROBE",
       automation::MouseButton::Right,
       {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP}},
      {"TEST:PLAIN",
       automation::MouseButton::Left,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    HWND window = Child(c.className, 3, 0, 0);
    // Drops the events of the case before, since all cases write to the same list.
    mouseEvents.clear();
    EXPECT_TRUE(automation::DoubleClickMouse(window, {2, 2}, c.button));
    std::vector<UINT> seen;
    for (const auto& event : mouseEvents) seen.push_back(event.message);
    EXPECT_EQ(seen, c.messages);
    DestroyWindow(window);
  }
}

TEST_F(WindowTest, PaintingIsRecordedWithPenAndBitmapAndFreesItsContexts) {
  // Set before the window is invalidated, because ProbeProc selects both while painting.
  paintPen = PlatformCreatePen(RGB(255, 0, 0));
  paintBitmap = PlatformCreateBitmap(22, 30, 24);
  HWND window = Child("TEST:PROBE", 4, 0, 0);
  UpdateWindow(window);  // nothing invalid yet
  EXPECT_TRUE(automation::Segments().empty());
  InvalidateRect(window, nullptr, FALSE);
  // UpdateWindow sends WM_PAINT straight to the window procedure, so the drawing is recorded by
  // the time it returns and no message loop is needed.
  UpdateWindow(window);
  auto segments = automation::Segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].window, window);
  EXPECT_EQ(segments[0].pen, paintPen);
  EXPECT_EQ(segments[0].from.x, 1);
  EXPECT_EQ(segments[0].to.x, 10);
  EXPECT_EQ(segments[1].from.y, 2);
  EXPECT_EQ(segments[1].to.y, 20);
  auto blits = automation::Blits();
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].window, window);
  EXPECT_EQ(blits[0].source, paintBitmap);
  EXPECT_EQ(blits[0].width, 22);
  EXPECT_EQ(blits[0].height, 30);
  EXPECT_EQ(blits[0].rop, SRCCOPY);
  // Covers both the window's context and the memory context of the paint handler.
  EXPECT_EQ(automation::LiveDeviceContexts(), 0u);
  UpdateWindow(window);  // painted: no second paint
  EXPECT_EQ(automation::Segments().size(), 2u);
  EXPECT_TRUE(DeleteObject(paintPen));
  EXPECT_TRUE(DeleteObject(paintBitmap));
}

struct BoxCase {
  UINT type;
  int expectedAnswer;
};

TEST_F(WindowTest, MessageBoxesAreRecordedAndAnsweredWithTheFirstButtonByDefault) {
  // The icon bits must not influence the answer; only the button set in the low bits decides it.
  const BoxCase cases[] = {{MB_OK | MB_ICONERROR, IDOK},
                           {MB_OKCANCEL | MB_ICONWARNING, IDOK},
                           {MB_YESNO, IDYES},
                           {MB_YESNOCANCEL, IDYES},
                           {MB_RETRYCANCEL, IDRETRY},
                           {MB_ABORTRETRYIGNORE, IDABORT}};
  for (const auto& c : cases)
    EXPECT_EQ(MessageBoxA(top, "text", "Vornex Error", c.type), c.expectedAnswer) << c.type;
  automation::QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxA(top, "Stop now?", nullptr, MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(top, "Again?", nullptr, MB_YESNO), IDYES);  // the queue is used up
  auto boxes = automation::MessageBoxes();
  // Six boxes from the table and the two asked after it, so index 6 is the first one with a null
  // title.
  ASSERT_EQ(boxes.size(), std::size(cases) + 2);
  EXPECT_EQ(boxes[0].caption, "Vornex Error");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_EQ(boxes[0].owner, top);
  EXPECT_EQ(boxes[6].text, "Stop now?");
  EXPECT_EQ(boxes[6].caption, "Error");  // Windows' caption for a null title
  EXPECT_EQ(boxes[6].answer, IDNO);
}

TEST_F(WindowTest, HelpCallsAndCursorChangesAreRecordedInOrder) {
  WinHelpA(top, "VRNX_DL.HLP", HELP_CONTEXT, 1004);
  WinHelpA(top, "VRNX_DL.HLP", HELP_QUIT, 0);
  auto help = automation::HelpCalls();
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].window, top);
  EXPECT_EQ(help[0].file, "VRNX_DL.HLP");
  EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(help[0].data, 1004u);
  EXPECT_EQ(help[1].command, static_cast<UINT>(HELP_QUIT));

  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  HCURSOR previous = SetCursor(wait);
  // SetCursor returns null if no cursor was set before; the arrow then stands in, so the second
  // recorded change is the arrow.
  SetCursor(previous ? previous : LoadCursorA(nullptr, IDC_ARROW));
  auto cursors = automation::CursorChanges();
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(automation::CursorName(cursors[0]), "IDC_WAIT");
  EXPECT_EQ(automation::CursorName(cursors[1]), "IDC_ARROW");
}

TEST_F(WindowTest, ScreenDesktopAndActiveWindowFollowTheTest) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  automation::SetScreenSize(800, 600);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  EXPECT_EQ(desktop.right, 800);
  EXPECT_EQ(desktop.bottom, 600);
  // Creating the visible top window has not made it active; in this test that takes the
  // SetActiveWindow call below.
  EXPECT_EQ(GetActiveWindow(), nullptr);
  automation::SetActiveWindow(top);
  EXPECT_EQ(GetActiveWindow(), top);
  DestroyWindow(top);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_FALSE(IsWindow(top));
}

TEST_F(WindowTest, PostedMessagesWaitForTheLoop) {
  HWND window = Child("TEST:PROBE", 6, 0, 0);
  // MAKELPARAM packs x = 4 into the low word and y = 5 into the high word, which ProbeProc unpacks
  // again.
  ASSERT_TRUE(PostMessageA(window, WM_LBUTTONDBLCLK, 0, MAKELPARAM(4, 5)));
  EXPECT_TRUE(mouseEvents.empty());
  automation::ProcessPostedMessages();
  ASSERT_EQ(mouseEvents.size(), 1u);
  EXPECT_EQ(mouseEvents[0], (MouseEvent{window, WM_LBUTTONDBLCLK, 4, 5}));
}

// Written by the test and read by the worker at the same time, hence atomic.
std::atomic<bool> releaseWorker{false};
DWORD WINAPI Worker(LPVOID parameter) {
  while (!releaseWorker) Sleep(1);
  // The parameter comes back as the exit code, so a test can tell that its own value made the
  // trip.
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
}

TEST_F(WindowTest, ThreadsCanBeWaitedOnAndTheirCreationCanFail) {
  releaseWorker = false;
  HANDLE thread = CreateThread(nullptr, 0, Worker, reinterpret_cast<LPVOID>(7), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
  // A timeout of 0 only asks for the state. The worker cannot have ended yet, because the flag is
  // still false.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  releaseWorker = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(thread));
  // The first close has used up the handle, so closing it again must fail.
  EXPECT_FALSE(CloseHandle(thread));
  auto priorities = automation::PriorityChanges();
  ASSERT_EQ(priorities.size(), 1u);
  EXPECT_EQ(priorities[0].thread, thread);
  EXPECT_EQ(priorities[0].priority, THREAD_PRIORITY_LOWEST);

  // Just the next creation fails and the one after it works. releaseWorker is still true from
  // above, so that thread ends at once.
  automation::FailThreadCreations(1);
  EXPECT_EQ(CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr), nullptr);
  HANDLE next = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(WaitForSingleObject(next, INFINITE), WAIT_OBJECT_0);
  CloseHandle(next);
}

TEST_F(WindowTest, ManualClockIsAdvancedBySleepAndByTheTest) {
  // Starts 0x100 ticks before the 32-bit count wraps: 0x80 more gives 0xFFFFFF80, and another
  // 0x100 passes zero and gives 0x80.
  automation::UseManualClock(0xFFFFFF00u);
  EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
  Sleep(0x80);
  EXPECT_EQ(GetTickCount(), 0xFFFFFF80u);
  automation::AdvanceClock(0x100);  // wraps like the real 32-bit count
  EXPECT_EQ(GetTickCount(), 0x80u);
}

TEST_F(WindowTest, SleepHandsItsWaitToTheHandlerAndThreadsCountTillTheyEnd) {
  std::vector<DWORD> waits;
  automation::SetSleepHandler([&](DWORD ms) { waits.push_back(ms); });
  Sleep(100);
  Sleep(0);  // a yield, not a wait
  Sleep(7);
  EXPECT_EQ(waits, (std::vector<DWORD>{100, 7}));
  // The handler refers to the local waits, so it must be removed before this test returns. The
  // Sleep that follows shows that it is no longer called.
  automation::SetSleepHandler({});
  Sleep(1);
  EXPECT_EQ(waits.size(), 2u);

  // A thread whose handle is closed while it runs still counts as alive.
  releaseWorker = false;
  const size_t before = automation::LiveThreads();
  HANDLE thread = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(automation::LiveThreads(), before + 1);
  releaseWorker = true;
  // With the handle closed there is nothing to wait on, so the count is polled. The limit of 5000
  // rounds turns a stuck thread into a failed check instead of a hang.
  for (int i = 0; i < 5000 && automation::LiveThreads() > before; ++i) Sleep(1);
  EXPECT_EQ(automation::LiveThreads(), before);
}

struct CompareCase {
  const char* a;
  const char* b;
  int sign;
};

TEST_F(WindowTest, CaseInsensitiveCompareMatchesClassNames) {
  const CompareCase cases[] = {{"EDIT", "Edit", 0},
                               {"listbox", "LISTBOX", 0},
                               {"Button", "ComboBox", -1},
                               {"Static", "EDIT", 1},
                               {"Edit", "Edit2", -1}};
  for (const auto& c : cases) {
    int result = lstrcmpiA(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only the sign of a comparison is defined, not its
    // size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

}  // namespace
