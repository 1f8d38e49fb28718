// The recorders behind the Win32 automation API, and how the program's
// modules are routed through them: each module's import address table
// entries for the functions below are pointed at the recorder, which calls
// the system's function (except WinHelpA, which is only recorded, and the
// clock while it is manual).
#include "hooks.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace win32_automation {

namespace {

// Each entry: the system function the program imports and its recorder.
struct Hook {
  const char* library;
  const char* name;
  void* recorder;
  void* system;  // the system's address, found on installation
};

// Declared before its definition because the recorders need it, while its body searches the table
// that holds the recorders' own addresses.
template <typename F>
F System(const char* name);

std::string ResourceName(LPCSTR name) {
  // An integer resource id travels inside the pointer itself, so it must be recognised before
  // anything reads it as text: id 101 becomes "#101", and null becomes "#0".
  if (IS_INTRESOURCE(name))
    return "#" + std::to_string(static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
  return name;
}

// --- Modal dialogs: the user acts once the dialog waits for input.

VOID CALLBACK DialogTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  // The timer belongs to no window, so whichever message loop runs on this thread calls this
  // function, the system's modal loop included. It ticks again until the checks below let it act.
  auto& dialogs = Automation().dialogs;
  auto record = std::find_if(dialogs.begin(), dialogs.end(),
                             [&](const OpenDialog& d) { return d.timer == timer; });
  if (record == dialogs.end()) {
    KillTimer(nullptr, timer);
    return;
  }
  // Only the innermost modal loop's own dialog is the user's, and not while a
  // message box of it is open.
  if (record + 1 != dialogs.end() || !record->handle || Automation().openMessageBoxes > 0) return;
  // The modal loop shows the dialog once its queue is first empty; the user
  // sees it then.
  if (!IsWindowVisible(record->handle)) return;
  // Stopped before the handler runs, because the handler and PumpMessages can dispatch timer
  // messages, and another tick would play the user twice.
  KillTimer(nullptr, timer);
  // A killed timer's id may be handed out again to a nested dialog. The search above takes the
  // first match, so an old id left here could hide the newer record.
  record->timer = 0;
  // Handle and name are copied because the handler may open another dialog, and growing the vector
  // would leave the record iterator dangling.
  HWND dialog = record->handle;
  std::string name = record->name;
  if (!record->ended) {
    automation::DialogHandler handler;
    auto& queued = Automation().queuedHandlers;
    // Queued handlers serve one dialog each, in order, and the default serves the rest. The
    // handler leaves the queue before it runs, so with A and B queued, a dialog opened from within
    // A gets B.
    if (!queued.empty()) {
      handler = std::move(queued.front());
      queued.pop_front();
    } else {
      handler = Automation().defaultHandler;
    }
    if (handler) handler(dialog, name);
    PumpMessages();
  }
  // Nobody closed it: press Cancel, and if even that is ignored, give up so
  // nothing hangs.
  OpenDialog* open = FindOpenDialog(dialog);
  if (open && !open->ended && IsWindow(dialog)) {
    // The same notification a click on Cancel produces. It is sent, not posted, so the dialog
    // procedure has dealt with it when the call returns.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    PumpMessages();
  }
  open = FindOpenDialog(dialog);
  if (open && !open->ended) {
    // Set by hand because the next call goes straight to the system and bypasses RecordEndDialog.
    // The result -1 is also what DialogBoxParamA gives on failure.
    open->ended = true;
    System<decltype(&EndDialog)>("EndDialog")(dialog, -1);
  }
}

// Ties a record to its window. RecordDialogBoxParamA adds the record with a null handle, and this
// hook sees WM_INITDIALOG before the dialog's procedure does, so even an EndDialog call made
// during initialisation finds its record. Message boxes initialise the same way and are kept out
// by their counter.
LRESULT CALLBACK SeeInitDialog(int code, WPARAM wParam, LPARAM lParam) {
  auto* message = reinterpret_cast<CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_INITDIALOG &&
      Automation().openMessageBoxes == 0) {
    auto& dialogs = Automation().dialogs;
    // Only an empty handle is filled, so a further dialog window created while this one is open
    // cannot take over its record.
    if (!dialogs.empty() && !dialogs.back().handle) dialogs.back().handle = message->hwnd;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

INT_PTR WINAPI RecordDialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                                     DLGPROC proc, LPARAM param) {
  // Installed once, on the first call, for the thread making that call, and left in place for
  // later dialogs.
  static HHOOK hook =
      SetWindowsHookExA(WH_CALLWNDPROC, SeeInitDialog, nullptr, GetCurrentThreadId());
  (void)hook;
  // The timer must exist before the dialog does: the system's call below returns only when the
  // dialog has ended, so nothing after it could play the user.
  UINT_PTR timer = SetTimer(nullptr, 0, 1, DialogTimer);
  size_t depth = Automation().dialogs.size();
  Automation().dialogs.push_back(OpenDialog{nullptr, ResourceName(templateName), false, timer});
  INT_PTR result = System<decltype(&DialogBoxParamA)>("DialogBoxParamA")(instance, templateName,
                                                                         owner, proc, param);
  KillTimer(nullptr, timer);
  // Cuts the list back to its length before this call, whether the dialog ran or could not be
  // created. With one outer dialog open, depth is 1, the list grows to 2 and returns to 1.
  if (Automation().dialogs.size() > depth) Automation().dialogs.resize(depth);
  return result;
}

BOOL WINAPI RecordEndDialog(HWND dialog, INT_PTR result) {
  // EndDialog only marks the dialog to close, and its window outlives the call. The flag tells
  // DialogTimer not to press Cancel on a dialog that is already ending.
  if (OpenDialog* open = FindOpenDialog(dialog)) open->ended = true;
  return System<decltype(&EndDialog)>("EndDialog")(dialog, result);
}

// --- Message boxes: recorded, answered by pressing the answer's button.

struct OpenBox {
  // Identifies the box for BoxTimer and for its removal, since captions can repeat.
  UINT_PTR timer;
  std::string caption;
  int answer;
};
// Shared by the threads that show message boxes, so callers hold a Guard. The vector is not freed,
// which keeps it usable while static objects are destroyed at exit.
std::vector<OpenBox>& OpenBoxes() {
  static auto* boxes = new std::vector<OpenBox>;
  return *boxes;
}

struct BoxSearch {
  const std::string* caption;
  HWND found;
};

// Looks for an enabled window of the system's dialog class with the wanted title. Ordinary dialogs
// share that class, so those with an open record are passed over. Returning FALSE ends the
// enumeration at the first match.
BOOL CALLBACK FindBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  char className[16] = "";
  char title[512] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  if (std::strcmp(className, "#32770") == 0 && IsWindowEnabled(window) &&
      *search->caption == title && !FindOpenDialog(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

VOID CALLBACK BoxTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  std::string caption;
  int answer = 0;
  {
    // The lock covers only the copying. Finding and clicking the box run window code, which must
    // not hold up other threads that need the state.
    Guard guard;
    auto& boxes = OpenBoxes();
    auto box = std::find_if(boxes.begin(), boxes.end(),
                            [&](const OpenBox& b) { return b.timer == timer; });
    if (box == boxes.end()) return;
    caption = box->caption;
    answer = box->answer;
  }
  BoxSearch search{&caption, nullptr};
  // A tick arrives on the thread that set the timer, which is also the one showing the box, so its
  // own windows are enough to search.
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return;  // not shown yet
  KillTimer(nullptr, timer);
  // A message box's buttons carry the values MessageBoxA returns as their ids, so the answer IDYES
  // (6) also finds the Yes button.
  HWND button = GetDlgItem(search.found, answer);
  if (button && IsWindowEnabled(button)) {
    SendMessageA(button, BM_CLICK, 0, 0);
  }
  // Ends the box when the button is absent, disabled or did not respond. The window may still
  // exist after a successful click too, and then the same answer is simply given again.
  if (IsWindow(search.found)) System<decltype(&EndDialog)>("EndDialog")(search.found, answer);
}

int WINAPI RecordMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const automation::MessageBoxRecord record =
      automation_common::AnswerMessageBox(owner, text, caption, type);
  const int answer = record.answer;
  UINT_PTR timer = SetTimer(nullptr, 0, 1, BoxTimer);
  {
    Guard guard;
    // Raised before the box appears, so that SeeInitDialog ignores the box's own WM_INITDIALOG and
    // DialogTimer waits. The lock is released before MessageBoxA, which blocks until the box is
    // answered.
    ++Automation().openMessageBoxes;
    OpenBoxes().push_back(OpenBox{timer, record.caption, answer});
  }
  int result = System<decltype(&MessageBoxA)>("MessageBoxA")(owner, text, caption, type);
  KillTimer(nullptr, timer);
  {
    Guard guard;
    --Automation().openMessageBoxes;
    auto& boxes = OpenBoxes();
    // Removed by timer rather than from the end, because boxes on different threads can close in
    // any order.
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [&](const OpenBox& b) { return b.timer == timer; }),
                boxes.end());
  }
  return result;
}

