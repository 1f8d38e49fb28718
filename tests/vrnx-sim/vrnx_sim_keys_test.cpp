// The table of experiment file keys against the reader, the documentation
// and the printed JSON Schema: a key, bound or choice that one of them has
// and the table has not shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "experiment.h"
#include "experiment_keys.h"
#include "vrnx_sim_process.h"

using namespace vrnxsim;
using nlohmann::json;

namespace {

// A file with one object of every kind the table names.
json EveryObject() {
  // The indices matter: kPlaces points at the first item of each list and at modules 0 to 3 by
  // class, so a new entry belongs after the existing ones. The whole must be a valid experiment,
  // because Verdict changes one key of it and blames the outcome on that key.
  return json::parse(R"({
    "units": [{"name": "VRNX000001",
               "analog": [{"row": 1, "signal": {"kind": "sine"}}],
               "lines": [{"line": 1, "frequency_hz": 1}],
               "counters": [{"counter": 1}],
               "faults": [{"kind": "error", "operation": "DrvReadScans", "code": 5,
                           "at_call": 100}]}],
    "modules": [{"class": "VRNX_AI", "channels": [{"row": 1}]},
                {"class": "VRNX_FI", "channels": [{"counter": 1}]},
                {"class": "VRNX_DI", "channels": [{"line": 1}]},
                {"class": "VRNX_DO", "channels": [{"line": 2, "drive": {"kind": "sine"}}]}],
    "acquisition": {}, "host": {}, "run": {}, "user": {"message_boxes": {}}})");
}

// Ties one object name of the key table to its spot in EveryObject() and to the prefix the reader
// puts before a key in its errors.
struct Place {
  const char* object;
  const char* pointer;  // in EveryObject()
  const char* field;    // as the reader names it
};
// An empty JSON pointer is the whole document, so the first row stands for the root object. An
// object name new to the key table needs a row here and an instance in EveryObject().
constexpr Place kPlaces[] = {
    {"", "", ""},
    {"units[]", "/units/0", "units[0]"},
    {"units[].analog[]", "/units/0/analog/0", "units[0].analog[0]"},
    {"signal", "/units/0/analog/0/signal", "units[0].analog[0].signal"},
    {"units[].lines[]", "/units/0/lines/0", "units[0].lines[0]"},
    {"units[].counters[]", "/units/0/counters/0", "units[0].counters[0]"},
    {"units[].faults[]", "/units/0/faults/0", "units[0].faults[0]"},
    {"modules[]", "/modules/0", "modules[0]"},
    {"channels VRNX_AI", "/modules/0/channels/0", "modules[0].channels[0]"},
    {"channels VRNX_FI", "/modules/1/channels/0", "modules[1].channels[0]"},
    {"channels VRNX_DI", "/modules/2/channels/0", "modules[2].channels[0]"},
    {"channels VRNX_DO", "/modules/3/channels/0", "modules[3].channels[0]"},
    {"acquisition", "/acquisition", "acquisition"},
    {"host", "/host", "host"},
    {"run", "/run", "run"},
    {"user", "/user", "user"},
    {"user.message_boxes", "/user/message_boxes", "user.message_boxes"},
};

// Null for a name without a row; Verdict and FieldOf dereference the result without asking.
const Place* PlaceOf(const std::string& object) {
  for (const Place& p : kPlaces) {
    if (object == p.object) return &p;
  }
  return nullptr;
}

