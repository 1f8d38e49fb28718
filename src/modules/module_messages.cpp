// The host's module messages, answered once for the four classes; each
// class's descriptor carries the points in which they differ.
#include <cmath>
#include <cstring>

#include "engine/user_dialogs.h"
#include "host/dll_variables.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "modules/module_family.h"

using namespace settings_layout;

ModuleRun ModuleRunState = ModuleRun::Idle;
uint32_t ModuleError = 0;
uint32_t ModuleBlockSize = 1;
float ActualPeriodMs = 100.0f;
float ScanOffsetMs = 10.0f;
float* SharedScanBuffer = nullptr;

namespace {

// A preparation left the modules Failed with its unit missing: nothing will
// acquire, so the start asks the host to stop its experiment, once. The
// preparation itself does not: the host is only preparing then.
bool StopOwedAtStart = false;

void SetRunIdle() {
  ModuleRunState = ModuleRun::Idle;
  StopOwedAtStart = false;
}

}  // namespace

void SetModuleRunDefaults() {
  ActualPeriodMs = 100.0f;
  ScanOffsetMs = 10.0f;
  ModuleBlockSize = 1;
  SetRunIdle();
  ModuleError = 0;
}

namespace {

inline constexpr int kMsgNothing = 1;
inline constexpr int kMsgCreate = 101;
inline constexpr int kMsgDelete = 102;
inline constexpr int kMsgOpenSettings = 103;
inline constexpr int kMsgSaveParameters = 104;
inline constexpr int kMsgRestore = 105;
inline constexpr int kMsgStart = 106;
inline constexpr int kMsgStop = 107;
inline constexpr int kMsgPrepareOutput = 201;

// The enumeration's list for the unit check; static like all engine tables.
char UnitCheckNames[kMaxListedDevices][kDeviceNameSize];

bool PlaceInTable(const ModuleFamily& f, uint32_t channelNumber) {
  return channelNumber >= 1 && channelNumber <= static_cast<uint32_t>(f.placeCount);
}

// The output record and channel run record of channel i, or null.
OutputChannelRecord* OutputOf(const ModuleRecord* record, int i) {
  return ModuleOutputChannel(record, static_cast<std::size_t>(i));
}
ChannelRunRecord* RunRecordOf(const ModuleRecord* record, int i) {
  return ModuleChannelRun(record, static_cast<std::size_t>(i));
}

void ResetChannelCounters(const ModuleFamily& f, const ModuleRecord* record) {
  PlanHandOut(f, record);
  const int n = ChannelCount(f, record);
  for (int i = 0; i < n; ++i) {
    if (auto* out = OutputOf(record, i)) SetOutputSampleDistance(out, ActualPeriodMs / 1000.0);
    if (auto* run = RunRecordOf(record, i)) {
      SetSamplesDelivered(run, 0);
      SetActivityPhase(run, 0);
    }
  }
}

// Claims channel i at place p and notes the place as taken in the class's
// copy, so the module's later channels see it.
void ClaimPlace(const ModuleFamily& f, uint8_t* block, int32_t unit, int32_t key, int i, int p) {
  const ClaimArguments args = ChannelClaimArguments(f, block, static_cast<std::size_t>(i));
  SetSettingWord(block, kChannelNumber, static_cast<std::size_t>(i), static_cast<uint32_t>(p + 1));
  PlaceOwner(f, p, ChannelSlot(f, block, static_cast<std::size_t>(i))) = key;
  ClaimChannel(unit, f.kind, key, p, args.value, args.flags);
}

// Frees what the registry shows the module holding already (a second
// restore of a bound module): its places are its own, to be claimed again
// from the block, not taken ones that would move it to new places.
void FreeOwnPlaces(const ModuleFamily& f, int32_t unit, int32_t key) {
  const int slots = f.kind == ModuleKind::Analog ? kAnalogConfigurations : 1;
  for (int p = 0; p < f.placeCount; ++p) {
    for (int slot = 0; slot < slots; ++slot) {
      if (PlaceOwner(f, p, slot) != key) continue;
      FreeChannel(unit, f.kind, key, p, 0,
                  f.kind == ModuleKind::Analog ? kAnalogConfigurationFlags[slot] : 0);
      PlaceOwner(f, p, slot) = 0;
    }
  }
}

// Leaves channel i without a place: nothing is claimed for it and nothing
// is freed for it later.
void DropPlace(uint8_t* block, int i) {
  SetSettingWord(block, kChannelNumber, static_cast<std::size_t>(i), 0);
}

// The missing unit's name for message 2102 and the replacement dialog; the
// enumeration leaves it there only when some device is attached.
void NameMissingUnit(const ModuleFamily& f, uint8_t* block, int32_t unit) {
  if (unit >= 0 && unit < kMaxUnits && UnitTable.Units[unit].Name[0] != '\0') {
    CopyDeviceName(CurrentDeviceName, UnitTable.Units[unit].Name);
  } else {
    CopyDeviceName(CurrentDeviceName, UnitNameOf(f, block));
  }
}

// The run state back to Idle, so the next experiment prepares afresh. While
// the host's experiment runs the state is that run's: a registry change has
// stopped the acquisition (or, while the units arm, marked the run stale),
// and the callbacks meet that at their next fetch, as any other end of the
// run, instead of a state the run never had.
void ResetRunStateOutsideTheRun() {
  if (bExperimentIsRunning == 0) SetRunIdle();
}

int UnitIsListed(const ModuleFamily& f, int32_t unit, int32_t key, uint32_t* count,
                 int32_t* index) {
  *count = 0;
  *index = 0;
  return EnumerateDevices(unit, f.kind, key, UnitCheckNames, count, index, 1);
}

}  // namespace

