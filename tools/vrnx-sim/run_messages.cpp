// Printing and writing the messages of a run, and reporting a failed write.
#include "run_messages.h"

#include <cstdio>

#include "cli.h"
#include "output_file.h"
#include "results.h"

namespace vrnxsim {

void PrintMessage(const ShownMessage& m) {
  BreakProgressLine();
  std::fprintf(stderr, "vrnx-sim: %s", FormatMessage(m).c_str());
}

bool WriteMessages(const std::string& path) {
  std::string text;
  for (const ShownMessage& m : MessagesShown()) {
    char at[48];
    std::snprintf(at, sizeof at, "[%.3f s] ", m.experimentTimeS);
    text += at + FormatMessage(m);
  }
  return WriteWholeFile(path, text);
}

// Reports the failed write and gives its exit code; a file of the staging
// folder is named by where it was to go (ShowPathAs).
int WriteFailed(const char* what) {
  std::fprintf(stderr, "vrnx-sim: %s could not be written: %s\n", what,
               WriteFailureText(*FirstWriteFailure()).c_str());
  return kExitWriteFailed;
}

}  // namespace vrnxsim
