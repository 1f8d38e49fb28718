// The one acquisition's parameters and state, and its configuration: every
// unit in use attached, one driver handle over all of them, one scan list
// built unit by unit from the registry, and the scan period.
#include <cstring>

#include "driver/driver_api.h"
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "host/dll_variables.h"

AcquisitionParameters Acquisition{100.0f, 10.0f, 1000, 0, 1, 1, 1, 1};
std::atomic<AcquisitionState> EngineState{AcquisitionState::Idle};
std::atomic<int32_t> PendingError{0};
int32_t AcquisitionHandle = 0;
std::atomic<bool> AcquisitionHandleOpen{false};
ScanMapEntry ScanMap[kMaxModuleKeys] = {};
int32_t ScanLength = 0;
const char RateUnitNames[4][25] = {"Hz", "mSec", "Sec", "Min"};

namespace {

constexpr char kGenericHandleName[] = "VRNX";
// Driver periods are in units of 0.000001 ms.
constexpr float kDriverPeriodPerMs = 1000000.0f;
constexpr float kMsPerDriverPeriod = 0.000001f;
// Asking for one microsecond makes the driver report the shortest period.
constexpr float kShortestPeriodRequest = 1000.0f;

// Handle options (target 1, scope 1).
constexpr int kOptionContinuousCalibration = 7;
constexpr int kOptionOverrangeProtection = 8;
// Per-entry counter options (scope 0).
constexpr int kCounterOptionEdge = 0;
constexpr int kCounterOptionDebounce = 1;
constexpr int kPortEntryFlags = 1;
constexpr int kCounterEntryFlag = 1;
constexpr int32_t kDebounceMask = 3;
constexpr int32_t kEdgeMask = 8;

struct CounterOption {
  int option;
  float value;
};
struct CounterTypeOptions {
  int32_t typeFlag;
  CounterOption options[4];
  int optionCount;
};
// Totalize also repeats the edge option with bit 16 set; that one depends on
// the setting and is added where the options are sent.
constexpr CounterTypeOptions kCounterTypeOptions[] = {
    {0x20000, {{4, 0.0f}}, 1},
    {0x40000, {{4, 16.0f}}, 1},
    {0x80000, {{4, 0.0f}, {2, 0.0f}, {3, 1000.0f}, {5, 1.0f}}, 4},
    {0x100000, {{4, 10.0f}}, 1},
    {0x200000, {{4, 2.0f}}, 1},
};
constexpr int32_t kTotalizeTypeFlag = 0x40000;
constexpr int32_t kTotalizeEdgeBit = 16;

struct ScanList {
  int32_t entries[kMaxScanEntries];
  int32_t gains[kMaxScanEntries];
  int32_t flags[kMaxScanEntries];
  int32_t length;
};
ScanList Scan{};

int32_t EntryFor(int32_t ordinal, int32_t channelNumber) { return (ordinal << 16) | channelNumber; }

// Appends one entry; a scan already at the table size takes no more.
bool AppendEntry(int32_t entry, int32_t gain, int32_t flags) {
  if (Scan.length >= kMaxScanEntries) return false;
  Scan.entries[Scan.length] = entry;
  Scan.gains[Scan.length] = gain;
  Scan.flags[Scan.length] = flags;
  ++Scan.length;
  ScanLength = Scan.length;
  return true;
}

bool AppendModuleEntry(int32_t key, int32_t entry, int32_t gain, int32_t flags) {
  const int32_t position = Scan.length;
  if (!AppendEntry(entry, gain, flags)) return false;
  if (ScanMap[key].count == 0) ScanMap[key].first = position;
  ++ScanMap[key].count;
  return true;
}

void AddAnalogEntries(int unit, int32_t ordinal, int32_t key) {
  const AnalogChannelTable& table = UnitTable.Analog[unit];
  for (int row = 0; row < kAnalogRows; ++row) {
    for (int c = 0; c < kAnalogConfigurations; ++c) {
      if (table.Owner[row][c] != key) continue;
      const int slot = c == static_cast<int>(InputConfiguration::SingleEndedHigh) ? 1 : 0;
      AppendModuleEntry(key, EntryFor(ordinal, row + 1), table.Gain[row][slot],
                        table.Flags[row][slot]);
    }
  }
}

// One entry per 8-line port up to the highest owned line; the second entry
// repeats port 1 when no line of port 2 is owned.
void AddPortEntries(int unit, int32_t ordinal, bool& refused) {
  const DigitalLineTable& table = UnitTable.Digital[unit];
  int highest = 0;
  bool port2Owned = false;
  for (int line = 0; line < kDigitalLines; ++line) {
    if (table.Owner[line] == 0) continue;
    highest = line;
    if (line >= 8 && line < 16) port2Owned = true;
  }
  const int ports = highest / 8 + 1;
  // All ports or none: the digital modules read them from their first on.
  if (Scan.length + ports > kMaxScanEntries) {
    refused = true;
    return;
  }
  for (const int32_t key : UnitTable.ModuleSlots[unit][static_cast<int>(ModuleKind::Digital)]) {
    if (key != 0) ScanMap[key].first = Scan.length;
  }
  for (int port = 0; port < ports; ++port) {
    const int32_t channel = (port == 1 && !port2Owned) ? 1 : port + 1;
    AppendEntry(EntryFor(ordinal, channel), 0, kPortEntryFlags);
  }
}

void AddDigitalLines(int unit, int32_t ordinal, int32_t key, bool& portsBuilt, bool& portsRefused) {
  const DigitalLineTable& table = UnitTable.Digital[unit];
  for (int line = 0; line < kDigitalLines; ++line) {
    if (table.Owner[line] != key) continue;
    if (!portsBuilt && !portsRefused && (table.Flags[line] & kDigitalOutputFlag) == 0) {
      AddPortEntries(unit, ordinal, portsRefused);
      portsBuilt = !portsRefused;
    }
    // Without its ports in the scan the module has no positions to read.
    if (!portsRefused) ++ScanMap[key].count;
  }
}

void SendCounterOptions(int32_t entry, int32_t typeFlag, int32_t setting) {
  const int h = AcquisitionHandle;
  Driver.SetOption(h, entry, 0, kCounterOptionDebounce,
                   static_cast<float>(setting & kDebounceMask));
  Driver.SetOption(h, entry, 0, kCounterOptionEdge, static_cast<float>(setting & kEdgeMask));
  for (const CounterTypeOptions& type : kCounterTypeOptions) {
    if (type.typeFlag != typeFlag) continue;
    for (int i = 0; i < type.optionCount; ++i) {
      Driver.SetOption(h, entry, 0, type.options[i].option, type.options[i].value);
    }
  }
  if (typeFlag == kTotalizeTypeFlag) {
    Driver.SetOption(h, entry, 0, kCounterOptionEdge,
                     static_cast<float>((setting & kEdgeMask) | kTotalizeEdgeBit));
  }
}

void AddCounterEntries(int unit, int32_t ordinal, int32_t key) {
  const CounterTable& table = UnitTable.Counters[unit];
  for (int m = 0; m < kCounters; ++m) {
    if (table.Owner[m] != key) continue;
    const int32_t entry = EntryFor(ordinal, m + 1);
    if (AppendModuleEntry(key, entry, 0, table.Flags[m] | kCounterEntryFlag)) {
      SendCounterOptions(entry, table.Flags[m], table.Setting[m]);
    }
  }
}

void BuildScan() {
  std::memset(ScanMap, 0, sizeof(ScanMap));
  ScanLength = 0;
  Scan.length = 0;
  int visited = 0;
  for (int unit = 0; unit < kMaxUnits && visited < UnitTable.BoundModuleTotal; ++unit) {
    const UnitRecord& record = UnitTable.Units[unit];
    if (record.Name[0] == '\0') continue;
    const int32_t ordinal = record.DriverOrdinal;
    bool portsBuilt = false;
    bool portsRefused = false;
    for (int kind = 0; kind < 3; ++kind) {
      for (const int32_t key : UnitTable.ModuleSlots[unit][kind]) {
        if (key == 0 || !IsModuleKey(key)) continue;
        ++visited;
        switch (static_cast<ModuleKind>(kind)) {
          case ModuleKind::Analog:
            AddAnalogEntries(unit, ordinal, key);
            break;
          case ModuleKind::Digital:
            AddDigitalLines(unit, ordinal, key, portsBuilt, portsRefused);
            break;
          case ModuleKind::Counter:
            AddCounterEntries(unit, ordinal, key);
            break;
        }
      }
    }
  }
}

bool IsListedDevice(const char* name) {
  for (uint32_t i = 0; i < DeviceList.Count && i < kMaxListedDevices; ++i) {
    if (std::strncmp(DeviceList.Names[i], name, kDeviceNameSize) == 0) return true;
  }
  return false;
}

// The first named record whose device is not attached; -1 when all are.
// Devices are mostly listed in the order of the records, so each record is
// first compared with the name after the one the last record matched; only
// a record not found there is looked for in the whole list.
int FindMissingUnit() {
  const uint32_t listed =
      DeviceList.Count < kMaxListedDevices ? DeviceList.Count : kMaxListedDevices;
  uint32_t next = 0;
  int seen = 0;
  for (int unit = 0; unit < kMaxUnits && seen < UnitTable.UnitsInUse; ++unit) {
    const char* name = UnitTable.Units[unit].Name;
    if (name[0] == '\0') continue;
    ++seen;
    if (next < listed && DeviceNamesEqual(DeviceList.Names[next], name)) {
      ++next;
      continue;
    }
    if (!IsListedDevice(name)) return unit;
  }
  return -1;
}

void AddUnitsToHandle() {
  int32_t ordinal = 0;
  for (int unit = 0; unit < kMaxUnits && ordinal < UnitTable.UnitsInUse; ++unit) {
    UnitRecord& record = UnitTable.Units[unit];
    if (record.Name[0] == '\0') continue;
    Driver.AddDevice(record.Name);
    record.DriverOrdinal = ordinal++;
  }
}

// With the host's block size the run takes the host's current value: the
// host may have changed it since the parameters were set. A running or
// arming acquisition keeps the size its buffer was made for.
void TakeHostBlockSize() {
  if (Acquisition.BlockSizeSetting == 0) {
    Acquisition.BlockSize = static_cast<int32_t>(uiGlobalBlockSize);
  }
}

// Lists the attached devices; the first unit record whose device is not
// among them becomes CurrentDeviceName. Whether there was one.
bool NameFirstMissingUnit() {
  EnumerateDevices(0, ModuleKind::Analog, 0, DeviceList.Names, &DeviceList.Count, nullptr, 1);
  const int missing = FindMissingUnit();
  if (missing < 0) return false;
  std::memcpy(CurrentDeviceName, UnitTable.Units[missing].Name, kDeviceNameSize);
  return true;
}

int ConfigureSteps(float requestedPeriodMs, int32_t stopFirst) {
  if (stopFirst != 0) StopAndReturnToIdle();
  switch (CurrentState()) {
    case AcquisitionState::Running:
    case AcquisitionState::Arming:
      return 0;
    case AcquisitionState::ReadyToRun:
      TakeHostBlockSize();
      return 0;
    case AcquisitionState::HardwareDetected:
      return kMsgInvalidChannel;
    case AcquisitionState::Failed:
      // The failed run has released the driver; Idle makes the attachment
      // check ask the driver rather than list the unit records.
      PublishState(AcquisitionState::Idle);
      break;
    default:
      break;
  }
  TakeHostBlockSize();

  if (NameFirstMissingUnit()) {
    PublishState(AcquisitionState::Idle);
    return kMsgVornexNotFound;
  }
  PublishState(AcquisitionState::HardwareDetected);

  Driver.PreOpen(0);
  if (AcquisitionHandleOpen.exchange(false)) Driver.Close(AcquisitionHandle);
  AcquisitionHandle = Driver.Open(kGenericHandleName);
  AcquisitionHandleOpen.store(true);
  const int h = AcquisitionHandle;
  AddUnitsToHandle();
  Driver.SetAcquisitionMode(h, 2, 0);
  Driver.SetOption(h, 1, 1, kOptionContinuousCalibration,
                   static_cast<float>(Acquisition.ContinuousCalibration));
  Driver.SetOption(h, 1, 1, kOptionOverrangeProtection,
                   static_cast<float>(Acquisition.OverrangeProtection));

  BuildScan();
  if (Scan.length == 0) return kMsgInvalidChannel;
  // Its answer is not a success value the driver promises: a list it did
  // not take shows at the period, the transfer or the arming, whose answers
  // are examined. The arrays hold Scan.length entries (BuildScan's bound).
  Driver.SetScanList(h, Scan.entries, Scan.gains, Scan.flags, Scan.length);

  int cells[7] = {0, 0, 1, 0, 0, 0, 1};
  Driver.SetStartCondition(h, &cells[0], &cells[1], &cells[2], &cells[3], &cells[4], &cells[5],
                           &cells[6], 1, "+");
  Driver.SetRunMode(h, 2, 0, 1);

  float shortest = 0.0f;
  int r = Driver.SetScanPeriod(h, 0, 1, kShortestPeriodRequest, &shortest);
  shortest = shortest * kMsPerDriverPeriod;
  float achieved = 0.0f;
  if (r == 0) {
    int calibrationTimeMs = Acquisition.CalibrationTimeMs;
    Driver.Query(h, 1, 50, &calibrationTimeMs);
    Acquisition.CalibrationTimeMs = calibrationTimeMs;
    r = Driver.SetScanPeriod(h, 0, 1, requestedPeriodMs * kDriverPeriodPerMs, &achieved);
    achieved = achieved * kMsPerDriverPeriod;
  }
  if (r != 0) return TranslateDriverCode(r, DriverCodeContext::ArmOrConfigure);
  Acquisition.SamplePeriodMs = achieved;
  Acquisition.MinimumScanPeriodMs = shortest;
  PublishState(AcquisitionState::ReadyToRun);
  return 0;
}

}  // namespace

