// What vrnx-sim leaves on disk: the results folder replaced only when it is
// safe, whole or not at all, and labelled with what its numbers are.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "plot.h"
#include "recording.h"
#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

// One unit, one analog channel at 100 Hz in blocks of 10.
std::string OneChannel(const std::string& signal = R"({"kind": "sine", "amplitude": 1})",
                       const std::string& range = "+/- 5.00 V",
                       const std::string& run = R"("duration_s": 0.3)") {
  return R"({"units": [{"name": "VRNX000001", "analog": [{"row": 1, "signal": )" + signal +
         R"(}]}], "modules": [{"class": "VRNX_AI", "channels": [{"name": "c", "row": 1, "range": ")" +
         range + R"("}]}], "acquisition": {"rate": 100, "block_size": 10}, "run": {)" + run + "}}";
}

// Hidden entries beside the results: staging or set-aside folders left over.
std::vector<std::string> HiddenEntries(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name[0] == '.') hidden.push_back(name);
  }
  return hidden;
}

// The height of a PNG from its header.
uint32_t PngHeight(const std::string& png) {
  if (png.size() < 24) return 0;
  auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(png[i])); };
  return b(20) << 24 | b(21) << 16 | b(22) << 8 | b(23);
}

// What a PNG reader would stumble over: a chunk whose CRC is wrong, image
// data that does not inflate as one zlib stream with a right checksum, rows
// of the wrong length or an unknown row filter. Empty when the file reads.
std::string PngProblem(const std::string& png) {
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "no PNG signature";
  auto word = [&](std::size_t at) {
    auto b = [&](std::size_t i) {
      return static_cast<uint32_t>(static_cast<unsigned char>(png[i]));
    };
    return b(at) << 24 | b(at + 1) << 16 | b(at + 2) << 8 | b(at + 3);
  };
  uint32_t width = 0, height = 0;
  std::string idat;
  bool ended = false;
  for (std::size_t at = 8; !ended;) {
    if (at + 12 > png.size()) return "a chunk runs past the end";
    const uint32_t n = word(at);
    if (at + 12 + n > png.size()) return "a chunk runs past the end";
    const std::string type = png.substr(at + 4, 4);
    const auto* bytes = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    if (crc32(0, bytes, 4 + n) != word(at + 8 + n)) return type + " has a wrong CRC";
    if (type == "IHDR") {
      width = word(at + 8);
      height = word(at + 12);
    }
    if (type == "IDAT") idat += png.substr(at + 8, n);
    ended = type == "IEND";
    at += 12 + n;
  }
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(width);
  std::string raw(rowBytes * height, '\0');
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                 reinterpret_cast<const Bytef*>(idat.data()),
                 static_cast<uLong>(idat.size())) != Z_OK) {
    return "the image data does not inflate";
  }
  if (size != raw.size()) return "the image data is not height rows of width pixels";
  for (std::size_t y = 0; y < height; ++y) {
    if (static_cast<unsigned char>(raw[y * rowBytes]) > 4) return "an unknown row filter";
  }
  return {};
}

