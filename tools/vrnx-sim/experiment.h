// An experiment as vrnx-sim runs it: the simulated units and their signals,
// the modules a user would place, the acquisition, the host's settings and the
// run. Read from a JSON file (or the built-in default) and checked completely
// before anything is set up or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrnxsim {

// Choice lists with the texts the extension itself shows.
inline constexpr const char* kRangeTexts[] = {
    "+/- 20.0 V", "+/- 10.0 V", "+/- 5.00 V",  "+/- 4.00 V",  "+/- 2.50 V",  "+/- 2.00 V",
    "+/- 1.25 V", "+/- 1.00 V", "+/- 625 mV",  "+/- 500 mV",  "+/- 312 mV",  "+/- 250 mV",
    "+/- 156 mV", "+/- 125 mV", "+/- 62.5 mV", "+/- 31.3 mV", "Type J TC",   "Type K TC",
    "Type T TC",  "Type E TC",  "Type N TC",   "Type N28 TC", "Type N14 TC", "Type S TC",
    "Type R TC",  "Type B TC",
};
inline constexpr const char* kDurationTexts[] = {"610 mSec", "370 mSec", "310 mSec", "130 mSec",
                                                 "110 mSec", "40 mSec",  "20 mSec",  "12.5 mSec"};
inline constexpr const char* kCounterTypeTexts[] = {"Pulses/Scan", "Totalize", "Frequency", "% Low",
                                                    "% High"};
inline constexpr const char* kDebounceTexts[] = {"0 mSec", "0.8 mSec", "3.2 mSec", "13 mSec"};
inline constexpr const char* kRateUnitTexts[] = {"Hz", "mSec", "Sec", "Min"};
// The rates the acquisition settings dialog takes, by rate unit: scan
// periods of 9 ms to 25 min. The reader refuses the others, and the schema
// states the same bounds, so a file checked is a file the dialog takes.
struct RateBounds {
  double lowest;
  double highest;
};
inline constexpr RateBounds kDialogRates[] = {
    {1000.0 / 1500000.0, 1000.0 / 9.0}, {9.0, 1500000.0}, {0.009, 1500.0}, {0.00015, 25.0}};
inline constexpr const char* kDialogRateRefusal =
    "cannot be set in the acquisition settings dialog, which takes scan periods of 9 ms to 25 min "
    "(111.1111 Hz down to 0.0007 Hz)";
inline constexpr const char* kInputTexts[] = {"differential", "single-ended low",
                                              "single-ended high"};
inline constexpr const char* kClassNames[] = {"VRNX_AI", "VRNX_FI", "VRNX_DI", "VRNX_DO"};

enum class ModuleClassId {
  AnalogInput = 0,
  FrequencyInput = 1,
  DigitalInput = 2,
  DigitalOutput = 3
};

// A waveform as a pure function of time: volts (or degrees Celsius on a
// thermocouple row, or the level fed to a digital output input).
// "heating": offset + amplitude x (1 - exp(-frequency_hz x t)), a
// thermocouple warming up.
enum class WaveKind { Constant, Sine, Square, Triangle, Sawtooth, Noise, Heating };
inline constexpr const char* kWaveTexts[] = {"constant", "sine",  "square", "triangle",
                                             "sawtooth", "noise", "heating"};

struct Wave {
  WaveKind kind = WaveKind::Constant;
  double amplitude = 0.0;  // peak; the standard deviation for noise
  double offset = 0.0;     // the value of a constant
  double frequencyHz = 1.0;
  double phaseDeg = 0.0;
  double duty = 0.5;  // the high part of a square fed to a digital output
};

struct AnalogSignal {
  int row = 1;    // 1..30
  int input = 0;  // kInputTexts: the input of the row the signal is on
  Wave wave;
};

// A digital input line: a fixed level, a square wave (high and low for half
// a cycle each, starting at `high`), or counting (bit (line - 1) mod 8 of the
// scan index, so the lines of a port count up).
enum class LineKind { Constant, Square, Counting };

struct LinePattern {
  int line = 1;  // 1..32
  LineKind kind = LineKind::Square;
  bool high = false;  // the level of a constant line, the first half of a square one
  double frequencyHz = 1.0;
};

