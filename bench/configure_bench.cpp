// What preparing an experiment costs at the largest: ConfigureAcquisition
// turning the registry of 16 units with every analog row claimed into one
// scan and handing it to the driver. Items are scan entries built.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_world.h"
#include "engine/engine.h"

namespace {

constexpr int kUnits = 16;
constexpr uint32_t kRowsPerModule = 15;  // two modules use a unit's 30 rows

void BM_ConfigureFullScan(benchmark::State& state) {
  bench::World w;
  for (int u = 1; u <= kUnits; ++u) w.AddUnit(bench::UnitName(u));
  for (int u = 1; u <= kUnits; ++u) {
    for (uint32_t first : {1u, 1u + kRowsPerModule}) {
      std::vector<uint32_t> rows;
      for (uint32_t r = 0; r < kRowsPerModule; ++r) rows.push_back(first + r);
      w.Restore("VRNX_AI", bench::AnalogBlock(bench::UnitName(u), rows, {100.0f, 100}),
                kRowsPerModule);
    }
  }
  const int32_t key = w.Modules().empty() ? 1 : w.Modules().front();
  float achievedMs = 0.0f, minimumMs = 0.0f;
  constexpr int32_t kEntries = kUnits * kAnalogRows;
  if (!w.Error().empty() ||
      ConfigureAcquisition(0, ModuleKind::Analog, key, 100.0f, &achievedMs, &minimumMs, 1) != 0 ||
      ScanLength != kEntries) {
    state.SkipWithError(w.Error().empty() ? "the full scan was not configured" : w.Error().c_str());
    return;
  }

  int failures = 0;
  for (auto _ : state) {
    // Forced to start over: a configured acquisition would answer at once.
    const int r =
        ConfigureAcquisition(0, ModuleKind::Analog, key, 100.0f, &achievedMs, &minimumMs, 1);
    benchmark::DoNotOptimize(r);
    if (r != 0) ++failures;
  }
  if (failures != 0 || ScanLength != kEntries) {
    state.SkipWithError("a configuration failed");
  } else if (const std::string p = w.Problems(); !p.empty()) {
    state.SkipWithError(p.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ConfigureFullScan);

}  // namespace
