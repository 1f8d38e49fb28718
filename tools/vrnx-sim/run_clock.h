// The run's time as the driver keeps it, in whole nanoseconds, and the
// host's timing of one run on it.
#pragma once

#include <cstdint>
#include <limits>

namespace vrnxsim {

// The driver's clock in whole nanoseconds, as it keeps it: event times are
// compared in these, so a time reached is never a rounding short of itself.
int64_t DriverNowNs();
double NsToMs(int64_t ns);
constexpr int64_t kNoEvent = std::numeric_limits<int64_t>::max();

// The host's timing of one run on the driver's clock.
struct RunTimes {
  int64_t startNs = 0;            // the experiment's zero: the drives start here
  int64_t periodNs = 0;           // one scan, and one drive sample
  int64_t endNs = kNoEvent;       // the duration's end
  int64_t deadlineNs = kNoEvent;  // a "samples" run ends here whatever came
};

}  // namespace vrnxsim
