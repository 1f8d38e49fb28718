// The boundary to the unit maker's driver library VRNXX.dll. Its operations
// are imported by ordinal on Windows; the table below is the one list of
// them, with their ordinals and argument lists.
#pragma once

#include <cstdint>

#include "config/abi.h"

extern "C" {
int VRNX_STDCALL DrvPreOpen(int zero);
int VRNX_STDCALL DrvOpen(const char* name);
int VRNX_STDCALL DrvClose(int handle);
int VRNX_STDCALL DrvGetDeviceCount(int* count);
// names: 64-byte entries, one per device counted. *count goes in as the
// block's capacity in entries, a bound the driver may honour (the real one
// need not), and comes out as the number written.
int VRNX_STDCALL DrvGetDeviceList(char* names, int* count);
int VRNX_STDCALL DrvAddDevice(const char* deviceName);
int VRNX_STDCALL DrvSetAcquisitionMode(int handle, int mode, int subMode);
int VRNX_STDCALL DrvSetOption(int handle, int target, int scope, int option, float value);
int VRNX_STDCALL DrvSetScanList(int handle, const int32_t* entries, const int32_t* gains,
                                const int32_t* flags, int count);
int VRNX_STDCALL DrvSetStartCondition(int handle, int* c1, int* c2, int* c3, int* c4, int* c5,
                                      int* c6, int* c7, int mode, const char* slope);
int VRNX_STDCALL DrvSetRunMode(int handle, int mode, int a, int b);
int VRNX_STDCALL DrvSetScanPeriod(int handle, int a, int b, float period, float* achieved);
int VRNX_STDCALL DrvQuery(int handle, int what, int item, int* value);
int VRNX_STDCALL DrvSetupTransfer(int handle, int a, int scans, int flags);
int VRNX_STDCALL DrvStartTransfer(int handle);
int VRNX_STDCALL DrvArm(int handle);
int VRNX_STDCALL DrvGetTransferStatus(int handle, int* status, int* available);
int VRNX_STDCALL DrvReadScans(int handle, float* buffer, int scans, int bytesPerValue, int* read);
int VRNX_STDCALL DrvDisarm(int handle);
int VRNX_STDCALL DrvStopTransfer(int handle);
int VRNX_STDCALL DrvWriteDigital(int handle, int what, int port, int unitOrdinal, int zero,
                                 int bits, int mask);
int VRNX_STDCALL DrvGetErrorText(int code, char* text);  // text: 256 bytes
}

// Error codes with a fixed meaning.
inline constexpr int kDrvDeviceNotFoundA = 2;
inline constexpr int kDrvDeviceNotFoundB = 100;
inline constexpr int kDrvDeviceNotFoundC = 115;
inline constexpr int kDrvInvalidChannelA = 17;
inline constexpr int kDrvInvalidChannelB = 134;
inline constexpr int kDrvBufferOverrunA = 5;
inline constexpr int kDrvBufferOverrunB = 44;
inline constexpr int kDrvNoOutputChangeWhileScanning = 99;
inline constexpr int kDrvErrorTextSize = 256;
inline constexpr int kDrvDeviceNameSize = 64;

// Every operation, with the ordinal it is imported by.
struct DriverApi {
  decltype(&DrvPreOpen) PreOpen;                        // 5
  decltype(&DrvOpen) Open;                              // 2
  decltype(&DrvClose) Close;                            // 3
  decltype(&DrvGetDeviceCount) GetDeviceCount;          // 17
  decltype(&DrvGetDeviceList) GetDeviceList;            // 14
  decltype(&DrvAddDevice) AddDevice;                    // 21
  decltype(&DrvSetAcquisitionMode) SetAcquisitionMode;  // 86
  decltype(&DrvSetOption) SetOption;                    // 113
  decltype(&DrvSetScanList) SetScanList;                // 64
  decltype(&DrvSetStartCondition) SetStartCondition;    // 87
  decltype(&DrvSetRunMode) SetRunMode;                  // 71
  decltype(&DrvSetScanPeriod) SetScanPeriod;            // 85
  decltype(&DrvQuery) Query;                            // 15
  decltype(&DrvSetupTransfer) SetupTransfer;            // 77
  decltype(&DrvStartTransfer) StartTransfer;            // 78
  decltype(&DrvArm) Arm;                                // 75
  decltype(&DrvGetTransferStatus) GetTransferStatus;    // 80
  decltype(&DrvReadScans) ReadScans;                    // 84
  decltype(&DrvDisarm) Disarm;                          // 76
  decltype(&DrvStopTransfer) StopTransfer;              // 79
  decltype(&DrvWriteDigital) WriteDigital;              // 42
  decltype(&DrvGetErrorText) GetErrorText;              // 16
};

struct DriverOperation {
  int ordinal;
  const char* name;
};

// The ordinals in the order of the DriverApi fields. VRNXX_import.def, from
// which the Windows build makes its import library and the simulated
// driver's exports, must list the same.
inline constexpr DriverOperation kDriverOperations[] = {
    {5, "DrvPreOpen"},
    {2, "DrvOpen"},
    {3, "DrvClose"},
    {17, "DrvGetDeviceCount"},
    {14, "DrvGetDeviceList"},
    {21, "DrvAddDevice"},
    {86, "DrvSetAcquisitionMode"},
    {113, "DrvSetOption"},
    {64, "DrvSetScanList"},
    {87, "DrvSetStartCondition"},
    {71, "DrvSetRunMode"},
    {85, "DrvSetScanPeriod"},
    {15, "DrvQuery"},
    {77, "DrvSetupTransfer"},
    {78, "DrvStartTransfer"},
    {75, "DrvArm"},
    {80, "DrvGetTransferStatus"},
    {84, "DrvReadScans"},
    {76, "DrvDisarm"},
    {79, "DrvStopTransfer"},
    {42, "DrvWriteDigital"},
    {16, "DrvGetErrorText"},
};

// The bound table the engine calls through.
extern VRNX_INTERNAL const DriverApi Driver;
