/*
 * Describes the units of an experiment and what every unit offers, as text and as JSON. UnitSheet
 * starts with the text of UnitSignals and adds the general part; UnitSheetJson builds its own tree
 * from the same tables and helpers, so an entry added to one usually has to be added to the other
 * too. Range, type and code texts come from the settings tables, the rates are worked out from the
 * dialog's two scan periods, and the device list is handed in by the caller.
 */
#include "unit_list.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "modules/settings_tables.h"
#include "results.h"
#include "settings_user.h"

namespace vrnxsim {
namespace {

using nlohmann::json;

// These four limits are only printed here; no experiment is checked against them.
constexpr int kAnalogRows = 30;
constexpr int kCounters = 4;
constexpr int kLines = 32;
constexpr int kLargestBlock = 32767;

// The limits of a voltage range, read from its text: "+/- 625 mV" is
// -0.625 V to 0.625 V.
double RangeVolts(const char* text) {
  // Returns the upper limit, which callers negate for the lower. The + 4 skips "+/- ", so each
  // text must start with exactly those four characters; strtod then stops at the unit, and a text
  // without " mV" is taken as volts.
  const std::string t = text;
  double value = std::strtod(t.c_str() + 4, nullptr);
  return t.find(" mV") != std::string::npos ? value / 1000.0 : value;
}

std::string Hex(uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", code);
  return buf;
}

// Ten significant digits without trailing zeros: 1500000 stays "1500000", where a plain %g would
// give 1.5e+06.
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// `high` is the level itself for a constant line but the starting level for a square one. Any
// other kind is described as counting.
std::string LineText(const LinePattern& l) {
  if (l.kind == LineKind::Constant) return l.high ? "high" : "low";
  if (l.kind == LineKind::Square) {
    return "square " + Number(l.frequencyHz) + " Hz, starting " + (l.high ? "high" : "low");
  }
  return "counting";
}

// An error is put together from its operation and code, such as "X answers 5 at call 3". The other
// kinds use their enum value as an index, so kFaultTexts must keep the order of FaultKind.
std::string FaultText(const Fault& f) {
  std::string text = f.kind == FaultKind::Error ? f.operation + " answers " + std::to_string(f.code)
                                                : std::string(kFaultTexts[int(f.kind)]);
  if (f.atCall) text += " at call " + std::to_string(*f.atCall);
  if (f.atTimeS) text += " at " + Number(*f.atTimeS) + " s";
  return text;
}

// The rates the dialog takes, in each of its units, slowest last.
struct RateLimit {
  const char* unit;
  // The fastest rate belongs to the shortest period and the slowest to the longest, in whichever
  // unit.
  double fastest, slowest;
};
std::vector<RateLimit> RateLimits() {
  std::vector<RateLimit> limits;
  // u is both the index of the unit's text and the unit number RateInUnit takes, so the two must
  // agree for all four.
  for (int u = 0; u < 4; ++u) {
    limits.push_back(
        {kRateUnitTexts[u], RateInUnit(kShortestPeriodMs, u), RateInUnit(kLongestPeriodMs, u)});
  }
  return limits;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text.empty() ? "(none)" : text;
}

}  // namespace

std::string UnitSignals(const Experiment& e) {
  std::string out;
  // Shared by the formatted lines below; snprintf cuts a line at 255 characters instead of writing
  // past the end.
  char line[256];
  for (const Unit& u : e.units) {
    std::snprintf(line, sizeof line, "%s  %s, calibration %d ms\n", u.name.c_str(),
                  u.attached ? "attached" : "unplugged before the run", u.calibrationTimeMs);
    out += line;
    for (const AnalogSignal& a : u.analog) {
      std::snprintf(line, sizeof line, "  row %-2d %-17s %s\n", a.row, kInputTexts[a.input],
                    DescribeWave(a.wave).c_str());
      out += line;
    }
    for (const LinePattern& l : u.lines) {
      std::snprintf(line, sizeof line, "  line %-2d %s\n", l.line, LineText(l).c_str());
      out += line;
    }
    for (const CounterInput& c : u.counters) {
      std::snprintf(line, sizeof line, "  counter %d  %g Hz, duty %g\n", c.counter, c.frequencyHz,
                    c.duty);
      out += line;
    }
    // Added to `out` directly, so the length of a fault's text is not bound by the buffer.
    for (const Fault& f : u.faults) out += "  fault: " + FaultText(f) + "\n";
  }
  return out;
}

std::string UnitSheet(const Experiment& e, const DeviceListSeen& seen) {
  std::string out = UnitSignals(e);
  char line[256];
  out += "\nEvery unit has\n";
  std::snprintf(line, sizeof line,
                "  analog rows 1 to %d, each differential, single-ended low or single-ended "
                "high\n",
                kAnalogRows);
  out += line;
  out += "  voltage ranges (text, limits, gain code):\n";
  // Voltage ranges come first in kRangeTexts, so r serves for both the text and the gain code.
  for (uint32_t r = 0; r < kVoltageRangeCount; ++r) {
    const double v = RangeVolts(kRangeTexts[r]);
    // The joined strings are temporaries that live until the end of this statement, long enough
    // for snprintf to read them.
    std::snprintf(line, sizeof line, "    %-12s %-9s to %-9s %s\n", kRangeTexts[r],
                  (Number(-v) + " V").c_str(), (Number(v) + " V").c_str(),
                  Hex(GainCodeTable[r]).c_str());
    out += line;
  }
  out += "  thermocouple types (text, code; values in \u00b0C):\n";
  // kRangeTexts goes on counting after the voltage ranges while the code table starts at 0, hence
  // the subtraction: the first thermocouple type reads entry 0.
  for (uint32_t r = kFirstThermocoupleRange; r < kRangeIndexCount; ++r) {
    std::snprintf(line, sizeof line, "    %-12s %s\n", kRangeTexts[r],
                  Hex(ThermocoupleFlagTable[r - kFirstThermocoupleRange]).c_str());
    out += line;
  }
  out += "  sample durations:";
  for (const char* d : kDurationTexts) out += std::string(" \"") + d + "\"";
  std::snprintf(line, sizeof line, "\n  counters 1 to %d; types (text, unit, code):\n", kCounters);
  out += line;
  for (uint32_t t = 0; t < kCounterTypeCount; ++t) {
    // Text, unit and code are all looked up with the same type number t, so the tables have to
    // share one order.
    std::snprintf(line, sizeof line, "    %-12s %-6s %s\n", kCounterTypeTexts[t],
                  ChannelUnit(ModuleClassId::FrequencyInput, 0, int(t)),
                  Hex(CounterTypeCodeTable[t]).c_str());
    out += line;
  }
  out += "  counter debounce:";
  for (const char* d : kDebounceTexts) out += std::string(" \"") + d + "\"";
  std::snprintf(line, sizeof line,
                "\n  digital lines 1 to %d (ports of 8), each an input or an output; read as 0 "
                "or 5 V\n",
                kLines);
  out += line;
  out += "\nThe acquisition settings dialog takes scan periods of " + Number(kShortestPeriodMs) +
         " ms to " + Number(kLongestPeriodMs) + " ms:\n";
  for (const RateLimit& r : RateLimits()) {
    std::snprintf(line, sizeof line, "  %-5s %s down to %s\n", r.unit, Number(r.fastest).c_str(),
                  Number(r.slowest).c_str());
    out += line;
  }
  std::snprintf(line, sizeof line, "  block size 1 to %d scans, or the host's global one\n",
                kLargestBlock);
  out += line;
  out += "\nThe extension's device list (menu \"Hardware Setup\"):\n";
  out += "  attached devices: " + Joined(seen.attached) + "\n";
  out += "  devices in use:   " + Joined(seen.inUse) + "\n";
  return out;
}

// Numbers stay numbers here: codes are not written in hex, and limits and rates carry no unit
// text.
std::string UnitSheetJson(const Experiment& e, const DeviceListSeen& seen) {
  json units = json::array();
  for (const Unit& u : e.units) {
    // Made as arrays outright, because a default json value is null: a unit without signals then
    // shows [] and a script can loop over it.
    json analog = json::array(), lines = json::array(), counters = json::array(),
         faults = json::array();
    for (const AnalogSignal& a : u.analog) {
      analog.push_back(
          {{"row", a.row}, {"input", kInputTexts[a.input]}, {"signal", DescribeWave(a.wave)}});
    }
    for (const LinePattern& l : u.lines)
      lines.push_back({{"line", l.line}, {"input", LineText(l)}});
    for (const CounterInput& c : u.counters) {
      counters.push_back(
          {{"counter", c.counter}, {"frequency_hz", c.frequencyHz}, {"duty", c.duty}});
    }
    for (const Fault& f : u.faults) faults.push_back(FaultText(f));
    units.push_back({{"name", u.name},
                     {"attached", u.attached},
                     {"calibration_time_ms", u.calibrationTimeMs},
                     {"analog", analog},
                     {"lines", lines},
                     {"counters", counters},
                     {"faults", faults}});
  }
  json ranges = json::array(), thermocouples = json::array(), counterTypes = json::array();
  for (uint32_t r = 0; r < kVoltageRangeCount; ++r) {
    const double v = RangeVolts(kRangeTexts[r]);
    // nlohmann makes an object from a braced list when each element is a pair starting with a
    // string, so every entry here needs that form.
    ranges.push_back(
        {{"text", kRangeTexts[r]}, {"low_v", -v}, {"high_v", v}, {"code", GainCodeTable[r]}});
  }
  for (uint32_t r = kFirstThermocoupleRange; r < kRangeIndexCount; ++r) {
    thermocouples.push_back(
        {{"text", kRangeTexts[r]}, {"code", ThermocoupleFlagTable[r - kFirstThermocoupleRange]}});
  }
  for (uint32_t t = 0; t < kCounterTypeCount; ++t) {
    counterTypes.push_back({{"text", kCounterTypeTexts[t]},
                            {"unit", ChannelUnit(ModuleClassId::FrequencyInput, 0, int(t))},
                            {"code", CounterTypeCodeTable[t]}});
  }
  json rates = json::array();
  for (const RateLimit& r : RateLimits()) {
    rates.push_back({{"unit", r.unit}, {"fastest", r.fastest}, {"slowest", r.slowest}});
  }
  json every = {{"analog_rows", kAnalogRows},
                {"inputs", kInputTexts},
                {"voltage_ranges", ranges},
                {"thermocouple_types", thermocouples},
                {"sample_durations", kDurationTexts},
                {"counters", kCounters},
                {"counter_types", counterTypes},
                {"debounce", kDebounceTexts},
                {"digital_lines", kLines}};
  json root = {{"units", units},
               {"every_unit", every},
               {"acquisition_dialog",
                {{"shortest_period_ms", kShortestPeriodMs},
                 {"longest_period_ms", kLongestPeriodMs},
                 {"rates", rates},
                 {"block_size", {{"min", 1}, {"max", kLargestBlock}, {"or", "global"}}}}},
               {"device_list", {{"attached", seen.attached}, {"in_use", seen.inUse}}}};
  // The 2 is the indent. Keys come out sorted by name, not in the order written above, and dump
  // throws if a string, such as a unit's name, is not valid UTF-8.
  return root.dump(2) + "\n";
}

}  // namespace vrnxsim