// --- Help, cursors.

BOOL WINAPI RecordWinHelpA(HWND window, LPCSTR file, UINT command, ULONG_PTR data) {
  Guard guard;
  automation_common::Recorded().helpCalls.push_back(
      automation::HelpCall{window, file ? file : "", command, data});
  return TRUE;
}

HCURSOR WINAPI RecordSetCursor(HCURSOR cursor) {
  {
    Guard guard;
    automation_common::Recorded().cursors.push_back(cursor);
    automation_common::Recorded().currentCursor = cursor;
  }
  return System<decltype(&SetCursor)>("SetCursor")(cursor);
}

// --- Drawing.

BOOL WINAPI RecordLineTo(HDC dc, int x, int y) {
  // Start point and pen are read before drawing, because LineTo moves the current position. From
  // (10,10) to (50,10), a later read would give (50,10) as the start.
  POINT from{};
  GetCurrentPositionEx(dc, &from);
  HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
  BOOL drawn = System<decltype(&LineTo)>("LineTo")(dc, x, y);
  if (drawn) {
    Guard guard;
    automation_common::Recorded().segments.push_back(
        automation::Segment{WindowFromDC(dc), from, POINT{x, y}, pen});
  }
  return drawn;
}

BOOL WINAPI RecordBitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX,
                         int sourceY, DWORD rop) {
  // The source may be null for raster operations that use none. Otherwise the bitmap selected at
  // this moment is recorded.
  auto bitmap = static_cast<HBITMAP>(source ? GetCurrentObject(source, OBJ_BITMAP) : nullptr);
  BOOL done =
      System<decltype(&BitBlt)>("BitBlt")(dc, x, y, width, height, source, sourceX, sourceY, rop);
  if (done) {
    Guard guard;
    automation_common::Recorded().blits.push_back(
        automation::Blit{WindowFromDC(dc), x, y, width, height, bitmap, sourceX, sourceY, rop});
  }
  return done;
}

