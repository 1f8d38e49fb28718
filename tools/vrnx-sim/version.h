// What `vrnx-sim --version` prints: the versions of vrnx-sim, of the
// extension it loads and of the simulated driver, where each is, and the
// commit of the build.
#pragma once

#include <string>

namespace vrnxsim {

std::string VersionText();

}  // namespace vrnxsim
