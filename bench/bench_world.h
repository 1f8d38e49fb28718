// What the benchmarks of one host cycle stand on: the simulated host with the
// extension linked in and started, units on the simulated driver's virtual
// clock, modules restored from settings blocks as a loaded worksheet makes
// them, and the experiment's messages sent by hand so that the benchmark
// itself plays the host's round of process callbacks.
//
// While a cycle is timed the host's four data-block functions are the
// bench's own (BenchBlocks): fixed blocks, nothing recorded. The simulated
// host keeps a copy of every delivered block and a log of every call, which
// would grow with each iteration and be timed along with the extension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/host_records.h"
#include "modules/module_settings.h"

namespace bench {

// Device name of unit n (1-based), "VRNX%06d".
std::string UnitName(int n);

// Settings blocks as a saved worksheet holds them; every module carries the
// same acquisition parameters: periodMs, blockSize scans per block,
// overrange protection and continuous calibration on, rate in Hz.
struct Parameters {
  float periodMs = 100.0f;
  uint32_t blockSize = 1;
};
// Differential inputs on the given rows, +/- 5 V, the shortest sample time.
std::vector<uint8_t> AnalogBlock(const std::string& unit, const std::vector<uint32_t>& rows,
                                 Parameters p);
// Input lines (VRNX_DI) or output lines starting Low (VRNX_DO).
std::vector<uint8_t> DigitalBlock(const std::string& unit, const std::vector<uint32_t>& lines,
                                  bool output, Parameters p);

// One world per benchmark run: made in the constructor, taken down in the
// destructor. Error() is empty while everything went as planned.
class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::string& Error() const { return error_; }
  // Error(), else the first internal error, host rule broken or message box
  // the run produced; empty when there was none.
  std::string Problems() const;

  // A unit that arms without calibrating, so starting needs no clock steps.
  void AddUnit(const std::string& name);
  // A module pasted from its block (message 105) with that many channels;
  // its number, 0 (and Error() set) when refused.
  int Restore(const std::string& className, const std::vector<uint8_t>& block, int32_t channels);

  // 201 for every output, 106 to every module, as the host starts an
  // experiment; then waits until the acquisition runs when expectRunning.
  bool Start(bool expectRunning);
  // Only the 201 of every output: the preparation of an experiment.
  void Prepare();
  // 107 to every module.
  void Stop();

  // One round of process callbacks over the restored modules, in the order
  // they were restored (the first input module is the lead); the number of
  // callbacks that answered 0.
  int Cycle();
  ModuleRecord* Record(int index) const;
  const std::vector<int>& Modules() const { return modules_; }

 private:
  void Fail(const std::string& what);

  std::string error_;
  std::vector<int> modules_;
  std::vector<ModuleRecord*> records_;
  std::vector<ModuleProcessCallbackFn> callbacks_;
  bool started_ = false;
};

// The host's data-block functions as the bench serves them while it times:
// one fixed block per output and two alternating prepared blocks per input.
// Installed into the extension's host table by Install, put back by the
// destructor.
class BenchBlocks {
 public:
  static constexpr uint32_t kCapacity = 1024;  // samples an output block holds by default

  BenchBlocks();
  ~BenchBlocks();
  BenchBlocks(const BenchBlocks&) = delete;
  BenchBlocks& operator=(const BenchBlocks&) = delete;

  // Outputs of a module get a block each, of that many samples.
  void AddOutputs(ModuleRecord* record, uint32_t capacity = kCapacity);
  // Input i of a module hands out the blocks a and b in turn.
  void AddInput(ModuleRecord* record, int32_t input, const std::vector<float>& a,
                const std::vector<float>& b);
  void Install();

  // Blocks released since the last ClearCount.
  uint64_t Released() const;
  void ClearCount();
  // The last block released on an output of a module.
  const DataBlock* OutputBlock(const ModuleRecord* record, int output) const;

 private:
  std::vector<void*> saved_;
};

}  // namespace bench
