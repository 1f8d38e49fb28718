// The process callback of the input classes: one block of scans from the
// shared buffer into one host data block per output, with its time stamp,
// and the activity indicator at each output of the module's box. The host
// calls it over and over, mostly to hear that no block is ready, so that is
// decided first; where each output's samples stand in a scan is fixed for a
// run and worked out once, when the module starts.
#include <bit>
#include <cmath>
#include <cstdint>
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

// What a module's hand-out needs that cannot change during a run, kept per
// module key with the run's number. A power of two in size, so that a key
// finds its plan with one shift.
struct alignas(256) HandOutPlan {
  uint32_t run;
  int32_t outputs;
  // The output count, widened, when the positions lie inside the scan, one
  // per output; else a value no 32-bit count equals. One comparison with
  // the host's count guards both.
  int64_t usableOutputs;
  std::size_t scanLength;
  std::size_t column[kSettingsChannels];  // the output's scan position
  int32_t lineMask[kSettingsChannels];    // digital inputs: the line's bit, 0 unreadable
};
HandOutPlan Plans[kMaxModuleKeys];
inline constexpr int64_t kUnusablePlan = INT64_MIN;

bool IsPlanKey(int32_t key) { return key > 0 && key < kMaxModuleKeys; }

void MakePlan(const ModuleFamily& f, const ModuleRecord* record, HandOutPlan& plan) {
  const int32_t key = ModuleNumber(record);
  const ScanMapEntry entry = ScanMap[key];
  const int outputs = ModuleOutputCount(record);
  const bool lines = f.kind == ModuleKind::Digital;
  plan.run = RunNumber;
  BlocksSeen[key] = RunFirstBlock;
  plan.outputs = outputs;
  plan.scanLength = ScanLength > 0 ? static_cast<std::size_t>(ScanLength) : 0;
  // The module's positions must lie inside a scan or no block can be read.
  // A digital module's count is its lines, not its ports: each line's port
  // is checked on its own.
  const int32_t lastPosition = lines ? entry.first + 1 : entry.first + entry.count;
  const bool usable = entry.count == outputs && outputs <= static_cast<int>(kSettingsChannels) &&
                      entry.first >= 0 && ScanLength > 0 && lastPosition <= ScanLength;
  plan.usableOutputs = usable ? outputs : kUnusablePlan;
  if (!usable) return;
  const uint8_t* block = ModuleSettingsBlock(record);
  for (int i = 0; i < outputs; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    if (!lines) {
      plan.column[ci] = static_cast<std::size_t>(entry.first + ScanRankOf(f, block, i, outputs));
      continue;
    }
    const uint32_t line = SettingWord(block, kChannelNumber, ci);
    const bool readable = line >= 1 && line <= static_cast<uint32_t>(kDigitalLines) &&
                          entry.first + static_cast<int32_t>((line - 1) / 8) < ScanLength;
    plan.column[ci] = readable ? static_cast<std::size_t>(entry.first) + (line - 1) / 8 : 0;
    plan.lineMask[ci] = readable ? 1 << ((line - 1) % 8) : 0;
  }
}

// Samples of one output: every stride-th value from src on, copied as they
// are. Plain arguments, so the stride and count stay in registers.
void CopyColumn(const float* src, std::size_t stride, uint32_t n, uint8_t* dst) {
  for (uint32_t j = 0; j < n; ++j) {
    std::memcpy(dst + j * sizeof(float), src + j * stride, sizeof(float));
  }
}

// A digital line's samples: 5.0 where its bit is set in the port value; a
// line without a readable port (mask 0) stays low.
void ConvertLine(const float* src, std::size_t stride, uint32_t n, int32_t mask, uint8_t* dst) {
  for (uint32_t j = 0; j < n; ++j) {
    const float v = mask != 0 && (PortBits(src[j * stride]) & mask) != 0 ? 5.0f : 0.0f;
    std::memcpy(dst + j * sizeof(float), &v, sizeof v);
  }
}

}  // namespace

uint32_t BlocksSeen[kMaxModuleKeys];
uint32_t StopsAskedBeforeLeadRead = 0;