int DeadPid() {
  int pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

// However the folder is spelled, a second run replaces the first one's
// results with its own, and nothing is left beside them.
TEST(VrnxSimResults, OutFolderSpelledAnyWayIsReplacedByTheNewResults) {
  ScratchFolder f;
  f.Write("e.json", OneChannel());
  for (const std::string& out :
       std::vector<std::string>{"res/", "res", "./res//", "sub/../res", f.path() + "/res/"}) {
    ProcessResult first = RunVrnxSim(f, {"run", "e.json", "--out", out, "--quiet"});
    ASSERT_EQ(first.exitCode, 0) << out << "\n" << first.err;
    ProcessResult again = RunVrnxSim(f, {"run", "e.json", "--out", out, "--seed", "9", "--quiet"});
    ASSERT_EQ(again.exitCode, 0) << out << "\n" << again.err;
    auto files = CsvFiles(f.path() + "/res");
    ASSERT_EQ(files.size(), 1u) << out;
    EXPECT_EQ(ReadCsv(files.begin()->second).Meta("seed"), "9") << out;
    EXPECT_EQ(PngProblem(f.Read("res/plot.png")), "") << out;
    EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << out;
  }
}

// Folders that are not an earlier run's results alone are refused with exit
// 2, naming the folder and why, and every file in them stays as it was.
TEST(VrnxSimResults, FoldersThatAreNotResultsAloneAreRefused) {
  struct Case {
    std::string runIn;  // current folder, within the scratch folder
    std::string out;
    std::string userFile;  // added to vrnx-out before the run
    std::string why;
  };
  const Case cases[] = {
      {"vrnx-out", ".", "", ". is the current folder"},
      {"vrnx-out", "./", "", "./ is the current folder"},
      {"vrnx-out", "..", "", ".. holds the current folder"},
      {"vrnx-out", "/", "", "/ holds the current folder"},
      {"", "vrnx-out", "notes.txt", "vrnx-out is not replaced: it holds notes.txt"},
      {"", "vrnx-out/", "analysis/fit.py", "vrnx-out/ is not replaced: it holds analysis"},
      {"", "vrnx-out/module01_VRNX_AI.csv", "", "exists and is not a folder"},
  };
  for (const Case& c : cases) {
    ScratchFolder f;
    f.Write("e.json", OneChannel());
    ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "--quiet"}).exitCode, 0);
    if (!c.userFile.empty()) {
      fs::create_directories((fs::path(f.path()) / "vrnx-out" / c.userFile).parent_path());
      f.Write("vrnx-out/" + c.userFile, "mine");
    }
    const auto before = FilesIn(f.path());
    ProcessResult r =
        RunVrnxSim(f, {"run", fs::absolute(f.path() + "/e.json"), "--out", c.out}, {c.runIn, {}});
    EXPECT_EQ(r.exitCode, 2) << c.out << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, c.why)) << c.why << " in\n" << r.err;
    EXPECT_EQ(FilesIn(f.path()), before) << c.out;
    EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << c.out;
    EXPECT_EQ(r.out, "");
  }
}

// A write that fails anywhere - opening or filling a CSV, the plot, the
// messages, the summary, the final rename - ends the run with exit 4 naming
// the file and the reason, and the previous results stay whole.
TEST(VrnxSimResults, FailedWriteEndsWithCode4AndKeepsThePreviousResults) {
  ScratchFolder f;
  f.Write("e.json", OneChannel());
  ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "--quiet"}).exitCode, 0);
  const auto before = FilesIn(f.path());
  std::set<std::string> failedFiles;
  int n = 1;
  for (; n < 200; ++n) {
    ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--seed", "5"},
                                 {"", {"VRNX_SIM_FAIL_WRITE=" + std::to_string(n)}});
    if (r.exitCode == 0) break;
    ASSERT_EQ(r.exitCode, 4) << "write " << n << "\n" << r.err;
    const std::string lead = "vrnx-sim: results could not be written: ";
    const std::size_t at = r.err.find(lead);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string line =
        r.err.substr(at + lead.size(), r.err.find('\n', at) - at - lead.size());
    EXPECT_TRUE(Has(line, ": No space left on device")) << line;
    failedFiles.insert(fs::path(line.substr(0, line.find(": "))).filename().string());
    EXPECT_EQ(r.out, "") << "write " << n;
    ASSERT_EQ(FilesIn(f.path()), before) << "write " << n;
    ASSERT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << "write " << n;
  }
  ASSERT_LT(n, 200);
  for (const char* file : {"module01_VRNX_AI.csv", "plot.png", "messages.txt", "summary.txt",
                           ".vrnx-sim", "vrnx-out"}) {
    EXPECT_EQ(failedFiles.count(file), 1u) << file;
  }
  EXPECT_EQ(ReadCsv(CsvFiles(f.path() + "/vrnx-out").begin()->second).Meta("seed"), "5");

  // The worksheet of save, too: the earlier one stays.
  ASSERT_EQ(RunVrnxSim(f, {"save", "e.json", "e.wks"}).exitCode, 0);
  const std::string saved = f.Read("e.wks");
  ProcessResult r = RunVrnxSim(f, {"save", "e.json", "e.wks"}, {"", {"VRNX_SIM_FAIL_WRITE=2"}});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_TRUE(Has(r.err, "No space left on device")) << r.err;
  EXPECT_EQ(f.Read("e.wks"), saved);
}

