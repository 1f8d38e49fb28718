// Worksheet files through the simulated host's loader: any file loads or is
// refused with a text; one that loads saves into a file that loads again
// into the same modules, and the registry holds nothing once they are gone.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "fixtures/host_session.h"
#include "fixtures/registry_check.h"
#include "fuzz_session.h"

namespace {

std::string Scratch(const char* name) {
  return "/tmp/vrnx-fuzz-" + std::to_string(getpid()) + "-" + name;
}

// The two files of this process, removed when it ends.
struct ScratchFiles {
  std::string input = Scratch("input.vws");
  std::string resaved = Scratch("resaved.vws");
  ~ScratchFiles() {
    std::remove(input.c_str());
    std::remove(resaved.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::EnsureSession();
  static const ScratchFiles files;
  const std::string& input = files.input;
  const std::string& resaved = files.resaved;
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string refused = simhost::LoadWorksheet(input);
  if (refused.empty()) {
    fuzzing::Require(fixtures::RegistryProblem(simhost::ModuleNumbers()), "registry after load");
    const std::vector<int> loaded = simhost::ModuleNumbers();
    fuzzing::Require(simhost::SaveWorksheet(resaved), "save");
    fuzzing::Require(simhost::LoadWorksheet(resaved), "reload of a saved worksheet");
    if (simhost::ModuleNumbers() != loaded) fuzzing::Require("other modules", "reload");
  }
  fuzzing::EndExecution();
  return 0;
}