int32_t TranslateDriverCode(int32_t code, DriverCodeContext context) {
  struct Translation {
    int32_t code;
    int32_t message;
    bool armOrConfigure;
    bool fetch;
  };
  static constexpr Translation kTranslations[] = {
      {kDrvDeviceNotFoundA, kMsgVornexNotFound, true, true},
      {kDrvDeviceNotFoundB, kMsgVornexNotFound, true, true},
      {kDrvDeviceNotFoundC, kMsgVornexNotFound, true, true},
      {kDrvInvalidChannelA, kMsgInvalidChannel, true, false},
      {kDrvInvalidChannelB, kMsgInvalidChannel, true, false},
      {kDrvBufferOverrunA, kMsgBufferOverrun, false, true},
      {kDrvBufferOverrunB, kMsgBufferOverrun, false, true},
  };
  for (const Translation& t : kTranslations) {
    const bool applies = context == DriverCodeContext::Fetch ? t.fetch : t.armOrConfigure;
    if (t.code == code && applies) return t.message;
  }
  return code;
}

void NameUnitGoneFromRun() {
  char lastNamed[kDeviceNameSize];
  std::memcpy(lastNamed, CurrentDeviceName, kDeviceNameSize);
  // Idle: the run has released the driver, and only then does the
  // enumeration ask the driver which devices are attached.
  PublishState(AcquisitionState::Idle);
  if (!NameFirstMissingUnit()) std::memcpy(CurrentDeviceName, lastNamed, kDeviceNameSize);
}

