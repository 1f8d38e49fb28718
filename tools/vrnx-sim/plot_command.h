// `vrnx-sim plot RESULTS`: the plot of saved results drawn again without
// running anything, whole or a window of it at full resolution.
#pragma once

#include "cli.h"

namespace vrnxsim {

int PlotCommand(const Options& o);

}  // namespace vrnxsim
