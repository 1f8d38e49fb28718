// The four module classes as the host sees them, and the run values all
// modules of all classes share.
#pragma once

#include <cstdint>

#include "config/abi.h"
#include "host/host_records.h"

enum class ModuleRun : uint32_t {
  Idle = 0,
  Configured = 2,
  Running = 4,
  ErrorPending = 8,
  Failed = 16,
};

// Module run values, one set for the whole extension (host thread only).
extern VRNX_INTERNAL ModuleRun ModuleRunState;
extern uint32_t ModuleError;
extern VRNX_INTERNAL uint32_t ModuleBlockSize;
extern VRNX_INTERNAL float ActualPeriodMs;
extern VRNX_INTERNAL float ScanOffsetMs;
extern VRNX_INTERNAL float* SharedScanBuffer;

// The defaults start-up sets.
void SetModuleRunDefaults();

// Class-wide copies of a unit's ownership table, shared by the class's
// create and restore handlers and its settings dialog.
extern int32_t AnalogInitialChannelTable[30][3];
extern int32_t FrequencyInitialChannelTable[4];
extern int32_t DigitalInputInitialChannelTable[32];
extern int32_t DigitalOutputInitialChannelTable[32];

int VRNX_CDECL AnalogInputMessageHandler(ModuleRecord* record, int message, int32_t p3, int32_t p4);
int VRNX_CDECL FrequencyInputMessageHandler(ModuleRecord* record, int message, int32_t p3,
                                            int32_t p4);
int VRNX_CDECL DigitalInputMessageHandler(ModuleRecord* record, int message, int32_t p3,
                                          int32_t p4);
int VRNX_CDECL DigitalOutputMessageHandler(ModuleRecord* record, int message, int32_t p3,
                                           int32_t p4);

int VRNX_CDECL AnalogInputProcessCallback(ModuleRecord* record);
int VRNX_CDECL FrequencyInputProcessCallback(ModuleRecord* record);
int VRNX_CDECL DigitalInputProcessCallback(ModuleRecord* record);
int VRNX_CDECL DigitalOutputProcessCallback(ModuleRecord* record);