void ReturnToIdle() {
  const AcquisitionState state = CurrentState();
  if (state == AcquisitionState::Running) {
    StopAcquisition(0, ModuleKind::Analog, 0);
    return;
  }
  // Only the arming thread moves the state on from Arming; in any other
  // state it has ended, so Idle may be stored plainly. A change made while
  // it arms is kept for the run it ends in.
  if (state == AcquisitionState::Arming) {
    RunConfigurationStale = true;
    return;
  }
  PublishState(AcquisitionState::Idle);
}

// After a stop the state can no longer be Arming, and no other state leads
// back to it without the host thread.
void StopAndReturnToIdle() {
  const AcquisitionState state = CurrentState();
  if (state == AcquisitionState::Running || state == AcquisitionState::Arming) {
    StopAcquisition(0, ModuleKind::Analog, 0);
  }
  PublishState(AcquisitionState::Idle);
}

int GetAcquisitionParameters(int32_t, ModuleKind, int32_t, float* periodMs,
                             int32_t* calibrationTimeMs, int32_t* rateUnit,
                             int32_t* blockSizeSetting, int32_t* overrangeProtection,
                             int32_t* continuousCalibration) {
  if (periodMs != nullptr) *periodMs = Acquisition.SamplePeriodMs;
  if (calibrationTimeMs != nullptr) *calibrationTimeMs = Acquisition.CalibrationTimeMs;
  if (rateUnit != nullptr) *rateUnit = Acquisition.RateUnit;
  if (blockSizeSetting != nullptr) *blockSizeSetting = Acquisition.BlockSizeSetting;
  if (overrangeProtection != nullptr) *overrangeProtection = Acquisition.OverrangeProtection;
  if (continuousCalibration != nullptr) *continuousCalibration = Acquisition.ContinuousCalibration;
  return 1;
}

