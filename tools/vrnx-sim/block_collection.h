// Taking the blocks the modules delivered from the host and recording them.
#pragma once

#include <cstdint>

#include "module_descriptions.h"

namespace vrnxsim {

// What an input module delivered since the last call, taken from the host
// and counted; RecordTaken puts it into the recording.
void TakeBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples);
// The blocks taken into the recording. Touches nothing but p, so modules can
// be recorded side by side.
void RecordTaken(PlacedModule& p);
// The blocks recorded are freed on the main thread, whose allocator they
// came from: freed on the pool, every worker would queue on its lock.
void ForgetTaken(PlacedModule& p);
// New blocks of every output into the CSV and the plot series.
void CollectBlocks(PlacedModule& p, uint64_t& blocks, uint64_t& samples);

}  // namespace vrnxsim
