#include "plot_axis.h"

#include <cmath>
#include <cstdio>
#include <span>

namespace vrnxsim {
namespace {

// Up to this span the axis counts seconds; up to an hour m:ss; up to two
// days h:mm; then days.
constexpr double kSecondsUpTo = 300.0;
constexpr double kMinutesUpTo = 3600.0;
constexpr double kHoursUpTo = 48.0 * 3600.0;
constexpr int kAboutTicks = 10;

// Round steps of each scale, in seconds: what a clock face divides into.
constexpr double kMinuteSteps[] = {15, 30, 60, 120, 300, 600};
constexpr double kHourSteps[] = {300, 600, 900, 1800, 3600, 7200, 10800, 21600};
constexpr double kDaySteps[] = {10800, 21600, 43200, 86400, 2 * 86400, 7 * 86400};

// The first of the steps that gives at most about ten ticks; past the
// table's last, a decimal multiple of it.
double ClockStep(double span, std::span<const double> steps) {
  const double raw = span / kAboutTicks;
  for (double s : steps) {
    if (raw <= s) return s;
  }
  return steps.back() * DecimalStep(raw / steps.back(), 1);
}

std::string Printed(const char* format, long long a, long long b, long long c = 0) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

}  // namespace

double DecimalStep(double span, int count) {
  if (span <= 0) return 1.0;
  double raw = span / count;
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= f * p) return f * p;
  }
  return 10.0 * p;
}

std::string FormatTickValue(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  if (std::fabs(v) >= 1e4 && std::fabs(v) < 1e9 && std::string(buf).find('e') != std::string::npos)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

TimeAxis TimeAxisOf(double t0, double t1) {
  const double span = t1 - t0;
  TimeAxis axis;
  double step = 0;
  enum { kSeconds, kMinutes, kHours, kDays } scale;
  if (span <= kSecondsUpTo) {
    scale = kSeconds;
    step = DecimalStep(span, kAboutTicks);
    axis.title = "time [s]";
  } else if (span <= kMinutesUpTo) {
    scale = kMinutes;
    step = ClockStep(span, kMinuteSteps);
    axis.title = "time [m:ss]";
  } else if (span <= kHoursUpTo) {
    scale = kHours;
    step = ClockStep(span, kHourSteps);
    axis.title = "time [h:mm]";
  } else {
    scale = kDays;
    step = ClockStep(span, kDaySteps);
    axis.title = "time [d hh:mm]";
  }
  for (double k = std::ceil(t0 / step); k * step <= t1 + step * 1e-9; k += 1) {
    const double t = k * step;
    std::string label;
    // The clock scales count whole seconds: their steps are whole seconds.
    const long long whole = std::llround(t);
    const long long sign = whole < 0 ? -1 : 1;
    const long long s = whole * sign;
    const char* minus = sign < 0 ? "-" : "";
    switch (scale) {
      case kSeconds:
        label = FormatTickValue(std::fabs(t) < step * 1e-6 ? 0.0 : t);
        break;
      case kMinutes:
        label = minus + Printed("%lld:%02lld", s / 60, s % 60);
        break;
      case kHours:
        label = minus + Printed("%lld:%02lld", s / 3600, s / 60 % 60);
        break;
      case kDays:
        label = minus + Printed("%lldd %02lld:%02lld", s / 86400, s / 3600 % 24, s / 60 % 60);
        break;
    }
    axis.ticks.push_back({t, label});
  }
  return axis;
}

}  // namespace vrnxsim
