// The JSON Schema `vrnx-sim schema` prints says what the reader says: one
// table of good and bad experiment files, each read by `vrnx-sim check` and
// validated by a standard validator (python3-jsonschema), with the verdict
// both must give. And `check` reads the comments the docs invite and makes
// the settings in the dialogs, as a run does.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
using nlohmann::json;

namespace {

// One unit with a fixed line, one analog module of one channel.
json BaseExperiment() {
  // Every case starts from a fresh copy of this file, so a change made by one case never reaches
  // the next. The module names no unit, which is accepted while there is one unit but refused once
  // TwoUnits adds a second.
  return json::parse(R"({
    "units": [{"name": "VRNX000001", "lines": [{"line": 1, "level": "high"}]}],
    "modules": [{"class": "VRNX_AI", "channels": [{"name": "a", "row": 1}]}]
  })");
}

// One row of the table: an edit to the base file and the one verdict that both the validator and
// `check` must give for the result.
struct Case {
  // Also the stem of the file written for the case, so it must be unique, and it must hold no
  // single quote because the path is quoted that way on a shell command line.
  const char* name;
  std::function<void(json&)> change;
  bool valid;
};

// Returns a reference into the document. Assigning to it replaces the whole line object, dropping
// the base's "level", while indexing it with a key adds a setting beside "level"; the cases use
// both on purpose.
json& Line(json& e) { return e["units"][0]["lines"][0]; }
// The base has no "acquisition" key. Indexing a non-const json object inserts a null there, which
// the caller's assignment then fills.
json& Acquisition(json& e) { return e["acquisition"]; }
void Fault(json& e, const json& fault) { e["units"][0]["faults"] = json::array({fault}); }
void TwoUnits(json& e) { e["units"].push_back({{"name", "VRNX000002"}}); }

