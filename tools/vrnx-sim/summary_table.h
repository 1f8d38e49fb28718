// The summary's table of what each module recorded, one block per module,
// laid out to fit an 80-column terminal: cells too wide wrap onto more lines.
#pragma once

#include <string>
#include <vector>

#include "recording.h"

namespace vrnxsim {

inline constexpr std::size_t kSummaryColumns = 80;

std::string FormatModuleTable(const std::vector<const ModuleRecording*>& modules);

// s followed by blanks up to width characters (UTF-8 characters counted once).
std::string Pad(const std::string& s, std::size_t width);

// text broken at blanks into lines of at most width characters (UTF-8
// characters counted once); a word longer than that is cut.
std::vector<std::string> WrapCell(const std::string& text, std::size_t width);

}  // namespace vrnxsim
