// The driver's clock read in nanoseconds.
#include "run_clock.h"

#include <cmath>

#include "sim/driver/sim_driver_control.h"

namespace vrnxsim {

int64_t DriverNowNs() { return std::llround(SimDrvNowMs() * 1e6); }
double NsToMs(int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace vrnxsim
