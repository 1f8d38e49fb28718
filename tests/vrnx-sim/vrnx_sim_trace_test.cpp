// vrnx-sim's trace commands as a user runs them: a run recorded and replayed
// gives the same messages, samples and time stamps; a changed setting is
// reported at the call that asks for it; a bad trace is refused with exit 3
// naming the offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

// The built-in experiment (every module class, a digital output among
// them) with a driver fault two seconds in.
std::string FaultyExperiment(const ScratchFolder& f) {
  // The fault goes in as text, right after the first match of the anchor below. The anchor must
  // match the example's output exactly, spacing included, because the insert position is computed
  // from it. Both the anchor and the inserted member end in a comma, so the members that follow
  // remain valid JSON.
  std::string e = RunVrnxSim(f, {"example"}).out;
  const std::string at = "\"calibration_time_ms\": 100,";
  e.insert(e.find(at) + at.size(), R"(
      "faults": [{"kind": "error", "operation": "DrvGetTransferStatus", "code": 57,
                  "at_time_s": 2.0}],)");
  return e;
}

// Opened in binary so that no line-end translation shifts the bytes: the bad-trace test edits them
// by offset. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The trace's call (its index in `trace show`) on the first line matching pattern.
int ShownIndexOf(const ScratchFolder& f, const std::string& trace, const std::string& pattern) {
  const ProcessResult shown = RunVrnxSim(f, {"trace", "show", trace});
  std::istringstream lines(shown.out);
  std::string line;
  while (std::getline(lines, line)) {
    // std::stoi skips the leading blanks and stops at the first character that is no digit, so it
    // yields the call index at the start of the line.
    if (line.find(pattern) != std::string::npos) return std::stoi(line);
  }
  // No call has this index, so a caller's check for a positive index catches a pattern that was
  // not found.
  return -1;
}

// Both folders are named relative to the scratch folder. The function returns void because the
// ASSERT macros return from it on failure; they end this helper, not the test that called it.
void ExpectSameResults(const ScratchFolder& f, const std::string& a, const std::string& b) {
  const auto original = CsvFiles((fs::path(f.path()) / a).string());
  const auto replayed = CsvFiles((fs::path(f.path()) / b).string());
  ASSERT_EQ(original.size(), 4u);
  // Equal sizes here, together with the lookup of each original name below, mean that both folders
  // hold the same set of CSV files.
  ASSERT_EQ(replayed.size(), original.size());
  for (const auto& [name, text] : original) {
    const Csv x = ReadCsv(text);
    const Csv y = ReadCsv(replayed.at(name));
    EXPECT_EQ(y.header, x.header) << name;
    ASSERT_FALSE(x.rows.empty()) << name;
    // Exact comparison of doubles, without a tolerance: a replay has to print the very same
    // numbers, and a NaN in either table would count as a difference.
    EXPECT_EQ(y.rows, x.rows) << name;  // samples and their time stamps
  }
  EXPECT_EQ(f.Read(b + "/messages.txt"), f.Read(a + "/messages.txt"));
}

TEST(VrnxSimTrace, ARecordedRunReplaysToTheSameMessagesSamplesAndTimeStamps) {
  ScratchFolder f;
  f.Write("e.json", FaultyExperiment(f));
  // The samples can only be compared because --keep-scans puts their values into the trace;
  // without it they are merely counted.
  const ProcessResult recorded = RunVrnxSim(
      f, {"record", "run.trace", "e.json", "--keep-scans", "--out", "original", "--quiet"});
  // Exit code 1 is the expected end here, since the injected fault stops the run.
  ASSERT_EQ(recorded.exitCode, 1) << recorded.err;
  ASSERT_NE(f.Read("original/messages.txt").find("'Driver error 57'"), std::string::npos);

  const ProcessResult replayed =
      RunVrnxSim(f, {"replay", "run.trace", "--out", "replayed", "--quiet"});
  EXPECT_EQ(replayed.exitCode, 1) << replayed.err;
  // The exit code cannot settle this alone: a replay that differs from its trace also ends with 1,
  // as does one that faithfully repeats the driver error.
  EXPECT_EQ(replayed.err.find("differs from the trace"), std::string::npos) << replayed.err;
  ExpectSameResults(f, "original", "replayed");
  EXPECT_NE(f.Read("replayed/summary.txt").find("stopped on an error"), std::string::npos);
}

