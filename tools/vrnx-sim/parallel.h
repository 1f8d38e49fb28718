// Work spread over the machine's cores: a few threads started once, which
// run the pieces of one job at a time while the caller runs some too.
#pragma once

#include <cstddef>
#include <functional>

namespace vrnxsim {

// Runs piece(0) ... piece(count - 1), each once, on the calling thread and
// at most helpers of the pool's threads (never more than count - 1); returns
// when all are done. The pieces must not touch each other's data. Handing
// work over costs a wake-up of a sleeping thread: one piece, or helpers 0,
// runs on the caller alone without one. One caller at a time, and never
// from within a piece.
void RunInParallel(std::size_t count, const std::function<void(std::size_t)>& piece,
                   std::size_t helpers);
// As many helpers as the pool has.
void RunInParallel(std::size_t count, const std::function<void(std::size_t)>& piece);
// The pool's threads besides the caller.
std::size_t PoolHelpers();

}  // namespace vrnxsim
