// The device registry and the one shared acquisition: units and the channels
// modules own on them, the acquisition parameters and state, configuration,
// the arming thread, block hand-out, error reporting and digital writes.
//
// Results: 0 success; above 2000 a message id of the string table; 2000 or
// less a driver code; -1 from a fetch or a digital write: stop the experiment.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "config/abi.h"
#include "driver/driver_api.h"

enum class ModuleKind : int32_t { Analog = 0, Digital = 1, Counter = 2 };

enum class InputConfiguration : int32_t {
  Differential = 0,
  SingleEndedLow = 1,
  SingleEndedHigh = 2
};

enum class AcquisitionState : int32_t {
  Idle = 0,
  HardwareDetected = 1,
  ReadyToRun = 2,
  Arming = 4,
  Running = 8,
  Failed = 16,
};

// Message ids of the string table.
enum MessageId : int32_t {
  kMsgInvalidDeviceName = 2101,
  kMsgVornexNotFound = 2102,
  kMsgVornexNotFoundReplacement = 2103,
  kMsgInvalidChannel = 2104,
  kMsgSampleRateChanged = 2105,
  kMsgMaxChannelsInUse = 2106,
  kMsgMaxUnitsInUse = 2107,
  kMsgImproperSetup = 2108,
  kMsgUnexpectedError = 2109,
  kMsgStopDuringCalibration = 2110,
  kMsgBufferOverrun = 2111,
  kMsgNoOutputChangeWhileScanning = 2112,
};

// ReportAcquisitionError modes.
inline constexpr int32_t kReportMessageId = 2001;
inline constexpr int32_t kReportDriverCode = 2002;
// The mode that goes with a code of either origin.
inline constexpr int32_t ReportModeFor(int32_t code) {
  return code > 2000 ? kReportMessageId : kReportDriverCode;
}

inline constexpr int kMaxUnits = 16;
inline constexpr int kModulesPerUnitAndKind = 16;
inline constexpr int kAnalogRows = 30;
inline constexpr int kAnalogConfigurations = 3;
inline constexpr int kDigitalLines = 32;
inline constexpr int kCounters = 4;
inline constexpr int kMaxModuleKeys = 128;
inline constexpr int kMaxScanEntries = 1536;
inline constexpr int kMaxListedDevices = 100;
inline constexpr int kDeviceNameSize = 64;

// Flag bits of an analog channel's flag word.
inline constexpr int32_t kAnalogDifferentialFlag = 0x8;
inline constexpr int32_t kAnalogHighInputFlag = 0x1000;
// Flag bit of a digital line: an output line.
inline constexpr int32_t kDigitalOutputFlag = 0x1;

inline constexpr InputConfiguration InputConfigurationOf(int32_t flags) {
  if (flags & kAnalogDifferentialFlag) return InputConfiguration::Differential;
  if (flags & kAnalogHighInputFlag) return InputConfiguration::SingleEndedHigh;
  return InputConfiguration::SingleEndedLow;
}
// The flag word of each configuration, indexed by it: what InputConfigurationOf
// reads back.
inline constexpr int32_t kAnalogConfigurationFlags[] = {kAnalogDifferentialFlag, 0,
                                                        kAnalogHighInputFlag};
static_assert(
    InputConfigurationOf(kAnalogConfigurationFlags[0]) == InputConfiguration::Differential &&
    InputConfigurationOf(kAnalogConfigurationFlags[1]) == InputConfiguration::SingleEndedLow &&
    InputConfigurationOf(kAnalogConfigurationFlags[2]) == InputConfiguration::SingleEndedHigh);

// ---------------------------------------------------------------------------
// Registry
struct UnitRecord {
  char Name[kDeviceNameSize];  // empty: free record
  int32_t DriverOrdinal;
};

struct AnalogChannelTable {
  int32_t Owner[kAnalogRows][kAnalogConfigurations];
  int32_t Gain[kAnalogRows][2];  // slot 1: SingleEndedHigh; slot 0: the others
  int32_t Flags[kAnalogRows][2];
};

