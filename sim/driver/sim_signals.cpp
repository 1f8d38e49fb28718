/*
 * Computes what a simulated measurement device reads: analog voltages or temperatures, digital
 * line levels and counter values, along with the limits of an analog input. Results depend only on
 * the arguments and the constant tables, so scans can be evaluated in any order and repeated with
 * the same outcome. AnalogLimits picks between the gain and thermocouple tables, while
 * CounterValue derives its counts from the edge arithmetic in EdgesUpTo.
 */
#include "sim/driver/sim_signals.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

struct GainRange {
  int32_t code;
  double fullScaleV;
};

constexpr std::array<GainRange, 16> kGainRanges = {{
    {0x08, 20.0},
    {0x09, 10.0},
    {0x18, 5.0},
    {0x00, 4.0},
    {0x19, 2.5},
    {0x01, 2.0},
    {0x1A, 1.25},
    {0x10, 1.0},
    {0x1B, 0.625},
    {0x11, 0.5},
    {0x1C, 0.3125},
    {0x12, 0.25},
    {0x1D, 0.15625},
    {0x13, 0.125},
    {0x14, 0.0625},
    {0x15, 0.03125},
}};

struct ThermocoupleType {
  double lowC;
  double highC;
};

// Index = code 1..9: J, K, T, E, N (also N28), N14, S, R, B.
constexpr std::array<ThermocoupleType, 10> kThermocouples = {{
    {0, 0},
    {-210, 1200},
    {-270, 1372},
    {-270, 400},
    {-270, 1000},
    {-270, 1300},
    {-270, 1300},
    {-50, 1768},
    {-50, 1768},
    {0, 1820},
}};

// Debounce filter times in seconds by code.
constexpr std::array<double, 4> kDebounceS = {0.0, 0.0008, 0.0032, 0.013};

// The addition comes first because the xor-shift and multiply steps alone would map zero to zero.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Using floor keeps negative phases periodic: -0.25 becomes 0.75, where fmod would return -0.25.
double Fraction(double x) { return x - std::floor(x); }

// Edges in (0, t] of a pulse train whose edges fall at (n - offset) / f.
int64_t EdgesUpTo(double cyclesAtT, double offsetCycles) {
  // Subtracting the floor of the offset drops edges at or before time zero, for negative offsets
  // too. Offset 0.25 with 2.75 cycles gives 3 - 0 = 3 edges, at 0.75, 1.75 and 2.75 cycles.
  return static_cast<int64_t>(std::floor(offsetCycles + cyclesAtT) - std::floor(offsetCycles));
}

}  // namespace

// Returns 0.0 for an unknown code, which no table entry uses as its full scale; AnalogLimits
// relies on this to report failure.
double FullScaleVolts(int32_t gainCode) {
  for (const GainRange& range : kGainRanges) {
    if (range.code == gainCode) return range.fullScaleV;
  }
  return 0.0;
}

// Leaves both outputs untouched on failure. Code 0 is rejected because its table entry only pads
// the index.
bool ThermocoupleSpan(int code, double* lowC, double* highC) {
  if (code < 1 || code >= static_cast<int>(kThermocouples.size())) return false;
  *lowC = kThermocouples[static_cast<size_t>(code)].lowC;
  *highC = kThermocouples[static_cast<size_t>(code)].highC;
  return true;
}

// Bits 7 to 10 of flags hold the thermocouple code, so 0x80 selects type J. A nonzero code makes
// the gain irrelevant and the limits degrees Celsius instead of volts.
bool AnalogLimits(int32_t gainCode, int32_t flags, double* low, double* high) {
  const int thermocouple = (flags >> 7) & 0xF;
  if (thermocouple != 0) return ThermocoupleSpan(thermocouple, low, high);
  *high = FullScaleVolts(gainCode);
  *low = -*high;
  return *high > 0.0;
}

uint64_t HashUnitName(std::string_view name) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char c : name) {
    // The cast stops bytes above 0x7F from sign-extending where char is signed, which would change
    // the hash between platforms.
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  }
  return hash;
}

