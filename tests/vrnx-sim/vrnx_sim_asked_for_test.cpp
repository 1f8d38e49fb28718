// What a new user asks of vrnx-sim, run as they run it: exactly the samples
// or the duration asked for, replays that never make up values and run with
// the options their recording had, and a command line as acquisition
// programs have it (every command listed, -V, suggestions, -o FILE).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

// The value of "key: value" in a summary, its key padded with blanks.
std::string SummaryValue(const std::string& summary, const std::string& key) {
  std::smatch m;
  const std::regex line("(^|\n)" + key + ": *([^\n]*)");
  return std::regex_search(summary, m, line) ? m[2].str() : "(none)";
}

// Every time stamp of a module's CSV.
std::vector<double> Times(const ScratchFolder& f, const std::string& file) {
  return ReadCsv(f.Read(file)).Column("time_s");
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : FilesIn(folder))
    if (name[0] != '.') names.push_back(name);
  return names;
}

}  // namespace

// The built-in 4 s at 50 Hz after a 100 ms calibration: each input's samples
// of 0.1 s to 4 s, the digital output's of 0 s to 4 s; the summary says how
// long the calibration took and when the first samples came.
TEST(VrnxSimAskedFor, TheBuiltInRunRecordsTheFourSecondsAskedFor) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(f, {"run", "--out", "d"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* input :
       {"d/module01_VRNX_AI.csv", "d/module02_VRNX_FI.csv", "d/module03_VRNX_DI.csv"}) {
    const std::vector<double> t = Times(f, input);
    ASSERT_EQ(t.size(), 195u) << input;
    EXPECT_GT(t.front(), 0.1) << input;
    EXPECT_LT(t.front(), 0.11) << input;
    EXPECT_LT(t.back(), 4.0) << input;
    EXPECT_GT(t.back(), 3.98) << input;
  }
  const std::vector<double> out = Times(f, "d/module04_VRNX_DO.csv");
  ASSERT_EQ(out.size(), 200u);
  EXPECT_EQ(out.front(), 0.0);
  EXPECT_NEAR(out.back(), 3.98, 1e-9);
  const std::string summary = f.Read("d/summary.txt");
  EXPECT_EQ(summary, r.out);
  EXPECT_TRUE(std::regex_search(
      summary, std::regex("\ncalibration: +0\\.100 s, 5 scans; the inputs' first sample at "
                          "0\\.10[0-9]+ s\n")))
      << summary;
  EXPECT_TRUE(std::regex_search(
      summary, std::regex("\nAnalog \\(VRNX_AI on VRNX000001\\), first sample at 0\\.10")))
      << summary;
  EXPECT_TRUE(Has(summary, "\nLine out (VRNX_DO on VRNX000001), first sample at 0.000000 s\n"))
      << summary;
  EXPECT_TRUE(Has(SummaryValue(summary, "experiment time"), "4.000 s")) << summary;
  EXPECT_EQ(SummaryCells(summary, "sine [V]").at(4), "195") << summary;
  EXPECT_EQ(SummaryCells(summary, "out9 [V]").at(4), "200") << summary;
  EXPECT_EQ(SummaryCells(summary, "duty [%]"),
            (std::vector<std::string>{"duty [%]", "counter 2", "% High, rising, 0 mSec", "20",
                                      "195", ""}))
      << summary;
  // The table fits an 80-column terminal.
  const std::string table = summary.substr(0, summary.find("\n\n"));
  for (std::size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = table.substr(at, end - at);
    // Characters, not bytes: "°C" is one column on a terminal.
    EXPECT_LE(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }),
              80)
        << line;
  }
}

