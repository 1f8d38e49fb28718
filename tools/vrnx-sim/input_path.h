// What a path given to be read is, checked before it is opened: a folder, a
// device or a missing file is named as such (exit 3), not met as a read that
// fails halfway, blocks on a terminal or never ends (/dev/zero).
#pragma once

#include <string>

namespace vrnxsim {

// Why path is no file to read ("is a folder, not a file", "is a device, not
// a file"), or "" for a regular file or a pipe (<(...), /dev/stdin on one).
// "" as well for a path that cannot be looked at: opening it names why.
std::string InputPathProblem(const std::string& path);

}  // namespace vrnxsim
