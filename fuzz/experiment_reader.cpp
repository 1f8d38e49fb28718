// vrnx-sim's experiment files through its reader and validation: any text
// is read or refused with a field and a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "experiment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vrnxsim::ParseResult parsed = vrnxsim::ParseExperiment(text);
  if (!parsed.experiment && parsed.error.message.empty()) __builtin_trap();  // refused unsaid
  if (parsed.experiment) {
    // What was accepted yields a period the acquisition can ask for.
    (void)vrnxsim::RequestedPeriodMs(parsed.experiment->acquisition);
  }
  return 0;
}