int SetAcquisitionParameters(int32_t, ModuleKind, int32_t, float periodMs,
                             int32_t calibrationTimeMs, int32_t rateUnit, int32_t blockSizeSetting,
                             int32_t overrangeProtection, int32_t continuousCalibration) {
  ReturnToIdle();
  Acquisition.SamplePeriodMs = periodMs;
  Acquisition.CalibrationTimeMs = calibrationTimeMs;
  Acquisition.RateUnit = rateUnit;
  Acquisition.BlockSizeSetting = blockSizeSetting;
  Acquisition.OverrangeProtection = overrangeProtection;
  Acquisition.ContinuousCalibration = continuousCalibration;
  Acquisition.BlockSize =
      blockSizeSetting != 0 ? blockSizeSetting : static_cast<int32_t>(uiGlobalBlockSize);
  return 1;
}

int ConfigureAcquisition(int32_t, ModuleKind, int32_t, float requestedPeriodMs,
                         float* achievedPeriodMs, float* minimumPeriodMs, int32_t stopFirst) {
  const int result = ConfigureSteps(requestedPeriodMs, stopFirst);
  if (achievedPeriodMs != nullptr) *achievedPeriodMs = Acquisition.SamplePeriodMs;
  if (minimumPeriodMs != nullptr) *minimumPeriodMs = Acquisition.MinimumScanPeriodMs;
  return result;
}

void ResetEngineForTests() {
  ResetRegistry();
  ResetRun();
  Acquisition = AcquisitionParameters{100.0f, 10.0f, 1000, 0, 1, 1, 1, 1};
  EngineState.store(AcquisitionState::Idle);
  PendingError.store(0);
  AcquisitionHandle = 0;
  AcquisitionHandleOpen.store(false);
  std::memset(ScanMap, 0, sizeof(ScanMap));
  ScanLength = 0;
  Scan.length = 0;
}
