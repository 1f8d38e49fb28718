// The hand-out of one block to every output beside the bare moves of the
// same bytes and the floor (the bare gather with the host's two block calls
// per output), at 1, 16 and 480 channels and blocks of 1 to 10000 scans. The
// driver answers at once, so BM_HandOut times the extension and the host's
// two block calls per output. Items are samples moved; every benchmark
// checks, after its timed loop, every sample it moved. Run with
// interleaved repetitions (README.md) and compare by bench/handout_table.py.
#include <benchmark/benchmark.h>

#include <string>

#include "handout_world.h"

namespace {

// Sets up the world of state's (channels, block), times `move` on it and
// reports what `check` finds afterwards.
template <typename Move, typename Check>
void TimeMove(benchmark::State& state, Move move, Check check) {
  bench::HandOutWorld w(static_cast<int>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  if (!w.Error().empty()) {
    state.SkipWithError(w.Error().c_str());
    return;
  }
  w.StartCounting();
  for (auto _ : state) {
    move(w);
    benchmark::ClobberMemory();
  }
  if (const std::string problem = check(w); !problem.empty()) {
    state.SkipWithError(problem.c_str());
  }
  state.SetItemsProcessed(state.iterations() * w.SamplesPerCycle());
}

void BM_HandOut(benchmark::State& state) {
  int zeros = 0;
  TimeMove(
      state, [&](bench::HandOutWorld& w) { zeros += w.Cycle(); },
      [&](const bench::HandOutWorld& w) {
        return zeros != 0 ? std::string("a callback answered 0")
                          : w.CheckHandOut(static_cast<uint64_t>(state.iterations()));
      });
}

void BM_BareGather(benchmark::State& state) {
  TimeMove(
      state, [](bench::HandOutWorld& w) { w.Gather(); },
      [](const bench::HandOutWorld& w) { return w.CheckGather(); });
}

void BM_HostCallsFloor(benchmark::State& state) {
  TimeMove(
      state, [](bench::HandOutWorld& w) { w.GatherWithHostCalls(); },
      [&](const bench::HandOutWorld& w) {
        return w.CheckFloor(static_cast<uint64_t>(state.iterations()));
      });
}

void BM_MemcpySameBytes(benchmark::State& state) {
  TimeMove(
      state, [](bench::HandOutWorld& w) { w.CopySameBytes(); },
      [](const bench::HandOutWorld& w) { return w.CheckCopy(); });
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"channels", "block"});
  for (int channels : bench::kHandOutChannels) {
    for (int block : bench::kHandOutBlocks) b->Args({channels, block});
  }
}

BENCHMARK(BM_HandOut)->Apply(Sizes);
BENCHMARK(BM_BareGather)->Apply(Sizes);
BENCHMARK(BM_HostCallsFloor)->Apply(Sizes);
BENCHMARK(BM_MemcpySameBytes)->Apply(Sizes);

}  // namespace