bool ConfigurationStoppedHalfWay() {
  return ModuleRunState == ModuleRun::ErrorPending &&
         EngineState.load(std::memory_order_acquire) == AcquisitionState::HardwareDetected;
}

void ReportCode(int32_t unit, ModuleKind kind, int32_t key, int32_t code) {
  ReportAcquisitionError(unit, kind, key, ReportModeFor(code), code);
}

void ReportRunEnd(int32_t unit, ModuleKind kind, int32_t key, int32_t code) {
  ReportCode(unit, kind, key, code);
  if (code == kMsgVornexNotFound) HostStopExperiment();
}

float TakeSharedParameters(const ModuleFamily& f, int32_t unit, int32_t key) {
  float periodMs = 0.0f;
  int32_t calibrationMs = 0, rateUnit = 0, blockSizeSetting = 0, overrange = 0, calibration = 0;
  GetAcquisitionParameters(unit, f.kind, key, &periodMs, &calibrationMs, &rateUnit,
                           &blockSizeSetting, &overrange, &calibration);
  // The host's current block size: the configuration takes the same, so the
  // scan buffer and the blocks agree with what the user set.
  ModuleBlockSize =
      blockSizeSetting == 0 ? uiGlobalBlockSize : static_cast<uint32_t>(blockSizeSetting);
  return periodMs;
}

bool WarnOfChangedRate(const ModuleFamily& f, int32_t unit, int32_t key, float requestedMs) {
  if (!(ActualPeriodMs > 1e-10f && ActualPeriodMs != requestedMs)) return true;
  ReportCode(unit, f.kind, key, kMsgSampleRateChanged);
  if (ModuleError != static_cast<uint32_t>(kMsgVornexNotFound)) return true;
  // Nothing starts now: the warning does not stop the experiment itself.
  ModuleRunState = ModuleRun::Failed;
  StopOwedAtStart = true;
  return false;
}

bool CheckModuleUnit(const ModuleFamily& f, ModuleRecord* record, int32_t key) {
  uint8_t* block = ModuleSettingsBlock(record);
  const int32_t unit = ModuleUnit(record);
  uint32_t count = 0;
  int32_t index = 0;
  if (unit == kUnboundUnit && UnitNameOf(f, block)[0] != '\0') {
    // Its named unit found no free record when it was loaded. Failed before
    // the report, whose stop then waits for an arming run without 2110.
    ModuleRunState = ModuleRun::Failed;
    ModuleError = kMsgMaxUnitsInUse;
    ReportCode(unit, f.kind, key, kMsgMaxUnitsInUse);
    return false;
  }
  if (!UnitIsListed(f, unit, key, &count, &index)) {
    NameMissingUnit(f, block, unit);
    ReportCode(unit, f.kind, key, kMsgVornexNotFound);
    ModuleError = kMsgVornexNotFound;
    DialogBoxParamA(ExtensionInstance, "VRNX_HW_SELECT_NEW_DIALOG", GetActiveWindow(),
                    UserDialogs.selectAnotherDevice, 0);
    if (!UnitIsListed(f, unit, key, &count, &index)) {
      NameMissingUnit(f, block, unit);
      ModuleRunState = ModuleRun::Failed;
      ModuleError = kMsgVornexNotFound;
      ReportCode(unit, f.kind, key, kMsgVornexNotFound);
      StopOwedAtStart = true;
      return false;
    }
  } else if (ModuleError == static_cast<uint32_t>(kMsgVornexNotFound) &&
             ModuleRunState != ModuleRun::ErrorPending) {
    // The unit a replacement stood in for is attached now: the not-found of
    // an earlier preparation no longer holds. A pending one is a failed
    // configuration's, still to be shown at the start.
    ModuleError = 0;
  }
  if (index >= 0 && static_cast<uint32_t>(index) < count && index < kMaxListedDevices) {
    CopyDeviceName(UnitNameOf(f, block), UnitCheckNames[index]);
  }
  return true;
}

