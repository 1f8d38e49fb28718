// The process callback when no block is ready, which the host calls over
// and over between blocks: for the lead module, whose fetch asks the driver
// (answering at once that nothing is waiting), and for a module that is not
// the lead, which only learns that the lead brought nothing new.
#include <benchmark/benchmark.h>

#include "handout_world.h"
#include "modules/modules.h"

namespace {

// Two modules of 15 rows on one unit; the first is the lead.
constexpr int kChannels = 30;

void BM_IdleCallback(benchmark::State& state) {
  const int module = state.range(0) != 0 ? 0 : 1;
  bench::HandOutWorld w(kChannels, 1);
  if (!w.Error().empty()) {
    state.SkipWithError(w.Error().c_str());
    return;
  }
  // Both modules have delivered the block; the lead's next fetch finds none.
  w.AnswerNoneWaiting();
  w.StartCounting();
  if (w.Cycle() != 0) {
    state.SkipWithError("a callback answered 0");
    return;
  }
  ModuleRecord* record = w.Record(module);
  int zeros = 0;
  for (auto _ : state) zeros += AnalogInputProcessCallback(record) == 0 ? 1 : 0;
  // Nothing may have been handed out while idle.
  const std::string problem = zeros != 0 ? "the callback answered 0" : w.CheckHandOut(0);
  if (!problem.empty()) state.SkipWithError(problem.c_str());
}
BENCHMARK(BM_IdleCallback)->ArgName("lead")->Arg(1)->Arg(0);

}  // namespace
