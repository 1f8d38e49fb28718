// The cost of taking one block of every channel of a module into its CSV
// file and plot series, as vrnx-sim does after every round of callbacks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "recording.h"

namespace {

void BM_RecordBlocks(benchmark::State& state) {
  const std::size_t channels = static_cast<std::size_t>(state.range(0));
  const std::size_t blockSize = static_cast<std::size_t>(state.range(1));
  vrnxsim::ModuleRecording m;
  for (std::size_t c = 0; c < channels; ++c) {
    m.columns.push_back({"Vrnx A/D " + std::to_string(c), "V", "row", "+/- 5.00 V"});
  }
  vrnxsim::InitRecording(m);
  vrnxsim::OpenCsv(m, "/dev/null", {"bench"});
  std::vector<float> samples(blockSize);
  for (std::size_t j = 0; j < blockSize; ++j) samples[j] = 0.001f * static_cast<float>(j);
  double t = 0;
  for (auto _ : state) {
    for (std::size_t c = 0; c < channels; ++c) vrnxsim::AddBlock(m, c, t, 0.01, samples);
    vrnxsim::FlushRows(m);
    t += 0.01 * static_cast<double>(blockSize);
  }
  vrnxsim::CloseCsv(m);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(channels * blockSize));
}
BENCHMARK(BM_RecordBlocks)->Args({4, 10})->Args({16, 100})->Args({16, 1000});

}  // namespace
