// VRNX_DO: single digital lines of one unit driven from the module's inputs.
// It reads no scans: each line is written when its input crosses 1.5, and
// every start writes the lines' initial states.
#include <array>

#include "driver/driver_api.h"
#include "engine/user_dialogs.h"
#include "host/host_api.h"
#include "modules/module_family.h"

using namespace settings_layout;

int32_t DigitalOutputInitialChannelTable[32] = {};

const ModuleFamily DigitalOutputFamily = {
    ModuleClass::DigitalOutput,
    ModuleKind::Digital,
    true,
    "VRNX_DO_DIALOG",
    UserDialogs.digitalOutput,
    DigitalOutputInitialChannelTable,
    kDigitalLines,
    offsetof(DigitalSettings, UnitName),
    offsetof(DigitalSettings, Saved),
    kDigitalOutputFlag,
    0,
};

namespace {

struct WriteErrorMapping {
  int32_t driverCode;
  int32_t messageId;
};

inline constexpr std::array<WriteErrorMapping, 6> kWriteErrorMappings = {{
    {kDrvDeviceNotFoundA, kMsgVornexNotFound},
    {kDrvDeviceNotFoundB, kMsgVornexNotFound},
    {kDrvDeviceNotFoundC, kMsgVornexNotFound},
    {kDrvInvalidChannelA, kMsgInvalidChannel},
    {kDrvInvalidChannelB, kMsgInvalidChannel},
    {kDrvNoOutputChangeWhileScanning, kMsgNoOutputChangeWhileScanning},
}};

// -1 from a write: the engine is idle or has just shown its pending error;
// there is nothing of this module's to show.
inline constexpr int32_t kWriteStopped = -1;

bool IsLine(uint32_t line) { return line >= 1 && line <= static_cast<uint32_t>(kDigitalLines); }

}  // namespace

int32_t MapDigitalWriteResult(int32_t result) {
  for (const auto& m : kWriteErrorMappings) {
    if (m.driverCode == result) return m.messageId;
  }
  return result;
}

int PrepareDigitalOutputs(const ModuleFamily& f, int32_t key) {
  if (ModuleRunState == ModuleRun::Failed) return 1;
  ModuleRecord* record = HostModuleRecord(key);
  const int32_t unit = ModuleUnit(record);
  const float periodMs = TakeSharedParameters(f, unit, key);

  if (!CheckModuleUnit(f, record, key)) return 1;

  if (ModuleRunState != ModuleRun::Configured && ModuleRunState != ModuleRun::Running) {
    // With digital outputs only there is nothing to scan: 2104 still leaves
    // the handle open for the writes. After an input module's configuration
    // failed, though, 2104 is no success.
    const bool pending = ModuleRunState == ModuleRun::ErrorPending;
    const bool echoOnly = ConfigurationStoppedHalfWay();
    const int result =
        ConfigureAcquisition(unit, f.kind, key, periodMs, &ActualPeriodMs, &ScanOffsetMs, 0);
    if (result != 0 && (pending || result != kMsgInvalidChannel)) {
      if (!(echoOnly && result == kMsgInvalidChannel)) {
        ModuleError = static_cast<uint32_t>(result);
      }
      ModuleRunState = ModuleRun::ErrorPending;
      return 1;
    }
    ModuleRunState = ModuleRun::Configured;
  }

  const uint8_t* block = ModuleSettingsBlock(record);
  const int n = ChannelCount(f, record);
  // A failed write returns at once, so reaching the warning means the last
  // write succeeded.
  for (int i = 0; i < n; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    const int32_t state = SettingWord(block, kWord512, ci) != 0 ? 1 : 0;
    if (ChannelRunRecord* run = ModuleChannelRun(record, ci)) {
      SetSamplesDelivered(run, static_cast<uint32_t>(state));
    }
    const uint32_t line = SettingWord(block, kChannelNumber, ci);
    if (!IsLine(line)) continue;  // a channel without a line writes nothing
    const int result = WriteDigitalLine(unit, f.kind, key, static_cast<int32_t>(line), state);
    if (result == kWriteStopped) return 1;
    if (result != 0) {
      // Shown now, and once more by the start that ran this preparation,
      // which finds the error pending.
      ModuleRunState = ModuleRun::ErrorPending;
      ModuleError = static_cast<uint32_t>(MapDigitalWriteResult(result));
      ReportCode(unit, f.kind, key, static_cast<int32_t>(ModuleError));
      return 1;
    }
  }

  WarnOfChangedRate(f, unit, key, periodMs);
  return 1;
}

int VRNX_CDECL DigitalOutputMessageHandler(ModuleRecord* record, int message, int32_t p3,
                                           int32_t p4) {
  return DispatchModuleMessage(DigitalOutputFamily, record, message, p3, p4);
}

int VRNX_CDECL DigitalOutputProcessCallback(ModuleRecord* record) {
  const int32_t key = ModuleNumber(record);
  const int32_t unit = ModuleUnit(record);
  const uint8_t* block = ModuleSettingsBlock(record);
  const int n = ChannelCount(DigitalOutputFamily, record);
  auto getBlock = HostFunction<HostGetInputBlockFn>(kFn_GetInputBlock);
  auto releaseBlock = HostFunction<HostReleaseInputBlockFn>(kFn_ReleaseInputBlock);
  for (int i = 0; i < n; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    DataBlock* blk = getBlock(record, i);
    if (!blk) return 0;
    ChannelRunRecord* run = ModuleChannelRun(record, ci);
    const uint32_t line = SettingWord(block, kChannelNumber, ci);
    bool refused = false;
    if (run && IsLine(line)) {
      const uint16_t samples = BlockSampleCount(blk);
      for (uint16_t j = 0; j < samples; ++j) {
        // Not a number compares false: low.
        const uint32_t wanted = BlockSample(blk, j) >= 1.5f ? 1 : 0;
        if (wanted == SamplesDelivered(run)) continue;
        SetSamplesDelivered(run, wanted);
        const int result =
            WriteDigitalLine(unit, ModuleKind::Digital, key, static_cast<int32_t>(line),
                             static_cast<int32_t>(wanted));
        if (result != 0 && result != kWriteStopped) {
          ModuleRunState = ModuleRun::ErrorPending;
          ModuleError = static_cast<uint32_t>(MapDigitalWriteResult(result));
          refused = true;
        }
      }
    }
    releaseBlock(record, i);
    if (refused) {
      // The run ends once, whatever write of the block failed. ErrorPending,
      // set before, keeps a stop during the units' calibration silent.
      ReportRunEnd(unit, ModuleKind::Digital, key, static_cast<int32_t>(ModuleError));
      return 1;
    }
  }
  return 1;
}
