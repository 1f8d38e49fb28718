// The process callback of the input classes: one block of scans from the
// shared buffer into one host data block per output, with its time stamp,
// and the activity indicator at each output of the module's box.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/dll_variables.h"
#include "host/host_api.h"
#include "modules/module_family.h"

using namespace settings_layout;

namespace {

// Largest sample count a data block can state.
inline constexpr uint32_t kMaxBlockSamples = 0xFFFF;

// A port value as the integer bit pattern it stands for; a value no 32-bit
// integer holds (or not a number) has no line set.
int32_t PortBits(float value) {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
  return static_cast<int32_t>(value);
}

// Where channel i's place stands in the physical order the scan follows:
// rows and their inputs (differential, low, high) for analog modules,
// counters for frequency/pulse modules.
uint32_t PhysicalPlaceOf(const ModuleFamily& f, const uint8_t* block, std::size_t i) {
  const uint32_t place = SettingWord(block, kChannelNumber, i);
  if (f.kind != ModuleKind::Analog) return place;
  const auto flags = static_cast<int32_t>(SettingWord(block, kWord512, i));
  return place * kAnalogConfigurations + static_cast<uint32_t>(InputConfigurationOf(flags));
}

// The scan holds a module's entries in physical order, not in the order of
// its channels; channel i's value is at the rank of its place among them,
// so channels set up in any order still get their own values.
int ScanRankOf(const ModuleFamily& f, const uint8_t* block, int channel, int channels) {
  const uint32_t own = PhysicalPlaceOf(f, block, static_cast<std::size_t>(channel));
  int rank = 0;
  for (int j = 0; j < channels; ++j) {
    const uint32_t other = PhysicalPlaceOf(f, block, static_cast<std::size_t>(j));
    if (other < own || (other == own && j < channel)) ++rank;
  }
  return rank;
}

}  // namespace

int32_t NextActivityPhase(int32_t phase) { return phase + 1 > 10 ? -9 : phase + 1; }

void DrawActivityIndicator(int32_t key, int32_t output, int32_t phase) {
  ModuleRecord* record = HostModuleRecord(key);
  const OutputChannelRecord* out = ModuleOutputChannel(record, static_cast<std::size_t>(output));
  if (!out) return;
  const int d = std::abs(phase);
  const int x0 = OutputConnectionX(out);
  const int y = OutputConnectionY(out);
  HWND window = ModuleWindow(record);
  HDC dc = GetDC(window);
  if (!dc) return;
  auto red = reinterpret_cast<HGDIOBJ>(Host.variables[kVar_hPipePenRed]);
  auto green = reinterpret_cast<HGDIOBJ>(Host.variables[kVar_hPipePenGreen]);
  HGDIOBJ previous = SelectObject(dc, red);
  MoveToEx(dc, x0 + 1, y, nullptr);
  LineTo(dc, x0 + 1 + d, y);
  MoveToEx(dc, x0 + 1, y - 1, nullptr);
  LineTo(dc, x0 + 1 + d, y - 1);
  SelectObject(dc, green);
  MoveToEx(dc, x0 + 1 + d, y, nullptr);
  LineTo(dc, x0 + 11, y);
  MoveToEx(dc, x0 + 1 + d, y - 1, nullptr);
  LineTo(dc, x0 + 11, y - 1);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
}

