/*
 * Works out two paths for the extension from the program's own location, and returns the first
 * readable one or a message naming both.
 */
#include "extension_file.h"

#include <unistd.h>

#include <filesystem>

namespace vrnxsim {
namespace fs = std::filesystem;

std::vector<std::string> ExtensionCandidates() {
  std::error_code ec;
  // The link gives the program's real place whatever the working directory: /opt/x/bin/vrnx-sim
  // leads to /opt/x/bin, then /opt/x/lib. If it cannot be read, the working directory stands in.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  const fs::path folder = ec ? fs::path(".") : program.parent_path();
  return {(folder / VRNX_EXTENSION_FILE_NAME).string(),
          (folder.parent_path() / "lib" / VRNX_EXTENSION_FILE_NAME).lexically_normal().string()};
}

std::optional<std::string> FindExtension() {
  for (const std::string& p : ExtensionCandidates()) {
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  return std::nullopt;
}

std::string ExtensionMissingText() {
  const std::vector<std::string> places = ExtensionCandidates();
  std::string text = std::string("the extension ") + VRNX_EXTENSION_FILE_NAME + " is not in ";
  for (std::size_t i = 0; i < places.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == places.size() ? " or " : ", ") + places[i];
  }
  return text + " (build it with vrnx-sim, or install both with cmake --install)";
}

}  // namespace vrnxsim