// The lines of standard error vrnx-sim says itself, message boxes aside
// (what the extension shows is the extension's to say).
std::vector<std::string> OwnLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("vrnx-sim: ", 0) == 0 && line.rfind("vrnx-sim: message box", 0) != 0)
      lines.push_back(line);
  }
  return lines;
}

// Each write of each kind of run failing in turn, as a disk that fills at
// that byte would: exit 4, one line naming the file as the user knows it,
// the earlier results and worksheet as they were, nothing left beside them.
// The staging folder was named by its hidden name, a failed open of the
// files was followed by "delivered no sample" for every module (the run
// had stopped on the write) and a set-aside folder that would not go was
// left without a word.
TEST(VrnxSimResults, EveryWriteFailingInTurnIsSaidOnceAndLeavesNothing) {
  ScratchFolder f;
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  ASSERT_EQ(RunVrnxSim(f, {"save", "e.json", "w.wks", "-q"}).exitCode, 0);
  ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "--time", "0.5", "-q"}).exitCode, 0);
  struct Kind {
    std::vector<std::string> args;
    bool folder;  // writes the results folder
    // Rows written while the unit calibrates (the digital output's, to the
    // HDF5 file) can fail then: the stop that follows is refused by the
    // extension with its message box, until the calibration has passed.
    bool stopDuringCalibration = false;
  };
  const Kind kinds[] = {
      {{"run", "e.json", "--time", "0.5", "-q"}, true},
      {{"run", "e.json", "--time", "0.5", "-q", "--format", "hdf5", "--no-plot"}, true, true},
      {{"run", "e.json", "--time", "0.5", "-q", "--format", "sr", "--plot-format", "svg"},
       true,
       true},
      {{"run", "e.json", "--time", "0.5", "-q", "--plot-format", "pdf"}, true},
      {{"run", "e.json", "--time", "0.5", "-q", "--worksheet", "w.wks", "--no-plot"}, true},
      {{"run", "e.json", "--time", "0.5", "-q", "--modules", "Analog", "-o", "-"}, false},
      {{"save", "e.json", "w.wks", "-q"}, false},
  };
  for (const Kind& k : kinds) {
    const std::string what = Args(k.args);
    const auto before = FilesIn(f.path());
    int n = 1;
    ProcessResult r;
    for (; n < 300; ++n) {
      r = RunVrnxSim(f, k.args, {"", {"VRNX_SIM_FAIL_WRITE=" + std::to_string(n)}});
      if (r.exitCode == 0) break;
      const std::string at = what + ", write " + std::to_string(n) + "\n" + r.err;
      ASSERT_EQ(r.exitCode, 4) << at;
      const std::vector<std::string> own = OwnLines(r.err);
      ASSERT_EQ(own.size(), 1u) << at;
      // A failed open of the results ends the run before any module starts.
      if (!k.stopDuringCalibration) {
        EXPECT_FALSE(Has(r.err, "message box")) << at;
      }
      const std::string lead = k.args[0] == "save"
                                   ? "vrnx-sim: the worksheet could not be written: "
                                   : "vrnx-sim: results could not be written: ";
      ASSERT_EQ(own[0].rfind(lead, 0), 0u) << at;
      EXPECT_TRUE(own[0].ends_with(": No space left on device")) << at;
      const std::string file = own[0].substr(lead.size());
      EXPECT_FALSE(Has(file, ".tmp-") || Has(file, ".old-") || file[0] == '/') << at;
      // Only -o - writes standard output.
      if (k.folder || k.args[0] == "save") {
        EXPECT_EQ(r.out, "") << at;
      }
      ASSERT_EQ(FilesIn(f.path()), before) << at;
      ASSERT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << at;
    }
    ASSERT_LT(n, 300) << what;
    // The run's last call of the output layer removes the previous results:
    // the new ones are in place, and what is left is said.
    const std::vector<std::string> own = OwnLines(r.err);
    const std::vector<std::string> hidden = HiddenEntries(f.path());
    if (k.folder) {
      ASSERT_EQ(own.size(), 1u) << what << "\n" << r.err;
      ASSERT_EQ(hidden.size(), 1u) << what;
      EXPECT_EQ(own[0],
                "vrnx-sim: the new results are in vrnx-out; the previous ones could not "
                "be removed: " +
                    hidden[0] +
                    ": Device or resource busy (the next run into vrnx-out removes them)")
          << what;
      EXPECT_EQ(hidden[0].rfind(".vrnx-out.old-", 0), 0u) << what;
      EXPECT_TRUE(fs::exists(f.path() + "/vrnx-out/summary.txt")) << what;
      // The next run takes them away.
      ASSERT_EQ(RunVrnxSim(f, k.args).exitCode, 0) << what;
    } else {
      EXPECT_EQ(own, std::vector<std::string>{}) << what;
    }
    EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << what;
  }
}

