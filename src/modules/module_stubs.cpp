// Placeholder definitions until the module classes land; their own files
// replace this one.
#include "modules/modules.h"

// These six have external linkage and module_messages.cpp defines them too, so a program can link
// only one of the two files.
ModuleRun ModuleRunState = ModuleRun::Idle;
uint32_t ModuleError = 0;
uint32_t ModuleBlockSize = 1;
float ActualPeriodMs = 100.0f;
float ScanOffsetMs = 10.0f;
float* SharedScanBuffer = nullptr;
// A zero entry marks a free place for PlaceIsFree, so the empty initialisers leave every place
// unclaimed. The three columns are the slots 0 to 2 it tests for an analog row.
int32_t AnalogInitialChannelTable[30][3] = {};
int32_t FrequencyInitialChannelTable[4] = {};
int32_t DigitalInputInitialChannelTable[32] = {};
int32_t DigitalOutputInitialChannelTable[32] = {};

void SetModuleRunDefaults() {}
// Message 1 gets 1, as in DispatchModuleMessage; any other, such as create (101), gets 0, the
// value OnCreate returns to refuse a module.
int VRNX_CDECL AnalogInputMessageHandler(ModuleRecord*, int message, int32_t, int32_t) {
  return message == 1 ? 1 : 0;
}
int VRNX_CDECL FrequencyInputMessageHandler(ModuleRecord*, int message, int32_t, int32_t) {
  return message == 1 ? 1 : 0;
}
int VRNX_CDECL DigitalInputMessageHandler(ModuleRecord*, int message, int32_t, int32_t) {
  return message == 1 ? 1 : 0;
}
int VRNX_CDECL DigitalOutputMessageHandler(ModuleRecord*, int message, int32_t, int32_t) {
  return message == 1 ? 1 : 0;
}
// Returns without reading the record or SharedScanBuffer, which no handler here ever fills.
int VRNX_CDECL AnalogInputProcessCallback(ModuleRecord*) { return 0; }
int VRNX_CDECL FrequencyInputProcessCallback(ModuleRecord*) { return 0; }
int VRNX_CDECL DigitalInputProcessCallback(ModuleRecord*) { return 0; }
int VRNX_CDECL DigitalOutputProcessCallback(ModuleRecord*) { return 0; }
