// The four module classes as the host sees them, and the run values all
// modules of all classes share.
#pragma once

#include <cstdint>

#include "config/abi.h"
#include "engine/module_run.h"
#include "host/host_records.h"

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