struct DigitalLineTable {
  int32_t Owner[kDigitalLines];
  int32_t Flags[kDigitalLines];
};

struct CounterTable {
  int32_t Owner[kCounters];
  int32_t Flags[kCounters];
  int32_t Setting[kCounters];
};

struct UnitTableData {
  UnitRecord Units[kMaxUnits];
  int32_t UnitsInUse;
  int32_t ModuleSlots[kMaxUnits][3][kModulesPerUnitAndKind];
  int32_t ModuleCounts[kMaxUnits][3];
  int32_t BoundModuleTotal;
  AnalogChannelTable Analog[kMaxUnits];
  DigitalLineTable Digital[kMaxUnits];
  CounterTable Counters[kMaxUnits];
};

struct DeviceListData {
  char Names[kMaxListedDevices][kDeviceNameSize];
  uint32_t Count;
};

// Device names are 64-byte texts compared byte by byte, case-sensitive, up
// to the terminator; the family's names begin with "VRNX".
inline constexpr char kFamilyPrefix[] = "VRNX";
// Copies at most 63 characters into a 64-byte name and zeroes the rest:
// names from the driver or a stored block are not trusted to be terminated.
void CopyDeviceName(char* dst, const char* src);
bool DeviceNamesEqual(const char* a, const char* b);
bool HasFamilyPrefix(const char* name);

extern UnitTableData UnitTable;
extern DeviceListData DeviceList;
extern int32_t AttachedDeviceCount;
extern char CurrentDeviceName[kDeviceNameSize];
extern int32_t DeviceSelected;

int BindModuleToUnit(int32_t* unitOut, ModuleKind kind, int32_t key, char* name, int32_t ask);
int ReleaseModuleFromUnit(int32_t unit, ModuleKind kind, int32_t key);
int EnumerateDevices(int32_t unit, ModuleKind kind, int32_t key, char (*names)[kDeviceNameSize],
                     uint32_t* count, int32_t* index, int32_t fill);
int ClaimChannel(int32_t unit, ModuleKind kind, int32_t key, int32_t channel, int32_t value,
                 int32_t flags);
int FreeChannel(int32_t unit, ModuleKind kind, int32_t key, int32_t channel, int32_t value,
                int32_t flags);
// dst holds 90 (Analog, channel-major), 32 (Digital) or 4 (Counter) owners.
int GetChannelTable(int32_t unit, ModuleKind kind, int32_t key, int32_t* dst);

// ---------------------------------------------------------------------------
// Acquisition parameters, configuration and state
struct AcquisitionParameters {
  float SamplePeriodMs;           // [100.0]
  float MinimumScanPeriodMs;      // [10.0]
  int32_t CalibrationTimeMs;      // [1000]
  int32_t RateUnit;               // [0] 0 Hz, 1 mSec, 2 Sec, 3 Min
  int32_t BlockSizeSetting;       // [1] 0: the host's uiGlobalBlockSize
  int32_t BlockSize;              // [1] effective scans per block
  int32_t OverrangeProtection;    // [1]
  int32_t ContinuousCalibration;  // [1]
};

struct ScanMapEntry {
  int32_t first;
  int32_t count;
};

extern AcquisitionParameters Acquisition;
// Shared with the arming thread: it stores StartTimeMs, PendingError and
// ScanBuffer before the state value that publishes them.
extern VRNX_INTERNAL std::atomic<AcquisitionState> EngineState;
extern std::atomic<int32_t> PendingError;
extern VRNX_INTERNAL std::atomic<int32_t> StartTimeMs;
extern VRNX_INTERNAL std::atomic<float*> ScanBuffer;
extern VRNX_INTERNAL int32_t AcquisitionHandle;
extern VRNX_INTERNAL ScanMapEntry ScanMap[kMaxModuleKeys];
extern VRNX_INTERNAL int32_t ScanLength;
extern VRNX_INTERNAL int32_t LeadModuleKey;
extern VRNX_INTERNAL int32_t LastFetchCount;
// Scans per block of the run that StartAcquisition began: the scan buffer was
// sized with it, so a later change of the parameters cannot outgrow it.
extern VRNX_INTERNAL int32_t RunBlockSize;
// Runs begun since load: what a module works out for a run is kept with the
// run's number.
extern VRNX_INTERNAL uint32_t RunNumber;
// Blocks the lead's fetches brought into ScanBuffer since load, and their
// number when the current run began. Never reset, so a module that has had
// every block up to BlocksFetched has nothing new, whichever run it last
// saw. Host thread only.
extern VRNX_INTERNAL uint32_t BlocksFetched;
extern VRNX_INTERNAL uint32_t RunFirstBlock;