double SignalValue(const SimDrvSignal& signal, double timeS, uint64_t unitHash, int row,
                   int configuration, int64_t scanIndex) {
  const double x = Fraction(signal.frequencyHz * timeS + signal.phaseCycles);
  double shape = 0.0;
  switch (signal.waveform) {
    case SIMDRV_SINE:
      shape = std::sin(2.0 * std::numbers::pi * x);
      break;
    case SIMDRV_SQUARE:
      shape = x < 0.5 ? 1.0 : -1.0;
      break;
    case SIMDRV_TRIANGLE:
      // Starts at 0 and rises like the sine: 1 at x = 0.25, 0 at 0.5, -1 at 0.75.
      shape = x < 0.25 ? 4.0 * x : (x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0);
      break;
    case SIMDRV_SAWTOOTH:
      shape = 2.0 * x - 1.0;
      break;
    case SIMDRV_NOISE: {
      uint64_t h = SplitMix(signal.seed);
      h = SplitMix(h ^ unitHash);
      // Multiplying by 3 keeps rows distinct only while configuration stays within 0 to 2.
      h = SplitMix(h ^ static_cast<uint64_t>(row * 3 + configuration));
      h = SplitMix(h ^ static_cast<uint64_t>(scanIndex));
      // The top 53 bits fit a double exactly; scaling gives 0 up to but excluding 2, hence noise
      // from -1 up to but excluding 1.
      shape = static_cast<double>(h >> 11) * 0x1.0p-52 - 1.0;
      break;
    }
    case SIMDRV_THERMOCOUPLE:
      // Here frequencyHz acts as a decay rate and the phase is ignored: at 0.1 and 10 s, the shape
      // has reached about 0.63.
      shape = 1.0 - std::exp(-signal.frequencyHz * timeS);
      break;
    default:  // constant, and shapes this driver does not know
      break;
  }
  return signal.offset + signal.amplitude * shape;
}

int LineLevel(const SimDrvLinePattern& pattern, int line, int64_t scanIndex, int64_t timeNs) {
  const int level = pattern.level != 0 ? 1 : 0;
  switch (pattern.kind) {
    case SIMDRV_LINE_SQUARE: {
      const auto periodNs = static_cast<int64_t>(std::llround(pattern.periodMs * 1e6));
      // Also keeps the modulo below from dividing by zero.
      if (periodNs <= 1) return level;
      return timeNs % periodNs < periodNs / 2 ? level : 1 - level;
    }
    case SIMDRV_LINE_COUNTING:
      return static_cast<int>((scanIndex >> ((line - 1) % 8)) & 1);
    default:
      return level;
  }
}

double CounterValue(const SimDrvCounterInput& input, int32_t typeBit, bool risingEdge,
                    int debounceCode, int64_t scanIndex, int64_t periodNs) {
  const double f = input.frequencyHz;
  const double duty = input.dutyCycle;
  // Written as a negated comparison so that NaN is rejected too.
  if (!(f > 0.0) || !std::isfinite(f) || scanIndex < 0) return 0.0;
  // A pulse shorter than the debounce time never settles: nothing is counted.
  const double debounceS = kDebounceS[static_cast<size_t>(debounceCode & 3)];
  const double shortestS = std::fmin(duty, 1.0 - duty) / f;
  if (debounceS > 0.0 && shortestS < debounceS) return 0.0;
  const bool toggles = duty > 0.0 && duty < 1.0;
  // Cycles completed by scan k, as f x (k x period) over 1e9: exact for whole
  // frequencies, so edges on a scan boundary are never lost to rounding.
  auto edgesAt = [&](int64_t k) -> int64_t {
    // Scan 0 is time zero, before any counted edge; this also covers the scanIndex - 1 lookup made
    // for scan 0.
    if (!toggles || k <= 0) return 0;
    const double cycles = f * static_cast<double>(k * periodNs) / 1e9;
    // The falling edge comes duty cycles after the rising one, hence the smaller offset.
    return risingEdge ? EdgesUpTo(cycles, input.phaseCycles)
                      : EdgesUpTo(cycles, input.phaseCycles - duty);
  };
  switch (typeBit) {
    case kSimCounterPulsesPerScan:
      // Differencing running totals keeps the per-scan counts summing to the totalized value. At
      // 2500 Hz, zero phase and 1 ms scans, rising totals of 0, 2, 5 give counts of 2 and 3.
      return static_cast<double>(edgesAt(scanIndex) - edgesAt(scanIndex - 1));
    case kSimCounterTotalize:
      return static_cast<double>(edgesAt(scanIndex));
    case kSimCounterFrequency:
      return toggles ? f : 0.0;
    case kSimCounterPercentLow:
      return (1.0 - std::fmin(std::fmax(duty, 0.0), 1.0)) * 100.0;
    case kSimCounterPercentHigh:
      return std::fmin(std::fmax(duty, 0.0), 1.0) * 100.0;
    default:
      return 0.0;
  }
}
