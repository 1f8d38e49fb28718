// The automation API on the real user32: what the test program's own modules
// (the program, the extension, the simulated host) call instead of a few
// system functions, so that dialogs get their user inside their modal loops,
// message boxes are recorded and answered by pressing their buttons, and help
// calls, cursors, lines, blits, device contexts, threads and the clock are
// recorded or driven as the headless platform does. Everything else is the
// system's own.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "automation_common.h"
#include "platform/automation.h"

namespace win32_automation {

struct OpenDialog {
  HWND handle = nullptr;
  std::string name;
  bool ended = false;
  UINT_PTR timer = 0;
};

struct State {
  std::deque<automation::DialogHandler> queuedHandlers;
  automation::DialogHandler defaultHandler;
  std::vector<OpenDialog> dialogs;  // outermost first; handle null until WM_INITDIALOG
  int openMessageBoxes = 0;

  // What the extension asked of the system is in automation_common.
  long liveDeviceContexts = 0;
  std::vector<HGDIOBJ> gdiObjects;  // pens, brushes, fonts, bitmaps made, not deleted

  long runningThreads = 0;      // made and not yet returned from their procedure
  std::vector<HANDLE> threads;  // our own handle of each thread made, to see it end
  int failThreadCreations = 0;

  bool manualClock = false;
  DWORD manualTicks = 0;
  std::function<void(DWORD)> sleepHandler;  // takes Sleep's waits of 1 ms and more
};

// The state above; lock it around every touch from a thread that may not be
// the dialogs' own (message boxes, threads, clock, records).
State& Automation();
CRITICAL_SECTION& Lock();
struct Guard {
  Guard() { EnterCriticalSection(&Lock()); }
  ~Guard() { LeaveCriticalSection(&Lock()); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// Routes the calls of every module beside the test program (not the
// simulated driver, which natively does not use the platform either, nor
// GoogleTest) through the recorders; repeated for modules loaded later.
void InstallHooks();

// The system's own function of a name the recorders route (unrouted), or
// null; for the automation's own drawing, which is not the program's.
void* SystemFunction(const char* name);

// The open dialog record of a handle, or null.
OpenDialog* FindOpenDialog(HWND dialog);

// Dispatches what is queued for this thread as the innermost modal loop
// would, through the dialog manager of the innermost open dialog.
void PumpMessages();

}  // namespace win32_automation