int OnCreate(const ModuleFamily& f, int32_t key) {
  ResetRunStateOutsideTheRun();
  ModuleRecord* record = HostModuleRecord(key);
  if (ModuleInputCount(record) == 0 && ModuleOutputCount(record) == 0) {
    SetModuleOutputCount(record, f.channelsAreInputs ? 0 : 1);
    SetModuleInputCount(record, f.channelsAreInputs ? 1 : 0);
  }
  uint8_t* block = ModuleSettingsBlock(record);
  WriteDefaultSettings(f, block);
  for (std::size_t i = 0; i < kSettingsChannels; ++i) {
    if (auto* run = ModuleChannelRun(record, i)) SetActivityPhase(run, 0);
  }

  char name[kDeviceNameSize] = {};
  if (BindModuleToUnit(ModuleInstanceData(record), f.kind, key, name, 1) != key) return 0;
  name[kDeviceNameSize - 1] = '\0';
  CopyDeviceName(UnitNameOf(f, block), name);

  const int32_t unit = ModuleUnit(record);
  GetChannelTable(unit, f.kind, key, f.initialTable);
  const int p = FindFreePlace(f, ChannelSlot(f, block, 0));
  if (p < 0) {
    // The host takes the module off and hands its number to the next one:
    // the refused module must leave no binding under it.
    ReleaseModuleFromUnit(unit, f.kind, key);
    ReportCode(unit, f.kind, key, kMsgMaxChannelsInUse);
    return 0;
  }
  ClaimPlace(f, block, unit, key, 0, p);
  return 1;
}

int OnDelete(const ModuleFamily& f, int32_t key) {
  ResetRunStateOutsideTheRun();
  ModuleRecord* record = HostModuleRecord(key);
  uint8_t* block = ModuleSettingsBlock(record);
  const int32_t unit = ModuleUnit(record);
  if (unit == kUnboundUnit) return 1;  // it holds nothing
  // Only places this module holds are freed: a damaged block must not free
  // another module's channel.
  GetChannelTable(unit, f.kind, key, f.initialTable);
  const int n = ChannelCount(f, record);
  for (int i = 0; i < n; ++i) {
    const uint32_t number = SettingWord(block, kChannelNumber, static_cast<std::size_t>(i));
    if (!PlaceInTable(f, number)) continue;
    const int place = static_cast<int>(number) - 1;
    const int slot = ChannelSlot(f, block, static_cast<std::size_t>(i));
    if (PlaceOwner(f, place, slot) != key) continue;
    FreeChannel(unit, f.kind, key, place,
                static_cast<int32_t>(SettingWord(block, kWord448, static_cast<std::size_t>(i))),
                static_cast<int32_t>(SettingWord(block, kWord512, static_cast<std::size_t>(i))));
    PlaceOwner(f, place, slot) = 0;
  }
  ReleaseModuleFromUnit(unit, f.kind, key);
  return 1;
}

int OnOpenSettings(const ModuleFamily& f, ModuleRecord* record) {
  DialogBoxParamA(ExtensionInstance, f.dialogName, ModuleWindow(record), f.dialogProc,
                  reinterpret_cast<LPARAM>(record));
  return 1;
}

