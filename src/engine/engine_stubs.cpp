// Placeholder definitions until the engine lands; the engine's own files
// replace this one.
#include "engine/engine.h"

// Gives the registry and run variables their load-time values and answers engine calls with fixed
// results. The functions ignore their arguments, write no output parameter and leave the state at
// Idle, so a caller sees only the return value.
UnitTableData UnitTable{};
DeviceListData DeviceList{};
int32_t AttachedDeviceCount = 0;
char CurrentDeviceName[kDeviceNameSize] = {};
int32_t DeviceSelected = 0;
// Filled in member order, so reordering the struct shifts these values silently; 100 ms in rate
// unit 0 is 1000 / 100 = 10 Hz.
AcquisitionParameters Acquisition{100.0f, 10.0f, 1000, 0, 1, 1, 1, 1};
std::atomic<AcquisitionState> EngineState{AcquisitionState::Idle};
std::atomic<int32_t> PendingError{0};
std::atomic<int32_t> StartTimeMs{0};
std::atomic<float*> ScanBuffer{nullptr};
int32_t AcquisitionHandle = 0;
ScanMapEntry ScanMap[kMaxModuleKeys] = {};
int32_t ScanLength = 0;
int32_t LeadModuleKey = 0;
int32_t LastFetchCount = 0;
const char RateUnitNames[4][25] = {"Hz", "mSec", "Sec", "Min"};

// A bind succeeds by returning its key; valid keys start at 1, so 0 reads as refused.
int BindModuleToUnit(int32_t*, ModuleKind, int32_t, char*, int32_t) { return 0; }
int ReleaseModuleFromUnit(int32_t, ModuleKind, int32_t) { return 0; }
int EnumerateDevices(int32_t, ModuleKind, int32_t, char (*)[kDeviceNameSize], uint32_t*, int32_t*,
                     int32_t) {
  return 1;
}
int ClaimChannel(int32_t, ModuleKind, int32_t, int32_t, int32_t, int32_t) { return 1; }
int FreeChannel(int32_t, ModuleKind, int32_t, int32_t, int32_t, int32_t) { return 1; }
int GetChannelTable(int32_t, ModuleKind, int32_t, int32_t*) { return 1; }
int GetAcquisitionParameters(int32_t, ModuleKind, int32_t, float*, int32_t*, int32_t*, int32_t*,
                             int32_t*, int32_t*) {
  return 1;
}
int SetAcquisitionParameters(int32_t, ModuleKind, int32_t, float, int32_t, int32_t, int32_t,
                             int32_t, int32_t) {
  return 1;
}
int ConfigureAcquisition(int32_t, ModuleKind, int32_t, float, float*, float*, int32_t) {
  // Above 2000, hence a message id: kMsgInvalidChannel.
  return 2104;
}
// kMsgImproperSetup, so ReportModeFor picks message mode; no buffer is handed out.
int StartAcquisition(int32_t, ModuleKind, int32_t, float**) { return 2108; }
int StopAcquisition(int32_t, ModuleKind, int32_t) { return 0; }
int FetchScanBlock(int32_t, ModuleKind, int32_t, int32_t*, int32_t*, int32_t*, int32_t*) {
  // Tells the caller to stop the experiment.
  return -1;
}
int ReportAcquisitionError(int32_t, ModuleKind, int32_t, int32_t, int32_t) { return 1; }
int WriteDigitalLine(int32_t, ModuleKind, int32_t, int32_t, int32_t) { return -1; }
void ResetEngineForTests() {}