// Rate unit names, one 25-byte cell per RateUnit.
extern const char RateUnitNames[4][25];

int GetAcquisitionParameters(int32_t unit, ModuleKind kind, int32_t key, float* periodMs,
                             int32_t* calibrationTimeMs, int32_t* rateUnit,
                             int32_t* blockSizeSetting, int32_t* overrangeProtection,
                             int32_t* continuousCalibration);
int SetAcquisitionParameters(int32_t unit, ModuleKind kind, int32_t key, float periodMs,
                             int32_t calibrationTimeMs, int32_t rateUnit, int32_t blockSizeSetting,
                             int32_t overrangeProtection, int32_t continuousCalibration);
int ConfigureAcquisition(int32_t unit, ModuleKind kind, int32_t key, float requestedPeriodMs,
                         float* achievedPeriodMs, float* minimumPeriodMs, int32_t stopFirst);

// ---------------------------------------------------------------------------
// Run
int StartAcquisition(int32_t unit, ModuleKind kind, int32_t key, float** bufferOut);
int StopAcquisition(int32_t unit, ModuleKind kind, int32_t key);
int FetchScanBlock(int32_t unit, ModuleKind kind, int32_t key, int32_t* first, int32_t* count,
                   int32_t* scanLength, int32_t* startTimeMs);
// For FinishDlabDLL: no arming thread may be left inside the library when it
// is unloaded. Waits (silently) until the arming ends and the thread is gone,
// then releases a run nobody stopped and closes a handle a configuration left
// open, so the driver handle and the host's scan buffer do not outlive the
// extension.
void EndAcquisitionForUnload();
// The two halves of FetchScanBlock that the process callbacks call directly,
// so that a poll with nothing new costs a few loads. While Running, the
// lead's fetch: -1 (stop), 0 (no block) or the scans read into ScanBuffer.
int FetchLeadBlock();
// FetchLeadBlock in two steps, the first inline in the lead's callback: the
// driver's transfer status. False when no whole block is waiting, the
// answer of nearly every poll; else true, and *result is the status call's
// result, for ReadLeadBlock to read the block or end the run with.
inline bool LeadBlockWaiting(int* result) {
  int state;  // the driver's transfer state; not looked at
  int available = 0;
  const int s = Driver.GetTransferStatus(AcquisitionHandle, &state, &available);
  if (s == 0 && available < RunBlockSize) {
    // The host polls all the time: an idle poll writes nothing that holds.
    if (LastFetchCount != 0) LastFetchCount = 0;
    return false;
  }
  *result = s;
  return true;
}
// -1 (stop), 0 (no block) or the scans read into ScanBuffer.
int ReadLeadBlock(int statusResult);
// In any other state: -1 when idle or failed (a failure reported), else 0.
int FetchOutsideRun();

// ---------------------------------------------------------------------------
// Reporting and digital writes
int ReportAcquisitionError(int32_t unit, ModuleKind kind, int32_t key, int32_t mode, int32_t code);
int WriteDigitalLine(int32_t unit, ModuleKind kind, int32_t key, int32_t line, int32_t value);

// Back to the state at load: empty registry, parameters at their defaults.
// For the tests and the simulated host, which load the extension once.
void ResetEngineForTests();
