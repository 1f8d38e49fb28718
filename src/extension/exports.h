// The library's entries as the host and Windows call them. The host finds
// them by name; tests that link the extension statically call them directly.
#pragma once

#include "config/abi.h"
#include "platform/win32.h"

extern "C" {
// Records the instance handle when the library is attached; nothing else.
VRNX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
// 1: started; 0: a host name or a variable declaration was refused.
VRNX_EXPORT int WINAPI SetupDlabDLL(HWND hostWindow);
VRNX_EXPORT int WINAPI FinishDlabDLL(int ignored);
VRNX_EXPORT int WINAPI WEP(int ignored);
}

// Start-up steps, in the order SetupDlabDLL runs them.
int InitializeExtension();
void InsertDeviceMenu();

// Class registration; each returns the host's result, which start-up ignores.
int RegisterAnalogInputClass();
int RegisterFrequencyInputClass();
int RegisterDigitalInputClass();
int RegisterDigitalOutputClass();