// A run refused after its staging folder was made removes it; when that
// fails, the folder left behind is named once, and the next run removes it.
TEST(VrnxSimResults, StagingFolderThatWouldNotGoIsNamed) {
  ScratchFolder f;
  f.Write("e.json", OneChannel());
  f.Write("bad.wks", "not a worksheet\n");
  // Calls 1 to 4 make the staging folder and its marker; 5 removes it.
  ProcessResult r =
      RunVrnxSim(f, {"run", "e.json", "--worksheet", "bad.wks"}, {"", {"VRNX_SIM_FAIL_WRITE=5"}});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  const std::vector<std::string> hidden = HiddenEntries(f.path());
  ASSERT_EQ(hidden.size(), 1u) << r.err;
  EXPECT_EQ(hidden[0].rfind(".vrnx-out.tmp-", 0), 0u);
  EXPECT_EQ(OwnLines(r.err),
            (std::vector<std::string>{
                "vrnx-sim: bad.wks: not a worksheet",
                "vrnx-sim: the unfinished results could not be removed: " + hidden[0] +
                    ": Device or resource busy (the next run into "
                    "vrnx-out removes them)"}));
  ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "-q"}).exitCode, 0);
  EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{});
}

// Runs that died (killed, power lost) left their staging folder: the next
// run removes it; one of a process still running stays.
TEST(VrnxSimResults, StagingFoldersOfDeadRunsAreRemoved) {
  ScratchFolder f;
  f.Write("e.json", OneChannel());
  const std::string dead = ".vrnx-out.tmp-" + std::to_string(DeadPid());
  const std::string live = ".vrnx-out.tmp-" + std::to_string(getpid());
  for (const std::string& d : {dead, live}) {
    fs::create_directory(fs::path(f.path()) / d);
    f.Write(d + "/.vrnx-sim", "vrnx-sim results\n");
    f.Write(d + "/module01_VRNX_AI.csv", "time_s\n");
  }
  ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "--quiet"}).exitCode, 0);
  EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{live});
}

