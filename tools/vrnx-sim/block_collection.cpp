// The modules' blocks from the host into their recordings.
#include "block_collection.h"

#include <iterator>

#include "recording.h"

namespace vrnxsim {

// What an input module delivered since the last call, taken from the host
// and counted; RecordTaken puts it into the recording.
void TakeBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples) {
  if (p.moduleClass == ModuleClassId::DigitalOutput) return;
  p.taken.resize(p.channels);
  for (std::size_t i = 0; i < p.channels; ++i) {
    std::vector<simhost::DeliveredBlock> got =
        simhost::TakeDelivered(p.number, static_cast<int>(i));
    for (const simhost::DeliveredBlock& b : got) {
      blocks += 1;
      samples += b.samples.size();
    }
    if (p.taken[i].empty()) {
      p.taken[i].swap(got);
    } else {
      std::move(got.begin(), got.end(), std::back_inserter(p.taken[i]));
    }
  }
}

// The blocks taken into the recording. Touches nothing but p, so modules can
// be recorded side by side.
void RecordTaken(PlacedModule& p) {
  for (std::size_t i = 0; i < p.taken.size(); ++i) {
    const Column& column = p.rec.columns[i];
    for (const simhost::DeliveredBlock& b : p.taken[i]) {
      const std::size_t kept = AddBlock(p.rec, i, b.startTime, b.sampleDistance, b.samples);
      if (column.clips) {
        const auto low = static_cast<float>(column.low), high = static_cast<float>(column.high);
        for (std::size_t k = 0; k < kept; ++k)
          p.rec.clipped[i] += b.samples[k] <= low || b.samples[k] >= high;
      }
    }
  }
}

uint64_t TakenSamples(const PlacedModule& p, std::size_t first, std::size_t end) {
  uint64_t samples = 0;
  for (std::size_t i = first; i < end && i < p.taken.size(); ++i) {
    for (const simhost::DeliveredBlock& b : p.taken[i]) samples += b.samples.size();
  }
  return samples;
}

// The blocks recorded are freed on the main thread, whose allocator they
// came from: freed on the pool, every worker would queue on its lock.
void ForgetTaken(PlacedModule& p) {
  for (std::vector<simhost::DeliveredBlock>& blocks : p.taken) blocks.clear();
}

// New blocks of every output into the CSV and the plot series.
void CollectBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples) {
  if (p.moduleClass == ModuleClassId::DigitalOutput) return;
  TakeBlocks(p, blocks, samples);
  RecordTaken(p);
  ForgetTaken(p);
  FlushRows(p.rec);
}

}  // namespace vrnxsim
