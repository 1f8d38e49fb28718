// The simulated host's window, its variables and the name lookups, and the
// loading of the extension.
#include <cstdio>
#include <cstring>

#include "host/host_api.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host_internal.h"

#ifndef VRNX_EXTENSION_FILE_NAME
#define VRNX_EXTENSION_FILE_NAME "VRNX_EX.DLL"
#endif

namespace simhost {
namespace detail {

namespace {

constexpr char kHostWindowClass[] = "SimHostMain";
// Null until the first Create. Destroy keeps the object and only clears its alive flag, so the
// recording and accounts can still be read afterwards.
std::unique_ptr<State> g_state;

// The seven flag and format values, which a host may answer with 0.
constexpr const char* kFlagNames[] = {
    "bDateDayLeadingZero", "bDateMonthLeadingZero", "bDateYearLong", "wDateFormat", "bTime24h",
    "bTimeLeadingZero",    "bDecLeadingZero",
};

// Can already run inside CreateWindowExA, when g_state is set but the variable map is still empty.
// A lookup of an unknown name is answered with 0 and recorded all the same.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == kHostLookupVariable || message == kHostLookupFunction) && g_state) {
    State& s = *g_state;
    const char* text = reinterpret_cast<const char*>(lParam);
    const std::string name = text != nullptr ? text : "";
    intptr_t answer = 0;
    if (name != s.options.missingName) {
      if (message == kHostLookupVariable) {
        auto it = s.variables.find(name);
        if (it != s.variables.end()) answer = it->second;
      } else {
        answer = FunctionAddress(name);
      }
    }
    s.rec.lookups.push_back({message, name, answer});
    return answer;
  }
  // A menu choice has 0 in lParam, while a child control's notification carries its window handle
  // there and goes on to DefWindowProcA.
  if (message == WM_COMMAND && lParam == 0) {
    return ChooseMenuCommand(static_cast<int32_t>(LOWORD(wParam)));
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

intptr_t Dummy(State& s) {
  s.dummies.push_back(std::make_unique<std::array<uint8_t, 1024>>());
  s.dummies.back()->fill(0);
  return reinterpret_cast<intptr_t>(s.dummies.back()->data());
}

// The string object sits on the heap, so its c_str() address survives growth of the vector. A
// short string held directly in the vector would move its characters along with itself.
intptr_t Text(State& s, const char* text) {
  s.texts.push_back(std::make_unique<std::string>(text));
  return reinterpret_cast<intptr_t>(s.texts.back()->c_str());
}

// Takes charge of the object: Destroy deletes what is listed here, after the extension is
// unloaded.
intptr_t Lend(State& s, HGDIOBJ object) {
  s.gdiObjects.push_back(object);
  return reinterpret_cast<intptr_t>(object);
}

void BuildMainMenu(State& s) {
  s.menu = CreateMenu();
  for (const char* title : kMainMenuPopups) {
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 100, "&Item");
    AppendMenuA(s.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
  }
}

// Loads HOST_CHANNEL_0 to HOST_CHANNEL_3 and HOST_LESSMORE_0 to HOST_LESSMORE_5 from the program's
// resources. One that cannot be loaded stays null, and Destroy skips it.
void LoadBarBitmaps(State& s) {
  char name[48];
  for (size_t i = 0; i < s.channelBitmaps.size(); ++i) {
    std::snprintf(name, sizeof(name), "HOST_CHANNEL_%zu", i);
    s.channelBitmaps[i] = LoadBitmapA(s.instance, name);
  }
  for (size_t i = 0; i < s.lessMoreBitmaps.size(); ++i) {
    std::snprintf(name, sizeof(name), "HOST_LESSMORE_%zu", i);
    s.lessMoreBitmaps[i] = LoadBitmapA(s.instance, name);
  }
}

// Runs after the menu and bitmaps are made, because the menu handle is copied by value. Names that
// begin with & hold the address of a State field instead, so a reader sees later changes to it.
void BuildVariables(State& s) {
  auto& v = s.variables;
  // Placeholders come first, so that a later assignment to the same name replaces the zeroed
  // block's address.
  for (const char* name : kHostVariableNames) v[name] = Dummy(s);
  for (const char* name : kFlagNames) v[name] = s.options.zeroFlagValues ? 0 : 1;
  v["hInstDlab"] = reinterpret_cast<intptr_t>(s.instance);
  v["MainMenu"] = reinterpret_cast<intptr_t>(s.menu);
  v["&hwndDesk"] = reinterpret_cast<intptr_t>(&s.window);
  // Two dereferences lead to a record: this address gives tablePointer, which gives the first
  // table entry.
  v["&Module"] = reinterpret_cast<intptr_t>(&s.tablePointer);
  v["&wNumberOfModules"] = reinterpret_cast<intptr_t>(&s.numberOfModules);
  v["&uiHighModuleNumber"] = reinterpret_cast<intptr_t>(&s.highModuleNumber);
  v["uiVersionsTyp"] = 1;
  v["uiDistributorTyp"] = 1;
  v["TimeTrenn"] = ':';
  // The cast keeps a character above 127 positive where char is signed: byte 0xB7 gives 183, not
  // -73.
  v["DezTrenn"] = static_cast<unsigned char>(s.options.decimalSeparator);
  v["DateTrenn"] = '.';
  v["hBitChannel"] = reinterpret_cast<intptr_t>(s.channelBitmaps.data());
  v["hBitLessMore"] = reinterpret_cast<intptr_t>(s.lessMoreBitmaps.data());
  v["hDkGrayPen"] = Lend(s, CreatePen(PS_SOLID, 1, RGB(64, 64, 64)));
  v["hPipePenRed"] = Lend(s, CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
  v["hPipePenGreen"] = Lend(s, CreatePen(PS_SOLID, 1, RGB(0, 255, 0)));
  v["hLightRedBrush"] = Lend(s, CreateSolidBrush(RGB(255, 128, 128)));
  v["hGreenBrush"] = Lend(s, CreateSolidBrush(RGB(0, 255, 0)));
  v["InitialStartupDir"] = Text(s, "C:\\HOST");
  v["NameOfFlowChart"] = Text(s, "UNTITLED");
  v["FullNameOfFlowChart"] = Text(s, "C:\\HOST\\UNTITLED.DAP");
  v["DefStreamingDir"] = Text(s, "C:\\HOST\\STREAM");
  v["DefFlowchartDir"] = Text(s, "C:\\HOST\\FLOW");
  v["DefDataDir"] = Text(s, "C:\\HOST\\DATA");
  v["DefDeviceDir"] = Text(s, "C:\\HOST\\DEVICE");
  v["DefUtilityDir"] = Text(s, "C:\\HOST\\UTIL");
  v["GlobalFlowChartInfo.Author"] = Text(s, "Author");
  v["GlobalFlowChartInfo.Company"] = Text(s, "Company");
  v["GlobalFlowChartInfo.Department"] = Text(s, "Department");
  v["GlobalFlowChartInfo.Title"] = Text(s, "Title");
  v["GlobalFlowChartInfo.Info"] = Text(s, "Info");
}

}  // namespace

State& S() { return *g_state; }

void Violation(const std::string& text) {
  SimLock lock(g_state->recordingMutex);
  g_state->rec.violations.push_back(text);
}

void Called(const char* name) {
  if (!g_state) return;
  SimLock lock(g_state->recordingMutex);
  Recording& r = g_state->rec;
  // After 100005 calls, 100000 names are kept and callsNotKept is 5.
  if (r.calls.size() < Recording::kMaxCalls) {
    r.calls.emplace_back(name);
  } else {
    r.callsNotKept += 1;
  }
}

// Copies the value to every live, accepted declaration with this name and exactly this size,
// duplicates included. A declaration of another width is left alone, as the copy could run past
// its storage.
void WriteDllVariable(const char* name, const void* value, int32_t size) {
  const auto& declared = g_state->rec.dllVariables;
  // Earlier entries can point into a library that has since been freed.
  for (size_t i = g_state->firstLiveVariable; i < declared.size(); ++i) {
    const DllVariable& d = declared[i];
    if (d.accepted && d.name == name && d.size == size && d.address != nullptr) {
      std::memcpy(d.address, value, static_cast<size_t>(size));
    }
  }
}

}  // namespace detail

using namespace detail;

bool Create(const HostOptions& options) {
  if (g_state && g_state->alive) return false;
  // Replaces the state of a destroyed host, so references obtained earlier from Record, Memory or
  // Options end here.
  g_state = std::make_unique<State>();
  State& s = *g_state;
  s.options = options;
  s.alive = true;
  s.instance = GetModuleHandleA(nullptr);
  s.tablePointer = s.table.data();
  s.globalBlockSize = options.globalBlockSize;
  s.animation = options.animation;
  s.clockOriginMs = SimDrvNowMs();

  WNDCLASSA wc{};
  wc.lpfnWndProc = HostWindowProc;
  wc.hInstance = s.instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kHostWindowClass;
  RegisterClassA(&wc);
  WNDCLASSA mc{};
  mc.lpfnWndProc = DefWindowProcA;
  mc.hInstance = s.instance;
  mc.lpszClassName = kModuleWindowClass;
  RegisterClassA(&mc);
  BuildMainMenu(s);
  // Without WS_VISIBLE the window stays hidden, yet it still receives the lookup messages.
  s.window = CreateWindowExA(0, kHostWindowClass, "Simulated Host", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                             600, nullptr, s.menu, s.instance, nullptr);
  LoadBarBitmaps(s);
  BuildVariables(s);
  return s.window != nullptr;
}

// The order matters: modules go while the extension that handles them is loaded, the extension
// goes while the window still exists, and the classes go last because Windows does not unregister
// a class that still has windows.
void Destroy() {
  if (!g_state || !g_state->alive) return;
  State& s = *g_state;
  DeleteAllModules();
  UnloadExtension();
  // Create sets no clock mode, so the next host would otherwise start with the one left here.
  UseClock(HostClock::Real);
  if (s.window != nullptr) DestroyWindow(s.window);  // destroys its menu too
  s.window = nullptr;
  s.menu = nullptr;
  UnregisterClassA(kHostWindowClass, s.instance);
  UnregisterClassA(kModuleWindowClass, s.instance);
  for (HGDIOBJ object : s.gdiObjects) DeleteObject(object);
  s.gdiObjects.clear();
  for (HBITMAP& b : s.channelBitmaps) {
    if (b != nullptr) DeleteObject(b);
    b = nullptr;
  }
  for (HBITMAP& b : s.lessMoreBitmaps) {
    if (b != nullptr) DeleteObject(b);
    b = nullptr;
  }
  s.alive = false;
}

HWND Window() { return g_state ? g_state->window : nullptr; }
HMENU MainMenu() { return g_state ? g_state->menu : nullptr; }
HINSTANCE Instance() { return g_state ? g_state->instance : nullptr; }
const HostOptions& Options() { return g_state->options; }
const Recording& Record() { return g_state->rec; }
const Accounting& Memory() { return g_state->acct; }
// Leaves dllVariables, classes and menuEntries alone, because they are working data:
// WriteDllVariable, the class index in each module and ChooseMenuCommand depend on them.
void ClearRecording() {
  Recording& r = g_state->rec;
  r.lookups.clear();
  r.calls.clear();
  r.callsNotKept = 0;
  r.internalErrors.clear();
  r.sizeChanges.clear();
  r.defaultActions.clear();
  r.deletedObjects.clear();
  r.stopRequests = 0;
  r.violations.clear();
}

int LoadExtension(const std::string& file) {
  State& s = S();
  if (s.library != nullptr || s.started) return -1;
  HMODULE library = LoadLibraryA(file.c_str());
  if (library == nullptr) return -1;
  auto setup = reinterpret_cast<SetupEntry>(
      reinterpret_cast<void*>(GetProcAddress(library, "SetupDlabDLL")));
  auto finish = reinterpret_cast<FinishEntry>(
      reinterpret_cast<void*>(GetProcAddress(library, "FinishDlabDLL")));
  if (setup == nullptr || finish == nullptr) {
    FreeLibrary(library);
    return -1;
  }
  // The state is filled in before setup runs, so UnloadExtension calls finish even when setup
  // reports a failure.
  s.library = library;
  s.setup = setup;
  s.finish = finish;
  s.started = true;
  return setup(s.window);
}

// The library handle stays null here, so UnloadExtension calls finish but has nothing to free.
int StartLinkedExtension(SetupEntry setup, FinishEntry finish) {
  State& s = S();
  if (s.started) return -1;
  s.setup = setup;
  s.finish = finish;
  s.started = true;
  return setup(s.window);
}

int UnloadExtension() {
  State& s = S();
  if (!s.started) return -1;
  // As the real host closes its worksheet first: no module outlives the
  // code that handles it.
  DeleteAllModules();
  const int result = s.finish(0);
  // Comes after finish, so it covers the blocks still held once the extension has had its chance
  // to return them.
  CheckMemoryGuards();
  if (s.library != nullptr) FreeLibrary(s.library);
  // If 12 variables have been declared so far, the next extension's declarations start at index
  // 12.
  s.firstLiveVariable = s.rec.dllVariables.size();
  s.library = nullptr;
  s.setup = nullptr;
  s.finish = nullptr;
  s.started = false;
  return result;
}

HMODULE ExtensionModule() { return g_state ? g_state->library : nullptr; }

std::string ExtensionNextToProgram() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  const size_t slash = p.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  return dir + VRNX_EXTENSION_FILE_NAME;
}

// The value is kept in State as well, so it can be set before the extension has declared its
// variable; the write then finds no match and does nothing.
void SetGlobalBlockSize(uint32_t samples) {
  S().globalBlockSize = samples;
  WriteDllVariable("uiGlobalBlockSize", &S().globalBlockSize, 4);
}

void SetAnimation(int32_t on) {
  S().animation = on;
  WriteDllVariable("bAnimation", &S().animation, 4);
}

bool ExperimentIsRunning() { return S().running != 0; }

int ChooseMenuCommand(int32_t command) {
  const auto& entries = S().rec.menuEntries;
  auto it = entries.find(command);
  if (it == entries.end() || it->second == nullptr) return -1;
  return it->second();
}

// A clock 2500 ms past the origin gives 2.5.
double ExperimentTime() { return (SimDrvNowMs() - S().clockOriginMs) / 1000.0; }

}  // namespace simhost