// The millivolt ranges deliver volts, and say so everywhere.
TEST(VrnxSimResults, MillivoltRangesAreLabelledWithTheUnitOfTheirValues) {
  ScratchFolder f;
  f.Write("e.json", OneChannel(R"({"kind": "constant", "value": 0.3})", "+/- 625 mV"));
  ProcessResult r = RunVrnxSim(f, {"run", "e.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Csv csv = ReadCsv(CsvFiles(f.path() + "/vrnx-out").begin()->second);
  EXPECT_EQ(csv.header, (std::vector<std::string>{"time_s", "c [V]"}));
  std::vector<double> c = csv.Column("c [V]");
  ASSERT_FALSE(c.empty());
  for (double v : c) ASSERT_NEAR(v, 0.3, 1e-4);
  EXPECT_TRUE(Has(r.out, "c [V]    row 1 differential  +/- 625 mV")) << r.out;
  EXPECT_FALSE(Has(r.out + f.Read("vrnx-out/summary.txt"), "[mV]"));
}

// A worksheet run on another file's units: the rate is the worksheet's, and
// each digital output says where its drive came from.
TEST(VrnxSimResults, MetadataSayWhatWasRun) {
  ScratchFolder f;
  f.Write("saved.json", R"({"units": [{"name": "VRNX000001"}],
    "modules": [{"class": "VRNX_DO", "channels": [{"name": "o1", "line": 1,
                 "drive": {"kind": "constant", "value": 5}}]},
                {"class": "VRNX_DO", "channels": [{"name": "o2", "line": 2,
                 "drive": {"kind": "constant", "value": 0}}]}],
    "acquisition": {"rate": 40, "block_size": 4}})");
  f.Write("other.json", R"({"units": [{"name": "VRNX000001"}],
    "modules": [{"class": "VRNX_DO", "channels": [{"name": "x", "line": 5,
                 "drive": {"kind": "sine", "frequency_hz": 2, "amplitude": 1}}]}],
    "acquisition": {"rate": 10}, "run": {"duration_s": 0.5}})");
  ASSERT_EQ(RunVrnxSim(f, {"save", "saved.json", "s.wks"}).exitCode, 0);
  ProcessResult r = RunVrnxSim(f, {"run", "--worksheet", "s.wks", "other.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto files = CsvFiles(f.path() + "/vrnx-out");
  ASSERT_EQ(files.size(), 2u);
  Csv first = ReadCsv(files.begin()->second), second = ReadCsv(std::next(files.begin())->second);
  EXPECT_EQ(first.Meta("rate requested"), "40.0000 Hz (period 25.000000 ms)");
  EXPECT_TRUE(Has(r.out, "rate requested: 40.0000 Hz")) << r.out;
  EXPECT_EQ(first.Meta("drive of o1"),
            "sine 2 Hz, amplitude 1, offset 0, from modules[0].channels[0] of the experiment file");
  EXPECT_EQ(second.Meta("drive of o2"),
            "square 1 Hz, amplitude 2.5, offset 2.5, from the default (no channel of the "
            "experiment file matches it)");
}

TEST(VrnxSimResults, MissingUnitsReplacementIsTheUnitNamed) {
  ScratchFolder f;
  f.Write("e.json", R"({"units": [{"name": "VRNX000001", "attached": false},
      {"name": "VRNX000002", "analog": [{"row": 1, "signal": {"kind": "constant", "value": 2}}]}],
    "modules": [{"class": "VRNX_AI", "unit": "VRNX000001", "channels": [{"name": "a", "row": 1}]}],
    "user": {"replacement_unit": "VRNX000002"}, "run": {"duration_s": 0.5}})");
  ProcessResult r = RunVrnxSim(f, {"run", "e.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Csv csv = ReadCsv(CsvFiles(f.path() + "/vrnx-out").begin()->second);
  EXPECT_EQ(csv.Meta("module 1"), "Vrnx A/D (VRNX_AI) on VRNX000002");
  EXPECT_TRUE(Has(r.out, "Vrnx A/D (VRNX_AI on VRNX000002)")) << r.out;
}

// kill and a closed terminal end a run as Ctrl-C does: the modules stopped,
// the rows so far in place, exit 128 + the signal.
TEST(VrnxSimResults, SigtermAndSighupEndTheRunAndKeepTheResults) {
  for (int signal : {SIGTERM, SIGHUP}) {
    ScratchFolder f;
    f.Write("e.json", OneChannel(R"({"kind": "sine", "amplitude": 1})", "+/- 5.00 V",
                                 R"("duration_s": 600, "speed": "realtime")"));
    RunningProcess p = StartVrnxSim(f, {"run", "e.json"});
    bool rows = false;
    for (int i = 0; i < 3000 && !rows; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const std::string& hidden : HiddenEntries(f.path())) {
        for (const auto& [name, csv] : CsvFiles(f.path() + "/" + hidden))
          rows = ReadCsv(csv).rows.size() > 20;
      }
    }
    ASSERT_TRUE(rows);
    kill(p.pid, signal);
    ProcessResult r = Wait(p);
    EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
    auto files = CsvFiles(f.path() + "/vrnx-out");
    ASSERT_EQ(files.size(), 1u) << signal;
    EXPECT_GT(ReadCsv(files.begin()->second).rows.size(), 20u);
    EXPECT_TRUE(Has(f.Read("vrnx-out/summary.txt"), "interrupted")) << signal;
    EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << signal;
  }
}

// A reader that leaves (vrnx-sim run -o - | head -1) ends the run as a signal
// does: the modules stopped, the outcome said on standard error, exit 141 -
// not a process killed before any module heard 107, nor a write failure.
TEST(VrnxSimResults, AClosedStandardOutputEndsTheRunAsASignalDoes) {
  ScratchFolder f;
  f.Write("e.json", OneChannel(R"({"kind": "sine", "amplitude": 1})", "+/- 5.00 V",
                               R"("duration_s": 600, "speed": "realtime")"));
  RunPlace piped;
  piped.pipeStdout = true;
  RunningProcess p = StartVrnxSim(f, {"run", "e.json", "-o", "-"}, piped);
  std::string line;
  char c = 0;
  while (line.find("time_s") == std::string::npos && read(p.outPipe, &c, 1) == 1) line += c;
  ASSERT_NE(line.find("time_s"), std::string::npos) << line;
  close(p.outPipe);
  p.outPipe = -1;
  ProcessResult r = Wait(p);
  EXPECT_EQ(r.exitCode, 128 + SIGPIPE) << r.err;
  EXPECT_TRUE(Has(r.err, "standard output was closed; the modules were stopped (message 107)"))
      << r.err;
  EXPECT_FALSE(Has(r.err, "could not be written")) << r.err;
  EXPECT_FALSE(Has(r.err, "host check")) << r.err;
  EXPECT_EQ(FilesIn(f.path()).size(), 1u) << "only the experiment file";
}

// 512 channels (16 units, each two digital input modules of 16 lines) are
// more than one image can hold: they are drawn on pages, none too tall.
TEST(VrnxSimResults, FiveHundredTwelveChannelsArePlottedOnPages) {
  ScratchFolder f;
  f.Write("e.json", ManyDigitalInputsExperiment(16, 2));
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(CsvFiles(f.path() + "/vrnx-out").size(), 32u);
  EXPECT_FALSE(f.Exists("vrnx-out/plot.png"));
  int pages = 0;
  for (; f.Exists("vrnx-out/plot-0" + std::to_string(pages + 1) + ".png"); ++pages) {
    const std::string png = f.Read("vrnx-out/plot-0" + std::to_string(pages + 1) + ".png");
    EXPECT_EQ(PngProblem(png), "");
    EXPECT_GT(PngHeight(png), 1000u);
    EXPECT_LE(PngHeight(png), 32767u);
  }
  EXPECT_GE(pages, 2);
}

// A signal far faster than the plot's columns: every column holds its full
// swing, however many samples came, and the columns stay few.
TEST(VrnxSimPlot, EnvelopeKeepsEverySwingInFixedColumns) {
  for (uint64_t count : {100ull, 5000ull, 3000000ull}) {
    vrnxsim::Envelope env;
    for (uint64_t k = 0; k < count; ++k) {
      env.Add(static_cast<double>(k) * 0.001, k % 2 ? 1.0f : -1.0f, 0.001);
    }
    std::size_t used = 0;
    for (const auto& b : env.buckets) {
      if (!b.used) continue;
      ++used;
      if (count > 2 * vrnxsim::Envelope::kColumns) {
        ASSERT_EQ(b.min, -1.0f) << count;
        ASSERT_EQ(b.max, 1.0f) << count;
      }
    }
    EXPECT_EQ(env.samples, count);
    EXPECT_GE(used, std::min<uint64_t>(count, vrnxsim::Envelope::kColumns / 2)) << count;
    EXPECT_GE(env.EndS(), static_cast<double>(count - 1) * 0.001) << count;
  }
}

TEST(VrnxSimPlot, EveryLaneHasAtLeastThreeValueTicks) {
  const std::pair<double, double> ranges[] = {{-0.08, 5.4}, {-1.0, 1.0}, {99.9, 100.1},
                                              {0.0, 1e-6},  {-5.4, 0.4}, {23.0, 27.0}};
  for (const auto& [lo, hi] : ranges) {
    std::vector<double> ticks = vrnxsim::ValueTicks(lo, hi);
    EXPECT_GE(ticks.size(), 3u) << lo << " " << hi;
    EXPECT_LE(ticks.size(), 10u) << lo << " " << hi;
    for (double t : ticks) EXPECT_TRUE(t >= lo && t <= hi) << t;
  }
}
