// The hand-out beside the least that moving its bytes can cost. A running
// experiment of 1, 16 or 480 analog outputs whose driver answers at once
// (instant_driver.h), the scan buffer filled once with a pattern that tells
// every scan position apart, and the two bare moves of the same bytes: each
// output's column gathered into its own block, and one memcpy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_world.h"

namespace bench {

// Channel counts the hand-out is measured at: one module of 1 or of 16
// channels on one unit, or sixteen units of two modules of 15 rows each.
inline constexpr int kHandOutChannels[] = {1, 16, 480};
inline constexpr int kHandOutBlocks[] = {1, 10, 100, 1000, 10000};

// Each output's samples, copied from its column of the scan buffer (every
// stride-th value from column on) into dst; the bare strided gather.
void BareStridedGather(const float* scans, std::size_t stride, std::size_t count,
                       const std::size_t* columns, uint8_t* const* dst, std::size_t outputs);
// The floor any hand-out stands on: per output, the host's current block
// through the extension's host table, the bare gather's copy into it, and
// the block given back; no count, time stamp or check.
void HostCallsGather(const float* scans, std::size_t stride, std::size_t count,
                     const std::size_t* columns, OutputChannelRecord* const* outputs,
                     std::size_t n);

class HandOutWorld {
 public:
  // Set up and started; Error() says why not.
  HandOutWorld(int channels, uint32_t block);
  ~HandOutWorld();
  HandOutWorld(const HandOutWorld&) = delete;
  HandOutWorld& operator=(const HandOutWorld&) = delete;

  const std::string& Error() const { return error_; }
  int64_t SamplesPerCycle() const { return static_cast<int64_t>(columns_.size()) * block_; }

  // One host cycle: every module's process callback; the lead's fetch finds
  // its block waiting. The number of callbacks that answered 0.
  int Cycle() { return world_.Cycle(); }
  // The host cycle when no block is ready: the driver reports none waiting.
  void AnswerNoneWaiting();
  ModuleRecord* Record(int index) const { return world_.Record(index); }

  // The bare moves of the same bytes, into the same host blocks (gather) or
  // into one array (memcpy).
  void Gather();
  void CopySameBytes();
  // The floor: the gather with the host's two block calls per output.
  void GatherWithHostCalls();

  // Counting starts afresh: what the checks below expect is what the next
  // cycles, gathers or copies move.
  void StartCounting();
  // After `cycles` cycles since StartCounting: every output's block holds
  // the samples of its column, its time stamp follows the samples handed out
  // before it, and every output got every block; after none, nothing was
  // handed out. Empty when right.
  std::string CheckHandOut(uint64_t cycles) const;
  // After gathers: every block holds its column's samples. Empty when right.
  std::string CheckGather() const;
  // After `cycles` floor gathers: the samples, and every block came back.
  std::string CheckFloor(uint64_t cycles) const;
  std::string CheckCopy() const;

 private:
  std::string CheckSamples() const;

  std::string error_;
  uint32_t block_;
  World world_;
  std::unique_ptr<BenchBlocks> blocks_;
  const float* scans_ = nullptr;
  std::size_t stride_ = 0;
  std::vector<std::size_t> columns_;  // per output, over all modules
  std::vector<uint8_t*> samples_;     // per output: its block's samples
  std::vector<OutputChannelRecord*> outputs_;
  std::vector<const ChannelRunRecord*> runs_;
  std::vector<uint32_t> deliveredAtStart_;  // per output, at StartCounting
  std::vector<float> copy_;
};

}  // namespace bench
