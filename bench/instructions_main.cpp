// Runs one operation of the extension over and over for
// bench/instructions.sh, which counts its instructions with callgrind. The
// counts of the set-up are dropped (CALLGRIND_ZERO_STATS) and the measured
// part is dumped on its own; the script collects only inside the
// extension's entry points and leaves out the driver and the host.
//
// Usage: bench_instructions idle-lead | idle-other | configure | prepare
//                           | handout CHANNELS BLOCK | gather CHANNELS BLOCK
//                           | floor CHANNELS BLOCK
// Prints the number of times the operation ran.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_world.h"
#include "engine/engine.h"
#include "handout_world.h"
#include "host/host_records.h"
#include "modules/modules.h"

namespace {

constexpr int kRepeats = 20;

int Fail(const std::string& what) {
  std::fprintf(stderr, "bench_instructions: %s\n", what.c_str());
  return 1;
}

// The largest worksheet: sixteen units, two modules of 15 rows on each.
void AddFullScan(bench::World& w) {
  for (int u = 1; u <= kMaxUnits; ++u) w.AddUnit(bench::UnitName(u));
  for (int u = 1; u <= kMaxUnits; ++u) {
    for (uint32_t first : {1u, 16u}) {
      std::vector<uint32_t> rows;
      for (uint32_t r = 0; r < 15; ++r) rows.push_back(first + r);
      w.Restore("VRNX_AI", bench::AnalogBlock(bench::UnitName(u), rows, {100.0f, 100}), 15);
    }
  }
}

int Idle(bool lead) {
  bench::HandOutWorld w(30, 1);
  if (!w.Error().empty()) return Fail(w.Error());
  w.AnswerNoneWaiting();
  w.StartCounting();
  if (w.Cycle() != 0) return Fail("a callback answered 0");
  ModuleRecord* record = w.Record(lead ? 0 : 1);
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < kRepeats; ++i) AnalogInputProcessCallback(record);
  CALLGRIND_DUMP_STATS_AT("measured");
  if (const std::string p = w.CheckHandOut(0); !p.empty()) return Fail(p);
  std::printf("%d\n", kRepeats);
  return 0;
}

enum class Move { HandOut, Gather, Floor };

int HandOut(int channels, uint32_t block, Move move) {
  bench::HandOutWorld w(channels, block);
  if (!w.Error().empty()) return Fail(w.Error());
  w.StartCounting();
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < kRepeats; ++i) {
    switch (move) {
      case Move::HandOut:
        w.Cycle();
        break;
      case Move::Gather:
        w.Gather();
        break;
      case Move::Floor:
        w.GatherWithHostCalls();
        break;
    }
  }
  CALLGRIND_DUMP_STATS_AT("measured");
  const std::string p = move == Move::HandOut  ? w.CheckHandOut(kRepeats)
                        : move == Move::Gather ? w.CheckGather()
                                               : w.CheckFloor(kRepeats);
  if (!p.empty()) return Fail(p);
  std::printf("%d\n", kRepeats);
  return 0;
}

int Configure() {
  bench::World w;
  AddFullScan(w);
  const int32_t key = w.Modules().empty() ? 1 : w.Modules().front();
  float achievedMs = 0.0f, minimumMs = 0.0f;
  if (!w.Error().empty()) return Fail(w.Error());
  CALLGRIND_ZERO_STATS;
  int failures = 0;
  for (int i = 0; i < kRepeats; ++i) {
    // Forced to start over: a configured acquisition would answer at once.
    if (ConfigureAcquisition(0, ModuleKind::Analog, key, 100.0f, &achievedMs, &minimumMs, 1) != 0) {
      ++failures;
    }
  }
  CALLGRIND_DUMP_STATS_AT("measured");
  if (failures != 0 || ScanLength != kMaxUnits * kAnalogRows) return Fail("configuration failed");
  std::printf("%d\n", kRepeats);
  return 0;
}

// One preparation of the largest worksheet, as the host makes it: 201 for
// every output, straight to the class's handler. Once: the first output
// configures, so a second round would only measure the checks.
int Prepare() {
  bench::World w;
  AddFullScan(w);
  if (!w.Error().empty()) return Fail(w.Error());
  CALLGRIND_ZERO_STATS;
  for (std::size_t m = 0; m < w.Modules().size(); ++m) {
    ModuleRecord* record = w.Record(static_cast<int>(m));
    for (int32_t k = 0; k < ModuleOutputCount(record); ++k) {
      AnalogInputMessageHandler(record, 201, k, 0);
    }
  }
  CALLGRIND_DUMP_STATS_AT("measured");
  if (const std::string p = w.Problems(); !p.empty()) return Fail(p);
  if (ModuleRunState != ModuleRun::Configured) return Fail("the preparation did not configure");
  std::printf("1\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "idle-lead") return Idle(true);
  if (what == "idle-other") return Idle(false);
  if (what == "configure") return Configure();
  if (what == "prepare") return Prepare();
  if ((what == "handout" || what == "gather" || what == "floor") && argc == 4) {
    const Move move = what == "handout"  ? Move::HandOut
                      : what == "gather" ? Move::Gather
                                         : Move::Floor;
    return HandOut(std::atoi(argv[2]), static_cast<uint32_t>(std::atoi(argv[3])), move);
  }
  return Fail(
      "usage: idle-lead | idle-other | configure | prepare | handout|gather|floor CHANNELS BLOCK");
}