namespace {

// The two terms every block's time stamp is made of: its sample distance
// and the run's start plus scan offset. They hold still while a run goes
// on, so they are worked out again only when the start time, period or
// offset they were made from (compared bit for bit) is another; the zeros
// it starts with are what zeros make.
struct TimeBase {
  uint32_t startMs;
  uint32_t periodBits;
  uint32_t offsetBits;
  double distanceS;
  double runStartS;
};
TimeBase RunTimeBase;

[[gnu::noinline]] void RemakeTimeBase(uint32_t startMs, float periodMs, float offsetMs) {
  TimeBase& t = RunTimeBase;
  t.startMs = startMs;
  t.periodBits = std::bit_cast<uint32_t>(periodMs);
  t.offsetBits = std::bit_cast<uint32_t>(offsetMs);
  t.distanceS = periodMs / 1000.0;
  t.runStartS = static_cast<double>(startMs) / 1000.0 + offsetMs / 1000.0;
}

const TimeBase& CurrentTimeBase() {
  const auto startMs = static_cast<uint32_t>(StartTimeMs.load(std::memory_order_relaxed));
  const float periodMs = ActualPeriodMs;
  const float offsetMs = ScanOffsetMs;
  const TimeBase& t = RunTimeBase;
  if (t.startMs != startMs || t.periodBits != std::bit_cast<uint32_t>(periodMs) ||
      t.offsetBits != std::bit_cast<uint32_t>(offsetMs)) [[unlikely]] {
    RemakeTimeBase(startMs, periodMs, offsetMs);
  }
  return t;
}

// The start time of a block after scansBefore scans, summed in this order:
// run start, scan offset, samples before.
double StartTimeAfter(const TimeBase& t, uint32_t scansBefore) {
  return t.runStartS + static_cast<double>(scansBefore) * t.distanceS;
}

static_assert(record_layout::kBlockSampleDistance ==
              record_layout::kBlockStartTime + sizeof(double));
static_assert(record_layout::kBlockSamples == record_layout::kBlockSampleCount + sizeof(uint16_t));

// Blocks of one scan, taken whole, are the smallest the host asks for and
// cost most per sample. The outputs of a module have mostly handed out as
// many samples as each other: the start time and distance of a block at
// that many, in the order the data block holds them, are worked out once
// for all. Host thread only, like the callbacks.
struct OneScanStamp {
  uint32_t scansBefore;
  double stamp[2];
};
OneScanStamp CommonStamp;

// Scans of blocks the lead fetched while this module was not called are gone
// from the buffer, but every output's time base steps over them first, so
// later stamps stay on their scans. Outputs the loop leaves out stay put.
void PassMissedScans(int outputs, const ModuleRecord* record, uint32_t missedScans) {
  for (int i = 0; i < outputs; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    ChannelRunRecord* run = ModuleChannelRun(record, ci);
    if (!ModuleOutputChannel(record, ci) || !run) continue;
    SetSamplesDelivered(run, SamplesDelivered(run) + missedScans);
  }
}

// Every output's block of one scan; 1, the callback's answer. Out of line
// with plain arguments and called last, so that the hand-out's checks save
// no registers and the loop has those that survive the host's two calls per
// output to itself; the stamps are read from memory.
template <SampleConversion kConversion>
[[gnu::noinline]] int FillOneScanBlocks(const ModuleRecord* record, const HandOutPlan& plan,
                                        const float* buffer, uint32_t missedScans) {
  const int outputs = plan.outputs;
  if (missedScans != 0) [[unlikely]] {
    PassMissedScans(outputs, record, missedScans);
  }
  const TimeBase& time = CurrentTimeBase();
  const ChannelRunRecord* first = outputs > 0 ? ModuleChannelRun(record, 0) : nullptr;
  const uint32_t common = first ? SamplesDelivered(first) : 0;
  CommonStamp.scansBefore = common;
  CommonStamp.stamp[0] = StartTimeAfter(time, common);
  CommonStamp.stamp[1] = time.distanceS;
  for (int i = 0; i < outputs; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    OutputChannelRecord* out = ModuleOutputChannel(record, ci);
    ChannelRunRecord* run = ModuleChannelRun(record, ci);
    if (!out || !run) continue;
    // The time base moves whether or not the host has a block.
    const uint32_t scansBefore = SamplesDelivered(run);
    SetSamplesDelivered(run, scansBefore + 1);
    DataBlock* blk = HostFunction<HostGetCurrentOutputBlockFn>(kFn_GetCurrentOutputBlock)(out);
    if (!blk) continue;
    if (scansBefore == CommonStamp.scansBefore) [[likely]] {
      std::memcpy(reinterpret_cast<uint8_t*>(blk) + record_layout::kBlockStartTime,
                  CommonStamp.stamp, sizeof CommonStamp.stamp);
    } else {
      SetBlockStartTime(blk, StartTimeAfter(RunTimeBase, scansBefore));
      SetBlockSampleDistance(blk, RunTimeBase.distanceS);
    }
    // No more samples than the host's block takes (its size is the output's
    // block-size word).
    if (OutputBlockSize(out) != 0) {
      // The count as one 32-bit store (a 16-bit store of a constant takes
      // two instructions); its upper half lies in the first sample, written
      // next.
      WriteField<uint32_t>(blk, record_layout::kBlockSampleCount, 1);
      uint8_t* samples = reinterpret_cast<uint8_t*>(blk) + record_layout::kBlockSamples;
      if constexpr (kConversion == SampleConversion::Copy) {
        std::memcpy(samples, buffer + plan.column[ci], sizeof(float));
      } else {
        ConvertLine(buffer + plan.column[ci], plan.scanLength, 1, plan.lineMask[ci], samples);
      }
    } else {
      SetBlockSampleCount(blk, 0);
    }
    HostFunction<HostReleaseOutputBlockFn>(kFn_ReleaseOutputBlock)(out);
    SetActivityPhase(run, NextActivityPhase(ActivityPhase(run)));
  }
  return 1;
}

// What every output's block of a longer hand-out shares. The loop reads it
// from memory where it needs it: across the host's two calls per output the
// registers that survive a call are few, and they go to the output at hand.
struct BlockOfScans {
  const float* buffer;
  const std::size_t* column;  // the plan's, per output
  const int32_t* lineMask;
  std::size_t stride;
  uint32_t scans;    // in the buffer: what every output's time base moves by
  uint32_t samples;  // per output, before the host's block size caps it
  const TimeBase* time;
};

// One output's samples into its block: start time and distance, count, then
// the values. The output's time base moves by the whole block fetched,
// whether the host took all of it, part of it or none, so every later block
// keeps the time of its first scan. Null when the host had no block.
template <SampleConversion kConversion>
inline DataBlock* FillOutputBlock(const BlockOfScans& b, OutputChannelRecord* out,
                                  ChannelRunRecord* run, std::size_t i) {
  const uint32_t scansBefore = SamplesDelivered(run);
  SetSamplesDelivered(run, scansBefore + b.scans);
  DataBlock* blk = HostFunction<HostGetCurrentOutputBlockFn>(kFn_GetCurrentOutputBlock)(out);
  if (!blk) return nullptr;

  // Stamped per output: one 16-byte store of the stamp measured slower.
  SetBlockStartTime(blk, StartTimeAfter(*b.time, scansBefore));
  SetBlockSampleDistance(blk, b.time->distanceS);
  const float* src = b.buffer + b.column[i];
  uint8_t* samples = reinterpret_cast<uint8_t*>(blk) + record_layout::kBlockSamples;
  // No more samples than the host's block takes (its size is the output's
  // block-size word).
  const uint32_t capacity = OutputBlockSize(out);
  const uint32_t n = b.samples < capacity ? b.samples : capacity;
  SetBlockSampleCount(blk, static_cast<uint16_t>(n));
  if constexpr (kConversion == SampleConversion::Copy) {
    CopyColumn(src, b.stride, n, samples);
  } else {
    ConvertLine(src, b.stride, n, b.lineMask[i], samples);
  }
  return blk;
}

// One host data block per output. The conversion and the animation are
// template arguments so that the loop asks for neither per output.
template <SampleConversion kConversion, bool kAnimate>
void FillOutputBlocks(int outputs, ModuleRecord* record, int32_t key, const BlockOfScans& b) {
  for (int i = 0; i < outputs; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    OutputChannelRecord* out = ModuleOutputChannel(record, ci);
    ChannelRunRecord* run = ModuleChannelRun(record, ci);
    if (!out || !run) continue;
    if (!FillOutputBlock<kConversion>(b, out, run, ci)) continue;
    HostFunction<HostReleaseOutputBlockFn>(kFn_ReleaseOutputBlock)(out);
    if constexpr (kAnimate) DrawActivityIndicator(key, i, ActivityPhase(run));
    SetActivityPhase(run, NextActivityPhase(ActivityPhase(run)));
  }
}

// Blocks of any length, or animated boxes, which draw per output and cost
// far more than the loop; 1, the callback's answer.
template <SampleConversion kConversion>
[[gnu::noinline]] int FillLongerBlocks(ModuleRecord* record, int32_t key, const HandOutPlan& plan,
                                       const float* buffer, uint32_t missedScans, uint32_t scans) {
  const int outputs = plan.outputs;
  if (missedScans != 0) [[unlikely]] {
    PassMissedScans(outputs, record, missedScans);
  }
  BlockOfScans b;
  b.buffer = buffer;
  b.column = plan.column;
  b.lineMask = plan.lineMask;
  b.stride = plan.scanLength;
  b.scans = scans;
  b.time = &CurrentTimeBase();
  // Never more scans than the buffer holds, nor more samples than a data
  // block can state.
  b.samples = ModuleBlockSize;
  if (b.samples > b.scans) b.samples = b.scans;
  if (b.samples > kMaxBlockSamples) b.samples = kMaxBlockSamples;
  if (bAnimation == 1) {
    FillOutputBlocks<kConversion, true>(outputs, record, key, b);
  } else {
    FillOutputBlocks<kConversion, false>(outputs, record, key, b);
  }
  return 1;
}

[[gnu::noinline, gnu::cold]] int ShowImpossibleCase(const char* sourceFile, int line) {
  HostShowInternalError("Impossible case", sourceFile, line);
  return 0;
}

}  // namespace

