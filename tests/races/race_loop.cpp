// The start/arm/stop/write/unload race, over and over: an analog and a
// digital output module on one unit that calibrates for a random time on
// the real clock; the experiment is prepared and started, the host calls
// back (the output module writes its lines) for a random number of rounds,
// and then, at random, the experiment is stopped normally, stopped while
// the arming thread still calibrates, or stopped and the extension unloaded
// at once. Meant for the TSan build (scripts/races.sh), which reports any
// data race; every iteration must also leave no host memory, thread or
// broken host rule behind.
//
//   race-loop [ITERATIONS] [SEED]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "fixtures/host_session.h"
#include "fixtures/settings_blocks.h"

namespace {

enum class Ending { StopAfterRounds, StopWhileArming, StopAndUnload };
constexpr const char* kEndingNames[] = {"stop after rounds", "stop at once",
                                        "stop at once and unload"};

struct Outcome {
  int iterations = 0;
  int failures = 0;
  int endings[3] = {};
  int stoppedArming = 0;   // the engine was arming when the stop came
  int stoppedRunning = 0;  // ... running
  int delivered = 0;       // iterations in which the analog module delivered a block
};

bool Iterate(std::mt19937& random, Outcome& outcome) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  fixtures::SessionOptions options;
  options.driverVirtualClock = false;
  std::string why;
  if (!fixtures::StartSession(options, &why)) {
    std::fprintf(stderr, "race-loop: no session: %s\n", why.c_str());
    return false;
  }
  // The arming time, at random, on the real clock: 0 to 4 ms.
  fixtures::AddUnit(fixtures::kUnitA, true, static_cast<int>(pick(5)));
  SimDrvSetTimeFactor(1.0);

  constexpr SavedParameters saved{5.0f, 2, 1, 1000};
  using fixtures::Bytes;
  const int input =
      fixtures::Restore("VRNX_AI", Bytes(fixtures::AnalogBlock(fixtures::kUnitA, {{1}}, saved)), 1)
          .number;
  const int output =
      fixtures::Restore("VRNX_DO",
                        Bytes(fixtures::DigitalBlock(fixtures::kUnitA, {9}, true, saved)), 1)
          .number;
  simhost::InputSource drive;
  drive.waveform = [](uint64_t n) { return n % 2 ? 5.0f : 0.0f; };
  drive.blockSamples = 2;
  simhost::SetInputSource(output, 0, drive);

  const auto ending = static_cast<Ending>(pick(3));
  ++outcome.endings[static_cast<int>(ending)];
  const uint32_t rounds = ending == Ending::StopAfterRounds ? 1 + pick(40) : 0;
  // Rounds apart by up to a millisecond, so some runs get past the arming.
  const uint32_t pauseUs = pick(1000);
  uint32_t done = 0;
  simhost::ExperimentOptions run;
  run.maxCycles = 1000;
  run.until = [&] {
    std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
    if (++done <= rounds) return false;
    const AcquisitionState state = EngineState.load();
    if (state == AcquisitionState::Arming) ++outcome.stoppedArming;
    if (state == AcquisitionState::Running) ++outcome.stoppedRunning;
    return true;
  };
  simhost::RunExperiment(run);
  if (!simhost::Delivered(input, 0).empty()) ++outcome.delivered;
  if (ending == Ending::StopAndUnload) {
    // Unloaded at once, whatever the arming thread is doing.
    simhost::Destroy();
  }
  bool ok = true;
  for (const std::string& problem : fixtures::FinishSession().All(true)) {
    std::fprintf(stderr, "race-loop: iteration %d (%s): %s\n", outcome.iterations,
                 kEndingNames[static_cast<int>(ending)], problem.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 10000;
  const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1;
  std::mt19937 random(seed);
  Outcome outcome;
  const auto started = std::chrono::steady_clock::now();
  for (; outcome.iterations < iterations; ++outcome.iterations) {
    if (!Iterate(random, outcome)) ++outcome.failures;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "race-loop: %d iterations (seed %u) in %.0f s: %d stopped after rounds, %d at "
      "once, %d stopped and unloaded; the stop came while arming %d times, while "
      "running %d times; data in %d; %d with problems\n",
      outcome.iterations, seed, seconds, outcome.endings[0], outcome.endings[1], outcome.endings[2],
      outcome.stoppedArming, outcome.stoppedRunning, outcome.delivered, outcome.failures);
  return outcome.failures == 0 ? 0 : 1;
}
