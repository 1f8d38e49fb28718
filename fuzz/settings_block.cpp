// A module's settings block through the host's normal path: pasted (105),
// its settings dialog opened and closed with OK, an experiment prepared,
// started, run a few cycles and stopped, saved (104), deleted, the saved
// block pasted again and saved again. The two saves are equal, and the
// registry holds nothing once the modules are gone.
//
// Input: one byte of class (low 2 bits) and channel count (the rest, mod
// 17), then the block; a short block is padded with zeros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fixtures/host_session.h"
#include "fixtures/registry_check.h"
#include "fixtures/settings_blocks.h"
#include "fuzz_session.h"
#include "platform/win32.h"

namespace {

// A long run may set VRNX_FUZZ_SKIP_RESAVE_CHECK to go on past known faults
// mended elsewhere (a block whose unit could not be bound, or whose channel
// the dialog keeps and the next restore drops, saves other channel
// numbers); every other check stays. Unset, as in CI, a difference fails.
const bool kSkipResaveCheck = std::getenv("VRNX_FUZZ_SKIP_RESAVE_CHECK") != nullptr;

std::vector<uint8_t> Save(int module) {
  simhost::SendModuleMessage(module, 104);
  return simhost::SettingsBlock(module);
}

void RunBriefly() {
  simhost::ExperimentOptions run;
  run.cycles = 6;
  run.advanceClockMs = 50.0;
  run.maxCycles = 6;
  simhost::RunExperiment(run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzing::EnsureSession();
  const size_t cls = data[0] & 3u;
  const auto channels = static_cast<int32_t>((data[0] >> 2) % 17);
  std::vector<uint8_t> block(fixtures::kBlockSize[cls], 0);
  std::memcpy(block.data(), data + 1, std::min(size - 1, block.size()));
  const char* className = fixtures::kClassNames[cls];

  const int first = fixtures::Restore(className, block, channels).number;
  if (first != 0) {
    fuzzing::Require(fixtures::RegistryProblem(simhost::ModuleNumbers()), "registry after 105");
    fixtures::OpenSettings(first, [](HWND dialog) { automation::ClickControl(dialog, IDOK); });
    fuzzing::Require(fixtures::RegistryProblem(simhost::ModuleNumbers()), "registry after OK");
    RunBriefly();
    const std::vector<uint8_t> saved = Save(first);
    simhost::DeleteModule(first);
    fuzzing::Require(fixtures::RegistryEmptyProblem(), "registry after 102");

    const int second = fixtures::Restore(className, saved, channels).number;
    if (second == 0) fuzzing::Require("a saved block was refused", "second 105");
    const std::vector<uint8_t> again = Save(second);
    if (again != saved && !kSkipResaveCheck) {
      size_t at = 0;
      while (at < saved.size() && at < again.size() && saved[at] == again[at]) ++at;
      fuzzing::Require("a saved block saves differently from byte " + std::to_string(at) + " (" +
                           std::to_string(saved[at]) + ", then " + std::to_string(again[at]) + ")",
                       "second 104");
    }
  }
  fuzzing::EndExecution();
  return 0;
}