int OnSaveParameters(const ModuleFamily& f, int32_t key) {
  ResetRunStateOutsideTheRun();
  ModuleRecord* record = HostModuleRecord(key);
  float periodMs = 0.0f;
  int32_t calibrationMs = 0, rateUnit = 0, blockSizeSetting = 0, overrange = 0, calibration = 0;
  if (GetAcquisitionParameters(ModuleUnit(record), f.kind, key, &periodMs, &calibrationMs,
                               &rateUnit, &blockSizeSetting, &overrange, &calibration) == 0) {
    return 1;
  }
  SavedParameters saved{};
  saved.SamplePeriodMs = periodMs;
  saved.CalibrationTimeMs = static_cast<uint32_t>(calibrationMs);
  saved.BlockSizeSetting = static_cast<uint32_t>(blockSizeSetting);
  saved.AcquisitionFlags =
      static_cast<uint32_t>((overrange & 1) | ((calibration & 1) << 1) | ((rateUnit & 3) << 2));
  WriteSavedParameters(f, ModuleSettingsBlock(record), saved);
  return 1;
}

int OnRestore(const ModuleFamily& f, int32_t key) {
  ResetRunStateOutsideTheRun();
  ModuleRecord* record = HostModuleRecord(key);
  uint8_t* block = ModuleSettingsBlock(record);
  const int n = ChannelCount(f, record);
  if (n != (f.channelsAreInputs ? ModuleInputCount(record) : ModuleOutputCount(record))) {
    SetChannelCount(f, record, n);  // a damaged count: no more channels than the block holds
  }

  // The stored name may lack its terminator; bind a terminated copy.
  char name[kDeviceNameSize];
  CopyDeviceName(name, UnitNameOf(f, block));
  const int bound = BindModuleToUnit(ModuleInstanceData(record), f.kind, key, name, 0);
  CopyDeviceName(UnitNameOf(f, block), name);
  if (bound != key) {
    // Without a unit the module holds nothing: a unit word left from before
    // would mark another unit's channels and, at the next start, store that
    // unit's name. The block keeps its places for a load where the unit can
    // be bound.
    *ModuleInstanceData(record) = kUnboundUnit;
    if (bound == kMsgMaxUnitsInUse) ReportCode(kUnboundUnit, f.kind, key, bound);
    return 0;
  }

  const int32_t unit = ModuleUnit(record);
  GetChannelTable(unit, f.kind, key, f.initialTable);
  FreeOwnPlaces(f, unit, key);

  // Only a block whose first channel stands on another module's place (a
  // copy of that module) is placed anew; a first channel without a place
  // moves none of the others.
  const uint32_t first = SettingWord(block, kChannelNumber, 0);
  const bool firstIsFree = !PlaceInTable(f, first) || PlaceOwner(f, static_cast<int>(first) - 1,
                                                                 ChannelSlot(f, block, 0)) == 0;

  int result = 1;
  for (int i = 0; i < n; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    const int slot = ChannelSlot(f, block, ci);
    int p = -1;
    if (firstIsFree) {
      // The saved places, each checked: one that another module (or an
      // earlier channel of this one) holds gets a new place as below.
      const uint32_t number = SettingWord(block, kChannelNumber, ci);
      if (!PlaceInTable(f, number)) {
        DropPlace(block, i);
        continue;
      }
      if (PlaceIsFree(f, static_cast<int>(number) - 1, slot)) p = static_cast<int>(number) - 1;
    }
    if (p < 0) p = FindFreePlace(f, slot);
    if (p < 0) {
      ReportCode(unit, f.kind, key, kMsgMaxChannelsInUse);
      SetChannelCount(f, record, i);
      result = 0;
      break;
    }
    ClaimPlace(f, block, unit, key, i, p);
  }

  if (firstIsFree) {
    SavedParameters saved = ReadSavedParameters(f, block);
    if (!(saved.SamplePeriodMs >= 1e-10f)) {
      saved.SamplePeriodMs = 1.0f;
      WriteSavedParameters(f, block, saved);
    }
    SetAcquisitionParameters(unit, f.kind, key, saved.SamplePeriodMs,
                             static_cast<int32_t>(saved.CalibrationTimeMs),
                             static_cast<int32_t>((saved.AcquisitionFlags >> 2) & 3),
                             static_cast<int32_t>(saved.BlockSizeSetting),
                             static_cast<int32_t>(saved.AcquisitionFlags & 1),
                             static_cast<int32_t>((saved.AcquisitionFlags >> 1) & 1));
  }
  return result;
}

