// A library loaded by the platform tests: it reports attach and detach
// through the calling thread's last-error value, which the test reads back.
#include "platform/win32.h"

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason,
                                                                      LPVOID) {
  SetLastError(reason == DLL_PROCESS_ATTACH ? 0xA77AC4u : 0xDE7AC4u);
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) int PlatformTestDllAnswer() { return 42; }
