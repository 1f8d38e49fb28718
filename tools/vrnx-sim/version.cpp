/*
 * Builds the version text line by line, finding at run time where the extension and the simulated
 * driver are: FindExtension gives the one path, the dynamic linker the other.
 */
#include "version.h"

#include <dlfcn.h>

#include "cli.h"
#include "extension_file.h"
#include "sim/driver/sim_driver_control.h"

namespace vrnxsim {

std::string VersionText() {
  std::string text = std::string("vrnx-sim ") + kVersion + "\n";
  const std::optional<std::string> extension = FindExtension();
  text += std::string("extension ") + kVersion + ", " +
          (extension ? *extension : "not found: " + ExtensionMissingText()) + "\n";
  // The driver library as the dynamic linker loaded it.
  Dl_info info{};
  // dladdr gives 0 on failure, and a null name must not reach the string concatenation below, so
  // both are checked.
  const bool located = dladdr(reinterpret_cast<void*>(&SimDrvReset), &info) != 0 && info.dli_fname;
  text += std::string("simulated driver ") + kVersion + ", " +
          (located ? info.dli_fname : "(where it was loaded from is not known)") + "\n";
  text += std::string("commit ") + kCommit + "\n";
  return text;
}

}  // namespace vrnxsim