// Keeps the balance of contexts obtained and given back. A null context is ignored, so a failed
// GetDC, BeginPaint or CreateCompatibleDC counts nothing.
void CountContext(HDC dc, long change) {
  if (!dc) return;
  Guard guard;
  Automation().liveDeviceContexts += change;
}

HDC WINAPI RecordGetDC(HWND window) {
  HDC dc = System<decltype(&GetDC)>("GetDC")(window);
  CountContext(dc, 1);
  return dc;
}

int WINAPI RecordReleaseDC(HWND window, HDC dc) {
  int released = System<decltype(&ReleaseDC)>("ReleaseDC")(window, dc);
  // Only a successful release lowers the count, so releasing the same context twice does not push
  // it down twice.
  if (released) CountContext(dc, -1);
  return released;
}

HDC WINAPI RecordBeginPaint(HWND window, LPPAINTSTRUCT paint) {
  HDC dc = System<decltype(&BeginPaint)>("BeginPaint")(window, paint);
  CountContext(dc, 1);
  return dc;
}

BOOL WINAPI RecordEndPaint(HWND window, const PAINTSTRUCT* paint) {
  CountContext(paint ? paint->hdc : nullptr, -1);
  return System<decltype(&EndPaint)>("EndPaint")(window, paint);
}

HDC WINAPI RecordCreateCompatibleDC(HDC dc) {
  HDC made = System<decltype(&CreateCompatibleDC)>("CreateCompatibleDC")(dc);
  CountContext(made, 1);
  return made;
}

