// What one host cycle costs while an experiment runs: the lead module's
// fetch from the driver and the process callbacks that cut the scans into
// the outputs' blocks, the digital input conversion, and the digital output
// callback writing lines. Items are samples delivered or consumed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_world.h"
#include "driver/driver_api.h"
#include "engine/engine.h"
#include "host/host_records.h"
#include "modules/modules.h"
#include "sim/driver/sim_driver_control.h"

namespace {

constexpr int kOutputs = 16;
constexpr float kPeriodMs = 100.0f;

// The constant a row's differential input reads, as the driver's float.
float RowVolts(uint32_t row) { return static_cast<float>(0.1 * row); }

std::vector<uint32_t> Range(uint32_t first, uint32_t count) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < count; ++i) v.push_back(first + i);
  return v;
}

void SetRowSignals(const std::string& unit) {
  for (uint32_t row = 1; row <= kOutputs; ++row) {
    const SimDrvSignal signal{SIMDRV_CONSTANT, 0.0, 0.1 * row, 0.0, 0.0, 0};
    SimDrvSetAnalogSignal(unit.c_str(), static_cast<int>(row), 0, &signal);
  }
}

// Whether every output of the module holds a block of n samples of its row.
bool HoldsRowValues(const bench::BenchBlocks& blocks, const ModuleRecord* record,
                    const std::vector<uint32_t>& rows, uint32_t n) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DataBlock* b = blocks.OutputBlock(record, static_cast<int>(i));
    if (!b || BlockSampleCount(b) != n) return false;
    for (uint32_t j = 0; j < n; ++j) {
      if (BlockSample(b, j) != RowVolts(rows[i])) return false;
    }
  }
  return true;
}

// Steps the clock one block at a time until the lead's fetch delivers.
bool CycleUntilDelivered(bench::World& w, bench::BenchBlocks& blocks, double stepMs) {
  blocks.ClearCount();
  for (int tries = 0; tries < 10 && blocks.Released() == 0; ++tries) {
    SimDrvAdvanceClock(stepMs);
    if (w.Cycle() != 0) return false;
  }
  return blocks.Released() > 0;
}

void Report(benchmark::State& state, const bench::World& w, bool cyclesFailed, int64_t samples) {
  if (cyclesFailed) {
    state.SkipWithError("a cycle delivered less than every output's block");
  } else if (const std::string p = w.Problems(); !p.empty()) {
    state.SkipWithError(p.c_str());
  }
  state.SetItemsProcessed(state.iterations() * samples);
}

// (blockSize, modules): the 16 outputs come from one module of 16 channels
// or two of 8 on the same unit; the first is the lead and reads the driver,
// the second takes the same block from the shared buffer.
void BM_AnalogCycle(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const auto modules = static_cast<uint32_t>(state.range(1));
  bench::World w;
  const std::string unit = bench::UnitName(1);
  w.AddUnit(unit);
  SetRowSignals(unit);
  std::vector<std::vector<uint32_t>> rows;
  for (uint32_t m = 0; m < modules; ++m) {
    rows.push_back(Range(1 + m * (kOutputs / modules), kOutputs / modules));
    w.Restore("VRNX_AI", bench::AnalogBlock(unit, rows.back(), {kPeriodMs, n}),
              static_cast<int32_t>(rows.back().size()));
  }
  if (!w.Start(true)) {
    state.SkipWithError(w.Error().c_str());
    return;
  }
  bench::BenchBlocks blocks;
  for (uint32_t m = 0; m < modules; ++m) blocks.AddOutputs(w.Record(static_cast<int>(m)));
  blocks.Install();

  const double stepMs = n * static_cast<double>(Acquisition.SamplePeriodMs);
  bool delivered = CycleUntilDelivered(w, blocks, stepMs) && blocks.Released() == kOutputs;
  for (uint32_t m = 0; m < modules && delivered; ++m) {
    delivered = HoldsRowValues(blocks, w.Record(static_cast<int>(m)), rows[m], n);
  }
  if (!delivered) {
    state.SkipWithError("the outputs did not receive their rows' samples");
    return;
  }

  blocks.ClearCount();
  int zeros = 0;
  for (auto _ : state) {
    SimDrvAdvanceClock(stepMs);
    zeros += w.Cycle();
  }
  Report(state, w,
         zeros != 0 || blocks.Released() != static_cast<uint64_t>(state.iterations()) * kOutputs,
         int64_t{kOutputs} * n);
}
BENCHMARK(BM_AnalogCycle)->ArgNames({"block", "modules"})->ArgsProduct({{1, 100, 1000}, {1, 2}});