int DeliverInputBlocks(const ModuleFamily& f, ModuleRecord* record, SampleConversion conversion,
                       const char* sourceFile) {
  // A digital output's refused write has ended the run and shown its error:
  // nothing is left to deliver, and nothing impossible happened.
  if (ModuleRunState == ModuleRun::ErrorPending) return 0;
  if (ModuleRunState != ModuleRun::Running) {
    HostShowInternalError("Impossible case", sourceFile, __LINE__);
    return 0;
  }
  const int32_t key = ModuleNumber(record);
  int32_t first = 0, count = 0, scanLength = 0, startMs = 0;
  const int scans =
      FetchScanBlock(ModuleUnit(record), f.kind, key, &first, &count, &scanLength, &startMs);
  if (scans < 0) {
    ModuleRunState = ModuleRun::Idle;
    HostStopExperiment();
    return 0;
  }
  if (scans == 0) return 1;

  const int outputs = ModuleOutputCount(record);
  const float* buffer = SharedScanBuffer;
  if (count != outputs || outputs > static_cast<int>(kSettingsChannels)) {
    HostShowInternalError("Impossible case", sourceFile, __LINE__);
    return 0;
  }
  // The module's positions must lie inside a scan or the block cannot be
  // read. A digital module's count is its lines, not its ports: each line's
  // port is checked as it is read.
  const int32_t lastPosition = conversion == SampleConversion::Copy ? first + count : first + 1;
  if (!buffer || first < 0 || scanLength <= 0 || lastPosition > scanLength) {
    HostShowInternalError("Impossible case", sourceFile, __LINE__);
    return 0;
  }

  const uint8_t* block = ModuleSettingsBlock(record);
  const double distanceS = ActualPeriodMs / 1000.0;
  for (int i = 0; i < outputs; ++i) {
    OutputChannelRecord* out = ModuleOutputChannel(record, static_cast<std::size_t>(i));
    ChannelRunRecord* run = ModuleChannelRun(record, static_cast<std::size_t>(i));
    if (!out || !run) continue;
    // The output's time base: the scans handed out since the start. It moves
    // by the whole block fetched, whether the host took all of it, part of
    // it or none, so every later block keeps the time of its first scan.
    const uint32_t scansBefore = SamplesDelivered(run);
    SetSamplesDelivered(run, scansBefore + static_cast<uint32_t>(scans));
    DataBlock* blk = HostFunction<HostGetCurrentOutputBlockFn>(kFn_GetCurrentOutputBlock)(out);
    if (!blk) continue;

    // Never more scans than the buffer holds, nor more samples than the
    // host's block takes (its size is the output's block-size word).
    uint32_t n = ModuleBlockSize;
    if (n > static_cast<uint32_t>(scans)) n = static_cast<uint32_t>(scans);
    if (n > OutputBlockSize(out)) n = OutputBlockSize(out);
    if (n > kMaxBlockSamples) n = kMaxBlockSamples;

    SetBlockSampleDistance(blk, distanceS);
    SetBlockSampleCount(blk, static_cast<uint16_t>(n));
    const double startS = static_cast<double>(static_cast<uint32_t>(startMs)) / 1000.0 +
                          ScanOffsetMs / 1000.0 + static_cast<double>(scansBefore) * distanceS;
    SetBlockStartTime(blk, startS);

    if (conversion == SampleConversion::Copy) {
      const auto column = static_cast<std::size_t>(first + ScanRankOf(f, block, i, outputs));
      for (uint32_t j = 0; j < n; ++j) {
        float v;
        std::memcpy(&v, buffer + column + j * static_cast<std::size_t>(scanLength), sizeof v);
        SetBlockSample(blk, j, v);
      }
    } else {
      const uint32_t line = SettingWord(block, kChannelNumber, static_cast<std::size_t>(i));
      const bool readable = line >= 1 && line <= static_cast<uint32_t>(kDigitalLines) &&
                            first + static_cast<int32_t>((line - 1) / 8) < scanLength;
      const auto column = static_cast<std::size_t>(first) + (line - 1) / 8;
      const int32_t mask = 1 << ((line - 1) % 8);
      for (uint32_t j = 0; j < n; ++j) {
        const bool high =
            readable &&
            (PortBits(buffer[column + j * static_cast<std::size_t>(scanLength)]) & mask) != 0;
        SetBlockSample(blk, j, high ? 5.0f : 0.0f);
      }
    }

    HostFunction<HostReleaseOutputBlockFn>(kFn_ReleaseOutputBlock)(out);
    if (bAnimation == 1) DrawActivityIndicator(key, i, ActivityPhase(run));
    SetActivityPhase(run, NextActivityPhase(ActivityPhase(run)));
  }
  return 1;
}