const std::vector<Case>& Cases() {
  // Built once and then walked twice by the test. The order must stay the same in both walks,
  // because verdict lines are matched to cases by position.
  static const std::vector<Case> cases = {
      {"base", [](json&) {}, true},
      {"run-duration",
       [](json& e) {
         e["run"] = {{"duration_s", 2}};
       },
       true},
      {"run-samples",
       [](json& e) {
         e["run"] = {{"samples", 100}};
       },
       true},
      {"run-both",
       [](json& e) {
         e["run"] = {{"duration_s", 2}, {"samples", 100}};
       },
       false},
      {"line-square-start",
       [](json& e) {
         Line(e) = {{"line", 1}, {"frequency_hz", 5}, {"start", "high"}};
       },
       true},
      {"line-counting",
       [](json& e) {
         Line(e) = {{"line", 1}, {"counting", true}};
       },
       true},
      {"line-counting-false",
       [](json& e) {
         // The key being present is not enough. With the value false, nothing says what the line
         // does, as in "line-none".
         Line(e) = {{"line", 1}, {"counting", false}};
       },
       false},
      {"line-level-and-frequency", [](json& e) { Line(e)["frequency_hz"] = 5; }, false},
      {"line-level-and-counting", [](json& e) { Line(e)["counting"] = true; }, false},
      {"line-none",
       [](json& e) {
         Line(e) = {{"line", 1}};
       },
       false},
      {"line-start-with-level", [](json& e) { Line(e)["start"] = "low"; }, false},
      {"fault-error-at-call",
       [](json& e) {
         // No "kind" is given here: an operation with a code makes an error fault, while an
         // unplugging has to say so.
         Fault(e, {{"operation", "DrvReadScans"}, {"code", 5}, {"at_call", 3}});
       },
       true},
      {"fault-unplug-at-time",
       [](json& e) {
         Fault(e, {{"kind", "unplug"}, {"at_time_s", 1}});
       },
       true},
      {"fault-both-times",
       [](json& e) {
         // A fault needs exactly one of "at_call" and "at_time_s"; this case gives both and
         // "fault-no-time" gives neither.
         Fault(e, {{"operation", "DrvReadScans"}, {"code", 5}, {"at_call", 3}, {"at_time_s", 1}});
       },
       false},
      {"fault-no-time",
       [](json& e) {
         Fault(e, {{"operation", "DrvReadScans"}, {"code", 5}});
       },
       false},
      {"fault-error-without-code",
       [](json& e) {
         Fault(e, {{"operation", "DrvReadScans"}, {"at_time_s", 1}});
       },
       false},
      {"fault-unplug-with-code",
       [](json& e) {
         Fault(e, {{"kind", "unplug"}, {"code", 5}, {"at_time_s", 1}});
       },
       false},
      {"fault-unplug-at-call",
       [](json& e) {
         // An unplugging can only be placed in time, so "at_call" is refused even as the single
         // time given.
         Fault(e, {{"kind", "unplug"}, {"at_call", 2}});
       },
       false},
      {"two-units-module-names-one",
       [](json& e) {
         TwoUnits(e);
         e["modules"][0]["unit"] = "VRNX000002";
       },
       true},
      {"two-units-module-names-none", TwoUnits, false},
      {"rate-fastest-hz",
       [](json& e) {
         // With no unit the rate is in Hz, and 1000 / 9 = 111.1 Hz is one scan every 9 ms, the
         // same limit that "rate-9-msec" and "rate-8-msec" test from both sides. The next case,
         // 200 Hz, would need 5 ms.
         Acquisition(e) = {{"rate", 1000.0 / 9.0}};
       },
       true},
      {"rate-too-fast-hz",
       [](json& e) {
         Acquisition(e) = {{"rate", 200}};
       },
       false},
      {"rate-too-slow-hz",
       [](json& e) {
         // 1 / 0.0006 is about 1667 s a scan, beyond the longest period of 1500 s, which is also
         // 25 minutes.
         Acquisition(e) = {{"rate", 0.0006}};
       },
       false},
      {"rate-9-msec",
       [](json& e) {
         Acquisition(e) = {{"rate", 9}, {"rate_unit", "mSec"}};
       },
       true},
      {"rate-8-msec",
       [](json& e) {
         Acquisition(e) = {{"rate", 8}, {"rate_unit", "mSec"}};
       },
       false},
      {"rate-1500-sec",
       [](json& e) {
         Acquisition(e) = {{"rate", 1500}, {"rate_unit", "Sec"}};
       },
       true},
      {"rate-1501-sec",
       [](json& e) {
         Acquisition(e) = {{"rate", 1501}, {"rate_unit", "Sec"}};
       },
       false},
      {"rate-25-min",
       [](json& e) {
         Acquisition(e) = {{"rate", 25}, {"rate_unit", "Min"}};
       },
       true},
      {"rate-26-min",
       [](json& e) {
         Acquisition(e) = {{"rate", 26}, {"rate_unit", "Min"}};
       },
       false},
      // The rate left out is 100, and 100 minutes a scan is too slow.
      {"min-without-rate",
       [](json& e) {
         Acquisition(e) = {{"rate_unit", "Min"}};
       },
       false},
      {"sec-without-rate",
       [](json& e) {
         // The same default of 100 now means 100 s a scan, which lies within the limit of 1500 s.
         Acquisition(e) = {{"rate_unit", "Sec"}};
       },
       true},
      {"separator-comma",
       [](json& e) {
         e["host"] = {{"decimal_separator", ","}};
       },
       true},
      {"separator-two-bytes",
       [](json& e) {
         // One character but two bytes in UTF-8, so a rule that counts characters alone would
         // wrongly accept it.
         e["host"] = {{"decimal_separator", "\u00e9"}};
       },
       false},
      {"unknown-key",
       [](json& e) {
         e["run"] = {{"duraton_s", 2}};
       },
       false},
      {"no-modules", [](json& e) { e.erase("modules"); }, false},
      {"channel-of-another-class", [](json& e) { e["modules"][0]["channels"][0]["line"] = 1; },
       false},
      {"block-size-global",
       [](json& e) {
         Acquisition(e) = {{"block_size", "global"}};
       },
       true},
      {"block-size-zero",
       [](json& e) {
         Acquisition(e) = {{"block_size", 0}};
       },
       false},
  };
  return cases;
}

}  // namespace

// Writes the printed schema and all the case files first, then runs the validator once over the
// whole list and reads back one verdict line per file, in the order given. Each case is then put
// through `check` in a process of its own.
TEST(VrnxSimSchema, ReaderAndAStandardValidatorGiveEveryFileTheSameVerdict) {
  ScratchFolder f;
  ProcessResult schema = RunVrnxSim(f, {"schema"});
  ASSERT_EQ(schema.exitCode, 0);
  f.Write("schema.json", schema.out);
  std::string files;
  for (const Case& c : Cases()) {
    json e = BaseExperiment();
    c.change(e);
    files += " '" + f.Write(std::string(c.name) + ".json", e.dump(2)) + "'";
  }
  // The system's python3, which has the jsonschema scripts/setup.sh installs.
  const ProcessResult validated = RunShell("/usr/bin/python3 '" + std::string(VRNX_SOURCE_DIR) +
                                           "/tests/vrnx-sim/validate_schema.py' '" + f.path() +
                                           "/schema.json'" + files + " 2>&1");
  const std::string& verdicts = validated.out;
  // The list holds invalid files too, so exit code 0 means that the validator did its work, not
  // that every file passed.
  ASSERT_EQ(validated.exitCode, 0) << verdicts;
  std::istringstream lines(verdicts);
  for (const Case& c : Cases()) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << verdicts;
    const std::string path = f.path() + "/" + c.name + ".json";
    // Confirms that this line is about this case before its verdict is used. A stray line would
    // otherwise shift every later verdict onto the wrong case, so a mismatch ends the test.
    ASSERT_EQ(line.rfind(path + ": ", 0), 0u) << line;
    // Only the exact text counts as valid; anything else after the path is taken as a refusal and
    // shown on a mismatch.
    const bool schemaValid = line == path + ": valid";
    EXPECT_EQ(schemaValid, c.valid) << c.name << ": the validator says " << line;

    ProcessResult check = RunVrnxSim(f, {"check", std::string(c.name) + ".json"});
    EXPECT_EQ(check.exitCode, c.valid ? 0 : 3) << c.name << ": " << check.out << check.err;
    if (c.valid) {
      EXPECT_EQ(check.err, "") << c.name;
      EXPECT_EQ(check.out.rfind(std::string(c.name) + ".json: an experiment file of ", 0), 0u)
          << check.out;
    } else {
      // The reader's reason, naming the file, as a run gives it.
      EXPECT_EQ(check.err.rfind("vrnx-sim: " + std::string(c.name) + ".json: ", 0), 0u)
          << c.name << ": " << check.err;
      EXPECT_EQ(check.out, "") << c.name;
    }
  }
}

