// vrnx-sim's command line as a user types it: per-command help, both option
// spellings, suggestions, and the options that stand for the experiment
// file's fields, refused as the field is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

// Reads from vrnx-out, the folder a run fills when it is given neither --out nor -o, so call it
// only after such a run in the same scratch folder.
Csv ModuleCsv(const ScratchFolder& f, const std::string& fileName) {
  return ReadCsv(f.Read("vrnx-out/" + fileName));
}

}  // namespace

// Each row of the table runs the program once, all in one scratch folder. That works because
// neither help nor a usage error leaves a file behind: a file left by one row would fail the
// empty-folder check of the next refused row. Mistakes in the command line itself are exit 2 here;
// a well-formed value that is refused is exit 3, tested further down.
TEST(VrnxSimCommandLine, HelpUsageAndMistakes) {
  ScratchFolder f;
  // The lists hold pieces of text to look for, not whole outputs, so wording around them may
  // change. An empty list checks nothing.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> inOut;
    std::vector<std::string> inErr;
    // Looked for on standard output alone; a row that forbids "Usage" says nothing about standard
    // error.
    std::vector<std::string> notInOut;
  };
  // 4294967296 is 2^32, one more than the largest seed. "xcludes" leaves out its first letter so
  // that the match does not depend on its case.
  const Case cases[] = {
      // Bare vrnx-sim prints the usage, as --help does.
      {{}, 0, {"Usage: vrnx-sim", "run", "save", "schema", "Exit codes:", "Examples:"}, {}, {}},
      {{"help"}, 0, {"Usage: vrnx-sim"}, {}, {}},
      {{"run", "--help"},
       0,
       {"Usage: vrnx-sim run", "--time SECONDS", "--samples N", "--rate HZ", "--period MS",
        "--block-size N", "--modules", "--channels", "-o FILE|-", "--out DIR", "--no-header",
        "--format csv|hdf5|both", "--seed N", "Exit codes:"},
       {},
       {"--show", "WORKSHEET", "Examples:"}},
      {{"list", "-h"}, 0, {"Usage: vrnx-sim list", "--show", "--json"}, {}, {"--time"}},
      {{"dialog", "--help"}, 0, {"Usage: vrnx-sim dialog", "Dialog names:", "VRNX_DO"}, {}, {}},
      {{"rnu"}, 2, {}, {"unknown command \"rnu\"; did you mean \"run\"?"}, {"Usage"}},
      {{"lst", "--show"}, 2, {}, {"did you mean \"list\"?"}, {}},
      {{"frobnicate"}, 2, {}, {"unknown command \"frobnicate\"", "commands: run, save"}, {}},
      {{"run", "--sed", "3"}, 2, {}, {"--sed", "vrnx-sim run --help"}, {}},
      {{"run", "--seed", "x"}, 2, {}, {"--seed", "0 to 4294967295"}, {}},
      {{"run", "--seed=4294967296"}, 2, {}, {"--seed", "0 to 4294967295"}, {}},
      {{"run", "--speed=slow"}, 2, {}, {"--speed", "fast", "realtime"}, {}},
      {{"run", "--time", "1", "--samples", "5"}, 2, {}, {"--time", "--samples", "xcludes"}, {}},
      {{"run", "--rate", "5", "--period", "10"}, 2, {}, {"--rate", "--period"}, {}},
      {{"run", "--time", "soon"}, 2, {}, {"--time", "seconds"}, {}},
      {{"run", "--samples", "1.5"}, 2, {}, {"--samples", "whole number"}, {}},
      {{"run", "--time"}, 2, {}, {"--time"}, {}},
      {{"run", "-o", ""}, 2, {}, {"-o: needs a folder or \"-\""}, {}},
      {{"run", "--modules", ""}, 2, {}, {"--modules", "a name is empty"}, {}},
      {{"run", "--channels", ""}, 2, {}, {"--channels", "a name is empty"}, {}},
      {{"run", "--format", "xls"}, 2, {}, {"--format", "csv", "hdf5", "both"}, {}},
      {{"run", "-o", "-", "--format=both"}, 2, {}, {"-o - writes CSV"}, {}},
      {{"save", "only-one.json"}, 2, {}, {"WORKSHEET"}, {}},
      {{"dialog", "nonsense"}, 2, {}, {"nonsense", "acquisition"}, {}},
  };
  // The checks are EXPECT, not ASSERT, so one failing row does not hide the results of the rows
  // after it.
  for (const Case& c : cases) {
    ProcessResult r = RunVrnxSim(f, c.args);
    const std::string what = Args(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
    for (const std::string& s : c.inOut) EXPECT_TRUE(Has(r.out, s)) << what << ": " << s;
    for (const std::string& s : c.inErr)
      EXPECT_TRUE(Has(r.err, s)) << what << ": " << s << "\n" << r.err;
    for (const std::string& s : c.notInOut) EXPECT_FALSE(Has(r.out, s)) << what << ": " << s;
    // A usage error writes nothing.
    if (c.exitCode != 0) {
      // The folder is shared, so this also catches a file left by the help rows that ran before.
      EXPECT_EQ(FilesIn(f.path()).size(), 0u) << what;
    }
  }
}