// The reader's verdict on the file with `key` of its object set to `value`:
// "" when it takes it, else the field it names.
std::string Verdict(const ExperimentKey& k, const json& value) {
  // Starts from a fresh EveryObject() on each call, so no value tried earlier can affect the
  // verdict.
  const Place* place = PlaceOf(k.object);
  json file = EveryObject();
  json& object = file[json::json_pointer(place->pointer)];
  // Keys that go only with, or instead of, another.
  if (k.object == "units[].lines[]" && (k.key == "level" || k.key == "counting")) {
    object.erase("frequency_hz");
  }
  if (k.object == "units[].faults[]" && k.key == "at_time_s") object.erase("at_call");
  if (k.object == "units[].faults[]" && k.key == "kind" && value != "error") {
    // Replaces the whole fault, dropping operation, code and at_call; nlohmann takes the nested
    // braces as an object with one member. The kind itself is put back by the assignment further
    // down.
    object = {{"at_time_s", 1}};
  }
  // A rate every rate unit takes (the bounds in each unit are the schema
  // test's cases).
  if (k.object == "acquisition" && k.key == "rate_unit") object["rate"] = 10;
  if (k.object == "modules[]" && k.key == "class") {
    const json all = EveryObject();
    for (const json& m : all["modules"]) {
      // A class brings its own channels, such as a counter for VRNX_FI in place of a row. A class
      // that matches no module leaves module 0 as it was, so the made-up choice is still tried.
      if (m["class"] == value) object = m;  // channels of that class
    }
  }
  // Comes after the adjustments above, since some of them replace the whole object and would wipe
  // the value under test.
  object[k.key] = value;
  ParseResult r = ParseExperiment(file.dump());
  return r.experiment ? "" : r.error.field + ": " + r.error.message;
}

// For example, key level of units[].lines[] becomes units[0].lines[0].level, while a key of the
// root object stands alone without a dot.
std::string FieldOf(const ExperimentKey& k) {
  const std::string object = PlaceOf(k.object)->field;
  return (object.empty() ? "" : object + ".") + k.key;
}

}  // namespace

TEST(VrnxSimKeys, EveryObjectOfTheTableIsReadAsItSays) {
  ASSERT_TRUE(ParseExperiment(EveryObject().dump()).experiment)
      << ParseExperiment(EveryObject().dump()).error.message;
  for (const ExperimentKey& k : ExperimentKeys()) {
    ASSERT_NE(PlaceOf(k.object), nullptr) << k.object;
  }
  // An unknown key is refused, naming the table's keys of its object.
  for (const Place& p : kPlaces) {
    json file = EveryObject();
    file[json::json_pointer(p.pointer)]["no_such_key"] = 1;
    ParseResult r = ParseExperiment(file.dump());
    ASSERT_FALSE(r.experiment) << p.object;
    EXPECT_EQ(r.error.field, std::string(p.field) + (*p.field ? "." : "") + "no_such_key");
    std::string list;
    // Joined in the order KeysOf gives. The message is searched for the list with its closing
    // bracket, so a missing, extra or reordered key fails.
    for (const std::string& key : KeysOf(p.object)) list += (list.empty() ? "" : ", ") + key;
    EXPECT_NE(r.error.message.find("(known here: " + list + ")"), std::string::npos)
        << p.object << ": " << r.error.message;
  }
}

TEST(VrnxSimKeys, BoundsAndChoicesOfTheTableAreTheReaders) {
  for (const ExperimentKey& k : ExperimentKeys()) {
    const std::string field = FieldOf(k);
    // The field must open the verdict, so a refusal that blames another key fails, as does a value
    // that was taken, whose verdict is empty. The colon keeps acquisition.rate from matching
    // acquisition.rate_unit.
    auto refused = [&](const json& v) {
      const std::string verdict = Verdict(k, v);
      EXPECT_EQ(verdict.rfind(field + ":", 0), 0u) << field << " = " << v.dump() << ": " << verdict;
    };
    auto taken = [&](const json& v) { EXPECT_EQ(Verdict(k, v), "") << field << " = " << v.dump(); };
    switch (k.type) {
      case KeyType::Integer:
      case KeyType::BlockSize:
        // The casts put an integer into the JSON, not a floating-point number with a whole value.
        taken(static_cast<int64_t>(k.min));
        taken(static_cast<int64_t>(k.max));
        refused(static_cast<int64_t>(k.min) - 1);
        refused(static_cast<int64_t>(k.max) + 1);
        refused(1.5);
        if (k.type == KeyType::BlockSize) taken("global");
        break;
      case KeyType::Number:
        // The rate's bounds are those of its unit: the lowest is in minutes,
        // the highest in milliseconds.
        if (field == "acquisition.rate") {
          refused(k.min / 2);
          refused(k.max * 2);
          refused("1");
          break;
        }
        taken(k.min);
        taken(k.max);
        // Halving leaves the range only for a positive minimum: 0 would stay 0 and -10 would
        // become -5, which is inside, so those step down by 1. The maximum below mirrors this: 10
        // is doubled to 20, but 0 becomes 1.
        refused(k.min > 0 ? k.min / 2 : k.min - 1);
        refused(k.max > 0 ? k.max * 2 : k.max + 1);
        refused("1");
        break;
      case KeyType::Choice:
        for (const std::string& c : k.choices) taken(c);
        refused("no such choice");
        break;
      case KeyType::Boolean:
        taken(true);
        // Verdict takes frequency_hz out for counting, so false would leave a line with neither a
        // frequency nor a level; that case is not tried.
        if (k.key != "counting") taken(false);
        refused(1);
        break;
      case KeyType::Text:
        if (k.object == "modules[]" && k.key == "unit") break;  // must name a unit
        // For a text, max is the longest length taken; one more character must be refused.
        taken(std::string(static_cast<std::size_t>(k.max), 'A'));
        refused(std::string(static_cast<std::size_t>(k.max) + 1, 'A'));
        refused(1);
        break;
      case KeyType::Object:
      case KeyType::List:
        // An empty container of the other kind: an array where an object belongs, and the reverse.
        refused(k.type == KeyType::Object ? json::array() : json::object());
        break;
    }
  }
}