// --samples N: N rows in every module's file, the digital output's too,
// whatever the block size; the last block is cut.
TEST(VrnxSimAskedFor, SamplesAreExactlyTheNumberAskedFor) {
  for (const char* samples : {"5", "1", "23"}) {
    for (const char* block : {"10", "1", "7"}) {
      ScratchFolder f;
      ProcessResult r = RunVrnxSim(f, {"run", "--samples", samples, "--block-size", block, "-q"});
      ASSERT_EQ(r.exitCode, 0) << samples << " " << block << r.err;
      for (const auto& [name, text] : CsvFiles(f.path() + "/vrnx-out")) {
        EXPECT_EQ(ReadCsv(text).rows.size(), std::stoul(samples))
            << name << " --samples " << samples << " --block-size " << block;
      }
    }
  }
}

// A 10 Hz run in blocks of 10 scans asked for 1 s: its first block ends at
// 1.1 s. The run waits for it and keeps what was measured before 1 s.
TEST(VrnxSimAskedFor, ADurationShorterThanABlockKeepsTheSamplesBeforeItsEnd) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(f, {"run", "--rate", "10", "--block-size", "10", "--time", "1",
                                   "--modules", "Analog,Line out"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<double> t = Times(f, "vrnx-out/module01_VRNX_AI.csv");
  ASSERT_EQ(t.size(), 9u);
  EXPECT_GT(t.front(), 0.1);
  EXPECT_LT(t.back(), 1.0);
  EXPECT_EQ(Times(f, "vrnx-out/module02_VRNX_DO.csv").size(), 10u);
  EXPECT_TRUE(Has(r.out, "outcome:        completed")) << r.out;
  EXPECT_TRUE(Has(SummaryValue(r.out, "experiment time"), "1.000 s (the clock ran on to 1.1"))
      << r.out;
}

// A trace that only counted its scan values: the replay checks every call
// and writes no value; one line says so and how to record them. Its time,
// provenance and options are the recording's, its files named as recorded.
TEST(VrnxSimAskedFor, AReplayWithoutScanValuesWritesNoValuesAndNamesTheTrace) {
  ScratchFolder f;
  f.Write("tc8.json", RunVrnxSim(f, {"example"}).out);
  ProcessResult recorded =
      RunVrnxSim(f, {"record", "run.trace", "tc8.json", "--time", "3", "--out", "rec"});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  ProcessResult replayed = RunVrnxSim(f, {"replay", "run.trace", "--out", "rep"});
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  EXPECT_FALSE(Has(replayed.err, "differs")) << replayed.err;
  EXPECT_TRUE(Has(replayed.err,
                  "vrnx-sim: run.trace holds no scan values, so the calls are "
                  "replayed and checked and no sample values are written (record "
                  "with --keep-scans"))
      << replayed.err;
  EXPECT_EQ(FileNames(f.path() + "/rep"),
            (std::vector<std::string>{"messages.txt", "summary.txt"}));
  // Nor does -o FILE get a file of made-up values.
  ProcessResult toFile = RunVrnxSim(f, {"replay", "run.trace", "-o", "none.h5", "-q"});
  EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_TRUE(Has(toFile.err, "holds no scan values")) << toFile.err;
  EXPECT_FALSE(f.Exists("none.h5"));
  const std::string rec = f.Read("rec/summary.txt"), rep = f.Read("rep/summary.txt");
  EXPECT_EQ(SummaryValue(rep, "experiment time"), SummaryValue(rec, "experiment time")) << rep;
  EXPECT_TRUE(Has(SummaryValue(rep, "experiment time"), "3.000 s")) << rep;
  EXPECT_EQ(SummaryValue(rep, "replay of"), "run.trace") << rep;
  EXPECT_EQ(SummaryValue(rep, "experiment file"), "tc8.json, as kept in run.trace") << rep;
  EXPECT_EQ(SummaryValue(rep, "experiment sha256"), SummaryValue(rec, "experiment sha256"));
  EXPECT_EQ(SummaryValue(rep, "outcome"), "completed");
  EXPECT_FALSE(Has(rep, fs::temp_directory_path().string())) << rep;
  EXPECT_FALSE(Has(rep, "vrnx-sim-replay-")) << rep;
  for (const char* channel : {"sine [V]", "frequency [Hz]", "out9 [V]"})
    EXPECT_EQ(SummaryCells(rep, channel), SummaryCells(rec, channel)) << channel;

  // Kept, the values come back as recorded, under headers naming the trace.
  ASSERT_EQ(
      RunVrnxSim(f, {"record", "kept.trace", "tc8.json", "--keep-scans", "-q", "--out", "keptrec"})
          .exitCode,
      0);
  ProcessResult kept = RunVrnxSim(f, {"replay", "kept.trace", "-q", "--out", "keptrep"});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_FALSE(Has(kept.err, "holds no scan values")) << kept.err;
  const Csv a = ReadCsv(f.Read("keptrec/module01_VRNX_AI.csv"));
  const Csv b = ReadCsv(f.Read("keptrep/module01_VRNX_AI.csv"));
  EXPECT_EQ(b.rows, a.rows);
  EXPECT_EQ(b.Meta("replay of"), "kept.trace");
  EXPECT_EQ(b.Meta("experiment file"), "tc8.json, as kept in kept.trace");
}

// The options a run was recorded with are kept in its trace: the replay
// runs with them, without a word of them on its command line.
TEST(VrnxSimAskedFor, AReplayRunsWithTheOptionsOfItsRecording) {
  const std::vector<std::vector<std::string>> cases = {{"--block-size", "1"},
                                                       {"--rate", "20"},
                                                       {"--period", "40"},
                                                       {"--modules", "Analog,Line out"},
                                                       {"--channels", "sine,out9"},
                                                       {"--samples=7"},
                                                       {"--time", "1.5", "--block-size=3"}};
  for (const std::vector<std::string>& options : cases) {
    ScratchFolder f;
    std::vector<std::string> record = {"record", "t.trace", "--out", "rec", "-q"};
    record.insert(record.end(), options.begin(), options.end());
    ASSERT_EQ(RunVrnxSim(f, record).exitCode, 0) << Args(options);
    ProcessResult r = RunVrnxSim(f, {"replay", "t.trace", "--out", "rep"});
    EXPECT_EQ(r.exitCode, 0) << Args(options) << "\n" << r.err;
    EXPECT_FALSE(Has(r.err, "differs")) << Args(options) << "\n" << r.err;
    const std::string rec = f.Read("rec/summary.txt"), rep = f.Read("rep/summary.txt");
    for (const char* key : {"rate achieved", "block size", "experiment time"})
      EXPECT_EQ(SummaryValue(rep, key), SummaryValue(rec, key)) << Args(options) << " " << key;
    const std::string table = rec.substr(0, rec.find("\n\n"));
    EXPECT_EQ(rep.substr(0, rep.find("\n\n")), table) << Args(options);
  }
}

// The output options of run go with replay too.
TEST(VrnxSimAskedFor, AReplayTakesTheOutputOptionsOfRun) {
  ScratchFolder f;
  ASSERT_EQ(RunVrnxSim(f, {"record", "t.trace", "--keep-scans", "--modules", "Analog", "-q",
                           "--out", "rec"})
                .exitCode,
            0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;  // written, besides the folder's
  };
  const Case cases[] = {
      {{"replay", "t.trace", "-o", "x", "-q"}, {"x/module01_VRNX_AI.csv", "x/plot.png"}},
      {{"replay", "t.trace", "--out=y", "--format", "hdf5", "-q"}, {"y/results.h5"}},
      {{"replay", "t.trace", "-o", "z.csv", "-q", "--no-header"}, {"z.csv"}},
      {{"replay", "t.trace", "--out", "w", "--plot-format", "svg", "--no-plot", "-q"},
       {"w/module01_VRNX_AI.csv"}},
  };
  for (const Case& c : cases) {
    ProcessResult r = RunVrnxSim(f, c.args);
    EXPECT_EQ(r.exitCode, 0) << Args(c.args) << "\n" << r.err;
    for (const std::string& file : c.files) EXPECT_TRUE(f.Exists(file)) << Args(c.args) << file;
  }
  EXPECT_FALSE(f.Exists("w/plot.svg"));
  EXPECT_EQ(f.Read("z.csv").rfind("time_s,sine [V],", 0), 0u);
  // A mistyped output option gets the one it was likely meant to be; an
  // option of the recorded run is the trace's.
  ProcessResult typo = RunVrnxSim(f, {"replay", "t.trace", "--fromat", "hdf5"});
  EXPECT_EQ(typo.exitCode, 2);
  EXPECT_TRUE(Has(typo.err, "unknown option --fromat; did you mean --format?")) << typo.err;
  ProcessResult time = RunVrnxSim(f, {"replay", "t.trace", "--time", "2"});
  EXPECT_EQ(time.exitCode, 2);
  EXPECT_TRUE(Has(time.err, "--time cannot go with replay: the trace keeps the options"))
      << time.err;
}

// -o FILE.csv is the one module's CSV file; FILE.h5 the one HDF5 file;
// --out is the folder whatever its name.
TEST(VrnxSimAskedFor, DashOFileWritesThatOneFile) {
  ScratchFolder f;
  ProcessResult one = RunVrnxSim(f, {"run", "--modules", "Analog", "-o", "data.csv", "-q"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(FileNames(f.path()), (std::vector<std::string>{"data.csv"}));
  const Csv csv = ReadCsv(f.Read("data.csv"));
  EXPECT_EQ(csv.rows.size(), 195u);
  EXPECT_EQ(csv.header.at(1), "sine [V]");
  EXPECT_TRUE(Has(csv.Meta("command line"), "-o data.csv"));

  // Again over it: replaced whole.
  ASSERT_EQ(RunVrnxSim(f, {"run", "--modules", "Analog", "-o", "data.csv", "-q", "--samples", "3"})
                .exitCode,
            0);
  EXPECT_EQ(ReadCsv(f.Read("data.csv")).rows.size(), 3u);

  ScratchFolder g;
  ProcessResult many = RunVrnxSim(g, {"run", "-o", "data.csv"});
  EXPECT_EQ(many.exitCode, 2);
  EXPECT_TRUE(Has(many.err,
                  "-o data.csv writes the CSV of one module, and this run has 4 "
                  "(Analog, Counters, Lines in, Line out); choose one with --modules"))
      << many.err;
  EXPECT_EQ(FilesIn(g.path()).size(), 0u);

  ProcessResult h5 = RunVrnxSim(g, {"run", "-o", "all.h5", "-q"});
  ASSERT_EQ(h5.exitCode, 0) << h5.err;
  EXPECT_EQ(FileNames(g.path()), (std::vector<std::string>{"all.h5"}));
  EXPECT_EQ(g.Read("all.h5").substr(1, 3), "HDF");

  ProcessResult wrongFormat = RunVrnxSim(g, {"run", "-o", "all.h5", "--format", "csv"});
  EXPECT_EQ(wrongFormat.exitCode, 2);
  EXPECT_TRUE(Has(wrongFormat.err, "-o all.h5 writes HDF5, not --format csv")) << wrongFormat.err;

  ScratchFolder h;
  ASSERT_EQ(RunVrnxSim(h, {"run", "--out", "folder.csv", "-q"}).exitCode, 0);
  EXPECT_TRUE(fs::is_directory(h.path() + "/folder.csv"));
  EXPECT_TRUE(h.Exists("folder.csv/module01_VRNX_AI.csv"));
  ProcessResult onFolder = RunVrnxSim(h, {"run", "--modules", "Analog", "-o", "folder.csv"});
  EXPECT_EQ(onFolder.exitCode, 2);
  EXPECT_TRUE(Has(onFolder.err, "-o folder.csv: is a folder")) << onFolder.err;
}

// --help lists every command, one line each; each command's help has its
// own options and exit codes only; -V is --version; a mistyped option gets
// a suggestion, as a mistyped command does.
TEST(VrnxSimAskedFor, TheCommandLineListsEveryCommandAndSuggestsOptions) {
  ScratchFolder f;
  const std::string help = RunVrnxSim(f, {"--help"}).out;
  for (const char* command : {"run", "record", "replay", "trace", "save", "list", "dialog", "plot",
                              "example", "schema", "check", "help"}) {
    const std::regex line(std::string("\n  ") + command + " +[a-z][^\n]*\n");
    EXPECT_TRUE(std::regex_search(help, line)) << command << " in\n" << help;
  }
  const std::string commands = help.substr(help.find("Subcommands:"));
  for (std::size_t at = 0, end; (end = commands.find('\n', at)) != std::string::npos && end != at;
       at = end + 1)
    EXPECT_LE(end - at, 80u) << commands.substr(at, end - at);

  struct Own {
    std::vector<std::string> args;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  };
  const Own helps[] = {
      {{"run", "--help"}, {"129 on SIGHUP", "-o FILE|-"}, {"worksheet could", "picture"}},
      {{"save", "--help"}, {"4 the worksheet could"}, {"SIGTERM", "picture", "-o FILE"}},
      {{"list", "--help"},
       {"Exit codes: 0 ok; 2 usage; 3 bad experiment file"},
       {"SIGTERM", "worksheet"}},
      {{"dialog", "--help"}, {"4 the picture could"}, {"SIGTERM", "worksheet could"}},
      {{"schema", "--help"},
       {"4 standard output could not be written"},
       {"SIGTERM", "experiment stopped"}},
      {{"check", "--help"}, {"refused as a run would refuse it"}, {"SIGTERM", "picture"}},
      {{"replay", "--help"},
       {"--format", "-o, --out", "a call differs"},
       {"--keep-scans ", "SIGTERM"}},
      {{"record", "--help"}, {"--keep-scans", "trace could not be written"}, {"a call differs"}},
      {{"trace", "--help"}, {"trace show TRACE", "trace stats TRACE"}, {"--keep-scans", "SIGTERM"}},
      {{"help", "replay"}, {"Usage: vrnx-sim replay"}, {"SIGTERM"}},
  };
  for (const Own& o : helps) {
    ProcessResult r = RunVrnxSim(f, o.args);
    EXPECT_EQ(r.exitCode, 0) << Args(o.args);
    for (const std::string& s : o.has) EXPECT_TRUE(Has(r.out, s)) << Args(o.args) << ": " << s;
    for (const std::string& s : o.hasNot)
      EXPECT_FALSE(Has(r.out, s)) << Args(o.args) << ": " << s << " in\n" << r.out;
  }

  ProcessResult v = RunVrnxSim(f, {"-V"});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.out, RunVrnxSim(f, {"--version"}).out);
  EXPECT_EQ(v.out.rfind("vrnx-sim ", 0), 0u) << v.out;

  const std::pair<std::vector<std::string>, std::string> typos[] = {
      {{"run", "--tiem", "2"}, "vrnx-sim run has no option --tiem; did you mean --time?"},
      {{"run", "--sampels=5"}, "did you mean --samples?"},
      {{"plot", "r", "--overlya", "unit"},
       "vrnx-sim plot has no option --overlya; did you mean "
       "--overlay?"},
      {{"list", "--jsn"}, "did you mean --json?"},
  };
  for (const auto& [args, said] : typos) {
    ProcessResult r = RunVrnxSim(f, args);
    EXPECT_EQ(r.exitCode, 2) << Args(args);
    EXPECT_TRUE(Has(r.err, said)) << Args(args) << "\n" << r.err;
  }
  EXPECT_EQ(FilesIn(f.path()).size(), 0u);
}