// Both spellings must give the same run. Each gets its own scratch folder, so the second cannot
// pass by reading the CSV the first one wrote.
TEST(VrnxSimCommandLine, OptionValueWithEqualsOrSpace) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", "--seed=3", "--time=0.5", "--quiet"},
        std::vector<std::string>{"run", "--seed", "3", "--time", "0.5", "--quiet"}}) {
    ScratchFolder f;
    ProcessResult r = RunVrnxSim(f, args);
    ASSERT_EQ(r.exitCode, 0) << Args(args) << "\n" << r.err;
    Csv csv = ModuleCsv(f, "module01_VRNX_AI.csv");
    // The seed is read back from the CSV's own header, which shows that the value reached the run
    // and was not merely accepted by the parser.
    EXPECT_EQ(csv.Meta("seed"), "3") << Args(args);
    EXPECT_EQ(r.out, "") << Args(args);
  }
}

// Each block starts in a fresh scratch folder, since all of them write to vrnx-out and would
// otherwise read one another's files.
TEST(VrnxSimOverrides, EachOptionChangesWhatIsRecorded) {
  // The built-in experiment runs 4 s at 50 Hz in blocks of 10.
  {
    ScratchFolder f;
    ProcessResult r = RunVrnxSim(f, {"run", "--time", "1.5", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> t = ModuleCsv(f, "module01_VRNX_AI.csv").Column("time_s");
    ASSERT_FALSE(t.empty());
    // A block of 10 scans at 50 Hz lasts 0.2 s, and 1.5 s is 75 scans, or seven and a half blocks.
    // The tolerance of 0.25 s lets the last time be off by one block, yet still tells 1.5 s from
    // the built-in 4 s.
    EXPECT_NEAR(t.back(), 1.5, 0.25);
  }
  {
    ScratchFolder f;
    ProcessResult r = RunVrnxSim(f, {"run", "--samples", "40", "--block-size", "10", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Csv csv = ModuleCsv(f, "module01_VRNX_AI.csv");
    // 40 samples are four whole blocks of 10, so the row count is exact and does not depend on how
    // a part block is treated.
    EXPECT_EQ(csv.rows.size(), 40u);
    EXPECT_EQ(csv.Meta("block size"), "10 scans");
  }
  {
    ScratchFolder f;
    ProcessResult r = RunVrnxSim(f, {"run", "--rate", "40", "--block-size=7", "--time", "1", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Csv csv = ModuleCsv(f, "module01_VRNX_AI.csv");
    // 1000 / 40 = 25 ms, so the achieved rate equals the requested one with no rounding.
    EXPECT_EQ(csv.Meta("rate achieved"), "40.0000 Hz (period 25.000000 ms)");
    EXPECT_EQ(csv.Meta("block size"), "7 scans");
  }
  {
    ScratchFolder f;
    ProcessResult r = RunVrnxSim(f, {"run", "--period", "50", "--time", "1", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Csv csv = ModuleCsv(f, "module01_VRNX_AI.csv");
    // The requested rate keeps the unit it was given in: 50 ms stays "50.0000 mSec" and is not
    // turned into 20 Hz.
    EXPECT_EQ(csv.Meta("rate requested"), "50.0000 mSec (period 50.000000 ms)");
  }
  {
    ScratchFolder f;
    // One --channels list serves all the chosen modules: noise and sine belong to Analog, duty to
    // Counters. Without --quiet the summary goes to standard output, which the last two checks
    // read.
    ProcessResult r = RunVrnxSim(
        f, {"run", "--modules", "Analog,Counters", "--channels", "noise,sine,duty", "--time=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto files = CsvFiles(f.path() + "/vrnx-out");
    // Two files also means that the modules left out wrote none. The lookups by name below throw
    // if a file is missing.
    ASSERT_EQ(files.size(), 2u);
    // The channels keep the file's order, whatever the option's.
    EXPECT_EQ(ReadCsv(files.at("module01_VRNX_AI.csv")).header,
              (std::vector<std::string>{"time_s", "sine [V]", "noise [V]"}));
    EXPECT_EQ(ReadCsv(files.at("module02_VRNX_FI.csv")).header,
              (std::vector<std::string>{"time_s", "duty [%]"}));
    EXPECT_TRUE(Has(r.out, "Counters")) << r.out;
    // "Lines in" is a module of the built-in experiment that was not chosen, so the summary must
    // not mention it.
    EXPECT_FALSE(Has(r.out, "Lines in")) << r.out;
  }
}

// A good run first fills the results folder; the refused run must then leave all of it as it was.
// This is stricter than starting empty, because it also catches old results being removed or
// rewritten.
TEST(VrnxSimOverrides, RefusedValueNamesTheOptionAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> inErr;
  };
  // The limits are in time per scan: 9 ms is 1000 / 9 = 111.1111 Hz, so 500 Hz (2 ms) is too fast.
  // 25 min is 1500000 ms, so 2000000 ms is too slow. Each message starts with the option and its
  // value as typed, and a wrong name is answered with names that do exist.
  const Case cases[] = {
      // The acquisition settings dialog takes 9 ms to 25 min a scan.
      {{"--rate", "500"}, 3, {"--rate 500:", "acquisition settings dialog", "111.1111 Hz"}},
      {{"--period", "5"}, 3, {"--period 5:", "9 ms to 25 min"}},
      {{"--period", "2000000"}, 3, {"--period 2000000:", "9 ms to 25 min"}},
      {{"--block-size", "0"}, 3, {"--block-size 0:", "between 1 and 32767"}},
      {{"--block-size", "40000"}, 3, {"--block-size 40000:", "between 1 and 32767"}},
      {{"--time", "0"}, 3, {"--time 0:", "between"}},
      {{"--samples", "0"}, 3, {"--samples 0:", "between 1 and"}},
      {{"--modules", "Analog,Nope"}, 3, {"--modules Analog,Nope:", "\"Nope\"", "\"Counters\""}},
      {{"--channels", "sine,nope"}, 3, {"--channels sine,nope:", "\"nope\"", "\"duty\""}},
  };
  for (const Case& c : cases) {
    ScratchFolder f;
    ASSERT_EQ(RunVrnxSim(f, {"run", "--time", "0.3", "-q"}).exitCode, 0);
    // FilesIn gives the contents by file name, so the comparison below notices a changed file as
    // well as an added or missing one.
    const auto before = FilesIn(f.path());
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = RunVrnxSim(f, args);
    const std::string what = Args(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
    for (const std::string& s : c.inErr)
      EXPECT_TRUE(Has(r.err, s)) << what << ": " << s << "\n" << r.err;
    EXPECT_EQ(FilesIn(f.path()), before) << what;
    // These runs do not pass --quiet, so the empty output comes from the refusal itself.
    EXPECT_EQ(r.out, "") << what;
  }
}

// When the wrong value stands in the file, the message gives the path of the field, even though an
// option was used in the same command.
TEST(VrnxSimOverrides, FileFieldsStillNamedWhenNoOptionStandsForThem) {
  ScratchFolder f;
  f.Write("e.json", R"({
    // comments are allowed in experiment files
    "units": [{"name": "VRNX000001"}],
    "modules": [{"class": "VRNX_AI", "channels": [{"name": "a", "row": 1, "range": "+/- 7 V"}]}]
  })");
  // 20 Hz is within the limits, so --rate is not at fault and must not appear in the message.
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--rate", "20"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  // Positions in the field path count from 0: the first channel of the first module is
  // modules[0].channels[0].
  EXPECT_TRUE(Has(r.err, "e.json: field \"modules[0].channels[0].range\"")) << r.err;
  EXPECT_FALSE(Has(r.err, "--rate")) << r.err;
}

// Installs the build into a prefix, shows that the program runs from there, then hides the
// extension and checks the failure. The successful run has to come first: it proves that the later
// exit 1 is due to the hidden file and not to a broken install.
TEST(VrnxSimInstall, PrefixHoldsEverythingItLoadsAndAMissingExtensionIsLocated) {
  ScratchFolder f;
  const std::string prefix = f.path() + "/prefix";
  // The install's output goes to a log in the scratch folder so that a failure can print it.
  const std::string install = "cmake --install '" + std::string(VRNX_BUILD_DIR) + "' --prefix '" +
                              prefix + "' > '" + f.path() + "/install.log' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << f.Read("install.log");
  const std::string program = prefix + "/bin/vrnx-sim";
  ASSERT_TRUE(fs::exists(program));
  // Run from the prefix alone: nothing of the build folder is on its path.
  auto run = [&](const std::string& out) {
    // Unsetting LD_LIBRARY_PATH keeps a setting of the caller's shell from supplying libraries the
    // prefix lacks. The cd makes the relative --out land in the scratch folder. err.txt is
    // overwritten by each call, so read it before the next one.
    const std::string command = "cd '" + f.path() + "' && env -u LD_LIBRARY_PATH '" + program +
                                "' run --time 0.3 --quiet --out " + out + " 2> '" + f.path() +
                                "/err.txt'";
    // std::system returns a wait status, not an exit code: exit 1 arrives as 256 on Linux. -1
    // stands for a shell that did not exit normally.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("installed"), 0) << f.Read("err.txt");
  // The built-in experiment has four modules, each with a CSV file of its own.
  EXPECT_EQ(CsvFiles(f.path() + "/installed").size(), 4u);

  std::string extension;
  for (const auto& e : fs::directory_iterator(prefix + "/lib")) {
    // Matching part of the name leaves the library's prefix and suffix open. The full path is kept
    // because the error message is expected to contain it.
    if (e.path().filename().string().find("VRNX_EX") != std::string::npos) extension = e.path();
  }
  ASSERT_FALSE(extension.empty());
  // Renamed within the same folder, the file is still there but no longer under the name the
  // program looks for.
  fs::rename(extension, extension + ".away");
  EXPECT_EQ(run("without"), 1);
  const std::string err = f.Read("err.txt");
  // The message must list both places searched: the program's own folder and the lib folder beside
  // it.
  EXPECT_TRUE(Has(err, "is not in " + prefix + "/bin/")) << err;
  EXPECT_TRUE(Has(err, " or " + extension)) << err;
  // A run that cannot load the extension must fail before it creates its results folder.
  EXPECT_FALSE(f.Exists("without"));
}

// The output is four lines in a fixed order: program, extension, driver, commit. The version is
// taken from the first line and then expected on the next two, so a release needs no change here.
TEST(VrnxSimCommandLine, VersionNamesEachPartAndTheCommit) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(f, {"--version"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> shown;
  // getline drops the newline and yields no extra empty line after the last one, so the count of 4
  // is exact.
  for (std::string line; std::getline(lines, line);) shown.push_back(line);
  ASSERT_EQ(shown.size(), 4u) << r.out;
  // rfind with position 0 can match at the start alone, which makes it a starts-with test.
  EXPECT_EQ(shown[0].rfind("vrnx-sim ", 0), 0u) << r.out;
  // 9 is the length of "vrnx-sim " with its space.
  const std::string version = shown[0].substr(9);
  EXPECT_FALSE(version.empty());
  // The extension and the driver are the files it loads, built with it.
  for (std::size_t i : {1u, 2u}) {
    const std::string prefix = (i == 1 ? "extension " : "simulated driver ") + version + ", ";
    // An ASSERT, because the next line cuts the prefix off; on a line shorter than the prefix,
    // substr would throw.
    ASSERT_EQ(shown[i].rfind(prefix, 0), 0u) << r.out;
    EXPECT_TRUE(fs::exists(shown[i].substr(prefix.size()))) << shown[i];
  }
  EXPECT_EQ(shown[3].rfind("commit ", 0), 0u) << r.out;
  EXPECT_GT(shown[3].size(), std::string("commit ").size());
}

// A run into a folder provides the reference, and the same run through a pipe must give the same
// CSV. Time and module have to stay equal in all three runs, or the texts cannot be compared.
TEST(VrnxSimStandardOutput, OneModulesCsvThroughAPipeAndNothingElse) {
  ScratchFolder f;
  ASSERT_EQ(RunVrnxSim(f, {"run", "--time", "1", "--modules", "Analog", "-q", "--out", "folder"})
                .exitCode,
            0);
  const std::string inFolder = f.Read("folder/module01_VRNX_AI.csv");
  // Taken after the reference run, so that the check below shows the piped run adds no file.
  const auto before = FilesIn(f.path());
  RunPlace piped;
  piped.pipeStdout = true;
  ProcessResult r = RunVrnxSim(f, {"run", "-o", "-", "--time", "1", "--modules", "Analog"}, piped);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The same bytes as the file a folder run writes, but for the provenance
  // lines of the other run (its start and command line); the summary on stderr.
  EXPECT_TRUE(Has(r.out, "# command line: " + std::string(VRNX_SIM_PROGRAM) +
                             " run -o - --time 1 --modules Analog\n"))
      << r.out;
  EXPECT_EQ(WithoutRunLines(r.out), WithoutRunLines(inFolder));
  EXPECT_TRUE(Has(r.err, "outcome:        completed")) << r.err;
  EXPECT_EQ(FilesIn(f.path()), before);

  ProcessResult bare = RunVrnxSim(
      f, {"run", "-o", "-", "--no-header", "--quiet", "--time=1", "--modules=Analog"}, piped);
  ASSERT_EQ(bare.exitCode, 0) << bare.err;
  // --no-header drops the lines before the column titles but keeps the titles. The expected text
  // is thus the reference from "time_s," on, and needs no filtering because the lines that differ
  // between runs come before it.
  EXPECT_EQ(bare.out, inFolder.substr(inFolder.find("time_s,")));
  // With -o - the summary goes to standard error, and --quiet must silence it there too.
  EXPECT_EQ(bare.err, "");
}

// Two different failures: a choice of modules that cannot go to one stream is a usage error (exit
// 2), while output that cannot be written is exit 4.
TEST(VrnxSimStandardOutput, RefusedUnlessOneModuleAndFailedWritesAreExit4) {
  ScratchFolder f;
  ProcessResult many = RunVrnxSim(f, {"run", "-o", "-", "--time", "1"});
  EXPECT_EQ(many.exitCode, 2);
  EXPECT_TRUE(Has(many.err, "one module")) << many.err;
  // The message lists the modules so that the user can pick one for --modules.
  EXPECT_TRUE(Has(many.err, "Analog, Counters, Lines in, Line out")) << many.err;
  EXPECT_TRUE(Has(many.err, "--modules")) << many.err;
  EXPECT_EQ(many.out, "");
  EXPECT_EQ(FilesIn(f.path()).size(), 0u);

  // Each write to /dev/full fails with "No space left on device", which gives a full disk without
  // needing one. The shell is used for its redirections.
  const std::string command = "cd '" + f.path() + "' && '" + VRNX_SIM_PROGRAM +
                              "' run -o - --modules Analog --time 1 > /dev/full 2> err.txt";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 4);
  EXPECT_TRUE(Has(f.Read("err.txt"), "standard output: No space left on device"))
      << f.Read("err.txt");
}

namespace {

// Runs vrnx-sim with standard error on a terminal; what the terminal showed.
// A root without terminal devices (a chroot without /dev/pts) cannot show a
// progress line; the test says so rather than failing for it.
bool TerminalAvailable() {
  // Opens a terminal pair and closes it again, just to learn whether the machine can provide one.
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  close(master);
  close(slave);
  return true;
}

// The child gets the slave end as standard error; the parent reads the master end until it closes,
// then collects the exit code. What the terminal showed ends up in err, and out stays empty. The
// terminal turns each "\n" into "\r\n", which callers must allow for.
ProcessResult RunOnTerminal(const ScratchFolder& f, const std::vector<std::string>& args) {
  int master = -1, slave = -1;
  ProcessResult r;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and buffered output the child inherited from the test program,
    // which would otherwise run or be printed twice.
    if (chdir(f.path().c_str()) != 0) _exit(127);
    // Standard output is discarded so that the terminal's text holds standard error alone.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(slave, 2);
    close(master);
    ExecVrnxSim(args);
  }
  // The parent's own copy counts as a writer: left open, the read loop below would never end.
  close(slave);
  char buf[4096];
  // The terminal reads EIO once the last writer is gone.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.err.append(buf, std::size_t(n));
  close(master);
  int status = 0;
  // Waiting comes after the reading. A child with more output than the terminal buffers would
  // block in its write, and waiting for it first would hang both.
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

TEST(VrnxSimProgress, PercentAndTimeLeftOnATerminalEndedBeforeAMessage) {
  ScratchFolder f;
  // The fault comes at 1.8 s of a 3 s run. At 0.1 s a block that is after about 18 of the 30
  // blocks, so progress has been drawn when the message appears. Real-time speed keeps the run
  // going long enough to show a time left.
  f.Write("e.json", R"({"units": [{"name": "VRNX000001",
      "analog": [{"row": 1, "signal": {"kind": "sine", "amplitude": 1}}],
      "faults": [{"kind": "error", "operation": "DrvGetTransferStatus", "at_time_s": 1.8,
                  "code": 31}]}],
    "modules": [{"class": "VRNX_AI", "channels": [{"name": "s", "row": 1}]}],
    "acquisition": {"rate": 100, "block_size": 10},
    "run": {"duration_s": 3, "speed": "realtime"}})");
  // Not on a terminal: no progress line, only the messages and the summary.
  ProcessResult file = RunVrnxSim(f, {"run", "e.json"});
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_FALSE(Has(file.err, "block ")) << file.err;
  // A carriage return is how a progress line is drawn over, so none may reach a file or a pipe.
  EXPECT_FALSE(Has(file.err, "\r")) << file.err;
  EXPECT_TRUE(Has(file.out, "outcome:")) << file.out;

  // Skipping here and not at the top keeps the checks above running on machines without terminals.
  if (!TerminalAvailable()) GTEST_SKIP() << "no terminal devices (openpty failed) on this machine";
  ProcessResult r = RunOnTerminal(f, {"run", "e.json"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // 3 s at 100 Hz in blocks of 10: 30 blocks.
  EXPECT_TRUE(Has(r.err, "%  block ")) << r.err;
  EXPECT_TRUE(Has(r.err, " of 30 ")) << r.err;
  EXPECT_TRUE(Has(r.err, " s left")) << r.err;
  const std::size_t box = r.err.find("vrnx-sim: message box \"Vornex Error\"");
  ASSERT_NE(box, std::string::npos) << r.err;
  // Guards the index box - 1 below, which would wrap round to a huge number if box were 0.
  ASSERT_GT(box, 0u);
  // After the progress line, the message starts on a line of its own.
  EXPECT_LT(r.err.find("%  block "), box);
  // The terminal sends "\r\n" for a newline, so the character just before the message is still
  // '\n'.
  EXPECT_EQ(r.err[box - 1], '\n') << r.err;

  ProcessResult quiet = RunOnTerminal(f, {"run", "e.json", "--quiet"});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_FALSE(Has(quiet.err, "block ")) << quiet.err;
  // --quiet removes the progress line but not the error message.
  EXPECT_TRUE(Has(quiet.err, "Vornex Error")) << quiet.err;
}

// A fast run is over in well under a second: its progress line still shows,
// from its first blocks, and ends at 100 % and "done" on a line of its own.
TEST(VrnxSimProgress, AShortRunShowsItsProgressFromTheStartToDone) {
  if (!TerminalAvailable()) GTEST_SKIP() << "no terminal devices (openpty failed) on this machine";
  ScratchFolder f;
  ProcessResult r = RunOnTerminal(f, {"run", "--time", "2", "--out", "d"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // 2 s at 50 Hz after a 0.1 s calibration, in blocks of 10 scans: 10 blocks.
  EXPECT_TRUE(Has(r.err, "%  block ")) << r.err;
  EXPECT_TRUE(Has(r.err, "100%  block 10 of 10  done  (experiment time ")) << r.err;
  // The last match is used, so that the two checks below look at what follows the final state of
  // the line.
  const std::size_t done = r.err.rfind("done  (");
  ASSERT_NE(done, std::string::npos);
  // The terminal shows a newline as "\r\n"; no line is drawn over it.
  EXPECT_EQ(r.err.find("%  block ", done), std::string::npos) << r.err;
  EXPECT_NE(r.err.find('\n', done), std::string::npos) << r.err;
  // A run that stopped on an error is not "done".
  f.Write("e.json", R"({"units": [{"name": "VRNX000001",
      "analog": [{"row": 1, "signal": {"kind": "sine", "amplitude": 1}}],
      "faults": [{"kind": "error", "operation": "DrvGetTransferStatus", "at_time_s": 1,
                  "code": 31}]}],
    "modules": [{"class": "VRNX_AI", "channels": [{"name": "s", "row": 1}]}],
    "run": {"duration_s": 3}})");
  // This run is set to last 3 s and its fault comes at 1 s, so it ends with blocks still to go.
  ProcessResult failed = RunOnTerminal(f, {"run", "e.json", "--out", "e"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(Has(failed.err, "done")) << failed.err;
}

// The text listing and the JSON are both checked against the same two-unit experiment, and then a
// file with an impossible module is refused.
TEST(VrnxSimList, ShowGivesWhatEveryUnitOffersTheDialogsLimitsAndTheDeviceList) {
  ScratchFolder f;
  f.Write("e.json", R"({"units": [
      {"name": "VRNX000001", "analog": [{"row": 2, "signal": {"kind": "sine", "amplitude": 1}}]},
      {"name": "VRNX000002", "counters": [{"counter": 3, "frequency_hz": 50}]}],
    "modules": [{"class": "VRNX_FI", "unit": "VRNX000002",
                 "channels": [{"name": "f", "counter": 3}]}]})");
  ProcessResult r = RunVrnxSim(f, {"list", "e.json", "--show"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The pieces include their column spacing, so a change of layout fails here too. The limits are
  // the 9 ms and 25 min of the acquisition dialog in other units: 1000 / 9 = 111.1111111 Hz, 1 /
  // 1500 s = 0.0006666666667 Hz, and 9 / 60000 = 0.00015 min.
  for (const char* text :
       {"VRNX000001  attached", "row 2  differential      sine 1 Hz", "counter 3  50 Hz",
        "analog rows 1 to 30",
        // text, limits and the gain code the driver is given
        "+/- 625 mV   -0.625 V  to 0.625 V   0x1B", "+/- 20.0 V   -20 V     to 20 V      0x8",
        "Type K TC    0x100", "Type B TC    0x480", "Frequency    Hz     0x80000",
        "% High       %      0x200000", "\"12.5 mSec\"", "\"13 mSec\"", "digital lines 1 to 32",
        "Hz    111.1111111 down to 0.0006666666667", "Min   0.00015 down to 25",
        "block size 1 to 32767",
        // Both units are attached; only the second has a module on it.
        "attached devices: VRNX000001, VRNX000002", "devices in use:   VRNX000002"}) {
    EXPECT_TRUE(Has(r.out, text)) << text << " in\n" << r.out;
  }

  ProcessResult j = RunVrnxSim(f, {"list", "--json", "e.json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  // parse throws on anything that is not JSON, so this also shows that no other text is mixed into
  // standard output.
  const nlohmann::json sheet = nlohmann::json::parse(j.out);
  EXPECT_EQ(sheet["units"].size(), 2u);
  // Units keep the file's order, so index 1 is VRNX000002 with its counter 3.
  EXPECT_EQ(sheet["units"][1]["counters"][0]["counter"], 3);
  EXPECT_EQ(sheet["every_unit"]["voltage_ranges"].size(), 16u);
  // Entry 8 is the range the text listing shows as "+/- 625 mV"; limit and code must agree with
  // that line.
  EXPECT_EQ(sheet["every_unit"]["voltage_ranges"][8]["text"], "+/- 625 mV");
  EXPECT_DOUBLE_EQ(sheet["every_unit"]["voltage_ranges"][8]["high_v"].get<double>(), 0.625);
  EXPECT_EQ(sheet["every_unit"]["voltage_ranges"][8]["code"], 0x1B);
  EXPECT_EQ(sheet["every_unit"]["thermocouple_types"].size(), 10u);
  EXPECT_EQ(sheet["every_unit"]["counter_types"][2]["unit"], "Hz");
  EXPECT_DOUBLE_EQ(sheet["acquisition_dialog"]["shortest_period_ms"].get<double>(), 9.0);
  EXPECT_EQ(sheet["device_list"]["in_use"], nlohmann::json::array({"VRNX000002"}));

  // A module the dialogs cannot make is the file's error, as in a run.
  f.Write("bad.json", R"({"units": [{"name": "VRNX000001"}],
    "modules": [{"class": "VRNX_AI", "channels": [{"name": "a", "row": 31}]}]})");
  // Row 31 is one past the last analog row, 30. The empty output checked below means that no part
  // of the listing is printed before the refusal.
  ProcessResult bad = RunVrnxSim(f, {"list", "bad.json", "--show"});
  EXPECT_EQ(bad.exitCode, 3);
  EXPECT_TRUE(Has(bad.err, "bad.json")) << bad.err;
  EXPECT_EQ(bad.out, "");
}
