// The experiment `vrnx-sim run` makes without a file; `vrnx-sim example`
// prints it as a starting point for one's own file.
#pragma once

namespace vrnxsim {

extern const char* const kDefaultExperimentJson;

}  // namespace vrnxsim
