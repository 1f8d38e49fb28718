#include "plot_axis.h"

#include <algorithm>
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
    // A span a rounding over a round one (0.02 read as 0.0200000000004)
    // keeps its round step.
    if (raw <= f * p * (1 + 1e-9)) return f * p;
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
  // The step follows the span shown; the labels the times they name, so
  // that a window far into a long run reads as a clock too.
  const double span = t1 - t0;
  double step = 0;
  if (span <= kSecondsUpTo) {
    step = DecimalStep(span, kAboutTicks);
  } else if (span <= kMinutesUpTo) {
    step = ClockStep(span, kMinuteSteps);
  } else if (span <= kHoursUpTo) {
    step = ClockStep(span, kHourSteps);
  } else {
    step = ClockStep(span, kDaySteps);
  }
  const double latest = std::max(std::fabs(t0), std::fabs(t1));
  const bool clock = latest > kSecondsUpTo;
  const bool days = latest > kHoursUpTo;
  const bool hours = !days && latest > kMinutesUpTo;
  // m:ss shows seconds always; h:mm and days only where the step needs them.
  const bool seconds = !days && !hours ? true : std::fmod(step, 60.0) != 0;
  const int decimals = step < 1 ? static_cast<int>(std::ceil(-std::log10(step) - 1e-9)) : 0;
  TimeAxis axis;
  axis.title = !clock  ? "time [s]"
               : days  ? std::string("time [d hh:mm") + (seconds ? ":ss]" : "]")
               : hours ? std::string("time [h:mm") + (seconds ? ":ss]" : "]")
                       : "time [m:ss]";
  for (double k = std::ceil(t0 / step); k * step <= t1 + step * 1e-9; k += 1) {
    const double t = k * step;
    if (!clock) {
      axis.ticks.push_back({t, FormatTickValue(std::fabs(t) < step * 1e-6 ? 0.0 : t)});
      continue;
    }
    // Whole seconds, and the tenths or hundredths a step below a second
    // needs.
    const double scale = std::pow(10.0, decimals);
    const long long ticks = std::llround(std::fabs(t) * scale);
    const long long s = ticks / static_cast<long long>(scale);
    std::string label = t < 0 && ticks != 0 ? "-" : "";
    if (days) {
      label += Printed("%lldd %02lld:%02lld", s / 86400, s / 3600 % 24, s / 60 % 60);
    } else if (hours) {
      label += Printed("%lld:%02lld", s / 3600, s / 60 % 60);
    } else {
      label += Printed("%lld:%02lld", s / 60, s % 60);
    }
    if ((days || hours) && seconds) label += Printed(":%02lld", s % 60, 0);
    if (decimals > 0) {
      std::string fraction = std::to_string(ticks % static_cast<long long>(scale));
      label += "." +
               std::string(static_cast<std::size_t>(decimals) -
                               std::min<std::size_t>(fraction.size(), decimals),
                           '0') +
               fraction;
    }
    axis.ticks.push_back({t, label});
  }
  return axis;
}

}  // namespace vrnxsim
