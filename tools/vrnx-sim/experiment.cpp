/*
 * Turns the text of an experiment file into an Experiment, or into one error that names the field
 * at fault. ParseExperiment works in two passes: the JSON library parses the text while
 * ReadPosition follows along and tracks the current field, then Read walks the finished tree from
 * the root down to units, modules and channels. The small readers check kind and range and report
 * through Fail, whose FieldError unwinds to ParseExperiment, so the first problem found ends the
 * reading. Units are read before modules, because a module must name one of them. The remaining
 * functions load an input file, look for repeated keys and convert between rates, periods and
 * units.
 */
#include "experiment.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "driver/driver_api.h"
#include "experiment_keys.h"
#include "input_path.h"

namespace vrnxsim {
namespace {

using nlohmann::json;

// Thrown inside the reader only; ParseExperiment turns it into a result.
struct FieldError {
  // Dotted path as Join and Index build it, such as units[0].lines[2].line; empty when the error
  // concerns the file as a whole.
  std::string field;
  std::string message;
};

// Being noreturn, it lets a function that returns a value, such as Choice, end in a call to it,
// and lets readers dereference a pointer right after the check that it is not null.
[[noreturn]] void Fail(const std::string& field, const std::string& message) {
  throw FieldError{field, message};
}

// At the root the path is empty and the key stands alone: "" and seed give seed, while units[0]
// and name give units[0].name.
std::string Join(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}
// Indexes in messages count from 0, as ReadPosition::Path does too, so both passes name an element
// the same way.
std::string Index(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Values shown in messages are cut to this many bytes, at a character
// boundary.
constexpr std::size_t kShownLength = 40;

// The byte at end is the first one dropped. If it is a UTF-8 continuation byte the cut would split
// a character, so end moves back to that character's lead byte: with a two-byte character at bytes
// 39 and 40, byte 40 is a continuation and 39 bytes are kept.
std::string Cut(std::string text) {
  if (text.size() <= kShownLength) return text;
  std::size_t end = kShownLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

// Integers, unsigned integers and floating numbers are separate kinds in the library; the default
// case gives them one name.
const char* TypeName(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a text";
    case json::value_t::array:
      return "a list";
    case json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

// A value as an error message shows it: a list or an object by its kind (its
// text may be megabytes, or nested deeper than a recursive print survives),
// anything else as written, cut to a short length.
std::string Shown(const json& j) {
  if (j.is_structured()) return TypeName(j);
  // The replace handler puts a substitute character in place of invalid UTF-8; the default handler
  // would throw while an error message is being built.
  return Cut(j.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Every key of an object must be known, so a misspelt key is not silently
// ignored; the keys each object may hold are those of the key table.
void CheckKeys(const json& object, const std::string& path, const std::string& group) {
  // Each object reader calls this first, so the Find calls that follow it work on a value known to
  // be an object.
  if (!object.is_object()) Fail(path, std::string("must be an object, not ") + TypeName(object));
  const std::vector<std::string> known = KeysOf(group);
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      std::string list;
      for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
      Fail(Join(path, key), "unknown field (known here: " + list + ")");
    }
  }
}

// The pointer leads into the parsed tree and holds only while that tree lives. A key whose value
// is null is still found, so null is then refused by the type check of the reader it is passed to,
// not treated as absent.
const json* Find(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Both bounds are allowed values. Whole numbers in the file are accepted as well and converted to
// double.
double Number(const json& j, const std::string& path, double min, double max) {
  if (!j.is_number()) Fail(path, std::string("must be a number, not ") + TypeName(j));
  double v = j.get<double>();
  if (!std::isfinite(v) || v < min || v > max) {
    Fail(path,
         "must be between " + json(min).dump() + " and " + json(max).dump() + ", not " + Shown(j));
  }
  return v;
}

// Accepts only what the library stored as an integer, so 5.0 is refused although its value is
// whole. Both bounds are allowed values.
int64_t Integer(const json& j, const std::string& path, int64_t min, int64_t max) {
  const std::string between =
      "must be between " + std::to_string(min) + " and " + std::to_string(max) + ", not ";
  // Digits past what 64 bits hold are read as a floating number: still a
  // whole number, only too large.
  if (j.is_number_float() && std::isfinite(j.get<double>()) &&
      std::fabs(j.get<double>()) >= 0x1p63 && std::floor(j.get<double>()) == j.get<double>()) {
    // Taken for a number such as 20000000000000000000, which is above 64 bits and arrives as a
    // double: the message then gives the allowed range instead of saying the number is not whole.
    Fail(path, between + Shown(j));
  }
  if (!j.is_number_integer()) Fail(path, std::string("must be a whole number, not ") + Shown(j));
  // An unsigned value above INT64_MAX would turn negative when read as int64_t. It is held at
  // INT64_MAX instead, which lies above the maximum of every caller here, so the range check
  // refuses it and the message still shows the number as written.
  int64_t v = j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX
                                                                                : j.get<int64_t>();
  if (v < min || v > max) Fail(path, between + Shown(j));
  return v;
}

bool Boolean(const json& j, const std::string& path) {
  if (!j.is_boolean()) Fail(path, std::string("must be true or false, not ") + Shown(j));
  return j.get<bool>();
}

// The limit counts bytes, not characters, and a text of exactly maxLength bytes passes.
std::string Text(const json& j, const std::string& path, std::size_t maxLength) {
  if (!j.is_string()) Fail(path, std::string("must be a text, not ") + TypeName(j));
  std::string s = j.get<std::string>();
  if (s.size() > maxLength) {
    // The records hold bytes: "Ünïcödé_mödü" has 12 characters but 17 bytes.
    const auto characters = std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    // The character count fits although the byte count does not, so a plain "too long" would
    // puzzle the user; this message explains the difference. Twelve characters in 17 bytes against
    // a limit of 12 end here.
    if (static_cast<std::size_t>(characters) <= maxLength) {
      Fail(path, "takes " + std::to_string(s.size()) + " bytes, more than the " +
                     std::to_string(maxLength) +
                     " it may have (a letter beyond ASCII takes 2 to 4): \"" + Cut(s) + "\"");
    }
    Fail(path, "is longer than " + std::to_string(maxLength) + " characters: \"" + Cut(s) + "\"");
  }
  return s;
}

// Returns the position of the text in the table, compared exactly and with case. Callers cast that
// position to an enum or store it as a list index, so the order of a table and of its enum must
// stay the same: "square" is entry 2 of kWaveTexts and WaveKind::Square is 2.
template <std::size_t N>
int Choice(const json& j, const std::string& path, const char* const (&choices)[N]) {
  // The 64-byte limit also keeps the text short enough to be quoted whole in the message below.
  std::string s = Text(j, path, 64);
  for (std::size_t i = 0; i < N; ++i) {
    if (s == choices[i]) return static_cast<int>(i);
  }
  std::string list;
  for (const char* c : choices) list += std::string(list.empty() ? "\"" : ", \"") + c + "\"";
  Fail(path, "unknown value \"" + s + "\"; expected one of " + list);
}

// Hands back its argument, so a loop can check the type and ask for the size in one expression;
// the check runs even when the loop body never does.
const json& List(const json& j, const std::string& path) {
  if (!j.is_array()) Fail(path, std::string("must be a list, not ") + TypeName(j));
  return j;
}

// A missing key leaves out untouched, so the default in the struct's declaration stands.
template <typename T, typename Read>
void Optional(const json& object, const char* key, const std::string& path, T& out, Read read) {
  if (const json* v = Find(object, key)) out = read(*v, Join(path, key));
}

// Only "kind" is required; the other settings keep the defaults of Wave. The kind does not decide
// which of them are read.
Wave ReadWave(const json& j, const std::string& path) {
  CheckKeys(j, path, "signal");
  Wave w;
  const json* kind = Find(j, "kind");
  if (!kind) Fail(Join(path, "kind"), "is missing");
  w.kind = static_cast<WaveKind>(Choice(*kind, Join(path, "kind"), kWaveTexts));
  // Builds a reader with fixed bounds that has the two-argument form Optional calls.
  auto num = [](double lo, double hi) {
    return [lo, hi](const json& v, const std::string& p) { return Number(v, p, lo, hi); };
  };
  Optional(j, "amplitude", path, w.amplitude, num(0.0, 1e6));
  Optional(j, "offset", path, w.offset, num(-1e6, 1e6));
  // Writes the same field as "offset", since a constant keeps its level there. When both keys are
  // present this later read decides.
  Optional(j, "value", path, w.offset, num(-1e6, 1e6));
  Optional(j, "frequency_hz", path, w.frequencyHz, num(0.0, 1e6));
  Optional(j, "phase_deg", path, w.phaseDeg, num(-360.0, 360.0));
  Optional(j, "duty", path, w.duty, num(0.0, 1.0));
  return w;
}

LinePattern ReadLine(const json& j, const std::string& path) {
  CheckKeys(j, path, "units[].lines[]");
  static constexpr const char* kLevels[] = {"low", "high"};
  LinePattern p;
  const json* line = Find(j, "line");
  if (!line) Fail(Join(path, "line"), "is missing");
  p.line = static_cast<int>(Integer(*line, Join(path, "line"), 1, 32));
  const json* level = Find(j, "level");
  const json* frequency = Find(j, "frequency_hz");
  const json* counting = Find(j, "counting");
  // Each comparison adds 0 or 1, so the sum counts the keys present: none gives 0 and two give 2,
  // and both are refused. The branches below can then rely on exactly one pointer being set.
  if ((level != nullptr) + (frequency != nullptr) + (counting != nullptr) != 1) {
    Fail(path, "needs exactly one of \"level\", \"frequency_hz\" and \"counting\"");
  }
  if (level) {
    p.kind = LineKind::Constant;
    p.high = Choice(*level, Join(path, "level"), kLevels) == 1;
  } else if (frequency) {
    p.kind = LineKind::Square;
    p.frequencyHz = Number(*frequency, Join(path, "frequency_hz"), 1e-6, 1e5);
  } else {
    // A false would pass the count above and yet choose no pattern, so it is refused.
    if (!Boolean(*counting, Join(path, "counting")))
      Fail(Join(path, "counting"), "can only be true");
    p.kind = LineKind::Counting;
  }
  if (const json* start = Find(j, "start")) {
    // A constant line keeps its level in the same member, which a "start" would overwrite; a
    // counting line takes its level from the scan index.
    if (p.kind != LineKind::Square) Fail(Join(path, "start"), "only goes with \"frequency_hz\"");
    p.high = Choice(*start, Join(path, "start"), kLevels) == 1;
  }
  return p;
}

Fault ReadFault(const json& j, const std::string& path) {
  CheckKeys(j, path, "units[].faults[]");
  Fault f;
  if (const json* kind = Find(j, "kind")) {
    // Without a "kind" the fault stays FaultKind::Error, and "operation" and "code" are then
    // required.
    f.kind = static_cast<FaultKind>(Choice(*kind, Join(path, "kind"), kFaultTexts));
  }
  if (const json* v = Find(j, "at_call"))
    f.atCall = Integer(*v, Join(path, "at_call"), 1, INT32_MAX);
  if (const json* v = Find(j, "at_time_s")) f.atTimeS = Number(*v, Join(path, "at_time_s"), 0, 1e7);
  // The two sides are equal when both triggers are given or neither is, so one test covers both
  // mistakes. After it exactly one of atCall and atTimeS holds a value.
  if (f.atCall.has_value() == f.atTimeS.has_value()) {
    Fail(path, "needs exactly one of \"at_call\" and \"at_time_s\"");
  }
  if (f.kind == FaultKind::Error) {
    const json* op = Find(j, "operation");
    const json* code = Find(j, "code");
    if (!op)
      Fail(Join(path, "operation"), "is missing (the driver operation, e.g. \"DrvReadScans\")");
    if (!code) Fail(Join(path, "code"), "is missing (the driver's error code)");
    f.operation = Text(*op, Join(path, "operation"), 40);
    bool known = false;
    std::string list;
    // The loop runs through the whole table even after a match, because it also gathers the names
    // for the message.
    for (const DriverOperation& d : kDriverOperations) {
      known = known || f.operation == d.name;
      list += std::string(list.empty() ? "" : ", ") + d.name;
    }
    if (!known) Fail(Join(path, "operation"), "names no driver operation (one of " + list + ")");
    f.code = static_cast<int>(Integer(*code, Join(path, "code"), 1, 2000));
  } else {
    if (Find(j, "operation")) Fail(Join(path, "operation"), "only goes with kind \"error\"");
    if (Find(j, "code")) Fail(Join(path, "code"), "only goes with kind \"error\"");
    // A call count refers to calls of a named operation, and the other kinds have no operation, so
    // they can start only at a time.
    if (f.atCall) Fail(Join(path, "at_call"), "only goes with kind \"error\"; use \"at_time_s\"");
  }
  return f;
}

// Within a unit, each analog input, line and counter may be described once; faults may repeat. The
// sets named seen live only for this call, so two units can both use row 1.
Unit ReadUnit(const json& j, const std::string& path) {
  CheckKeys(j, path, "units[]");
  Unit u;
  const json* name = Find(j, "name");
  if (!name) Fail(Join(path, "name"), "is missing");
  // The same 63-byte limit applies to a module's "unit" and to the replacement unit, so any name
  // accepted here can be given there.
  u.name = Text(*name, Join(path, "name"), 63);
  if (u.name.empty()) Fail(Join(path, "name"), "is empty");
  if (const json* v = Find(j, "attached")) u.attached = Boolean(*v, Join(path, "attached"));
  if (const json* v = Find(j, "calibration_time_ms")) {
    u.calibrationTimeMs =
        static_cast<int>(Integer(*v, Join(path, "calibration_time_ms"), 0, 600000));
  }
  if (const json* v = Find(j, "analog")) {
    std::string p = Join(path, "analog");
    std::set<std::pair<int, int>> seen;
    for (std::size_t i = 0; i < List(*v, p).size(); ++i) {
      const json& a = (*v)[i];
      std::string q = Index(p, i);
      CheckKeys(a, q, "units[].analog[]");
      AnalogSignal s;
      const json* row = Find(a, "row");
      if (!row) Fail(Join(q, "row"), "is missing");
      s.row = static_cast<int>(Integer(*row, Join(q, "row"), 1, 30));
      if (const json* in = Find(a, "input")) s.input = Choice(*in, Join(q, "input"), kInputTexts);
      const json* sig = Find(a, "signal");
      if (!sig) Fail(Join(q, "signal"), "is missing");
      s.wave = ReadWave(*sig, Join(q, "signal"));
      // Compared after the default input is filled in: an entry with row 3 alone and one with row
      // 3 and "differential" both give the pair 3 and 0, so the second is refused. Row 3 with
      // "single-ended low" is a different pair.
      if (!seen.insert({s.row, s.input}).second) Fail(q, "row and input given twice");
      u.analog.push_back(s);
    }
  }
  if (const json* v = Find(j, "lines")) {
    std::string p = Join(path, "lines");
    std::set<int> seen;
    for (std::size_t i = 0; i < List(*v, p).size(); ++i) {
      u.lines.push_back(ReadLine((*v)[i], Index(p, i)));
      // The line is stored before the check, which does no harm because a failure discards the
      // whole unit.
      if (!seen.insert(u.lines.back().line).second) Fail(Index(p, i), "line given twice");
    }
  }
  if (const json* v = Find(j, "counters")) {
    std::string p = Join(path, "counters");
    std::set<int> seen;
    for (std::size_t i = 0; i < List(*v, p).size(); ++i) {
      const json& c = (*v)[i];
      std::string q = Index(p, i);
      CheckKeys(c, q, "units[].counters[]");
      CounterInput in;
      const json* n = Find(c, "counter");
      if (!n) Fail(Join(q, "counter"), "is missing");
      in.counter = static_cast<int>(Integer(*n, Join(q, "counter"), 1, 4));
      if (const json* f = Find(c, "frequency_hz"))
        in.frequencyHz = Number(*f, Join(q, "frequency_hz"), 0, 1e7);
      if (const json* d = Find(c, "duty")) in.duty = Number(*d, Join(q, "duty"), 0, 1);
      if (!seen.insert(in.counter).second) Fail(q, "counter given twice");
      u.counters.push_back(in);
    }
  }
  if (const json* v = Find(j, "faults")) {
    std::string p = Join(path, "faults");
    for (std::size_t i = 0; i < List(*v, p).size(); ++i) {
      u.faults.push_back(ReadFault((*v)[i], Index(p, i)));
    }
  }
  return u;
}

// The class decides which key group applies and what the place means. The optional settings
// further down are read without asking for the class: CheckKeys has by then refused the keys
// outside the class's group.
Channel ReadChannel(const json& j, const std::string& path, ModuleClassId cls) {
  Channel c;
  // Starts as the analog case, a row from 1 to 30; the other classes replace both the key and its
  // highest value.
  const char* placeKey = "row";
  int placeMax = 30;
  switch (cls) {
    case ModuleClassId::AnalogInput:
      CheckKeys(j, path, "channels VRNX_AI");
      break;
    case ModuleClassId::FrequencyInput:
      CheckKeys(j, path, "channels VRNX_FI");
      placeKey = "counter";
      placeMax = 4;
      break;
    case ModuleClassId::DigitalInput:
      CheckKeys(j, path, "channels VRNX_DI");
      placeKey = "line";
      placeMax = 32;
      break;
    case ModuleClassId::DigitalOutput:
      CheckKeys(j, path, "channels VRNX_DO");
      placeKey = "line";
      placeMax = 32;
      break;
  }
  // The settings dialogs take at most 20 characters for a channel name.
  if (const json* v = Find(j, "name")) c.name = Text(*v, Join(path, "name"), 20);
  const json* place = Find(j, placeKey);
  if (!place) Fail(Join(path, placeKey), "is missing");
  // One member holds the row, counter or line number, so its meaning depends on the class of the
  // module that owns the channel.
  c.place = static_cast<int>(Integer(*place, Join(path, placeKey), 1, placeMax));
  if (const json* v = Find(j, "range")) c.range = Choice(*v, Join(path, "range"), kRangeTexts);
  if (const json* v = Find(j, "input")) c.input = Choice(*v, Join(path, "input"), kInputTexts);
  if (const json* v = Find(j, "duration"))
    c.duration = Choice(*v, Join(path, "duration"), kDurationTexts);
  if (const json* v = Find(j, "type"))
    c.counterType = Choice(*v, Join(path, "type"), kCounterTypeTexts);
  if (const json* v = Find(j, "edge")) {
    static constexpr const char* kEdges[] = {"falling", "rising"};
    c.risingEdge = Choice(*v, Join(path, "edge"), kEdges) == 1;
  }
  if (const json* v = Find(j, "debounce"))
    c.debounce = Choice(*v, Join(path, "debounce"), kDebounceTexts);
  if (const json* v = Find(j, "initial")) {
    static constexpr const char* kLevels[] = {"low", "high"};
    c.initialHigh = Choice(*v, Join(path, "initial"), kLevels) == 1;
  }
  // A digital output has no signal of its own to fall back on, so the drive is required here,
  // unlike the other settings apart from the place.
  if (cls == ModuleClassId::DigitalOutput) {
    const json* drive = Find(j, "drive");
    if (!drive) Fail(Join(path, "drive"), "is missing (the signal the host feeds this line)");
    c.drive = ReadWave(*drive, Join(path, "drive"));
  }
  return c;
}

// The units must be complete when this runs, since the module's unit is looked up among them by
// name.
Module ReadModule(const json& j, const std::string& path, const std::vector<Unit>& units) {
  CheckKeys(j, path, "modules[]");
  Module m;
  const json* cls = Find(j, "class");
  if (!cls) Fail(Join(path, "class"), "is missing");
  m.moduleClass = static_cast<ModuleClassId>(Choice(*cls, Join(path, "class"), kClassNames));
  const json* unit = Find(j, "unit");
  if (!unit && units.size() != 1)
    Fail(Join(path, "unit"), "is missing (there is more than one unit)");
  // With the key left out there is exactly one unit at this point, so front() exists and the
  // choice is not ambiguous.
  m.unit = unit ? Text(*unit, Join(path, "unit"), 63) : units.front().name;
  bool known = false;
  for (const Unit& u : units) known = known || u.name == m.unit;
  if (!known) Fail(Join(path, "unit"), "names no unit of \"units\": \"" + m.unit + "\"");
  // The module record holds 12 and 40 characters.
  if (const json* v = Find(j, "name")) m.name = Text(*v, Join(path, "name"), 12);
  if (const json* v = Find(j, "description"))
    m.description = Text(*v, Join(path, "description"), 40);
  const json* channels = Find(j, "channels");
  std::string p = Join(path, "channels");
  if (!channels) Fail(p, "is missing");
  // List must come first: size() of a JSON object counts its members and that of a plain value is
  // 1, so the count says nothing until the type is known.
  if (List(*channels, p).empty() || channels->size() > 16) Fail(p, "must hold 1 to 16 channels");
  for (std::size_t i = 0; i < channels->size(); ++i) {
    m.channels.push_back(ReadChannel((*channels)[i], Index(p, i), m.moduleClass));
  }
  return m;
}

// Checks the sections in a fixed order, whatever their order in the file, so of several mistakes
// the one in the earliest section read here is reported.
Experiment Read(const json& root) {
  CheckKeys(root, "", "");
  Experiment e;
  if (const json* v = Find(root, "seed"))
    e.seed = static_cast<uint32_t>(Integer(*v, "seed", 0, UINT32_MAX));
  const json* units = Find(root, "units");
  if (!units) Fail("units", "is missing");
  if (List(*units, "units").empty() || units->size() > 16) Fail("units", "must hold 1 to 16 units");
  std::set<std::string> names;
  for (std::size_t i = 0; i < units->size(); ++i) {
    e.units.push_back(ReadUnit((*units)[i], Index("units", i)));
    // Modules refer to units by name, so two units with one name could not be told apart.
    if (!names.insert(e.units.back().name).second) {
      Fail(Index("units", i) + ".name", "names a unit twice: \"" + e.units.back().name + "\"");
    }
  }
  const json* modules = Find(root, "modules");
  if (!modules) Fail("modules", "is missing");
  if (List(*modules, "modules").empty() || modules->size() > 127) {
    Fail("modules", "must hold 1 to 127 modules");
  }
  for (std::size_t i = 0; i < modules->size(); ++i) {
    e.modules.push_back(ReadModule((*modules)[i], Index("modules", i), e.units));
  }
  if (const json* a = Find(root, "acquisition")) {
    CheckKeys(*a, "acquisition", "acquisition");
    if (const json* v = Find(*a, "rate"))
      // Any number here: its bounds are its unit's, said below as the dialog says them.
      e.acquisition.rate = Number(*v, "acquisition.rate", -DBL_MAX, DBL_MAX);
    if (const json* v = Find(*a, "rate_unit")) {
      e.acquisition.rateUnit = Choice(*v, "acquisition.rate_unit", kRateUnitTexts);
    }
    // A rate left out is 100 in the unit given: 100 Min is too slow as well.
    const RateBounds& bounds = kDialogRates[e.acquisition.rateUnit];
    // Needs both the rate and its unit, so it waits until both are read: a rate of 5 is refused in
    // mSec, where the lowest is 9, and accepted in Sec, where the range is 0.009 to 1500. The
    // limits themselves are accepted.
    if (!(e.acquisition.rate >= bounds.lowest && e.acquisition.rate <= bounds.highest))
      Fail("acquisition.rate", kDialogRateRefusal);
    if (const json* v = Find(*a, "block_size")) {
      if (v->is_string()) {
        static constexpr const char* kGlobal[] = {"global"};
        // Called only for its check, which refuses any text but "global"; the index it returns is
        // not needed.
        Choice(*v, "acquisition.block_size", kGlobal);
        // Zero marks the host's block size. A number in the file must be at least 1, so it cannot
        // be mistaken for this mark.
        e.acquisition.blockSize = 0;
      } else {
        e.acquisition.blockSize = static_cast<int>(Integer(*v, "acquisition.block_size", 1, 32767));
      }
    }
    if (const json* v = Find(*a, "overrange_protection")) {
      e.acquisition.overrangeProtection = Boolean(*v, "acquisition.overrange_protection");
    }
    if (const json* v = Find(*a, "continuous_calibration")) {
      e.acquisition.continuousCalibration = Boolean(*v, "acquisition.continuous_calibration");
    }
  }
  if (const json* h = Find(root, "host")) {
    CheckKeys(*h, "host", "host");
    if (const json* v = Find(*h, "global_block_size")) {
      e.host.globalBlockSize = static_cast<int>(Integer(*v, "host.global_block_size", 1, 32767));
    }
    if (const json* v = Find(*h, "decimal_separator")) {
      std::string s = Text(*v, "host.decimal_separator", 1);
      // Text has already refused more than one byte, which leaves the empty text to catch before
      // s[0] is used. A character beyond ASCII takes several bytes and so cannot get here.
      if (s.size() != 1) Fail("host.decimal_separator", "must be one character");
      e.host.decimalSeparator = s[0];
    }
  }
  const json* run = Find(root, "run");
  if (run) {
    CheckKeys(*run, "run", "run");
    if (const json* v = Find(*run, "duration_s"))
      e.run.durationS = Number(*v, "run.duration_s", 1e-6, 1e7);
    if (const json* v = Find(*run, "samples"))
      e.run.samples = Integer(*v, "run.samples", 1, INT64_C(1) << 40);
    if (e.run.durationS && e.run.samples)
      Fail("run", "takes \"duration_s\" or \"samples\", not both");
    if (const json* v = Find(*run, "speed")) {
      static constexpr const char* kSpeeds[] = {"fast", "realtime"};
      e.run.speed = static_cast<Speed>(Choice(*v, "run.speed", kSpeeds));
    }
  }
  // Also covers a file without a "run" section. From here on exactly one of durationS and samples
  // is set.
  if (!e.run.durationS && !e.run.samples) e.run.durationS = 3.0;
  if (const json* u = Find(root, "user")) {
    CheckKeys(*u, "user", "user");
    if (const json* v = Find(*u, "message_boxes")) {
      CheckKeys(*v, "user.message_boxes", "user.message_boxes");
      if (const json* a = Find(*v, "answer")) {
        static constexpr const char* kAnswers[] = {"ok"};
        // "ok" is the one answer accepted, so the value is checked and nothing is stored.
        Choice(*a, "user.message_boxes.answer", kAnswers);
      }
      if (const json* r = Find(*v, "record")) {
        e.user.recordMessages = Boolean(*r, "user.message_boxes.record");
      }
    }
    if (const json* v = Find(*u, "replacement_unit")) {
      // Null is allowed here and means the same as leaving the key out: no device is picked and
      // the dialog is cancelled.
      if (!v->is_null()) e.user.replacementUnit = Text(*v, "user.replacement_unit", 63);
    }
  }
  return e;
}

// The text with every byte that is no part of a UTF-8 character, and every
// control character, written as \xNN.
std::string Printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The high bits of the first byte give the length of the character. Zero stands for a byte
    // that cannot start one, such as a stray continuation byte.
    const std::size_t length = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
    // The length is compared with what is left before the loop below looks ahead, so a character
    // cut off at the end of the text is not read past it. Tab is the one control character kept; a
    // newline becomes \x0A.
    bool whole = length > 0 && i + length <= text.size() && (c >= 0x20 || c == '\t') && c != 0x7F;
    for (std::size_t k = 1; whole && k < length; ++k)
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (whole) {
      out.append(text, i, length);
      i += length;
    } else {
      // Needs five bytes: backslash, x, two hex digits and the closing NUL.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      // Moves on by a single byte, so a good character right after a bad byte survives: C3
      // followed by the letter A gives \xC3 and then A.
      ++i;
    }
  }
  return out;
}

// The library's reason without its "[json.exception...]" tag, cut short.
std::string LibraryReason(const json::exception& e) {
  std::string what = e.what();
  // Turns "[json.exception.type_error.302] type must be string" into "type must be string". A text
  // without the tag stays whole.
  const auto tag = what.find("] ");
  if (tag != std::string::npos) what.erase(0, tag + 2);
  return what.size() > 2 * kShownLength ? what.substr(0, 2 * kShownLength) + "..." : what;
}

// Where the reader is in the file while the library parses it, so a value
// the library refuses is named by its field. A key given twice in one
// object is refused: the library would keep the last one without a word.
class ReadPosition {
 public:
  // Must see every event in the order the library sends them, since each start has to be matched
  // by its end for frames_ to mirror the open objects and lists.
  void Follow(json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // Refused as soon as it is seen, so the reading stays linear and the
        // message short however deep the file goes.
        if (frames_.size() >= kMaxNesting) {
          // Thrown before the new frame is added, so the path names the place that holds the too
          // deep value. Thirty-two levels may be open at once; the 33rd is refused.
          Fail(Path(), "is nested more than " + std::to_string(kMaxNesting) +
                           " levels deep; no field of an experiment file is");
        }
        frames_.push_back({event == json::parse_event_t::array_start, {}, 0, {}});
        break;
      case json::parse_event_t::key:
        if (!frames_.empty() && parsed.is_string()) {
          // Stored before the duplicate check, so that Path() in the message already ends in the
          // repeated key.
          frames_.back().key = parsed.get<std::string>();
          // Named in the message, not as the field: an option standing for
          // the field does not mend the file.
          if (!frames_.back().keys.insert(frames_.back().key).second)
            Fail("", "field \"" + Path() + "\" is given twice");
        }
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // The closed frame goes first, so that ElementDone counts the finished object or list as
        // one element of the list around it, not of itself.
        if (!frames_.empty()) frames_.pop_back();
        ElementDone();
        break;
      case json::parse_event_t::value:
        ElementDone();
        break;
    }
  }

  // Joins the open frames from the outside in: key units, index 1 and key name give units[1].name.
  // An object whose first key is not read yet adds nothing. A key stays current until the next one
  // arrives, so an error just after a value is still reported under that value's field.
  std::string Path() const {
    std::string path;
    for (const Frame& f : frames_) {
      if (f.array) {
        path += "[" + std::to_string(f.index) + "]";
      } else if (!f.key.empty()) {
        path += (path.empty() ? "" : ".") + Cut(f.key);
      }
    }
    return path;
  }

 private:
  // The deepest experiment file nests five levels (units[].lines[]); a
  // file far deeper is no experiment file.
  static constexpr std::size_t kMaxNesting = 32;
  struct Frame {
    bool array;
    std::string key;
    // Of a list, the element being read, counted from 0; it moves on when that element is
    // complete.
    std::size_t index;
    std::set<std::string> keys;  // of an object, every key so far
  };
  // Does nothing inside an object, where the next key event moves the position instead.
  void ElementDone() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  // Outermost first; the last entry is the object or list being read. Empty before the root opens
  // and after it closes.
  std::vector<Frame> frames_;
};

}  // namespace

// On failure the experiment stays empty and error is filled, so a caller tells the two apart by
// the optional.
ParseResult ParseExperiment(std::string_view text) {
  ParseResult result;
  json root;
  ReadPosition position;
  try {
    // "//" and "/* */" comments are allowed: experiment files are written by hand.
    root = json::parse(
        text.begin(), text.end(),
        [&position](int, json::parse_event_t event, json& parsed) {
          // A FieldError thrown in here passes through the library and stops the parse at once;
          // the first handler below turns it into the result.
          position.Follow(event, parsed);
          // Returning false would make the library drop the value from the tree.
          return true;
        },
        true, true);
  } catch (const FieldError& e) {
    result.error = {e.field, e.message};
    return result;
  } catch (const json::parse_error& e) {
    // Files given in place of an experiment file by mistake.
    if (text.starts_with("VRNX-WORKSHEET")) {
      result.error = {"",
                      "is a worksheet, not an experiment file (a worksheet goes after "
                      "--worksheet)"};
      return result;
    }
    // Looked for only after the parse has failed, to replace a puzzling syntax message with a
    // plainer one.
    if (text.find('\0') != std::string_view::npos) {
      result.error = {"", "is not a text file (it holds NUL bytes), so not an experiment file"};
      return result;
    }
    // The library's text names the byte and what it expected there; a byte
    // that is no UTF-8 is shown by its value, not sent to the terminal.
    std::string what = Printable(e.what());
    auto at = what.find("parse error");
    result.error = {position.Path(), at == std::string::npos ? what : what.substr(at)};
    return result;
  } catch (const json::out_of_range&) {
    // The library holds no number beyond a double's range (about 1.8e308).
    result.error = {position.Path(), "is a number too large to read"};
    return result;
  } catch (const json::exception& e) {
    // This handler has to stay last: parse_error and out_of_range derive from json::exception and
    // would otherwise end up here, without their own messages.
    result.error = {position.Path(), "cannot be read: " + LibraryReason(e)};
    return result;
  }
  try {
    // Assigned only when Read returns, so a failure halfway leaves no partly filled experiment
    // behind.
    result.experiment = Read(root);
  } catch (const FieldError& e) {
    result.error = {e.field, e.message};
  } catch (const json::exception& e) {
    // The parse is over and position no longer points at a field, so the error is given for the
    // file as a whole.
    result.error = {"", "cannot be read: " + LibraryReason(e)};
  }
  return result;
}

// Runs the parse just for its events. Exceptions of the library are switched off, so a syntax
// error ends the parse quietly, but a FieldError from Follow still gets through. A repeat that
// stands before the syntax error is therefore reported, and so is nesting beyond the limit of
// ReadPosition.
std::optional<ExperimentError> RepeatedKey(std::string_view text) {
  ReadPosition position;
  try {
    const json ignored = json::parse(
        text.begin(), text.end(),
        [&position](int, json::parse_event_t event, json& parsed) {
          position.Follow(event, parsed);
          return true;
        },
        false, true);
    (void)ignored;
  } catch (const FieldError& e) {
    return ExperimentError{e.field, e.message};
  }
  return std::nullopt;
}

// An empty return value means success, so callers must test the returned text and not the content,
// which may itself be empty.
std::string ReadInputFile(const std::string& path, const char* what, std::string* text) {
  namespace fs = std::filesystem;
  // The largest experiment (16 units, 127 modules of 16 channels, faults,
  // comments) is well under a megabyte; a results CSV given by mistake can
  // be gigabytes.
  constexpr std::uintmax_t kMaxBytes = 64u << 20;
  // With an error code the calls below report a failure instead of throwing.
  std::error_code ec;
  if (std::string kind = InputPathProblem(path); !kind.empty()) return kind;
  const std::uintmax_t size = fs::file_size(path, ec);
  // The limit applies to regular files whose size could be read; exactly 64 MiB still passes. A
  // failed size query is no error yet, because the open below finds the reason.
  if (!ec && fs::is_regular_file(path, ec) && size > kMaxBytes) {
    return "is too large (" + std::to_string(size >> 20) + " MiB; " + what + "s have up to 64 MiB)";
  }
  // Cleared so that a value left by an earlier call is not reported as the reason; the stream need
  // not set errno, hence the fallback text below.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::string("cannot read the ") + what + ": " +
           (errno != 0 ? std::strerror(errno) : "cannot be opened");
  }
  // With a null text the call only checks that the file can be opened and reads nothing.
  if (text != nullptr) {
    std::stringstream read;
    read << in.rdbuf();
    *text = read.str();
  }
  return "";
}

// The cases are the positions in kRateUnitTexts: 100 Hz gives 10 ms and 0.5 Min gives 30000 ms. In
// Hz the rate is a divisor and must not be zero, which the bounds in Read guarantee for a parsed
// file.
double RequestedPeriodMs(const Acquisition& a) {
  switch (a.rateUnit) {
    case 0:
      return 1000.0 / a.rate;
    case 1:
      return a.rate;
    case 2:
      return a.rate * 1000.0;
    default:
      return a.rate * 60000.0;
  }
}

// The reverse of RequestedPeriodMs: 30000 ms is 0.5 in Min. The factors are rounded decimals, so a
// rate taken there and back may differ in its last digits and should not be compared for equality.
double RateInUnit(double periodMs, int rateUnit) {
  switch (rateUnit) {
    case 0:
      return 1000.0 / periodMs;
    case 1:
      return periodMs;
    case 2:
      return periodMs * 0.001;
    default:
      return periodMs * 1.6666666666666667e-05;
  }
}

const char* ChannelUnit(ModuleClassId moduleClass, int range, int counterType) {
  switch (moduleClass) {
    // Entry 16 of kRangeTexts is "Type J TC", the first thermocouple; all entries from there on
    // are thermocouples, so a new voltage range would shift this limit.
    case ModuleClassId::AnalogInput:
      // The extension hands out volts on the millivolt ranges as well.
      return range >= 16 ? "\u00b0C" : "V";
    case ModuleClassId::FrequencyInput:
      // Follows the order of kCounterTypeTexts: 0 and 1 are counts, 2 is the frequency, 3 and 4
      // are the low and high percentages.
      if (counterType == 2) return "Hz";
      return counterType >= 3 ? "%" : "count";
    default:
      return "V";
  }
}

}  // namespace vrnxsim