int EndRunAfterFetch(uint32_t stopsAskedBefore) {
  // Stopped, or failed and reported by the engine: a report that ends the
  // run asks the host itself (not a unit gone, nor a run a change stopped).
  ModuleRunState = ModuleRun::Idle;
  if (HostStopsAsked == stopsAskedBefore) HostStopExperiment();
  return 0;
}

namespace {

// A module that missed its start in this run works its plan out first.
[[gnu::noinline]] int PlanThenHandOut(const ModuleFamily& f, ModuleRecord* record,
                                      SampleConversion conversion, const char* sourceFile,
                                      int scans) {
  MakePlan(f, record, Plans[ModuleNumber(record)]);
  return HandOutInputBlock(f, record, conversion, sourceFile, scans);
}

}  // namespace

// Only checks and calls made last: what is rare (a plan to make, blocks
// missed, the time base to work out again) is done out of line or in the
// loops, so that the checks of every cycle save no registers.
int HandOutInputBlock(const ModuleFamily& f, ModuleRecord* record, SampleConversion conversion,
                      const char* sourceFile, int scans) {
  const int32_t key = ModuleNumber(record);
  const HandOutPlan& plan = Plans[key];
  if (plan.run != RunNumber) [[unlikely]] {
    return PlanThenHandOut(f, record, conversion, sourceFile, scans);
  }
  const uint32_t seen = BlocksSeen[key];
  const uint32_t fetched = BlocksFetched;
  if (seen == fetched) return 1;
  BlocksSeen[key] = fetched;

  const float* buffer = SharedScanBuffer;
  if (plan.usableOutputs != ModuleOutputCount(record) || !buffer) [[unlikely]] {
    return ShowImpossibleCase(sourceFile, __LINE__);
  }
  const uint32_t missedScans = (fetched - seen - 1) * static_cast<uint32_t>(RunBlockSize);
  if (scans == 1 && ModuleBlockSize != 0 && bAnimation != 1) [[likely]] {
    if (conversion == SampleConversion::Copy) {
      return FillOneScanBlocks<SampleConversion::Copy>(record, plan, buffer, missedScans);
    }
    return FillOneScanBlocks<SampleConversion::DigitalLines>(record, plan, buffer, missedScans);
  }
  const auto n = static_cast<uint32_t>(scans);
  if (conversion == SampleConversion::Copy) {
    return FillLongerBlocks<SampleConversion::Copy>(record, key, plan, buffer, missedScans, n);
  }
  return FillLongerBlocks<SampleConversion::DigitalLines>(record, key, plan, buffer, missedScans,
                                                          n);
}

