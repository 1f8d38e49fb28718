/*
 * Holds one flat table of the keys an experiment file may have and derives from it the key
 * lookups, a JSON Schema and a Markdown table. MakeKeys builds the entries through small helpers
 * that each take a key, set some fields and return it, so their calls nest. ExperimentKeys runs it
 * once and shares the result with the other functions. Objects are linked by name alone: objectOf
 * in one entry leads to the entries with that object. Rules that span several keys do not fit the
 * table, so JoinedKeyRules adds them to the finished definitions.
 */
#include "experiment_keys.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "driver/driver_api.h"
#include "experiment.h"

namespace vrnxsim {
namespace {

using nlohmann::json;

template <std::size_t N>
std::vector<std::string> Texts(const char* const (&texts)[N]) {
  return std::vector<std::string>(std::begin(texts), std::end(texts));
}

std::vector<std::string> DriverOperationNames() {
  std::vector<std::string> names;
  for (const DriverOperation& d : kDriverOperations) names.push_back(d.name);
  return names;
}

// Starts with both bounds 0. For a list a max of 0 means any number of entries, but a number or
// text left like this would allow only 0 or the empty text, so those need Bounds.
ExperimentKey Key(std::string object, std::string key, KeyType type, std::string meaning) {
  ExperimentKey k;
  k.object = std::move(object);
  k.key = std::move(key);
  k.type = type;
  k.meaning = std::move(meaning);
  return k;
}
ExperimentKey Required(ExperimentKey k) {
  k.required = true;
  return k;
}
// The text is read as JSON where it parses and kept as plain text where it does not: "1" becomes
// the number 1, "low" stays a text. An empty text stands for no default.
ExperimentKey Default(ExperimentKey k, std::string text) {
  k.defaultText = std::move(text);
  return k;
}
// What the two numbers bound follows from the type: the value of a number, the entries of a list,
// the length of a text. Both ends are allowed.
ExperimentKey Bounds(ExperimentKey k, double min, double max, std::string unit = "") {
  k.min = min;
  k.max = max;
  k.unit = std::move(unit);
  return k;
}
ExperimentKey Choices(ExperimentKey k, std::vector<std::string> choices) {
  k.choices = std::move(choices);
  return k;
}
// The name must match the object field of the entries meant, letter for letter. "channels CLASS"
// is the one name without entries of its own; ExperimentSchema resolves it for each class.
ExperimentKey Of(ExperimentKey k, std::string object) {
  k.objectOf = std::move(object);
  return k;
}

// The order of the entries is the order of the Markdown rows and of KeysOf. A new object takes an
// entry with Of in its parent and at least one entry under its own name.
std::vector<ExperimentKey> MakeKeys() {
  using T = KeyType;
  const std::vector<std::string> levels = {"low", "high"};
  std::vector<ExperimentKey> k = {
      Default(Bounds(Key("", "seed", T::Integer, "seed of the simulated noise"), 0, UINT32_MAX),
              "1"),
      Required(Of(Bounds(Key("", "units", T::List, "the simulated units"), 1, 16), "units[]")),
      Required(Of(Bounds(Key("", "modules", T::List, "the modules placed, in this order"), 1, 127),
                  "modules[]")),
      Of(Key("", "acquisition", T::Object, "the acquisition settings dialog's settings"),
         "acquisition"),
      Of(Key("", "host", T::Object, "the host's settings"), "host"),
      Of(Key("", "run", T::Object, "how long and how fast the experiment runs"), "run"),
      Of(Key("", "user", T::Object, "how the user answers the extension"), "user"),

      Required(Bounds(Key("units[]", "name", T::Text, "the unit's device name, e.g. VRNX000001"), 1,
                      63)),
      Default(Key("units[]", "attached", T::Boolean,
                  "false: the unit is unplugged after the modules are placed"),
              "true"),
      Default(Bounds(Key("units[]", "calibration_time_ms", T::Integer,
                         "how long the unit calibrates when armed"),
                     0, 600000, "ms"),
              "0"),
      Of(Key("units[]", "analog", T::List, "signals on analog rows"), "units[].analog[]"),
      Of(Key("units[]", "lines", T::List, "what digital input lines read"), "units[].lines[]"),
      Of(Key("units[]", "counters", T::List, "pulses on the counter inputs"), "units[].counters[]"),
      Of(Key("units[]", "faults", T::List, "driver faults to inject"), "units[].faults[]"),

      Required(Bounds(Key("units[].analog[]", "row", T::Integer, "the analog row"), 1, 30)),
      Default(Choices(Key("units[].analog[]", "input", T::Choice, "the row's input"),
                      Texts(kInputTexts)),
              "differential"),
      Required(Of(Key("units[].analog[]", "signal", T::Object, "the signal on it"), "signal")),

      Required(Choices(Key("signal", "kind", T::Choice,
                           "the waveform; heating: offset + amplitude x (1 - exp(-frequency_hz x "
                           "t))"),
                       Texts(kWaveTexts))),
      Default(Bounds(Key("signal", "amplitude", T::Number,
                         "peak value; the standard deviation of noise"),
                     0, 1e6, "V, or \u00b0C on a thermocouple"),
              "0"),
      Default(Bounds(Key("signal", "offset", T::Number, "added to the waveform"), -1e6, 1e6,
                     "V, or \u00b0C"),
              "0"),
      Default(Bounds(Key("signal", "value", T::Number, "the value of a constant (as offset)"), -1e6,
                     1e6, "V, or \u00b0C"),
              "0"),
      Default(Bounds(Key("signal", "frequency_hz", T::Number, "cycles per second"), 0, 1e6, "Hz"),
              "1"),
      Default(
          Bounds(Key("signal", "phase_deg", T::Number, "phase at time 0"), -360, 360, "degrees"),
          "0"),
      Default(Bounds(Key("signal", "duty", T::Number,
                         "the high part of a square fed to a digital output"),
                     0, 1),
              "0.5"),

      Required(Bounds(Key("units[].lines[]", "line", T::Integer, "the digital line"), 1, 32)),
      Choices(Key("units[].lines[]", "level", T::Choice,
                  "a fixed level (one of level, frequency_hz and counting)"),
              levels),
      Bounds(Key("units[].lines[]", "frequency_hz", T::Number, "a square wave of this frequency"),
             1e-6, 1e5, "Hz"),
      Default(Choices(Key("units[].lines[]", "start", T::Choice,
                          "the first half cycle of the square wave"),
                      levels),
              "low"),
      Key("units[].lines[]", "counting", T::Boolean,
          "true: bit (line - 1) mod 8 of the scan index, so a port counts up"),

      Required(Bounds(Key("units[].counters[]", "counter", T::Integer, "the counter input"), 1, 4)),
      Default(Bounds(Key("units[].counters[]", "frequency_hz", T::Number, "pulses per second"), 0,
                     1e7, "Hz"),
              "0"),
      Default(
          Bounds(Key("units[].counters[]", "duty", T::Number, "the high part of a pulse"), 0, 1),
          "0.5"),

      Default(Choices(Key("units[].faults[]", "kind", T::Choice,
                          "an error code, the unit unplugged, or the host late (overrun)"),
                      Texts(kFaultTexts)),
              "error"),
      Choices(Key("units[].faults[]", "operation", T::Choice,
                  "kind error: the driver operation that answers the code"),
              DriverOperationNames()),
      Bounds(Key("units[].faults[]", "code", T::Integer, "kind error: the driver's error code"), 1,
             2000),
      Bounds(Key("units[].faults[]", "at_call", T::Integer,
                 "kind error: at this call of the operation (or at_time_s)"),
             1, INT32_MAX),
      Bounds(Key("units[].faults[]", "at_time_s", T::Number, "at this experiment time"), 0, 1e7,
             "s"),

      Required(
          Choices(Key("modules[]", "class", T::Choice, "the module class"), Texts(kClassNames))),
      Bounds(Key("modules[]", "unit", T::Text, "the unit's name; may be left out with one unit"), 0,
             63),
      Bounds(Key("modules[]", "name", T::Text, "the module's name"), 0, 12),
      Bounds(Key("modules[]", "description", T::Text, "the module's description"), 0, 40),
      Required(Of(Bounds(Key("modules[]", "channels", T::List,
                             "the channels, as made in the module's settings dialog"),
                         1, 16),
                  "channels CLASS")),
  };
  auto channelName = [](const char* cls) {
    return Bounds(Key(std::string("channels ") + cls, "name", T::Text, "the channel's name"), 0,
                  20);
  };
  // Beyond the channels this list holds acquisition, host, run and user as well. The bounds of
  // rate are the widest over all units, from the lowest in minutes (0.00015) to the highest in
  // milliseconds (1500000), because an entry has one min and one max; JoinedKeyRules narrows them
  // to the unit chosen.
  const std::vector<ExperimentKey> channels = {
      channelName("VRNX_AI"),
      Required(Bounds(Key("channels VRNX_AI", "row", T::Integer, "the analog row"), 1, 30)),
      Default(Choices(Key("channels VRNX_AI", "range", T::Choice, "range or thermocouple type"),
                      Texts(kRangeTexts)),
              "+/- 5.00 V"),
      Default(Choices(Key("channels VRNX_AI", "input", T::Choice, "the row's input"),
                      Texts(kInputTexts)),
              "differential"),
      Default(Choices(Key("channels VRNX_AI", "duration", T::Choice, "sample duration"),
                      Texts(kDurationTexts)),
              "12.5 mSec"),
      channelName("VRNX_FI"),
      Required(Bounds(Key("channels VRNX_FI", "counter", T::Integer, "the counter input"), 1, 4)),
      Default(Choices(Key("channels VRNX_FI", "type", T::Choice, "what the counter measures"),
                      Texts(kCounterTypeTexts)),
              "Frequency"),
      Default(Choices(Key("channels VRNX_FI", "edge", T::Choice, "the edge counted"),
                      {"falling", "rising"}),
              "rising"),
      Default(Choices(Key("channels VRNX_FI", "debounce", T::Choice, "debounce time"),
                      Texts(kDebounceTexts)),
              "0 mSec"),
      channelName("VRNX_DI"),
      Required(Bounds(Key("channels VRNX_DI", "line", T::Integer, "the digital line"), 1, 32)),
      channelName("VRNX_DO"),
      Required(Bounds(Key("channels VRNX_DO", "line", T::Integer, "the digital line"), 1, 32)),
      Default(Choices(Key("channels VRNX_DO", "initial", T::Choice, "the line's state at start"),
                      levels),
              "low"),
      Required(Of(Key("channels VRNX_DO", "drive", T::Object,
                      "the signal the host feeds it; "
                      "the line follows it across 1.5"),
                  "signal")),

      Default(Bounds(Key("acquisition", "rate", T::Number,
                         "the scan rate, in rate_unit; the dialog takes 9 ms to 25 min a scan: "
                         "0.0006667 to 111.1111 Hz, 9 to 1500000 mSec, 0.009 to 1500 Sec, "
                         "0.00015 to 25 Min"),
                     kDialogRates[3].lowest, kDialogRates[1].highest, "rate_unit"),
              "100"),
      Default(Choices(Key("acquisition", "rate_unit", T::Choice, "the unit of rate"),
                      Texts(kRateUnitTexts)),
              "Hz"),
      Default(Bounds(Key("acquisition", "block_size", T::BlockSize,
                         "scans per block, or \"global\": the host's global block size"),
                     1, 32767, "scans"),
              "\"global\""),
      Default(Key("acquisition", "overrange_protection", T::Boolean, "the accuracy option"),
              "true"),
      Default(Key("acquisition", "continuous_calibration", T::Boolean, "the accuracy option"),
              "false"),

      Default(Bounds(Key("host", "global_block_size", T::Integer, "the host's global block size"),
                     1, 32767, "scans"),
              "10"),
      Default(Bounds(Key("host", "decimal_separator", T::Text,
                         "the host's decimal separator, one character"),
                     1, 1),
              "\".\""),

      Default(Bounds(Key("run", "duration_s", T::Number,
                         "experiment time to run (or samples; neither: 3 s)"),
                     1e-6, 1e7, "s"),
              "3"),
      Bounds(Key("run", "samples", T::Integer, "samples per output to record (or duration_s)"), 1,
             double(INT64_C(1) << 40)),
      Default(Choices(Key("run", "speed", T::Choice,
                          "fast: as fast as possible; realtime: paced by the wall clock"),
                      {"fast", "realtime"}),
              "fast"),

      Of(Key("user", "message_boxes", T::Object, "how message boxes are answered"),
         "user.message_boxes"),
      Bounds(Key("user", "replacement_unit", T::Text,
                 "the unit picked when a module's unit is missing; null or absent: cancel"),
             0, 63),
      Default(Choices(Key("user.message_boxes", "answer", T::Choice, "the button pressed"), {"ok"}),
              "\"ok\""),
      Default(Key("user.message_boxes", "record", T::Boolean, "noted in messages.txt"), "true"),
  };
  k.insert(k.end(), channels.begin(), channels.end());
  return k;
}

// A whole number is turned into an integer first, because dump writes a double with its fraction:
// 127.0 gives "127" and not "127.0". Other values keep their fraction, so 0.5 gives "0.5".
std::string Shown(double v) {
  json j = v;
  if (v == static_cast<double>(static_cast<int64_t>(v)) && v < 1e15 && v > -1e15) {
    j = static_cast<int64_t>(v);
  }
  return j.dump();
}

// SchemaOfObject needs this before its definition. The two do not recurse: a key that holds an
// object gets a reference, so signal, used by analog rows and by drive, is written once.
json SchemaOfKey(const ExperimentKey& k);
void JoinedKeyRules(json& defs);

// A default as JSON: a choice's default is written as its text.
json DefaultValue(const ExperimentKey& k) {
  // With exceptions off, parse returns a discarded value for text that is not JSON as a whole.
  // "100" gives a number and "true" a boolean, while "0 mSec" fails after the 0 and stays text.
  // Quotes inside a default, as around global, are taken off by the parse.
  json v = json::parse(k.defaultText, nullptr, false);
  return v.is_discarded() ? json(k.defaultText) : v;
}

json SchemaOfObject(const std::string& object) {
  json properties = json::object(), required = json::array();
  for (const ExperimentKey& k : ExperimentKeys()) {
    if (k.object != object) continue;
    properties[k.key] = SchemaOfKey(k);
    if (k.required) required.push_back(k.key);
  }
  json s = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
  if (!required.empty()) s["required"] = required;
  return s;
}

// Brackets are dropped, and spaces and dots become underscores: "units[].analog[]" gives
// "units_analog". JoinedKeyRules writes such names by hand, so a change here has to be made there
// too. Objects that differ only in these characters would share one definition.
json Ref(const std::string& object) {
  std::string name;
  for (char c : object) {
    if (c != '[' && c != ']') name += (c == ' ' || c == '.') ? '_' : c;
  }
  return {{"$ref", "#/$defs/" + name}};
}

json SchemaOfKey(const ExperimentKey& k) {
  json s;
  switch (k.type) {
    case KeyType::Object:
      s = Ref(k.objectOf);
      break;
    case KeyType::List:
      s = {{"type", "array"}};
      // A max of 0 means no limit, so neither bound is written; the one if guards both assignments
      // through the comma.
      if (k.max > 0) s["minItems"] = k.min, s["maxItems"] = k.max;
      // Which channel object applies depends on the module's class, unknown to this entry. The
      // items stay open here and ExperimentSchema sets them; a reference to "channels CLASS" would
      // lead to no definition.
      if (k.objectOf != "channels CLASS") s["items"] = Ref(k.objectOf);
      break;
    case KeyType::Text:
      // replacement_unit is the one text that may also be null. maxLength counts characters, not
      // bytes, so a text beyond ASCII can pass here and still exceed a limit counted in bytes.
      s = {{"type", k.key == "replacement_unit" ? json{"string", "null"} : json("string")},
           {"maxLength", k.max}};
      if (k.min > 0) s["minLength"] = k.min;
      break;
    case KeyType::Number:
      s = {{"type", "number"}, {"minimum", k.min}, {"maximum", k.max}};
      break;
    case KeyType::Integer:
      // JSON Schema takes 5.0 as an integer too, so this type alone does not refuse a whole number
      // written with a fraction.
      s = {{"type", "integer"}, {"minimum", k.min}, {"maximum", k.max}};
      break;
    case KeyType::Boolean:
      s = {{"type", "boolean"}};
      break;
    case KeyType::Choice:
      s = {{"enum", k.choices}};
      break;
    case KeyType::BlockSize:
      s = {{"oneOf", json::array({{{"type", "integer"}, {"minimum", k.min}, {"maximum", k.max}},
                                  {{"const", "global"}}})}};
      break;
  }
  s["description"] = k.meaning + (k.unit.empty() ? "" : " [" + k.unit + "]");
  if (!k.defaultText.empty()) s["default"] = DefaultValue(k);
  return s;
}

// The value of the KeyType is the index, so the texts have to stay in the order of the enum, and a
// new type needs its text at the same position.
const char* TypeText(KeyType t) {
  constexpr const char* kTexts[] = {
      "object",       "list",    "text",   "number",
      "whole number", "boolean", "choice", "whole number or \"global\""};
  return kTexts[static_cast<int>(t)];
}

std::string Allowed(const ExperimentKey& k) {
  switch (k.type) {
    case KeyType::Object:
      return "see " + k.objectOf;
    case KeyType::List: {
      const std::string of =
          k.objectOf == "channels CLASS" ? "channels of the module's class" : k.objectOf;
      return k.max > 0 ? Shown(k.min) + " to " + Shown(k.max) + " " + of : "any number of " + of;
    }
    case KeyType::Text:
      // Equal bounds mean an exact length; the singular fits decimal_separator, the one text with
      // equal bounds. Otherwise the lower bound is not shown: 1 to 63 gives "up to 63 characters".
      return k.min == k.max ? Shown(k.max) + " character" : "up to " + Shown(k.max) + " characters";
    case KeyType::Number:
    case KeyType::Integer:
    case KeyType::BlockSize:
      return Shown(k.min) + " to " + Shown(k.max);
    case KeyType::Boolean:
      return "true, false";
    case KeyType::Choice: {
      std::string list;
      for (const std::string& c : k.choices) list += (list.empty() ? "`" : ", `") + c + "`";
      return list;
    }
  }
  return "";
}

// An unescaped bar would end the Markdown cell and shift the columns after it, even between
// backticks.
std::string Cell(std::string text) {
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

// The rules the reader keeps across the keys of one object: one of, not
// both, one only with another, and the rate's bounds in its unit.
void JoinedKeyRules(json& defs) {
  // Makes a schema that holds when every key listed is present, whatever the values, so under not,
  // oneOf and anyOf it serves as a test for presence.
  auto required = [](std::initializer_list<const char*> keys) {
    json list = json::array();
    for (const char* k : keys) list.push_back(k);
    return json{{"required", list}};
  };
  // Fails only when both are present, so a run may give either one or neither.
  defs["run"]["not"] = required({"duration_s", "samples"});

  // The [] of a json object adds a missing member without an error, so this name has to be exactly
  // what Ref makes of "units[].lines[]"; a misspelled one would put the rules on a definition
  // nothing refers to.
  json& line = defs["units_lines"];
  // Exactly one of the three has to be present: level alone passes, level with frequency_hz
  // matches twice and is refused, and so is a line with none.
  line["oneOf"] = {required({"level"}), required({"frequency_hz"}), required({"counting"})};
  // The oneOf above looks at presence, not value, so counting set to false would still pass as the
  // way chosen if it were allowed here.
  line["properties"]["counting"]["const"] = true;
  // start goes with the square wave alone; with level or counting it is refused, since the oneOf
  // leaves no room for frequency_hz beside them.
  line["dependentRequired"] = {{"start", {"frequency_hz"}}};

  // A fault's kind is "error" when left out.
  json& fault = defs["units_faults"];
  fault["oneOf"] = {required({"at_call"}), required({"at_time_s"})};
  // properties tests a key only when it is there, so this condition holds for a missing kind as
  // well as for "error".
  fault["if"] = {{"properties", {{"kind", {{"const", "error"}}}}}};
  fault["then"] = required({"operation", "code"});
  // For the other kinds at_call is refused too, which together with the oneOf above leaves
  // at_time_s as the one way to give the moment.
  fault["else"] = {
      {"not", {{"anyOf", {required({"operation"}), required({"code"}), required({"at_call"})}}}}};

  // The dialog's scan periods of 9 ms to 25 min in each unit; a rate left
  // out is 100, which is too slow in minutes.
  json byUnit = json::array();
  // kRateUnitTexts and kDialogRates are read with the same index, so both have to keep one order,
  // with Hz first.
  for (std::size_t u = 0; u < std::size(kRateUnitTexts); ++u) {
    // Without a required rate_unit this condition also holds for a file that names no unit. That
    // suits Hz; for minutes it would press their highest rate, 25, on a plain rate of 100.
    json when = {{"properties", {{"rate_unit", {{"const", kRateUnitTexts[u]}}}}}};
    // Hz is the unit when none is given.
    if (u != 0) when["required"] = {"rate_unit"};
    json then = {
        {"properties",
         {{"rate", {{"minimum", kDialogRates[u].lowest}, {"maximum", kDialogRates[u].highest}}}}}};
    // Comparing with the highest is enough, since 100 lies above the lowest rate of every unit.
    // Minutes end at 25, so there rate must be given; Hz ends at 111.1111 and can go without.
    if (100.0 > kDialogRates[u].highest) then["required"] = {"rate"};
    byUnit.push_back({{"if", when}, {"then", then}});
  }
  // A schema object has room for one if, so the pairs go into allOf. A pair whose if fails passes,
  // so only the chosen unit's bounds take effect.
  defs["acquisition"]["allOf"] = byUnit;

  // One character of one byte.
  defs["host"]["properties"]["decimal_separator"]["pattern"] = "^[\\x00-\\x7f]$";
}

}  // namespace

// Built on the first call and not changed after, so the pointers FindKey returns stay good until
// the program ends.
const std::vector<ExperimentKey>& ExperimentKeys() {
  static const std::vector<ExperimentKey> keys = MakeKeys();
  return keys;
}

std::vector<std::string> KeysOf(const std::string& object) {
  std::vector<std::string> keys;
  for (const ExperimentKey& k : ExperimentKeys()) {
    if (k.object == object) keys.push_back(k.key);
  }
  return keys;
}

// Null when the object has no such key. The pointer leads into the shared table, so the caller
// must not delete it.
const ExperimentKey* FindKey(const std::string& object, const std::string& key) {
  for (const ExperimentKey& k : ExperimentKeys()) {
    if (k.object == object && k.key == key) return &k;
  }
  return nullptr;
}

std::string ExperimentSchema() {
  json defs = json::object();
  std::vector<std::string> objects;
  for (const ExperimentKey& k : ExperimentKeys()) {
    if (k.object.empty()) continue;
    bool seen = false;
    for (const std::string& o : objects) seen = seen || o == k.object;
    if (!seen) objects.push_back(k.object);
  }
  // The 8 characters cut off are "#/$defs/". Taking the name out of Ref keeps each definition
  // under the very name its references use: "#/$defs/units_lines" is stored as units_lines.
  for (const std::string& o : objects)
    defs[Ref(o)["$ref"].get<std::string>().substr(8)] = SchemaOfObject(o);
  // A module's channels are those of its class.
  json byClass = json::array();
  // A missing class would satisfy every if, but the table requires class, so such a module is
  // refused anyway. Each name in kClassNames needs entries under its "channels " object, or the
  // reference has no target.
  for (const char* cls : kClassNames) {
    byClass.push_back(
        {{"if", {{"properties", {{"class", {{"const", cls}}}}}}},
         {"then",
          {{"properties", {{"channels", {{"items", Ref(std::string("channels ") + cls)}}}}}}}});
  }
  defs["modules"]["allOf"] = byClass;
  // Has to follow the loop over objects, whose assignments would replace definitions already
  // extended.
  JoinedKeyRules(defs);
  json schema = SchemaOfObject("");
  // With more than one unit, a module names the one it is placed on.
  schema["if"] = {{"required", {"units"}}, {"properties", {{"units", {{"minItems", 2}}}}}};
  schema["then"] = {
      {"properties", {{"modules", {{"items", {{"required", json::array({"unit"})}}}}}}}};
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  schema["title"] = "vrnx-sim experiment file";
  schema["description"] =
      "An experiment vrnx-sim runs: simulated units, the modules placed on them, the acquisition, "
      "the host and the run. // and /* */ comments are allowed (a validator of plain JSON needs "
      "them taken out; `vrnx-sim check FILE` reads them). Not said here, and refused by vrnx-sim: "
      "a key given twice in one object, a unit, row and input, line or counter given twice, a "
      "module's unit that names no unit of units, a whole number written with a fraction (5.0), "
      "texts longer in bytes than their limit (a letter beyond ASCII takes 2 to 4), and places "
      "the settings dialogs refuse (a row an earlier module holds); `vrnx-sim check FILE` finds "
      "them all.";
  // Copied by value, so a change to defs after this line would not reach the schema.
  schema["$defs"] = defs;
  return schema.dump(2) + "\n";
}

std::string ExperimentKeyTable() {
  std::string out =
      "| key | type | default | unit | allowed | meaning |\n|---|---|---|---|---|---|\n";
  for (const ExperimentKey& k : ExperimentKeys()) {
    std::string path = k.object.empty() ? k.key : k.object + "." + k.key;
    // rfind at position 0 tests for the prefix, and substr(9) leaves the class: the key row of
    // "channels VRNX_AI" becomes modules[].channels[].row (VRNX_AI).
    if (k.object.rfind("channels ", 0) == 0) {
      path = "modules[].channels[]." + k.key + " (" + k.object.substr(9) + ")";
    }
    // The default passes through DefaultValue and dump, so texts show in quotes and numbers bare,
    // however MakeKeys wrote them: low gives "low", 100 gives 100.
    const std::string shownDefault = k.required              ? "required"
                                     : k.defaultText.empty() ? "-"
                                                             : "`" + DefaultValue(k).dump() + "`";
    out += "| `" + path + "` | " + TypeText(k.type) + " | " + Cell(shownDefault) + " | " +
           Cell(k.unit.empty() ? "-" : k.unit) + " | " + Cell(Allowed(k)) + " | " +
           Cell(k.meaning) + " |\n";
  }
  return out;
}

}  // namespace vrnxsim
