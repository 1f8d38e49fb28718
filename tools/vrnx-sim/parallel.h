// Work spread over the machine's cores: a few threads started once, which
// run the pieces of one job at a time while the caller runs some too.
#pragma once

#include <cstddef>
#include <functional>

namespace vrnxsim {

// Runs piece(0) ... piece(count - 1), each once, on the pool's threads and
// the calling one; returns when all are done. The pieces must not touch each
// other's data.
void RunInParallel(std::size_t count, const std::function<void(std::size_t)>& piece);

}  // namespace vrnxsim
