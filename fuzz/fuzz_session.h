// The host session the fuzz targets share: started once per process with
// two attached units that arm at once, on clocks that never wait, so an
// execution costs no wall-clock time. A broken rule ends the process with
// the reason, which libFuzzer reports as a crash with its input.
#pragma once

#include <string>
#include <vector>

namespace fuzzing {

// Starts the session on first use.
void EnsureSession();
// Aborts with `what` when the text is not empty.
void Require(const std::string& problem, const char* what);
// Every module deleted, the registry empty, the host's memory back to what
// it was before the execution, no message box kept.
void EndExecution();

}  // namespace fuzzing
