// The signals that end a run (Ctrl-C, kill, a closed terminal, a reader that
// left the pipe): the handler only notes which one came.
#pragma once

#include <atomic>

namespace vrnxsim {

// The signal that asked the run to end, 0 while none did.
extern std::atomic<int> gInterrupted;

// InterruptRequested and InstallInterruptHandler are declared in runner.h.

}  // namespace vrnxsim
