// Taking the blocks the modules delivered from the host and recording them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module_descriptions.h"

namespace vrnxsim {

// What an input module delivered since the last call, taken from the host
// and counted; RecordTaken puts it into the recording.
void TakeBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples);
// The blocks taken into the recording. Touches nothing but p, so modules can
// be recorded side by side.
void RecordTaken(PlacedModule& p);
// The samples of outputs first ... end - 1 taken but not recorded yet.
uint64_t TakenSamples(const PlacedModule& p, std::size_t first, std::size_t end);
// The blocks recorded are freed on the main thread, whose allocator they
// came from: freed on the pool, every worker would queue on its lock.
void ForgetTaken(PlacedModule& p);
// New blocks of every output into the CSV and the plot series.
void CollectBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples);

}  // namespace vrnxsim