// The simulated driver's share of BM_AnalogCycle: only the status and read
// calls the lead's fetch makes, into a buffer of the bench's own.
void BM_AnalogDriverShare(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  bench::World w;
  const std::string unit = bench::UnitName(1);
  w.AddUnit(unit);
  SetRowSignals(unit);
  w.Restore("VRNX_AI", bench::AnalogBlock(unit, Range(1, kOutputs), {kPeriodMs, n}), kOutputs);
  if (!w.Start(true)) {
    state.SkipWithError(w.Error().c_str());
    return;
  }
  std::vector<float> buffer(static_cast<std::size_t>(n) * static_cast<std::size_t>(ScanLength));
  const double stepMs = n * static_cast<double>(Acquisition.SamplePeriodMs);
  int shortReads = 0;
  for (auto _ : state) {
    SimDrvAdvanceClock(stepMs);
    int status = 0, available = 0, read = 0;
    Driver.GetTransferStatus(AcquisitionHandle, &status, &available);
    if (available >= static_cast<int>(n)) {
      Driver.ReadScans(AcquisitionHandle, buffer.data(), static_cast<int>(n), 4, &read);
    }
    if (read != static_cast<int>(n)) ++shortReads;
  }
  // The first step may end just short of a block; later ones must not.
  Report(state, w, shortReads > 1, int64_t{kOutputs} * n);
}
BENCHMARK(BM_AnalogDriverShare)->ArgName("block")->Arg(1)->Arg(100)->Arg(1000);

// Lines 1-4, 9-12, 17-20 and 25-28: all four ports in the scan.
std::vector<uint32_t> SpreadLines() {
  std::vector<uint32_t> lines;
  for (uint32_t port = 0; port < 4; ++port) {
    for (uint32_t bit = 0; bit < 4; ++bit) lines.push_back(port * 8 + bit + 1);
  }
  return lines;
}

// Whether output i holds line L of the counting pattern from scan k0 on:
// bit (L - 1) mod 8 of the scan index, 5.0 for a set bit.
bool HoldsCountingLines(const bench::BenchBlocks& blocks, const ModuleRecord* record,
                        const std::vector<uint32_t>& lines, uint32_t k0, uint32_t n) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const DataBlock* b = blocks.OutputBlock(record, static_cast<int>(i));
    if (!b || BlockSampleCount(b) != n) return false;
    for (uint32_t j = 0; j < n; ++j) {
      const bool high = (((k0 + j) >> ((lines[i] - 1) % 8)) & 1u) != 0;
      if (BlockSample(b, j) != (high ? 5.0f : 0.0f)) return false;
    }
  }
  return true;
}

