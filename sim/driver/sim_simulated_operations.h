// The simulated units' own answers to the driver's operations, under names
// of their own: sim_operations.cpp defines them; sim_dispatch.cpp exports
// the operations and sends each call to them, to a recording or to a replay.
// Included before anything else includes driver/driver_api.h.
#pragma once

#define DrvPreOpen SimulatedDrvPreOpen
#define DrvOpen SimulatedDrvOpen
#define DrvClose SimulatedDrvClose
#define DrvGetDeviceCount SimulatedDrvGetDeviceCount
#define DrvGetDeviceList SimulatedDrvGetDeviceList
#define DrvAddDevice SimulatedDrvAddDevice
#define DrvSetAcquisitionMode SimulatedDrvSetAcquisitionMode
#define DrvSetOption SimulatedDrvSetOption
#define DrvSetScanList SimulatedDrvSetScanList
#define DrvSetStartCondition SimulatedDrvSetStartCondition
#define DrvSetRunMode SimulatedDrvSetRunMode
#define DrvSetScanPeriod SimulatedDrvSetScanPeriod
#define DrvQuery SimulatedDrvQuery
#define DrvSetupTransfer SimulatedDrvSetupTransfer
#define DrvStartTransfer SimulatedDrvStartTransfer
#define DrvArm SimulatedDrvArm
#define DrvGetTransferStatus SimulatedDrvGetTransferStatus
#define DrvReadScans SimulatedDrvReadScans
#define DrvDisarm SimulatedDrvDisarm
#define DrvStopTransfer SimulatedDrvStopTransfer
#define DrvWriteDigital SimulatedDrvWriteDigital
#define DrvGetErrorText SimulatedDrvGetErrorText

#include "driver/driver_api.h"