TEST(VrnxSimTrace, WithoutScanValuesTheTraceIsSmallAndTheReplayStopsTheSame) {
  ScratchFolder f;
  f.Write("e.json", FaultyExperiment(f));
  ASSERT_EQ(
      RunVrnxSim(f, {"record", "run.trace", "e.json", "--out", "original", "--quiet"}).exitCode, 1);
  // The limit is 65536 bytes for the whole trace.
  EXPECT_LT(fs::file_size(fs::path(f.path()) / "run.trace"), 64u * 1024);
  const ProcessResult r = RunVrnxSim(f, {"replay", "run.trace", "--out", "replayed", "--quiet"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.find("differs from the trace"), std::string::npos) << r.err;
  EXPECT_EQ(f.Read("replayed/messages.txt"), f.Read("original/messages.txt"));
  // The samples were only counted: no value is made up. The calls are
  // checked, the summary and the messages written, no data file; one line
  // says why and how to record the values.
  EXPECT_TRUE(Has(r.err,
                  "vrnx-sim: run.trace holds no scan values, so the calls are replayed and "
                  "checked and no sample values are written (record with --keep-scans"))
      << r.err;
  std::vector<std::string> written;
  for (const auto& [name, bytes] : FilesIn(f.path() + "/replayed"))
    if (name[0] != '.') written.push_back(name);
  EXPECT_EQ(written, (std::vector<std::string>{"messages.txt", "summary.txt"}));
  EXPECT_TRUE(Has(f.Read("replayed/summary.txt"), "stopped on an error"));
}

TEST(VrnxSimTrace, AChangedSettingIsReportedAtTheCallThatAsksForIt) {
  ScratchFolder f;
  const std::string e = RunVrnxSim(f, {"example"}).out;
  f.Write("e.json", e);
  std::string slower = e;
  // The 10 is the length of the text replaced, quotes and blank included, so it must change along
  // with the search text.
  slower.replace(slower.find("\"rate\": 50"), 10, "\"rate\": 25");
  f.Write("slower.json", slower);
  ASSERT_EQ(RunVrnxSim(f, {"save", "e.json", "a.wks", "--quiet"}).exitCode, 0);
  ASSERT_EQ(RunVrnxSim(f, {"save", "slower.json", "b.wks", "--quiet"}).exitCode, 0);
  ASSERT_EQ(
      RunVrnxSim(f, {"record", "run.trace", "e.json", "--worksheet", "a.wks", "--quiet"}).exitCode,
      0);
  // The same worksheet replays cleanly; the slower one differs where the
  // period is asked for.
  EXPECT_EQ(RunVrnxSim(f, {"replay", "run.trace", "--out", "same", "--quiet"}).exitCode, 0);
  const ProcessResult r = RunVrnxSim(f, {"replay", "run.trace", "b.wks", "--out", "b", "--quiet"});
  EXPECT_EQ(r.exitCode, 1);
  // A rate of 50 Hz is a period of 20 ms, shown as 20000000 in nanoseconds; 25 Hz gives 40000000.
  // The index is looked up rather than fixed, so that added driver calls do not break the test.
  const int index =
      ShownIndexOf(f, "run.trace", "DrvSetScanPeriod(handle 4, a 0, b 1, period 20000000");
  ASSERT_GT(index, 0);
  // The same index is expected twice: up to this call the replay and the trace match one for one,
  // so their counts agree.
  EXPECT_NE(r.err.find("vrnx-sim: replay: call " + std::to_string(index) +
                       " differs from the trace (its call " + std::to_string(index) +
                       "): argument 4 (period) is 40000000, the trace has 20000000"),
            std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find("the extension called: DrvSetScanPeriod(handle 4, a 0, b 1, period 40000000"),
      std::string::npos)
      << r.err;
}

TEST(VrnxSimTrace, ShowDecodesEveryCallStatsCountsThem) {
  ScratchFolder f;
  f.Write("e.json", FaultyExperiment(f));
  ASSERT_EQ(RunVrnxSim(f, {"record", "run.trace", "e.json", "--quiet"}).exitCode, 1);
  const ProcessResult shown = RunVrnxSim(f, {"trace", "show", "run.trace"});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(
      shown.out.find("trace format 1.0, written by the simulated driver, scan values counted"),
      std::string::npos);
  // The fault's 2.0 s appears as 2000.000 ms and its code 57 as the call's result. Index and
  // handle are left open, as they depend on the calls before.
  EXPECT_TRUE(std::regex_search(
      shown.out, std::regex(R"(\n +\d+ +2000\.000 ms  thread 1 +DrvGetTransferStatus\(handle \d+, )"
                            R"(status \*, available \*\) = 57; status 0; available 0\n)")))
      << shown.out;
  EXPECT_NE(shown.out.find("DrvGetErrorText(code 57, text *) = 0; text \"Driver error 57\""),
            std::string::npos);
  EXPECT_NE(shown.out.find("DrvAddDevice(device \"VRNX000001\") = 0"), std::string::npos);
  EXPECT_NE(shown.out.find("values (not kept); read 10"), std::string::npos);
  const ProcessResult stats = RunVrnxSim(f, {"trace", "stats", "run.trace"});
  EXPECT_EQ(stats.exitCode, 0);
  // The number of calls may vary, but the column after it must be 1, for the single call the fault
  // made fail. The leading line end ties the name to the start of a line.
  EXPECT_TRUE(std::regex_search(stats.out, std::regex(R"(\nDrvGetTransferStatus +\d+ +1 )")))
      << stats.out;
  EXPECT_TRUE(std::regex_search(stats.out, std::regex(R"(\nDrvArm +1 +0 +100\.000 )")))
      << stats.out;
}

TEST(VrnxSimTrace, BadTracesAreRefusedWithExit3NamingTheOffset) {
  ScratchFolder f;
  ASSERT_EQ(RunVrnxSim(f, {"record", "run.trace", "--quiet"}).exitCode, 0);
  const std::string good = ReadBytes((fs::path(f.path()) / "run.trace").string());
  // Keeps the edits at bytes 8 and 40 and the cut of three bytes within the trace.
  ASSERT_GT(good.size(), 200u);
  // The first record starts at 32, its ordinal at 40.
  std::string truncated = good.substr(0, good.size() - 3);
  std::string damaged = good;
  // Only this byte changes, so the refusal has to name offset 40 and the value 250.
  damaged[40] = char(250);
  std::string newer = good;
  // Raises the major version from 1 to 2 and leaves the minor at 0, hence "not 2.0" in the
  // message.
  newer[8] = 2;
  struct Case {
    const char* what;
    std::string bytes;
    // Only the beginning of the reason: for the truncated trace the offset depends on the
    // recording's length, so no number is given.
    std::string expected;
  };
  const Case cases[] = {
      {"truncated", truncated, "at offset "},
      {"damaged", damaged, "at offset 40, expected the ordinal of a driver operation, not 250"},
      {"newer", newer,
       "at offset 8, expected format version 1.x, not 2.0 (written by a newer tracer)"},
      {"not a trace", "hello", "at offset 0, expected the trace mark \"VRNXTRCE\""},
  };
  for (const Case& c : cases) {
    f.Write("bad.trace", c.bytes);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"replay", "bad.trace", "--out", "bad-out"},
          std::vector<std::string>{"trace", "show", "bad.trace"},
          std::vector<std::string>{"trace", "stats", "bad.trace"}}) {
      const ProcessResult r = RunVrnxSim(f, args);
      EXPECT_EQ(r.exitCode, 3) << c.what << " " << args[0];
      EXPECT_NE(r.err.find("bad.trace: not a usable trace: " + c.expected), std::string::npos)
          << c.what << ": " << r.err;
    }
    // Replay must refuse the trace before it creates its results folder.
    EXPECT_FALSE(f.Exists("bad-out")) << c.what;
  }
}

}  // namespace

TEST(VrnxSimTrace, ARecordThatCouldNotWriteItsResultsSaysSoOnce) {
  // The results folder could not be made, so the recording never began:
  // "the trace could not be written" followed the one failure that mattered.
  ScratchFolder f;
  // The four runs share one scratch folder, so each also checks that no earlier run left a trace
  // behind.
  for (int n = 1; n <= 4; ++n) {
    ProcessResult r = RunVrnxSim(f, {"record", "r.trace", "--time", "0.5", "-q"},
                                 {"", {"VRNX_SIM_FAIL_WRITE=" + std::to_string(n)}});
    EXPECT_EQ(r.exitCode, 4) << n;
    // rfind from position 0 finds a match only at the very start, so this failure has to come
    // first; the count below then allows no second line.
    EXPECT_EQ(r.err.rfind("vrnx-sim: results could not be written: vrnx-out", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(f.Exists("r.trace")) << n;
  }
}
