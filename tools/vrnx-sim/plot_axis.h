// The plot's time axis at every run length: seconds up to a few minutes,
// then minutes and seconds (m:ss), hours and minutes (h:mm), and past two
// days days, hours and minutes; each with round ticks and a title saying
// which.
#pragma once

#include <string>
#include <vector>

namespace vrnxsim {

struct TimeTick {
  double t = 0.0;  // seconds of experiment time
  std::string label;
};

struct TimeAxis {
  std::string title;  // e.g. "time [s]", "time [h:mm]"
  std::vector<TimeTick> ticks;
};

// The ticks between t0 and t1 (seconds), about ten of them.
TimeAxis TimeAxisOf(double t0, double t1);

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks over
// span: the time axis's in seconds and the lanes' value ticks.
double DecimalStep(double span, int count);

// A tick value as a lane labels it: at most four significant digits, and
// whole numbers up to a billion written out rather than as 1.2e+05.
std::string FormatTickValue(double v);

}  // namespace vrnxsim
