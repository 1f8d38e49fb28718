#include "fuzz_session.h"

#include <cstdio>
#include <cstdlib>

#include "fixtures/host_session.h"
#include "fixtures/registry_check.h"
#include "sim/driver/sim_driver_control.h"

namespace fuzzing {

namespace {

size_t baselineBlocks = 0;

}  // namespace

void EnsureSession() {
  static bool started = false;
  if (started) return;
  fixtures::SessionOptions options;
  options.platformManualClock = true;
  std::string why;
  if (!fixtures::StartSession(options, &why)) Require(why.empty() ? "no session" : why, "start");
  // Calibration 0: the arming thread never waits for the clock.
  if (!fixtures::AddUnit(fixtures::kUnitA, true, 0) ||
      !fixtures::AddUnit(fixtures::kUnitB, true, 0)) {
    Require("units refused", "start");
  }
  baselineBlocks = simhost::Memory().outstandingBlocks;
  started = true;
}

void Require(const std::string& problem, const char* what) {
  if (problem.empty()) return;
  std::fprintf(stderr, "fuzz: %s: %s\n", what, problem.c_str());
  std::abort();
}

void EndExecution() {
  for (int n : simhost::ModuleNumbers()) simhost::DeleteModule(n);
  Require(fixtures::RegistryEmptyProblem(), "registry after deleting every module");
  const size_t blocks = simhost::Memory().outstandingBlocks;
  if (blocks != baselineBlocks) {
    Require(std::to_string(blocks - baselineBlocks) + " host blocks not given back", "memory");
  }
  for (const auto& v : simhost::Record().violations) Require(v, "host rule");
  // What the host, the platform and the driver record would grow with
  // every execution and make each one look like a leak.
  simhost::ClearRecording();
  automation::ClearMessageBoxes();
  SimDrvClearCallLog();
}

}  // namespace fuzzing
