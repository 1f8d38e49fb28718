// Where vrnx-sim finds the extension it loads into the simulated host: next
// to the program (the build folder), then in ../lib (an installed prefix).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vrnxsim {

// The places looked at, in order.
std::vector<std::string> ExtensionCandidates();
// The first place that holds the extension.
std::optional<std::string> FindExtension();
// "the extension NAME is not in A or B", for when none does.
std::string ExtensionMissingText();

}  // namespace vrnxsim
