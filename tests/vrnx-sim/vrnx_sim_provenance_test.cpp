// Every output of a run says where it came from: the start as an ISO 8601
// date-time with its offset, vrnx-sim's version and commit, the command
// line, the experiment file and its SHA-256 (or "built-in"), the seed. In
// the CSV files' '#' lines, summary.txt and results.h5 (vrnx_sim_hdf5_test).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "provenance.h"
#include "vrnx_sim_process.h"

using namespace vrnxsim_test;

namespace {

std::string Sha256Sum(const std::string& path) {
  return RunShell("sha256sum '" + path + "'").out.substr(0, 64);
}

// The value of "key: value" in a summary, its key padded with blanks.
std::string SummaryValue(const std::string& summary, const std::string& key) {
  const std::regex line("(^|\n)" + key + ": +([^\n]*)");
  std::smatch m;
  return std::regex_search(summary, m, line) ? m[2].str() : "(none)";
}

}  // namespace

TEST(VrnxSimProvenance, EveryCsvAndTheSummaryNameTheRunItsFileAndItsStart) {
  ScratchFolder f;
  ProcessResult example = RunVrnxSim(f, {"example"});
  ASSERT_EQ(example.exitCode, 0);
  // A comment changes the file's hash, not the experiment.
  const std::string file = f.Write("my run.json", "// bench 3\n" + example.out);
  const std::vector<std::string> args = {"run",    "my run.json", "--time", "0.5",
                                         "--seed", "42",          "--out",  "out dir"};
  const std::time_t before = std::time(nullptr);
  // An offset of its own: the date-time says which it was taken in.
  ProcessResult r = RunVrnxSim(f, args, {"", {"TZ=XYZ-05:30"}});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const std::string program = VRNX_SIM_PROGRAM;
  const std::string commandLine =
      program + " run 'my run.json' --time 0.5 --seed 42 --out 'out dir'";
  const std::string sha = Sha256Sum(file);
  ASSERT_EQ(sha.size(), 64u);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+05:30)");
  const auto files = CsvFiles(f.path() + "/out dir");
  ASSERT_EQ(files.size(), 4u);
  std::string started;
  for (const auto& [name, text] : files) {
    const Csv csv = ReadCsv(text);
    EXPECT_EQ(csv.metadata.at(0).rfind("vrnx-sim: ", 0), 0u) << name;
    EXPECT_TRUE(Has(csv.Meta("vrnx-sim"), ", commit ")) << name;
    EXPECT_TRUE(std::regex_match(csv.Meta("started"), iso)) << name << ": " << csv.Meta("started");
    EXPECT_EQ(csv.Meta("command line"), commandLine) << name;
    EXPECT_EQ(csv.Meta("experiment file"), "my run.json") << name;
    EXPECT_EQ(csv.Meta("experiment sha256"), sha) << name;
    EXPECT_EQ(csv.Meta("seed"), "42") << name;
    // One run, one start.
    if (started.empty()) started = csv.Meta("started");
    EXPECT_EQ(csv.Meta("started"), started) << name;
  }
  // The start is the run's, read in the offset it names.
  std::tm tm{};
  ASSERT_NE(strptime(started.c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr);
  const std::time_t startUtc = timegm(&tm) - (5 * 3600 + 30 * 60);
  EXPECT_GE(startUtc, before);
  EXPECT_LE(startUtc, after);

  for (const std::string& summary : {f.Read("out dir/summary.txt"), r.out}) {
    EXPECT_EQ(SummaryValue(summary, "started"), started);
    EXPECT_EQ(SummaryValue(summary, "command line"), commandLine);
    EXPECT_EQ(SummaryValue(summary, "experiment file"), "my run.json");
    EXPECT_EQ(SummaryValue(summary, "experiment sha256"), sha);
    EXPECT_EQ(SummaryValue(summary, "seed"), "42");
    EXPECT_TRUE(Has(SummaryValue(summary, "vrnx-sim"), ", commit ")) << summary;
  }
}

TEST(VrnxSimProvenance, BuiltInExperimentStandardOutputAndAWorksheetAreNamed) {
  ScratchFolder f;
  // The built-in experiment has no file and so no hash.
  ProcessResult r = RunVrnxSim(f, {"run", "--time", "0.3", "--modules", "Analog", "-o", "-"},
                               {"", {"TZ=UTC"}, true});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Csv csv = ReadCsv(r.out);
  EXPECT_EQ(csv.Meta("experiment file"), "built-in");
  EXPECT_EQ(csv.Meta("experiment sha256"), "");
  EXPECT_TRUE(
      std::regex_match(csv.Meta("started"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)")))
      << csv.Meta("started");
  EXPECT_EQ(csv.Meta("command line"),
            std::string(VRNX_SIM_PROGRAM) + " run --time 0.3 --modules Analog -o -");
  // The summary on standard error carries it as well.
  EXPECT_EQ(SummaryValue(r.err, "experiment file"), "built-in");

  // A worksheet run names the worksheet and its hash beside the file.
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  ProcessResult saved = RunVrnxSim(f, {"save", "e.json", "w.wks"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  ProcessResult w = RunVrnxSim(f, {"run", "--worksheet", "w.wks", "e.json", "--time", "0.3", "-q"});
  ASSERT_EQ(w.exitCode, 0) << w.err;
  csv = ReadCsv(CsvFiles(f.path() + "/vrnx-out").begin()->second);
  EXPECT_EQ(csv.Meta("experiment file"), "e.json");
  EXPECT_EQ(csv.Meta("experiment sha256"), Sha256Sum(f.path() + "/e.json"));
  EXPECT_EQ(csv.Meta("worksheet"), "w.wks");
  EXPECT_EQ(csv.Meta("worksheet sha256"), Sha256Sum(f.path() + "/w.wks"));
  // A word with a line break stays on its '#' line, written as bash reads it back.
  ProcessResult odd = RunVrnxSim(f, {"run", "--time", "0.3", "-q", "--out", "two\nlines"});
  ASSERT_EQ(odd.exitCode, 0) << odd.err;
  csv = ReadCsv(CsvFiles(f.path() + "/two\nlines").begin()->second);
  EXPECT_TRUE(Has(csv.Meta("command line"), " --out $'two\\x0alines'")) << csv.Meta("command line");
}

// The hash of every length around the 64-byte blocks and their 56-byte
// padding limit, against coreutils' sha256sum.
TEST(VrnxSimProvenance, Sha256OfEveryLengthAroundABlockIsCoreutils) {
  ScratchFolder f;
  for (std::size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xff);
    const std::string file = f.Write("b" + std::to_string(n), bytes);
    EXPECT_EQ(vrnxsim::Sha256Hex(bytes), Sha256Sum(file)) << n << " bytes";
  }
}