BOOL WINAPI RecordDeleteDC(HDC dc) {
  BOOL deleted = System<decltype(&DeleteDC)>("DeleteDC")(dc);
  if (deleted) CountContext(dc, -1);
  return deleted;
}

// Hands the object back unchanged, so a recorder can wrap the system's call in it. Null, meaning
// creation failed, is not listed.
template <typename Object>
Object CountObject(Object object) {
  if (object) {
    Guard guard;
    Automation().gdiObjects.push_back(object);
  }
  return object;
}

HPEN WINAPI RecordCreatePen(int style, int width, COLORREF color) {
  return CountObject(System<decltype(&CreatePen)>("CreatePen")(style, width, color));
}
HBRUSH WINAPI RecordCreateSolidBrush(COLORREF color) {
  return CountObject(System<decltype(&CreateSolidBrush)>("CreateSolidBrush")(color));
}
HFONT WINAPI RecordCreateFontIndirectA(const LOGFONTA* font) {
  return CountObject(System<decltype(&CreateFontIndirectA)>("CreateFontIndirectA")(font));
}
HBITMAP WINAPI RecordLoadBitmapA(HINSTANCE instance, LPCSTR name) {
  return CountObject(System<decltype(&LoadBitmapA)>("LoadBitmapA")(instance, name));
}
BOOL WINAPI RecordDeleteObject(HGDIOBJ object) {
  BOOL deleted = System<decltype(&DeleteObject)>("DeleteObject")(object);
  if (deleted) {
    Guard guard;
    auto& made = Automation().gdiObjects;
    // A handle that is not in the list, such as one made by a function without a recorder, leaves
    // the list as it was.
    made.erase(std::remove(made.begin(), made.end(), object), made.end());
  }
  return deleted;
}

// --- Threads and the clock.

// A thread counts as running until its procedure has returned, as the
// headless platform counts it.
struct ThreadStart {
  // Carries the caller's procedure and argument to the new thread. RecordCreateThread allocates
  // it, and RunCountedThread frees it once the thread runs.
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

DWORD WINAPI RunCountedThread(LPVOID context) {
  ThreadStart start = *static_cast<ThreadStart*>(context);
  delete static_cast<ThreadStart*>(context);
  DWORD result = start.start(start.parameter);
  Guard guard;
  --Automation().runningThreads;
  return result;
}

HANDLE WINAPI RecordCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                 LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                 LPDWORD id) {
  {
    Guard guard;
    // Each pending failure uses up one call: with 2 set, the next two calls return null with an
    // out-of-memory error and the third makes a thread.
    if (Automation().failThreadCreations > 0) {
      --Automation().failThreadCreations;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Counted before the thread exists, because a short thread may finish and lower the count
    // before CreateThread returns.
    ++Automation().runningThreads;
  }
  auto* context = new ThreadStart{start, parameter};
  HANDLE thread = System<decltype(&CreateThread)>("CreateThread")(security, stack, RunCountedThread,
                                                                  context, flags, id);
  if (!thread) {
    // No thread started, so the context still belongs to this function and the count raised above
    // is taken back.
    delete context;
    Guard guard;
    --Automation().runningThreads;
    return nullptr;
  }
  HANDLE own = nullptr;
  // The caller may close its handle at any time. This separate one, with the right to wait only,
  // stays usable; if duplication fails, the caller still gets its thread.
  if (DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &own, SYNCHRONIZE, FALSE,
                      0)) {
    Guard guard;
    Automation().threads.push_back(own);
  }
  return thread;
}

BOOL WINAPI RecordSetThreadPriority(HANDLE thread, int priority) {
  {
    Guard guard;
    automation_common::Recorded().priorities.push_back(
        automation::PriorityChange{thread, priority});
  }
  return System<decltype(&SetThreadPriority)>("SetThreadPriority")(thread, priority);
}

DWORD WINAPI RecordGetTickCount() {
  {
    Guard guard;
    if (Automation().manualClock) return Automation().manualTicks;
  }
  return System<decltype(&GetTickCount)>("GetTickCount")();
}