TEST(VrnxSimKeys, DocumentHoldsTheTableAndSchemaNamesEveryKey) {
  std::ifstream in(std::string(VRNX_SOURCE_DIR) + "/docs/experiment-file.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  // The begin marker includes its line break, so the compared text starts on the line after it.
  const std::string begin = "<!-- keys -->\n", end = "<!-- end of keys -->";
  const std::size_t from = doc.find(begin), to = doc.find(end);
  // A document that could not be opened reads as empty and stops here, before npos gets into the
  // substr arithmetic.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(doc.substr(from + begin.size(), to - from - begin.size()), ExperimentKeyTable())
      << "docs/experiment-file.md is behind: paste in `vrnx-sim schema --markdown`";

  vrnxsim_test::ScratchFolder f;
  vrnxsim_test::ProcessResult r = vrnxsim_test::RunVrnxSim(f, {"schema"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Being const, it gains no null members from operator[]; nlohmann requires the keys looked up
  // this way to exist.
  const json schema = json::parse(r.out);
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(schema["required"], json::array({"units", "modules"}));
  EXPECT_EQ(schema["additionalProperties"], false);
  std::size_t keys = 0;
  for (const auto& [name, def] : schema["$defs"].items()) keys += def["properties"].size();
  // The root's keys are in the schema's own properties and the other objects' in $defs. Only the
  // total is compared with the table, not the names.
  EXPECT_EQ(keys + schema["properties"].size(), ExperimentKeys().size());
  const json& range = schema["$defs"]["channels_VRNX_AI"]["properties"]["range"];
  EXPECT_EQ(range["enum"].size(), 26u);
  EXPECT_EQ(range["default"], "+/- 5.00 V");
  EXPECT_EQ(schema["$defs"]["acquisition"]["properties"]["rate"]["minimum"], 0.00015);
  EXPECT_EQ(schema["$defs"]["modules"]["allOf"].size(), 4u);
}

TEST(VrnxSimKeys, TheDocumentsExampleRuns) {
  std::ifstream in(std::string(VRNX_SOURCE_DIR) + "/docs/experiment-file.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  // Nested braces are indented deeper, so the first closing brace after exactly four spaces ends
  // the example. If the opening is not found, the second search starts at npos and fails too, so
  // one assertion covers both.
  const std::size_t from = doc.find("    {\n"), to = doc.find("\n    }\n", from);
  ASSERT_NE(to, std::string::npos);
  vrnxsim_test::ScratchFolder f;
  // The 7 is the length of the end pattern: line break, four spaces, brace, line break. The
  // indentation left in the text is plain whitespace to JSON.
  f.Write("e.json", doc.substr(from, to + 7 - from));
  vrnxsim_test::ProcessResult r = vrnxsim_test::RunVrnxSim(f, {"run", "e.json", "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(vrnxsim_test::ReadCsv(f.Read("vrnx-out/module01_VRNX_AI.csv")).header,
            (std::vector<std::string>{"time_s", "sine [V]"}));
}