struct CounterInput {
  int counter = 1;  // 1..4
  double frequencyHz = 0.0;
  double duty = 0.5;
};

// A driver fault: an error code at the n-th call of an operation, or at a
// time of the experiment clock; or the unit unplugged at a time.
enum class FaultKind { Error, Unplug, Overrun };
inline constexpr const char* kFaultTexts[] = {"error", "unplug", "overrun"};

struct Fault {
  FaultKind kind = FaultKind::Error;
  std::string operation;  // Error: the driver operation, e.g. "DrvReadScans"
  int code = 0;           // Error: the driver's error code
  std::optional<int64_t> atCall;
  std::optional<double> atTimeS;
};

struct Unit {
  std::string name;
  bool attached = true;  // false: unplugged after the modules are placed
  int calibrationTimeMs = 0;
  std::vector<AnalogSignal> analog;
  std::vector<LinePattern> lines;
  std::vector<CounterInput> counters;
  std::vector<Fault> faults;
};

struct Channel {
  std::string name;
  int place = 1;        // analog row 1..30, counter 1..4 or line 1..32
  int range = 2;        // VRNX_AI: kRangeTexts index
  int input = 0;        // VRNX_AI: kInputTexts index
  int duration = 7;     // VRNX_AI: kDurationTexts index
  int counterType = 2;  // VRNX_FI: kCounterTypeTexts index
  bool risingEdge = true;
  int debounce = 0;          // VRNX_FI: kDebounceTexts index
  bool initialHigh = false;  // VRNX_DO
  Wave drive;                // VRNX_DO: what the host feeds the channel's input
};

struct Module {
  ModuleClassId moduleClass = ModuleClassId::AnalogInput;
  std::string unit;
  std::string name;         // at most 12 characters
  std::string description;  // at most 40 characters
  std::vector<Channel> channels;
};

struct Acquisition {
  double rate = 100.0;
  int rateUnit = 0;   // kRateUnitTexts index
  int blockSize = 0;  // scans per block; 0: the host's global block size
  bool overrangeProtection = true;
  bool continuousCalibration = false;
};

struct HostSettings {
  int globalBlockSize = 10;
  char decimalSeparator = '.';
};

enum class Speed { Fast, RealTime };

struct RunSettings {
  std::optional<double> durationS;  // on the experiment clock
  std::optional<int64_t> samples;   // per output
  Speed speed = Speed::Fast;
};

struct UserAnswers {
  bool recordMessages = true;
  // The replacement dialog: the device to pick, or none to cancel it.
  std::optional<std::string> replacementUnit;
};

struct Experiment {
  uint32_t seed = 1;
  std::vector<Unit> units;
  std::vector<Module> modules;
  Acquisition acquisition;
  HostSettings host;
  RunSettings run;
  UserAnswers user;
};

// A file that cannot be used: the field and what is wrong with it.
struct ExperimentError {
  std::string field;  // e.g. "modules[1].channels[0].range"; empty: the file as a whole
  std::string message;
};

struct ParseResult {
  std::optional<Experiment> experiment;
  ExperimentError error;
};

ParseResult ParseExperiment(std::string_view text);
// The first key given twice in one object of the text, if any (a text that
// does not parse has none: ParseExperiment names what is wrong with it).
std::optional<ExperimentError> RepeatedKey(std::string_view text);
Experiment DefaultExperiment();

// Reads a file the command line names (what: "experiment file",
// "worksheet"): "" and the bytes in text, or why it cannot be used (a
// folder, a missing or unreadable file with the system's reason, one far
// larger than any such file, which is not read into memory).
std::string ReadInputFile(const std::string& path, const char* what, std::string* text);

// The scan period the acquisition asks for, in milliseconds.
double RequestedPeriodMs(const Acquisition& a);
// A period shown in a rate unit, as the extension converts it.
double RateInUnit(double periodMs, int rateUnit);

// The unit a channel's values are in: V, mV, °C, Hz, count or %.
const char* ChannelUnit(ModuleClassId moduleClass, int range, int counterType);

}  // namespace vrnxsim