VOID WINAPI RecordSleep(DWORD milliseconds) {
  std::function<void(DWORD)> handler;
  {
    Guard guard;
    // Copied out so that the handler runs without the lock and other threads can reach the state
    // meanwhile.
    handler = Automation().sleepHandler;
  }
  if (handler && milliseconds >= 1) {
    handler(milliseconds);
    return;
  }
  {
    Guard guard;
    if (Automation().manualClock) {
      // Time passes only on the manual clock: at 1000 ticks, Sleep(50) leaves 1050 and the system
      // is asked for Sleep(0), which merely yields. When a handler took the wait, this point is
      // not reached.
      Automation().manualTicks += milliseconds;
      milliseconds = 0;
    }
  }
  System<decltype(&Sleep)>("Sleep")(milliseconds);
}

HMODULE WINAPI RecordLoadLibraryA(LPCSTR file) {
  HMODULE module = System<decltype(&LoadLibraryA)>("LoadLibraryA")(file);
  // A newly loaded module, and those it brought along, have import tables of their own that still
  // point to the system.
  if (module) InstallHooks();
  return module;
}

// Not constant, because FindSystemFunctions fills in the last field. System searches by name
// alone, so a name may appear only once.
Hook kHooks[] = {
    {"user32.dll", "DialogBoxParamA", reinterpret_cast<void*>(RecordDialogBoxParamA), nullptr},
    {"user32.dll", "EndDialog", reinterpret_cast<void*>(RecordEndDialog), nullptr},
    {"user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordMessageBoxA), nullptr},
    {"user32.dll", "WinHelpA", reinterpret_cast<void*>(RecordWinHelpA), nullptr},
    {"user32.dll", "SetCursor", reinterpret_cast<void*>(RecordSetCursor), nullptr},
    {"user32.dll", "GetDC", reinterpret_cast<void*>(RecordGetDC), nullptr},
    {"user32.dll", "ReleaseDC", reinterpret_cast<void*>(RecordReleaseDC), nullptr},
    {"user32.dll", "BeginPaint", reinterpret_cast<void*>(RecordBeginPaint), nullptr},
    {"user32.dll", "EndPaint", reinterpret_cast<void*>(RecordEndPaint), nullptr},
    {"user32.dll", "LoadBitmapA", reinterpret_cast<void*>(RecordLoadBitmapA), nullptr},
    {"gdi32.dll", "LineTo", reinterpret_cast<void*>(RecordLineTo), nullptr},
    {"gdi32.dll", "BitBlt", reinterpret_cast<void*>(RecordBitBlt), nullptr},
    {"gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(RecordCreateCompatibleDC), nullptr},
    {"gdi32.dll", "DeleteDC", reinterpret_cast<void*>(RecordDeleteDC), nullptr},
    {"gdi32.dll", "CreatePen", reinterpret_cast<void*>(RecordCreatePen), nullptr},
    {"gdi32.dll", "CreateSolidBrush", reinterpret_cast<void*>(RecordCreateSolidBrush), nullptr},
    {"gdi32.dll", "CreateFontIndirectA", reinterpret_cast<void*>(RecordCreateFontIndirectA),
     nullptr},
    {"gdi32.dll", "DeleteObject", reinterpret_cast<void*>(RecordDeleteObject), nullptr},
    {"kernel32.dll", "CreateThread", reinterpret_cast<void*>(RecordCreateThread), nullptr},
    {"kernel32.dll", "SetThreadPriority", reinterpret_cast<void*>(RecordSetThreadPriority),
     nullptr},
    {"kernel32.dll", "GetTickCount", reinterpret_cast<void*>(RecordGetTickCount), nullptr},
    {"kernel32.dll", "Sleep", reinterpret_cast<void*>(RecordSleep), nullptr},
    {"kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(RecordLoadLibraryA), nullptr},
};

void FindSystemFunctions() {
  for (Hook& hook : kHooks) {
    // Addresses already found are kept, and a missing one is tried again on the next call.
    if (hook.system) continue;
    HMODULE library = LoadLibraryA(hook.library);
    hook.system = library ? reinterpret_cast<void*>(GetProcAddress(library, hook.name)) : nullptr;
  }
}

// Recorders reach the system through this rather than by plain name: once their own module's
// imports are routed, a plain call would land in the recorder again and recurse without end. The
// result is cast unchecked, so F must match the named function.
template <typename F>
F System(const char* name) {
  FindSystemFunctions();
  for (const Hook& hook : kHooks) {
    if (std::strcmp(hook.name, name) == 0) return reinterpret_cast<F>(hook.system);
  }
  return nullptr;
}

// Walks a loaded module's headers to its import descriptors, one per library, and through each
// one's table of resolved addresses. Offsets in the headers count from the module's base.
void RouteImports(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return;
  auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
  // Both lists end with a zeroed entry, which is what stops the two loops.
  for (; entry->Name; ++entry) {
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; slot->u1.Function; ++slot) {
      for (const Hook& hook : kHooks) {
        // Compared by address, since the loader has already resolved the imports. A slot routed
        // earlier holds the recorder and no longer matches, so repeating the walk changes nothing.
        if (!hook.system || reinterpret_cast<void*>(slot->u1.Function) != hook.system) continue;
        DWORD protection = 0;
        // The table may lie in read-only memory, so it is opened for the write and then given its
        // former protection back.
        VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
        slot->u1.Function = reinterpret_cast<ULONG_PTR>(hook.recorder);
        VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      }
    }
  }
}

std::string FolderOf(const char* path) {
  std::string text(path);
  // Accepts both kinds of slash: "C:\t\test.exe" gives "C:\t", and a bare file name gives an empty
  // string.
  size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

BOOL CALLBACK PaintNow(HWND window, LPARAM) {
  // No area is passed and no invalidating flag is set, so only what is already invalid gets
  // painted, child windows included.
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  return TRUE;
}

}  // namespace

void* SystemFunction(const char* name) { return System<void*>(name); }

State& Automation() {
  static auto* state = new State;
  return *state;
}

CRITICAL_SECTION& Lock() {
  // The section is initialised within the static's own initialisation, so threads arriving
  // together still share one ready lock. The owning thread may enter it again, which allows nested
  // Guards.
  static CRITICAL_SECTION* lock = [] {
    auto* section = new CRITICAL_SECTION;
    InitializeCriticalSection(section);
    return section;
  }();
  return *lock;
}

void InstallHooks() {
  // Must come first: RouteImports recognises a slot by the system addresses found here.
  FindSystemFunctions();
  char program[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string folder = FolderOf(program);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  MODULEENTRY32 module{};
  // Module32First fails unless the structure's size is set beforehand.
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module)) {
    // Only modules in the program's own folder are routed. With the program in C:\t, C:\t\ext.dll
    // qualifies and a library in the system folder keeps its direct calls. Case is ignored, as
    // Windows does in paths.
    if (_stricmp(FolderOf(module.szExePath).c_str(), folder.c_str()) != 0) continue;
    if (_stricmp(module.szModule, "VRNXX.dll") == 0 ||
        _strnicmp(module.szModule, "libgtest", 8) == 0)
      continue;
    RouteImports(module.hModule);
  }
  CloseHandle(snapshot);
}

OpenDialog* FindOpenDialog(HWND dialog) {
  // A record still waiting for WM_INITDIALOG has a null handle, so null would otherwise match it.
  // The returned pointer holds only until the list of dialogs next changes.
  if (!dialog) return nullptr;
  for (OpenDialog& open : Automation().dialogs) {
    if (open.handle == dialog) return &open;
  }
  return nullptr;
}

void PumpMessages() {
  MSG message;
  // Takes posted messages and timers but leaves real mouse and keyboard input in the queue. The
  // limit ends the loop even if handling each message posts another.
  for (int i = 0; i < 10000 && PeekMessageA(&message, nullptr, 0, 0,
                                            PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE);
       ++i) {
    if (message.message == WM_QUIT) {
      // The quit request is meant for an outer loop, so it is put back with the same exit code and
      // pumping stops.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    HWND top = nullptr;
    for (const OpenDialog& open : Automation().dialogs) {
      // The last live window wins, because the list runs from outermost to innermost. It is worked
      // out for each message, as handling one may open or close a dialog.
      if (open.handle && IsWindow(open.handle)) top = open.handle;
    }
    // A true result means the dialog manager has already processed the message, so dispatching it
    // again would handle it twice.
    if (top && IsDialogMessageA(top, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // What was invalidated is painted before the user looks again, as the
  // modal loop does once the queue is empty.
  EnumThreadWindows(GetCurrentThreadId(), PaintNow, 0);
}

}  // namespace win32_automation
