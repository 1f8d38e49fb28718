// The command line's settings in place of the experiment file's fields: put
// into the file's text before it is read, so each is checked exactly as the
// field it stands for.
#pragma once

#include <string_view>

#include "cli.h"
#include "experiment.h"

namespace vrnxsim {

// Reads the experiment file's text with the overrides in place. A module or
// channel name that names nothing is an error of the field "--modules" or
// "--channels".
ParseResult ParseWithOverrides(std::string_view text, const Overrides& overrides);

}  // namespace vrnxsim