// (blockSize, lead): a digital input module of 16 lines turning port values
// into 0.0 and 5.0. As the lead it fetches every cycle; otherwise an analog
// module of one channel is the lead and the timed cycle is the digital
// module's callback alone, converting the block the lead left.
void BM_DigitalInputCycle(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const bool lead = state.range(1) != 0;
  bench::World w;
  const std::string unit = bench::UnitName(1);
  w.AddUnit(unit);
  const std::vector<uint32_t> lines = SpreadLines();
  const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
  for (uint32_t line : lines) SimDrvSetLinePattern(unit.c_str(), static_cast<int>(line), &counting);
  if (!lead) w.Restore("VRNX_AI", bench::AnalogBlock(unit, {1}, {kPeriodMs, n}), 1);
  const int di = lead ? 0 : 1;
  w.Restore("VRNX_DI", bench::DigitalBlock(unit, lines, false, {kPeriodMs, n}),
            static_cast<int32_t>(lines.size()));
  if (!w.Start(true)) {
    state.SkipWithError(w.Error().c_str());
    return;
  }
  bench::BenchBlocks blocks;
  blocks.AddOutputs(w.Record(di));
  blocks.Install();

  ModuleRecord* record = w.Record(di);
  const ChannelRunRecord* run = ModuleChannelRun(record, 0);
  const double stepMs = n * static_cast<double>(Acquisition.SamplePeriodMs);
  // Both modules deliver every block they fetch, so the digital module's
  // count of delivered samples is the index of the block's first scan.
  bool delivered = false;
  blocks.ClearCount();
  for (int tries = 0; tries < 10 && !delivered; ++tries) {
    const uint32_t k0 = SamplesDelivered(run);
    SimDrvAdvanceClock(stepMs);
    if (w.Cycle() != 0) break;
    if (blocks.Released() != 0) {
      delivered =
          blocks.Released() == lines.size() && HoldsCountingLines(blocks, record, lines, k0, n);
      break;
    }
  }
  if (!delivered) {
    state.SkipWithError("the outputs did not receive their lines' states");
    return;
  }

  const ModuleProcessCallbackFn callback = DigitalInputProcessCallback;
  blocks.ClearCount();
  int zeros = 0;
  if (lead) {
    for (auto _ : state) {
      SimDrvAdvanceClock(stepMs);
      zeros += w.Cycle();
    }
  } else {
    for (auto _ : state) zeros += callback(record) == 0 ? 1 : 0;
  }
  Report(
      state, w,
      zeros != 0 || blocks.Released() != static_cast<uint64_t>(state.iterations()) * lines.size(),
      static_cast<int64_t>(lines.size()) * n);
}
BENCHMARK(BM_DigitalInputCycle)->ArgNames({"block", "lead"})->ArgsProduct({{1, 100, 1000}, {0, 1}});

// (often): a digital output module of 16 lines fed blocks of 1000 samples.
// Often: every sample crosses 1.5 (0.0, 2.0, ...), a write per sample.
// Rarely: a block is all 2.0 or all 0.0 in turn, one write per block.
void BM_DigitalOutputCycle(benchmark::State& state) {
  constexpr uint32_t kSamples = 1000;
  const bool often = state.range(0) != 0;
  bench::World w;
  const std::string unit = bench::UnitName(1);
  w.AddUnit(unit);
  const std::vector<uint32_t> lines = Range(1, kOutputs);
  w.Restore("VRNX_DO", bench::DigitalBlock(unit, lines, true, {kPeriodMs, kSamples}), kOutputs);
  // Outputs only: nothing to scan, the lines are written on the open handle.
  if (!w.Start(false)) {
    state.SkipWithError(w.Error().c_str());
    return;
  }
  std::vector<float> a(kSamples), b(kSamples);
  for (uint32_t j = 0; j < kSamples; ++j) {
    a[j] = often ? (j % 2 == 0 ? 2.0f : 0.0f) : 2.0f;
    b[j] = often ? a[j] : 0.0f;
  }
  bench::BenchBlocks blocks;
  ModuleRecord* record = w.Record(0);
  for (int32_t i = 0; i < kOutputs; ++i) blocks.AddInput(record, i, a, b);
  blocks.Install();

  const uint64_t writesPerCycle = uint64_t{kOutputs} * (often ? kSamples : 1);
  SimDrvClearCallLog();
  if (w.Cycle() != 0 || SimDrvCalls("DrvWriteDigital").size() != writesPerCycle) {
    state.SkipWithError("the lines were not written as their inputs crossed 1.5");
    return;
  }

  blocks.ClearCount();
  int zeros = 0;
  for (auto _ : state) zeros += w.Cycle();
  Report(state, w,
         zeros != 0 || ModuleRunState == ModuleRun::ErrorPending ||
             blocks.Released() != static_cast<uint64_t>(state.iterations()) * kOutputs,
         int64_t{kOutputs} * kSamples);
  state.counters["writes"] = benchmark::Counter(
      static_cast<double>(writesPerCycle) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DigitalOutputCycle)->ArgName("often")->Arg(0)->Arg(1);

}  // namespace