int OnPrepareOutput(const ModuleFamily& f, int32_t key, int32_t output) {
  if (f.channelsAreInputs) return PrepareDigitalOutputs(f, key);
  if (ModuleRunState == ModuleRun::Failed) return 1;
  ModuleRecord* record = HostModuleRecord(key);
  const int32_t unit = ModuleUnit(record);

  const float periodMs = TakeSharedParameters(f, unit, key);

  OutputChannelRecord* out =
      output >= 0 && output < ChannelCount(f, record) ? OutputOf(record, output) : nullptr;
  if (out) {
    SetOutputSampleDistance(out, periodMs / 1000.0);
    SetOutputBlockSize(out, ModuleBlockSize);
  }

  if (!CheckModuleUnit(f, record, key)) return 1;
  if (ModuleRunState == ModuleRun::Configured) return 1;

  const bool echoOnly = ConfigurationStoppedHalfWay();
  const int result =
      ConfigureAcquisition(unit, f.kind, key, periodMs, &ActualPeriodMs, &ScanOffsetMs, 0);
  if (result != 0) {
    if (!(echoOnly && result == kMsgInvalidChannel)) ModuleError = static_cast<uint32_t>(result);
    ModuleRunState = ModuleRun::ErrorPending;
    return 1;
  }
  ModuleRunState = ModuleRun::Configured;
  if (!WarnOfChangedRate(f, unit, key, periodMs)) return 1;
  if (out) SetOutputSampleDistance(out, ActualPeriodMs / 1000.0);
  return 1;
}

int OnStart(const ModuleFamily& f, int32_t key) {
  ModuleRecord* record = HostModuleRecord(key);
  const int32_t unit = ModuleUnit(record);
  if (f.channelsAreInputs) {
    // VRNX_DO has no outputs to prepare and starts nothing: its lines are
    // written directly.
    if (PrepareDigitalOutputs(f, key) == 0) return 0;
    if (ModuleRunState == ModuleRun::Running || ModuleRunState == ModuleRun::Configured) return 1;
  }
  switch (ModuleRunState) {
    case ModuleRun::Running:
      // A second start of a module that has started in this run already
      // keeps its time base: counting afresh would hand the block in the
      // buffer out again and stamp later blocks from the run's start.
      if (!HandOutPlannedForThisRun(record)) ResetChannelCounters(f, record);
      return 1;
    case ModuleRun::Configured: {
      float* buffer = nullptr;
      const int result = StartAcquisition(unit, f.kind, key, &buffer);
      SharedScanBuffer = buffer;
      if (result != 0) {
        ModuleRunState = ModuleRun::ErrorPending;
        ModuleError = static_cast<uint32_t>(result);
        ReportCode(unit, f.kind, key, result);
        return 1;
      }
      ModuleRunState = ModuleRun::Running;
      ResetChannelCounters(f, record);
      return 1;
    }
    case ModuleRun::ErrorPending:
      ReportRunEnd(unit, f.kind, key, static_cast<int32_t>(ModuleError));
      ModuleRunState = ModuleRun::Failed;
      ModuleError = 0;
      return 0;
    case ModuleRun::Failed:
      if (StopOwedAtStart) {
        StopOwedAtStart = false;
        HostStopExperiment();
      }
      return 0;
    default:
      return 0;
  }
}

int OnStop(const ModuleFamily& f, int32_t key) {
  StopAcquisition(ModuleUnit(HostModuleRecord(key)), f.kind, key);
  SetRunIdle();
  return 1;
}

int DispatchModuleMessage(const ModuleFamily& f, ModuleRecord* record, int message, int32_t p3,
                          int32_t p4) {
  const int32_t key = ModuleNumber(record);
  switch (message) {
    case kMsgNothing:
      return 1;
    case kMsgCreate:
      return OnCreate(f, key);
    case kMsgDelete:
      return OnDelete(f, key);
    case kMsgOpenSettings:
      return OnOpenSettings(f, record);
    case kMsgSaveParameters:
      return OnSaveParameters(f, key);
    case kMsgRestore:
      return OnRestore(f, key);
    case kMsgStart:
      return OnStart(f, key);
    case kMsgStop:
      return OnStop(f, key);
    case kMsgPrepareOutput:
      return OnPrepareOutput(f, key, p3);
    default:
      return HostFunction<HostPerformDefaultActionFn>(kFn_PerformDefaultAction)(record, message, p3,
                                                                                p4);
  }
}