// Uses the program's own example as a known good file, then breaks it in ways that show `check`
// and `run` refusing with the same exit code and the same words.
TEST(VrnxSimSchema, CheckReadsCommentsRunsNothingAndSaysWhatARunWould) {
  ScratchFolder f;
  ProcessResult example = RunVrnxSim(f, {"example"});
  ASSERT_EQ(example.exitCode, 0);
  f.Write("commented.json", "// the bench rig\n/* four modules */\n" + example.out);
  ProcessResult good = RunVrnxSim(f, {"check", "commented.json"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.out, "commented.json: an experiment file of 1 unit and 4 modules (11 channels)\n");
  EXPECT_FALSE(f.Exists("vrnx-out"));

  // A refusal is the one a run gives for the same file.
  std::string bad = example.out;
  const std::string rate = "\"rate\": 50,";
  // The edit depends on this exact text in the example. Without the check, a changed example would
  // make replace throw on npos instead of failing with a clear message.
  ASSERT_NE(bad.find(rate), std::string::npos);
  // The newline ends the // comment, so whatever followed the rate on its line is still read as
  // JSON.
  bad.replace(bad.find(rate), rate.size(), "\"rate\": 500, // too fast for the dialog\n");
  f.Write("bad.json", bad);
  ProcessResult checked = RunVrnxSim(f, {"check", "bad.json"});
  ProcessResult run = RunVrnxSim(f, {"run", "bad.json", "-q"});
  EXPECT_EQ(checked.exitCode, 3);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(checked.err, run.err);
  EXPECT_TRUE(Has(checked.err,
                  "field \"acquisition.rate\" cannot be set in the acquisition "
                  "settings dialog"))
      << checked.err;
  // Checked after both commands, so it also shows that a refused run leaves no output folder
  // behind.
  EXPECT_FALSE(f.Exists("vrnx-out"));

  // A place an earlier module holds: no schema can say it, the settings
  // dialog refuses it, and check makes the settings there as a run does.
  f.Write("held.json", R"({"units": [{"name": "VRNX000001"}], "modules": [
      {"class": "VRNX_AI", "channels": [{"row": 1}]},
      {"class": "VRNX_AI", "channels": [{"row": 1}]}]})");
  ProcessResult held = RunVrnxSim(f, {"check", "held.json"});
  ProcessResult heldRun = RunVrnxSim(f, {"run", "held.json", "-q"});
  EXPECT_EQ(held.exitCode, 3);
  EXPECT_EQ(heldRun.exitCode, 3);
  EXPECT_EQ(held.err, heldRun.err);
  // Both modules ask for row 1. The message names the earlier holder, counting modules and
  // channels from 0.
  EXPECT_TRUE(Has(held.err, "modules[0].channels[0] holds that place on VRNX000001")) << held.err;
  EXPECT_EQ(held.out, "");
  EXPECT_FALSE(f.Exists("vrnx-out"));

  // `check` takes exactly one file. None or two is a usage error with exit code 2, distinct from
  // the 3 given for a file that is refused or, as below, cannot be read.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check"}, std::vector<std::string>{"check", "a.json", "b.json"}}) {
    ProcessResult usage = RunVrnxSim(f, args);
    EXPECT_EQ(usage.exitCode, 2) << Args(args) << usage.err;
  }
  ProcessResult missing = RunVrnxSim(f, {"check", "absent.json"});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_TRUE(Has(missing.err, "vrnx-sim: absent.json: cannot read the experiment file: "))
      << missing.err;
}
