// Dialog procedures and the channel-bar window procedures the extension
// hands to Windows.
#pragma once

#include "platform/win32.h"

// Module settings dialogs; the creation parameter is the module record.
INT_PTR CALLBACK AnalogInputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FrequencyInputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DigitalInputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DigitalOutputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Acquisition settings and device dialogs; creation parameter 0.
INT_PTR CALLBACK AcquisitionSettingsDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                               LPARAM lParam);
INT_PTR CALLBACK DeviceListDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SelectDeviceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SelectAnotherDeviceDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                               LPARAM lParam);

// Channel bar: window classes "ZOD:CONTROLKANAL" and "ZOD:CONTROLLESSMORE".
LRESULT CALLBACK ChannelButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK LessMoreWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The module dialogs' normal-weight font, made once; 0 until then.
extern HFONT NormalDialogFont;