void PlanHandOut(const ModuleFamily& f, const ModuleRecord* record) {
  const int32_t key = ModuleNumber(record);
  if (IsPlanKey(key)) MakePlan(f, record, Plans[key]);
}

bool HandOutPlannedForThisRun(const ModuleRecord* record) {
  const int32_t key = ModuleNumber(record);
  return IsPlanKey(key) && Plans[key].run == RunNumber;
}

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

int DeliverOutsideRun(const ModuleFamily& f, ModuleRecord* record, SampleConversion conversion,
                      const char* sourceFile) {
  switch (ModuleRunState) {
    case ModuleRun::Running:
      break;
    case ModuleRun::Idle:
    case ModuleRun::ErrorPending:
    case ModuleRun::Failed:
      // The run has ended (by a fetch's -1, a refused write, a failed
      // preparation or start) or never began: whoever ended it has shown why
      // and asked the host to stop. Nothing is left to deliver, and nothing
      // impossible happened, however often the host calls until it stops.
      return 0;
    default:
      HostShowInternalError("Impossible case", sourceFile, __LINE__);
      return 0;
  }
  // The engine says why not: stopped, failed, still arming, or a key outside
  // its map; or that it has just begun running.
  const uint32_t stopsAsked = HostStopsAsked;
  const int scans = FetchScanBlock(ModuleUnit(record), f.kind, ModuleNumber(record), nullptr,
                                   nullptr, nullptr, nullptr);
  if (scans < 0) return EndRunAfterFetch(stopsAsked);
  return scans == 0 ? 1 : HandOutInputBlock(f, record, conversion, sourceFile, scans);
}
