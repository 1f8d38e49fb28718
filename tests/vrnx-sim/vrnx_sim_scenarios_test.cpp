// vrnx-sim run as a user runs it: small experiment files in, CSV files,
// messages, summary and exit code out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

// One unit, an analog module with one channel per signal, at 100 Hz.
std::string AnalogExperiment(const std::string& analog, const std::string& channels,
                             const std::string& unitExtra = "",
                             const std::string& run = R"("duration_s": 1.0)") {
  // unitExtra is pasted in front of the "analog" key, so text given there must end with a comma.
  // run replaces the whole content of the "run" object, the default duration included.
  return R"({"units": [{"name": "VRNX000001", "calibration_time_ms": 20, )" + unitExtra +
         R"("analog": [)" + analog + R"(]}], "modules": [{"class": "VRNX_AI", "name": "Analog",
         "channels": [)" +
         channels +
         R"(]}], "acquisition": {"rate": 100, "rate_unit": "Hz", "block_size": 10}, "run": {)" +
         run + "}}";
}

// The experiment with another block size than AnalogExperiment's 10.
std::string Repeated(const std::string& part, int times) {
  // Repeated("[0]", 3) gives "[0][0][0]", the form in which a field path shows nested arrays. Zero
  // times gives an empty text.
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// Changes the first "block_size": 10 in the text, in the exact spelling AnalogExperiment writes.
// Without a match find returns npos and replace throws std::out_of_range, so a changed spelling
// there ends the test instead of running it with the wrong block size.
std::string WithBlockSize(std::string text, int block) {
  const std::string from = R"("block_size": 10)";
  return text.replace(text.find(from), from.size(), R"("block_size": )" + std::to_string(block));
}

// The experiment with its unit calibrating longer than AnalogExperiment's 20 ms.
std::string LongerCalibration(std::string text, int ms) {
  // The match is plain text, so call this once on a text: after a change to 2000 a second call
  // would match the leading 20 and leave the last two zeros behind the new number.
  const std::string from = R"("calibration_time_ms": 20)";
  return text.replace(text.find(from), from.size(),
                      R"("calibration_time_ms": )" + std::to_string(ms));
}

// Reads the first CSV file of the output folder, so it suits experiments with one module. A
// missing file is recorded as a failure and gives an empty Csv; ASSERT cannot be used here because
// it returns without a value. A caller that goes on to expect no rows still fails when no file was
// written.
Csv OnlyCsv(const ScratchFolder& f, const std::string& out = "vrnx-out") {
  auto files = CsvFiles((fs::path(f.path()) / out).string());
  EXPECT_FALSE(files.empty());
  return files.empty() ? Csv{} : ReadCsv(files.begin()->second);
}

// The summary's line of a channel, "" when there is none.
std::string SummaryLine(const std::string& summary, const std::string& channel) {
  // The two spaces before the name and the one after it keep "a [V]" from matching inside a longer
  // name such as "data [V]".
  std::size_t at = summary.find("  " + channel + " ");
  if (at == std::string::npos) return "";
  // On the first line rfind finds no line break and returns npos; adding 1 wraps that to 0, the
  // start of the text.
  std::size_t begin = summary.rfind('\n', at) + 1;
  return summary.substr(begin, summary.find('\n', at) - begin);
}

// Takes a copy because it sorts. With an even count it gives the upper of the two middle values, 3
// for {1, 2, 3, 4}. An empty input gives NaN, which fails an EXPECT_NEAR instead of passing
// unnoticed.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

}  // namespace

TEST(VrnxSimRun, DefaultExperimentWritesEveryModuleAndTheSummary) {
  ScratchFolder f;
  // No experiment file is named, so this runs the program's built-in experiment and fixes what a
  // first-time user gets from it.
  ProcessResult r = RunVrnxSim(f, {"run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto files = CsvFiles((fs::path(f.path()) / "vrnx-out").string());
  ASSERT_EQ(files.size(), 4u);
  // The header cells of the four files are gathered into one text, because the columns looked for
  // below are spread over the modules. Which file holds a column is not checked.
  std::string headers;
  for (const auto& [name, text] : files) {
    Csv csv = ReadCsv(text);
    EXPECT_EQ(csv.header.at(0), "time_s") << name;
    EXPECT_GT(csv.rows.size(), 100u) << name;
    EXPECT_EQ(csv.Meta("seed"), "1") << name;
    EXPECT_EQ(csv.Meta("units"), "VRNX000001") << name;
    for (const std::string& h : csv.header) headers += h + "|";
  }
  for (const char* cell : {"sine [V]", "square [V]", "temperature [\u00b0C]", "noise [V]",
                           "frequency [Hz]", "duty [%]", "line1 [V]", "out9 line [V]"}) {
    EXPECT_NE(headers.find(cell), std::string::npos) << cell << " in " << headers;
  }
  // A PNG file starts with the byte 0x89 followed by the letters PNG, so the check skips one byte.
  EXPECT_EQ(f.Read("vrnx-out/plot.png").substr(1, 3), "PNG");
  EXPECT_TRUE(f.Exists("vrnx-out/messages.txt"));
  // "messages shown: 0" makes this a check of the default settings too: a message box raised by
  // them would fail the test even if the samples were right.
  for (const char* text : {"Analog", "VRNX_FI", "rate requested: 50.0000 Hz",
                           "rate achieved:", "messages shown: 0", "completed"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
  }
}

TEST(VrnxSimRun, ConstantsReadAsTheyAreOnTheirRange) {
  struct Case {
    const char* range;
    double volts;
    double expected;
  };
  // The last case drives the input past its range: 7.5 V on +/- 5.00 V must read 5.0, and its
  // samples must then be counted as clipped.
  const Case cases[] = {{"+/- 5.00 V", 1.25, 1.25},
                        {"+/- 10.0 V", -7.5, -7.5},
                        {"+/- 1.00 V", 0.5, 0.5},
                        {"+/- 5.00 V", 7.5, 5.0}};
  for (const Case& c : cases) {
    ScratchFolder f;
    f.Write("e.json", AnalogExperiment(R"({"row": 1, "signal": {"kind": "constant", "value": )" +
                                           std::to_string(c.volts) + "}}",
                                       R"({"name": "c", "row": 1, "range": ")" +
                                           std::string(c.range) + R"("})"));
    ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> values = OnlyCsv(f).Column("c [V]");
    // Without this check an empty column would pass the loop below, which would have nothing to
    // compare.
    ASSERT_FALSE(values.empty()) << c.range;
    for (double v : values) ASSERT_NEAR(v, c.expected, 1e-4) << c.range << " " << c.volts;
    // The summary counts the samples clipped at the range's limit: its last
    // two cells are the samples and the clipped ones.
    const std::string line = SummaryLine(f.Read("vrnx-out/summary.txt"), "c [V]");
    // The line is split at runs of spaces. The channel name "c [V]" and the settings contain
    // spaces themselves, so the cells are counted from the end, where the two numbers stand.
    std::vector<std::string> cells;
    for (std::size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string::npos;) {
      // The last cell has no space after it; find then returns npos and min turns that into the
      // end of the line.
      const std::size_t end = std::min(line.find(' ', at), line.size());
      cells.push_back(line.substr(at, end - at));
      at = end;
    }
    ASSERT_GE(cells.size(), 2u) << line;
    EXPECT_EQ(cells[cells.size() - 2], std::to_string(values.size())) << line;
    // The two doubles come from the same literals in the table, so comparing them exactly is
    // sound. Equal values mean nothing was clipped; otherwise the constant is outside the range in
    // each sample and both counts must agree.
    EXPECT_EQ(cells.back(), c.volts == c.expected ? "0" : std::to_string(values.size())) << line;
  }
}

TEST(VrnxSimRun, TimeColumnStepsByTheAchievedPeriod) {
  ScratchFolder f;
  f.Write("e.json", AnalogExperiment(R"({"row": 1, "signal": {"kind": "sine", "amplitude": 1}})",
                                     R"({"name": "s", "row": 1})"));
  ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "--quiet"}).exitCode, 0);
  Csv csv = OnlyCsv(f);
  std::string achieved = csv.Meta("rate achieved");
  auto at = achieved.find("(period ");
  ASSERT_NE(at, std::string::npos) << achieved;
  // "(period " is 8 characters long, so strtod starts at the number and stops at the unit behind
  // it. The division turns milliseconds into seconds: 10 becomes 0.01.
  double periodS = std::strtod(achieved.c_str() + at + 8, nullptr) / 1000.0;
  EXPECT_NEAR(periodS, 0.01, 1e-6);
  std::vector<double> t = csv.Column("time_s");
  ASSERT_GT(t.size(), 50u);
  // The step is compared with the period the file itself reports, not with the rate asked for, so
  // the time column and the header line must agree with each other.
  for (std::size_t i = 1; i < t.size(); ++i) ASSERT_NEAR(t[i] - t[i - 1], periodS, 2e-6) << i;
}

TEST(VrnxSimRun, DigitalLineAndCounterFollowTheirInputs) {
  ScratchFolder f;
  // No calibration time or signal level is given here, so the unit's defaults apply. The line
  // changes at 10 Hz and is sampled at 100 Hz, which puts five scans in each half period.
  f.Write("e.json", R"({"units": [{"name": "VRNX000001",
      "lines": [{"line": 3, "frequency_hz": 10}], "counters": [{"counter": 1, "frequency_hz": 100}]}],
    "modules": [{"class": "VRNX_DI", "channels": [{"name": "d", "line": 3}]},
                {"class": "VRNX_FI", "channels": [{"name": "f", "counter": 1, "type": "Frequency"}]}],
    "acquisition": {"rate": 100, "block_size": 10}, "run": {"duration_s": 2}})");
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Csv lines, counter;
  // The two files are told apart by the class in their name; whatever is not VRNX_DI is taken as
  // the counter's file, which holds because the experiment has two modules.
  for (const auto& [name, text] : CsvFiles(f.path() + "/vrnx-out")) {
    (name.find("VRNX_DI") != std::string::npos ? lines : counter) = ReadCsv(text);
  }
  std::vector<double> d = lines.Column("d [V]"), t = lines.Column("time_s");
  ASSERT_GT(d.size(), 100u);
  // The times at which the line has a new value. Comparing with the row before needs a start at
  // the second row.
  std::vector<double> flips;
  for (std::size_t i = 1; i < d.size(); ++i) {
    ASSERT_TRUE(d[i] == 0.0 || d[i] == 5.0) << d[i];
    if (d[i] != d[i - 1]) flips.push_back(t[i]);
  }
  // A 10 Hz square wave flips 20 times a second, about 40 times in the 2 s run. Asking for more
  // than 20 leaves room for the calibration and still proves that the line went on changing.
  ASSERT_GT(flips.size(), 20u);
  // Half a period of 10 Hz is 0.05 s. A repeated or dropped scan would stretch or shorten one of
  // these gaps by 0.01 s.
  for (std::size_t i = 1; i < flips.size(); ++i) EXPECT_NEAR(flips[i] - flips[i - 1], 0.05, 1e-6);
  std::vector<double> hz = counter.Column("f [Hz]");
  ASSERT_GT(hz.size(), 100u);
  // The median is taken so that a few readings off the true frequency, such as ones made before a
  // full period was seen, would not decide the result.
  EXPECT_NEAR(Median(hz), 100.0, 1e-3);
}

// Every CSV file of a folder without its '#' lines, by file name.
std::map<std::string, std::string> CsvRows(const std::string& folder) {
  // What stays is the column header and the rows, as text, so two runs can be compared character
  // by character, number formatting included.
  std::map<std::string, std::string> rows;
  for (const auto& [name, text] : CsvFiles(folder)) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      // A last line without a line break is still kept and gets one here, so files that differ in
      // nothing but that compare as equal.
      if (end == std::string::npos) end = text.size();
      if (text[at] != '#') kept += text.substr(at, end - at) + "\n";
      at = end + 1;
    }
    rows[name] = kept;
  }
  return rows;
}

TEST(VrnxSimRun, FastAndRealTimeGiveTheSameSamplesAndEndAtTheDuration) {
  // Every class, the digital output fed one sample a scan and its line read
  // back after each.
  auto experiment = [](int calibrationMs, int blockSize) {
    // The calibration time and the block size are the two values the cases vary; the run is fixed
    // at 0.6 s and 100 Hz.
    return R"({"units": [{"name": "VRNX000001", "calibration_time_ms": )" +
           std::to_string(calibrationMs) + R"(,
        "analog": [{"row": 1, "signal": {"kind": "sine", "amplitude": 1, "frequency_hz": 3}},
                   {"row": 2, "signal": {"kind": "noise", "amplitude": 0.5}}],
        "lines": [{"line": 10, "frequency_hz": 9}],
        "counters": [{"counter": 1, "frequency_hz": 250}]}],
      "modules": [{"class": "VRNX_AI", "channels": [{"name": "s", "row": 1}, {"name": "n", "row": 2}]},
                  {"class": "VRNX_FI", "channels": [{"name": "f", "counter": 1, "type": "Frequency"}]},
                  {"class": "VRNX_DI", "channels": [{"name": "d", "line": 10}]},
                  {"class": "VRNX_DO", "channels": [{"name": "o", "line": 9,
                     "drive": {"kind": "square", "amplitude": 2.5, "offset": 2.5, "frequency_hz": 7}}]}],
      "acquisition": {"rate": 100, "block_size": )" +
           std::to_string(blockSize) + R"(}, "run": {"duration_s": 0.6}})";
  };
  struct Case {
    int calibrationMs;
    int blockSize;
  };
  // With 100 ms of calibration and blocks of 0.1 s, the fifth block ends exactly at 0.6 s. With no
  // calibration and blocks of 0.25 s, the end falls inside the third block, which runs from 0.5 s
  // to 0.75 s, so that block has to be cut.
  for (const Case c : {Case{100, 10}, Case{0, 25}}) {
    ScratchFolder f;
    f.Write("e.json", experiment(c.calibrationMs, c.blockSize));
    std::map<std::string, std::map<std::string, std::string>> rows;
    for (const char* speed : {"fast", "realtime"}) {
      // Each speed gets its own output folder, so the second run leaves the files of the first in
      // place for the comparison.
      ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--speed", speed, "--out", speed});
      ASSERT_EQ(r.exitCode, 0) << speed << "\n" << r.err;
      // The run ends at its duration, not at the end of a block after it.
      EXPECT_NE(r.out.find("experiment time: 0.600 s"), std::string::npos) << speed << r.out;
      rows[speed] = CsvRows(f.path() + "/" + speed);
    }
    ASSERT_EQ(rows["fast"].size(), 4u);
    for (const auto& [name, text] : rows["fast"]) {
      // Two files without rows would also be equal, so a minimum of lines is asked for before the
      // texts are compared.
      EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 20) << name;
      // Looking up a name that the real-time run did not write creates an empty text, which then
      // shows up as a difference.
      EXPECT_EQ(text, rows["realtime"][name]) << name << ", calibration " << c.calibrationMs;
    }
    // The inputs start when the calibration has passed, at the first scan.
    Csv analog = ReadCsv(CsvFiles(f.path() + "/fast").begin()->second);
    std::vector<double> t = analog.Column("time_s");
    ASSERT_FALSE(t.empty());
    // The first sample may come up to two scan periods of 0.01 s after the calibration, and not
    // before it.
    EXPECT_GE(t.front(), c.calibrationMs / 1000.0);
    EXPECT_LT(t.front(), c.calibrationMs / 1000.0 + 0.02);
    EXPECT_LT(t.back(), 0.6);
  }
}

TEST(VrnxSimRun, ARunThatMeasuredNothingFailsAndNamesTheModule) {
  const std::string analog = R"({"row": 1, "signal": {"kind": "sine", "amplitude": 1}})";
  const std::string channel = R"({"name": "a", "row": 1})";
  // One way to end a run without samples. why is the reason as the program prints it, and
  // experimentTime is text looked for in the summary.
  struct Case {
    std::string what;
    std::string text;
    std::string why;
    std::string experimentTime;
  };
  // The numbers of the last case: the block would end at 2.000 s of calibration + 10 scans at 100
  // Hz = 2.100 s. The run is asked for 0.5 s but lasts 2.000 s, because its stop has to wait for
  // the calibration.
  const Case cases[] = {
      // Its unit gone before the run: the run cannot start; asked for
      // samples it never gets, the run ends all the same.
      {"unit unplugged",
       AnalogExperiment(analog, channel, R"("attached": false, )", R"("samples": 500)"),
       "delivered no sample: it did not start; the extension said \"Error : Vornex not found.", ""},
      {"unit gone at the start",
       AnalogExperiment(analog, channel, R"("faults": [{"kind": "unplug", "at_time_s": 0}], )",
                        R"("samples": 500)"),
       "delivered no sample: it did not start", ""},
      // Ended while the unit calibrates: the modules are stopped once the
      // calibration is over, without the extension's refusals of the stop.
      {"run shorter than the calibration",
       LongerCalibration(AnalogExperiment(analog, channel, "", R"("duration_s": 0.5)"), 2000),
       "its first block (10 scans after a 2.000 s calibration) ends at 2.100 s, after the run's "
       "2.000 s",
       "experiment time: 2.000 s\nwall time:"},
  };
  for (const Case& c : cases) {
    ScratchFolder f;
    f.Write("e.json", c.text);
    ProcessResult r = RunVrnxSim(f, {"run", "e.json"});
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    // The full message names the module, its class and its unit before the reason. The reasons of
    // the first two cases already begin with "delivered no sample"; the last one does not, so the
    // words are put in front of it here.
    EXPECT_NE(r.err.find("vrnx-sim: module 1 (Analog, VRNX_AI on VRNX000001) " +
                         std::string(c.why.find("delivered") == 0 ? "" : "delivered no sample: ") +
                         c.why),
              std::string::npos)
        << c.what << "\n"
        << r.err;
    EXPECT_NE(r.out.find(c.experimentTime), std::string::npos) << c.what << "\n" << r.out;
    // A run without a sample must not be summed up as completed, although it has come to its end.
    EXPECT_EQ(r.out.find("completed"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.err.find("Unable to stop acquisition during calibration"), std::string::npos)
        << c.what << "\n"
        << r.err;
  }
}

TEST(VrnxSimRun, ASamplesRunThatCannotGetThemEndsNamingTheShortModule) {
  // The unit goes after three blocks: 30 samples of the 500 asked for.
  ScratchFolder f;
  // Calibration ends at 0.02 s and a block takes 0.1 s, so blocks arrive at 0.12, 0.22 and 0.32 s.
  // The unplug at 0.35 s comes before the fourth at 0.42 s, which leaves three blocks of 10.
  f.Write("e.json", AnalogExperiment(R"({"row": 1, "signal": {"kind": "constant", "value": 1}})",
                                     R"({"name": "a", "row": 1})",
                                     R"("faults": [{"kind": "unplug", "at_time_s": 0.35}], )",
                                     R"("samples": 500)"));
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Vornex not found."), std::string::npos) << r.err;
  // The samples taken before the fault must be in the file although the run failed.
  EXPECT_EQ(OnlyCsv(f).rows.size(), 30u);
}

TEST(VrnxSimRun, AStopWhileArmingReturnsOnceTheCalibrationHasPassed) {
  // The digital output's first write (its initial state, made while the
  // analog module's acquisition arms) fails: the extension stops the run and
  // its stop waits for the calibration, silently, while the write's error is
  // pending. The time passes while it waits.
  ScratchFolder f;
  // at_call 1 makes the very first digital write fail, and 500 ms of calibration keep the analog
  // module busy while that happens. The planned 2 s are far longer, so an experiment time of 0.500
  // s can come from the early stop and not from the duration.
  f.Write("e.json", R"({"units": [{"name": "VRNX000001", "calibration_time_ms": 500,
      "analog": [{"row": 1, "signal": {"kind": "sine", "amplitude": 1}}],
      "faults": [{"kind": "error", "operation": "DrvWriteDigital", "at_call": 1, "code": 31}]}],
    "modules": [{"class": "VRNX_AI", "channels": [{"name": "a", "row": 1}]},
                {"class": "VRNX_DO", "channels": [{"name": "o", "line": 9,
                   "drive": {"kind": "constant", "value": 5}}]}],
    "acquisition": {"rate": 100, "block_size": 10}, "run": {"duration_s": 2}})");
  for (const char* speed : {"fast", "realtime"}) {
    // steady_clock does not jump when the system time is set, so the measured wait cannot be
    // falsified by that.
    const auto begin = std::chrono::steady_clock::now();
    ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--speed", speed, "--out", speed});
    const double wallS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(r.exitCode, 1) << speed << "\n" << r.err;
    EXPECT_NE(r.out.find("experiment time: 0.500 s"), std::string::npos) << speed << r.out;
    EXPECT_NE(r.out.find("stopped on an error the extension reported"), std::string::npos)
        << speed << r.out;
    // The write's error is what the user reads: when the write is refused
    // and once more at the start that finds it pending; no call to wait for
    // the calibration, no internal error.
    const std::string messages = f.Read(std::string(speed) + "/messages.txt");
    // The injected code 31 is 0x1f in hexadecimal, the form the message shows.
    EXPECT_NE(messages.find("Hardware Error : 0x1f"), std::string::npos) << messages;
    // Counts the boxes and, below, the mentions of the code. Both must be 2: a box with some other
    // text would raise the first count alone. Moving on by one after a match keeps find from
    // returning the same place again.
    std::size_t boxes = 0;
    for (std::size_t at = 0; (at = messages.find("message box", at)) != std::string::npos; ++at)
      ++boxes;
    std::size_t errors = 0;
    for (std::size_t at = 0; (at = messages.find("0x1f", at)) != std::string::npos; ++at) ++errors;
    EXPECT_EQ(boxes, 2u) << messages;
    EXPECT_EQ(errors, 2u) << messages;
    // In real time the 0.5 s of calibration must pass on the wall clock too; 0.45 s leaves a
    // little for timer differences. The fast run may finish sooner, so it is not held to this.
    if (std::string(speed) == "realtime") {
      EXPECT_GE(wallS, 0.45) << "the calibration's time";
    }
  }
}

// A run shorter than its first block goes on until the block has come and
// keeps the samples stamped before its end: 10 s blocks (and 50 s ones) in
// a 4 s run after a 20 ms calibration give the 398 samples of 0.02 s to 4 s.
// (Blocks of more scans than the units buffer end in their overrun.)
TEST(VrnxSimRun, ARunShorterThanOneBlockRecordsWhatWasMeasuredBeforeItsEnd) {
  const std::string analog = R"({"row": 1, "signal": {"kind": "sine", "amplitude": 1}})";
  const std::string channel = R"({"name": "a", "row": 1})";
  // At 100 Hz, 1000 scans last 10 s and 5000 scans last 50 s, both well past the 4 s run.
  for (int block : {1000, 5000}) {
    ScratchFolder f;
    f.Write("e.json",
            WithBlockSize(AnalogExperiment(analog, channel, "", R"("duration_s": 4)"), block));
    ProcessResult r = RunVrnxSim(f, {"run", "e.json"});
    ASSERT_EQ(r.exitCode, 0) << block << "\n" << r.err;
    const std::vector<double> t = OnlyCsv(f).Column("time_s");
    // The count follows from (4 - 0.02) s / 0.01 s = 398. The first sample is stamped about 0.02 s
    // and the last about 3.99 s; one stamped 4.00 s would already be outside, which is why the
    // last time must lie between 3.98 and 4.0.
    ASSERT_EQ(t.size(), 398u) << block;
    EXPECT_NEAR(t.front(), 0.02, 0.005) << block;
    EXPECT_LT(t.back(), 4.0) << block;
    EXPECT_GT(t.back(), 3.98) << block;
    // The fifth cell of the channel's summary line is its number of samples. It must agree with
    // the file, so samples measured after the end may not be counted there either.
    EXPECT_EQ(SummaryCells(r.out, "a [V]").at(4), "398") << r.out;
    // The summary gives the run's own length and adds that the clock went further, since the first
    // block came long after 4 s.
    EXPECT_TRUE(Has(r.out, "experiment time: 4.000 s (the clock ran on to ")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome:        completed")) << r.out;
  }
}

TEST(VrnxSimRun, BlocksOfEveryBlockSizeTheHostHoldsAreDeliveredWhole) {
  // 5000 scans: past the 4096 samples the host's blocks once held.
  for (int block : {1, 4097, 5000}) {
    ScratchFolder f;
    const std::string text = WithBlockSize(
        AnalogExperiment(R"({"row": 1, "signal": {"kind": "sawtooth", "amplitude": 1}})",
                         R"({"name": "a", "row": 1})", "", R"("samples": 10000)"),
        block);
    f.Write("e.json", text);
    ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << block << "\n" << r.err;
    EXPECT_EQ(r.err.find("host check"), std::string::npos) << r.err;
    Csv csv = OnlyCsv(f);
    // Exactly the samples asked for: the last block is cut.
    EXPECT_EQ(csv.rows.size(), 10000u) << block;
    std::vector<double> t = csv.Column("time_s");
    // Even steps across the whole file show that nothing is lost or repeated where one block ends
    // and the next begins.
    for (std::size_t i = 1; i < t.size(); ++i) ASSERT_NEAR(t[i] - t[i - 1], 0.01, 2e-6) << i;
  }
}

TEST(VrnxSimRun, ABlockSizeNoHostBlockHoldsIsRefused) {
  ScratchFolder f;
  f.Write("e.json", AnalogExperiment(R"({"row": 1, "signal": {"kind": "sine"}})",
                                     R"({"name": "a", "row": 1})"));
  // The worksheet is first written by the program itself, so everything in it is valid except the
  // one value changed below.
  ASSERT_EQ(RunVrnxSim(f, {"save", "e.json", "w.txt"}).exitCode, 0);
  // The worksheet's analog block with its saved block size set to 70000.
  std::string sheet = f.Read("w.txt");
  // The search text is 13 characters long, and the block's bytes follow it as hexadecimal digits.
  const std::size_t at = sheet.find("SETTINGS 656 ");
  ASSERT_NE(at, std::string::npos);
  // Two digits stand for one byte, so the block size at byte 644 starts 13 + 1288 characters after
  // the match.
  const std::size_t word = at + 13 + 2 * 644;
  // 70000 is 0x00011170, and its bytes, lowest first, are 70 11 01 00. The new text has the same 8
  // digits as the old, so nothing behind it moves.
  sheet.replace(word, 8, "70110100");  // 70000, little-endian
  f.Write("w.txt", sheet);
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--worksheet", "w.txt"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("block size 70000 is more than a host data block holds (at most 65535 "
                       "samples)"),
            std::string::npos)
      << r.err;
  // The refusal must come before the output folder is made, so a run that cannot start leaves no
  // empty results behind.
  EXPECT_FALSE(f.Exists("vrnx-out"));
}

TEST(VrnxSimRun, MissingUnitIsReplacedOrStopsTheRun) {
  // The body shared by both halves, without its outer braces, so that the first half can add a
  // "user" entry. Row 1 reads 1 V on the missing unit and 2 V on the other, so the value in the
  // file tells which unit was read.
  const std::string units = R"("units": [{"name": "VRNX000001", "attached": false,
      "analog": [{"row": 1, "signal": {"kind": "constant", "value": 1}}]},
    {"name": "VRNX000002", "analog": [{"row": 1, "signal": {"kind": "constant", "value": 2}}]}],
    "modules": [{"class": "VRNX_AI", "unit": "VRNX000001", "channels": [{"name": "a", "row": 1}]}],
    "run": {"duration_s": 1})";
  {
    ScratchFolder f;
    f.Write("e.json", "{" + units + R"(, "user": {"replacement_unit": "VRNX000002"}})");
    ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
    // The message that the unit was not found still appears, but choosing a replacement lets the
    // run end as a success.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Vornex not found."), std::string::npos) << r.err;
    EXPECT_NE(f.Read("vrnx-out/messages.txt").find("VRNX000001"), std::string::npos);
    std::vector<double> a = OnlyCsv(f).Column("a [V]");
    ASSERT_FALSE(a.empty());
    EXPECT_NEAR(a.front(), 2.0, 1e-4);  // read from the replacement
  }
  {
    ScratchFolder f;
    f.Write("e.json", "{" + units + "}");
    // With no replacement named, the same missing unit has to end in a failure.
    ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Vornex not found."), std::string::npos) << r.err;
    // The file must exist, since OnlyCsv expects one, but may hold no row.
    EXPECT_TRUE(OnlyCsv(f).rows.empty());
  }
}

TEST(VrnxSimRun, InjectedDriverFaultEndsWithTheExtensionsMessage) {
  ScratchFolder f;
  // The fault hits the fifth call of DrvGetTransferStatus, so the driver has answered normally
  // before and the error comes while the run is under way. The trailing comma is needed because
  // "analog" follows the inserted text.
  f.Write("e.json",
          AnalogExperiment(R"({"row": 1, "signal": {"kind": "constant", "value": 1}})",
                           R"({"name": "a", "row": 1})",
                           R"("faults": [{"kind": "error", "operation": "DrvGetTransferStatus",
                                          "at_call": 5, "code": 31}], )"));
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The message has to reach the user on the error output even with --quiet, and below also the
  // messages file and the summary.
  EXPECT_NE(r.err.find("Vornex Error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Hardware Error : 0x1f"), std::string::npos) << r.err;
  std::string messages = f.Read("vrnx-out/messages.txt");
  EXPECT_NE(messages.find("Hardware Error : 0x1f"), std::string::npos) << messages;
  EXPECT_NE(f.Read("vrnx-out/summary.txt").find("stopped on an error"), std::string::npos);
}

TEST(VrnxSimRun, RefusedDigitalWriteEndsTheRunWithOneMessageAndKeepsTheSamples) {
  // The output line changes every 0.25 s from the start; its sixth write
  // (the first is the initial state) finds the unit gone, 1 s into the run.
  ScratchFolder f;
  // The drive swings between 2.5 - 2.5 = 0 V and 2.5 + 2.5 = 5 V. At 2 Hz it changes every half
  // period of 0.25 s. Code 100 is the one the extension words as "Vornex not found."
  f.Write("e.json", R"({"units": [{"name": "VRNX000001", "calibration_time_ms": 20,
      "analog": [{"row": 1, "signal": {"kind": "constant", "value": 1.5}}],
      "faults": [{"kind": "error", "operation": "DrvWriteDigital", "at_call": 6, "code": 100}]}],
    "modules": [{"class": "VRNX_AI", "name": "Analog", "channels": [{"name": "a", "row": 1}]},
                {"class": "VRNX_DO", "channels": [{"name": "o1", "line": 1,
                  "drive": {"kind": "square", "amplitude": 2.5, "offset": 2.5, "frequency_hz": 2}}]}],
    "acquisition": {"rate": 100, "rate_unit": "Hz", "block_size": 10}, "run": {"duration_s": 4}})");
  // Both speeds must stop at the same place with the same single message, so timing may not decide
  // whether a second box comes up.
  for (const char* speed : {"fast", "realtime"}) {
    SCOPED_TRACE(speed);
    ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet", "--speed", speed, "--out", speed});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Counts the places where the text occurs. The search goes on one character after a match, or
    // it would find the same one for ever.
    auto count = [](const std::string& text, const std::string& what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    // One refused write gives one box. Further writes of the same output line, or the stop that
    // follows, may not raise it again.
    EXPECT_EQ(count(r.err, "Vornex Error"), 1u) << r.err;
    EXPECT_EQ(count(r.err, "Vornex not found."), 1u) << r.err;
    EXPECT_EQ(count(f.Read(std::string(speed) + "/messages.txt"), "Vornex not found."), 1u);
    EXPECT_NE(f.Read(std::string(speed) + "/summary.txt").find("stopped on an error"),
              std::string::npos);
    // The analog samples up to the stop, every one of them in its place.
    Csv analog;
    for (const auto& [name, text] : CsvFiles(f.path() + "/" + speed)) {
      if (name.find("VRNX_AI") != std::string::npos) analog = ReadCsv(text);
    }
    const std::vector<double> t = analog.Column("time_s");
    const std::vector<double> a = analog.Column("a [V]");
    // By 1 s, nine whole blocks have come after the 0.02 s calibration, 90 samples; 80 leaves one
    // block of room. A full 4 s run would give 398, so staying below 300 shows that it stopped
    // early.
    ASSERT_GE(t.size(), 80u) << "the samples of the first second";
    EXPECT_LT(t.size(), 300u) << "stopped at the refused write";
    ASSERT_EQ(a.size(), t.size());
    // Checks time and value together, so a block written twice, left out or cut short at the stop
    // is noticed. Row 0 has no row before it and serves as the start.
    for (size_t k = 1; k < t.size(); ++k) {
      ASSERT_NEAR(t[k] - t[k - 1], 0.01, 1e-9) << "row " << k;
      ASSERT_NEAR(a[k], 1.5, 1e-4) << "row " << k;
    }
  }
}

TEST(VrnxSimRun, RateTheUnitsCannotMakeIsReportedWithTheNewRate) {
  ScratchFolder f;
  // Four rows at the longest sample duration need more than 24 ms a scan.
  std::string analog, channels;
  // Builds four analog rows and the four channels that read them, with commas between the entries
  // but not before the first.
  for (int row = 1; row <= 4; ++row) {
    analog += std::string(row > 1 ? "," : "") + R"({"row": )" + std::to_string(row) +
              R"(, "signal": {"kind": "constant", "value": 1}})";
    channels += std::string(row > 1 ? "," : "") + R"({"name": "c)" + std::to_string(row) +
                R"(", "row": )" + std::to_string(row) + R"(, "duration": "610 mSec"})";
  }
  f.Write("e.json", AnalogExperiment(analog, channels));
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet"});
  // A changed rate is reported but is not an error: the run goes on at the new rate and ends with
  // success.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("The Sample Rate has been changed."), std::string::npos) << r.err;
  Csv csv = OnlyCsv(f);
  std::string achieved = csv.Meta("rate achieved");
  // strtod reads the number at the start of the "rate achieved" line and stops at the text behind
  // it.
  double hz = std::strtod(achieved.c_str(), nullptr);
  EXPECT_LT(hz, 100.0) << achieved;
  char newRate[64];
  // The expected message is made from the rate in the CSV file, rounded to four decimals, so the
  // rate shown to the user and the one recorded must be the same.
  std::snprintf(newRate, sizeof newRate, "New rate : %1.4f Hz", hz);
  EXPECT_NE(r.err.find(newRate), std::string::npos) << newRate << " in " << r.err;
}

TEST(VrnxSimRun, BadFilesNameTheFieldAndWriteNothing) {
  const std::string good =
      AnalogExperiment(R"({"row": 1, "signal": {"kind": "sine"}})", R"({"name": "a", "row": 1})");
  struct Case {
    std::string text;
    std::string expected;
  };
  // Makes a bad file from the good one by changing one piece, so the error reported can come from
  // that piece alone. The text to replace must occur in the good file; if it does not, replace
  // throws.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // The field paths of the nested cases are cut at 32 parts: "seed" and 31 times "[0]" when the
  // arrays sit under a key, 32 times "[0]" when the file is itself an array. A file of opening
  // brackets without an end must be refused for its depth too.
  const Case cases[] = {
      {"{\"units\": [", "parse error"},
      {with(R"("row": 1, "signal")", R"("row": 31, "signal")"), "units[0].analog[0].row"},
      {with(R"("name": "a", "row": 1)", R"("name": "a", "row": 1, "range": "+/- 3 V")"),
       "modules[0].channels[0].range"},
      {with(R"("block_size": 10)", R"("blocksize": 10)"), "acquisition.blocksize"},
      {with(R"("class": "VRNX_AI")", R"("class": "VRNX_AI", "unit": "VRNX000009")"),
       "modules[0].unit"},
      {with(R"("kind": "sine")", R"("kind": "sinus")"), "units[0].analog[0].signal.kind"},
      {with(R"("duration_s": 1.0)", R"("duration_s": 1.0, "samples": 10)"), "run"},
      // Values the library refuses, and values too deep or too long to show.
      {R"({"seed": 1e400})", "field \"seed\" is a number too large"},
      {with(R"("kind": "sine")", R"("kind": "sine", "amplitude": -1e999)"),
       "field \"units[0].analog[0].signal.amplitude\" is a number too large"},
      {R"({"seed": )" + std::string(50000, '[') + std::string(50000, ']') + "}",
       "field \"seed" + Repeated("[0]", 31) + "\" is nested more than 32 levels deep"},
      {std::string(100000, '[') + std::string(100000, ']'),
       "field \"" + Repeated("[0]", 32) + "\" is nested more than 32 levels deep"},
      {std::string(1000000, '['), "is nested more than 32 levels deep"},
      {with(R"("name": "a", "row": 1)", R"("name": ")" + std::string(5000, 'x') + R"(", "row": 1)"),
       "modules[0].channels[0].name\" is longer than 20 characters"},
      {R"({"seed": ")" + std::string(5000, 'y') + "\"}", "field \"seed\" must be a whole number"},
  };
  for (const Case& c : cases) {
    ScratchFolder f;
    f.Write("e.json", c.text);
    ProcessResult r = RunVrnxSim(f, {"run", "e.json"});
    // Exit code 3 is for a file that cannot be used, unlike 1 for a run that failed. Output shown
    // on failure is cut to 300 characters because some of these inputs are very long.
    EXPECT_EQ(r.exitCode, 3) << c.expected << "\n" << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err.substr(0, 300);
    // A value is shown cut short, whatever its size in the file.
    EXPECT_LT(r.err.size(), 1000u) << c.expected;
    EXPECT_FALSE(f.Exists("vrnx-out")) << c.expected;
    // The error goes to the error output, so a script that reads the standard output gets nothing
    // from a refused file.
    EXPECT_EQ(r.out, "");
  }
}

TEST(VrnxSimRun, SavedWorksheetRunsToTheSameOutputs) {
  ScratchFolder f;
  // The settings differ from the usual ones on purpose: a row split into single inputs, a narrow
  // range, the third counter and blocks of 4. A setting lost on the way through the worksheet
  // would otherwise be hidden by a default.
  f.Write("e.json", R"({"units": [{"name": "VRNX000001",
      "analog": [{"row": 2, "input": "single-ended high", "signal": {"kind": "triangle", "amplitude": 2, "frequency_hz": 2}}],
      "counters": [{"counter": 3, "frequency_hz": 40}]}],
    "modules": [{"class": "VRNX_AI", "name": "Tri", "channels": [{"name": "tri", "row": 2, "input": "single-ended high", "range": "+/- 2.50 V"}]},
                {"class": "VRNX_FI", "channels": [{"name": "f3", "counter": 3}]}],
    "acquisition": {"rate": 40, "block_size": 4}, "run": {"duration_s": 1}})");
  ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "--out", "direct", "--quiet"}).exitCode, 0);
  ProcessResult saved = RunVrnxSim(f, {"save", "e.json", "e.wks"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  // The same experiment run from the saved worksheet, into a folder of its own so both results can
  // be compared.
  ProcessResult loaded =
      RunVrnxSim(f, {"run", "--worksheet", "e.wks", "e.json", "--out", "loaded", "--quiet"});
  ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
  auto direct = CsvFiles(f.path() + "/direct"), again = CsvFiles(f.path() + "/loaded");
  ASSERT_EQ(direct.size(), 2u);
  ASSERT_EQ(again.size(), direct.size());
  // Walks both sets of files side by side. The sizes were found equal above, so the second
  // iterator cannot pass its end.
  for (auto d = direct.begin(), a = again.begin(); d != direct.end(); ++d, ++a) {
    Csv x = ReadCsv(d->second), y = ReadCsv(a->second);
    EXPECT_EQ(x.header, y.header);
    // The same samples scan by scan; when the units start running may
    // differ by a block on the experiment clock, so times are not compared.
    std::size_t n = std::min(x.rows.size(), y.rows.size());
    // At 40 Hz a 1 s run gives about 40 scans. The minimum makes sure that the loop below has
    // something to compare.
    EXPECT_GT(n, 10u);
    for (std::size_t i = 0; i < n; ++i) {
      // Starts one cell in, which leaves out the time column. The other values must be equal
      // exactly, not within a tolerance.
      EXPECT_EQ(std::vector<double>(x.rows[i].begin() + 1, x.rows[i].end()),
                std::vector<double>(y.rows[i].begin() + 1, y.rows[i].end()))
          << d->first << " row " << i;
    }
  }
  // A damaged worksheet is refused with a message, and nothing is written.
  std::string wks = f.Read("e.wks");
  // Half of a valid worksheet: its beginning is right, so the damage shows while the file is being
  // read.
  f.Write("bad.wks", wks.substr(0, wks.size() / 2));
  ProcessResult bad = RunVrnxSim(f, {"run", "--worksheet", "bad.wks", "e.json", "--out", "bad"});
  EXPECT_EQ(bad.exitCode, 3) << bad.err;
  EXPECT_NE(bad.err.find("bad.wks"), std::string::npos) << bad.err;
  EXPECT_FALSE(f.Exists("bad"));
}

// Every module is set up in its settings dialog and the acquisition in its
// own: places the dialog first gives to other inputs (every added channel
// takes the lowest free one and is switched between single-ended and
// differential), a comma as decimal mark and the host's block size.
TEST(VrnxSimRun, SettingsMadeInTheDialogsDeliverOnTheirPlaces) {
  ScratchFolder f;
  // The four analog inputs have different constants, -2, 1.5, 0.25 and 3 V, and row 3 carries two
  // of them on its two sides. A channel left on the place the dialog first gave it would therefore
  // read a wrong value.
  f.Write("e.json", R"({"units": [{"name": "VRNX000001",
      "analog": [{"row": 1, "signal": {"kind": "constant", "value": -2}},
                 {"row": 3, "input": "single-ended high", "signal": {"kind": "constant", "value": 1.5}},
                 {"row": 3, "input": "single-ended low", "signal": {"kind": "constant", "value": 0.25}},
                 {"row": 5, "signal": {"kind": "constant", "value": 3}}],
      "lines": [{"line": 7, "frequency_hz": 10}, {"line": 2, "level": "high"}],
      "counters": [{"counter": 3, "frequency_hz": 100}]}],
    "modules": [
      {"class": "VRNX_AI", "name": "Mixed", "description": "made in the dialog", "channels": [
        {"name": "d1", "row": 1},
        {"name": "lo3", "row": 3, "input": "single-ended low", "range": "+/- 1.00 V"},
        {"name": "hi3", "row": 3, "input": "single-ended high"},
        {"name": "diff5", "row": 5, "range": "+/- 10.0 V", "duration": "40 mSec"}]},
      {"class": "VRNX_FI", "channels": [
        {"name": "f3", "counter": 3, "edge": "falling", "debounce": "3.2 mSec"}]},
      {"class": "VRNX_DI", "channels": [{"name": "l7", "line": 7}, {"name": "l2", "line": 2}]},
      {"class": "VRNX_DO", "channels": [{"name": "o9", "line": 9, "initial": "high",
        "drive": {"kind": "constant", "value": 5}}]}],
    "acquisition": {"rate": 0.025, "rate_unit": "Sec", "block_size": "global"},
    "host": {"global_block_size": 5, "decimal_separator": ","},
    "run": {"duration_s": 2}})");
  ProcessResult r = RunVrnxSim(f, {"run", "e.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Csv analog, counter, lines;
  // Sorts the files by class name. The output module's file is not needed and is passed over.
  for (const auto& [name, text] : CsvFiles(f.path() + "/vrnx-out")) {
    if (name.find("VRNX_AI") != std::string::npos) analog = ReadCsv(text);
    if (name.find("VRNX_FI") != std::string::npos) counter = ReadCsv(text);
    if (name.find("VRNX_DI") != std::string::npos) lines = ReadCsv(text);
  }
  EXPECT_EQ(analog.header,
            (std::vector<std::string>{"time_s", "d1 [V]", "lo3 [V]", "hi3 [V]", "diff5 [V]"}));
  // The columns are looked up by name, so the order here is free; the order in the file is checked
  // by the header above.
  const std::pair<const char*, double> constants[] = {
      {"hi3 [V]", 1.5}, {"diff5 [V]", 3.0}, {"lo3 [V]", 0.25}, {"d1 [V]", -2.0}};
  for (const auto& [column, value] : constants) {
    std::vector<double> v = analog.Column(column);
    ASSERT_GT(v.size(), 50u) << column;
    for (double x : v) ASSERT_NEAR(x, value, 1e-4) << column;
  }
  std::vector<double> t = analog.Column("time_s");
  // The rate is given as 0.025 in "Sec", a time between scans and not a frequency, so rows must be
  // 0.025 s apart.
  for (std::size_t i = 1; i < t.size(); ++i) ASSERT_NEAR(t[i] - t[i - 1], 0.025, 1e-6) << i;
  // "global" in the acquisition takes the block size from the host's global_block_size, 5.
  EXPECT_EQ(analog.Meta("block size"), "5 scans");
  EXPECT_NEAR(Median(counter.Column("f3 [Hz]")), 100.0, 1e-3);
  std::vector<double> l2 = lines.Column("l2 [V]"), l7 = lines.Column("l7 [V]");
  ASSERT_FALSE(l2.empty());
  EXPECT_EQ(*std::min_element(l2.begin(), l2.end()), 5.0);
  EXPECT_NE(std::count(l7.begin(), l7.end(), 0.0), 0);
  EXPECT_NE(std::count(l7.begin(), l7.end(), 5.0), 0);
  // The summary: each channel's line with its place and settings.
  const std::pair<const char*, const char*> shownLines[] = {
      {"d1 [V]", "row 1 differential  +/- 5.00 V, 12.5 mSec"},
      {"lo3 [V]", "row 3 single-ended low  +/- 1.00 V, 12.5 mSec"},
      {"hi3 [V]", "row 3 single-ended high  +/- 5.00 V, 12.5 mSec"},
      {"diff5 [V]", "row 5 differential  +/- 10.0 V, 40 mSec"},
      {"f3 [Hz]", "counter 3  Frequency, falling, 3.2 mSec"},
      {"l7 [V]", "line 7  input"},
      {"l2 [V]", "line 2  input"},
      {"o9 line [V]", "line 9  unit output, starts high"}};
  for (const auto& [channel, shown] : shownLines) {
    const std::vector<std::string> cells = SummaryCells(r.out, channel);
    ASSERT_GE(cells.size(), 3u) << channel << " in\n" << r.out;
    EXPECT_EQ(cells[1] + (cells[2].empty() ? "" : "  " + cells[2]), shown) << channel << " in\n"
                                                                           << r.out;
  }
  // Each module's channels under a line naming it.
  EXPECT_TRUE(Has(r.out, "\nMixed (VRNX_AI on VRNX000001), first sample at ")) << r.out;
  // The table fits an 80-column terminal.
  const std::string table = r.out.substr(0, r.out.find("\n\n"));
  for (std::size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 80u) << table.substr(at, end - at);
  for (const char* text : {"rate requested: 0.0250 Sec", "messages shown: 0"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
  }
  // The module dialog shows what was typed into it.
  ProcessResult shown = RunVrnxSim(f, {"dialog", "VRNX_AI", "e.json"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("23019 Edit \"made in the dialog\""), std::string::npos) << shown.out;
}

// With the unit's last differential row taken, the more-channels arrow is
// disabled although single inputs are still free: the user takes the dialog
// with OK and opens it again to add the rest.
TEST(VrnxSimRun, ChannelsPastAFullListAreAddedInAReopenedDialog) {
  // Channels for the rows first to last, both included, without names: rows(17, 28) gives 12 of
  // them.
  auto rows = [](int first, int last) {
    std::string channels;
    for (int row = first; row <= last; ++row) {
      channels += std::string(row > first ? ", " : "") + R"({"row": )" + std::to_string(row) + "}";
    }
    return channels;
  };
  ScratchFolder f;
  // The first module takes rows 1 to 16 and the second rows 17 to 28, so rows 29 and 30 are left
  // for the third. It needs three channels from them, which works because row 30 is split into its
  // two single-ended inputs.
  f.Write("e.json", R"({"units": [{"name": "VRNX000001", "analog": [
        {"row": 29, "signal": {"kind": "constant", "value": 1}},
        {"row": 30, "input": "single-ended low", "signal": {"kind": "constant", "value": 2}},
        {"row": 30, "input": "single-ended high", "signal": {"kind": "constant", "value": 3}}]}],
      "modules": [{"class": "VRNX_AI", "channels": [)" +
                        rows(1, 16) + R"(]}, {"class": "VRNX_AI", "channels": [)" + rows(17, 28) +
                        R"(]}, {"class": "VRNX_AI", "channels": [{"name": "d29", "row": 29},
          {"name": "l30", "row": 30, "input": "single-ended low"},
          {"name": "h30", "row": 30, "input": "single-ended high"}]}],
      "acquisition": {"rate": 1, "block_size": 2}, "run": {"duration_s": 4}})");
  ProcessResult r = RunVrnxSim(f, {"run", "e.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The second cell is the channel's place; it shows that the last channel ended on the high side
  // of row 30 and not on another input.
  EXPECT_EQ(SummaryCells(r.out, "h30 [V]").at(1), "row 30 single-ended high") << r.out;
  Csv third = ReadCsv(f.Read("vrnx-out/module03_VRNX_AI.csv"));
  ASSERT_FALSE(third.rows.empty());
  EXPECT_EQ(third.header, (std::vector<std::string>{"time_s", "d29 [V]", "l30 [V]", "h30 [V]"}));
  // The last row without its time must be exactly 1, 2 and 3, the constants of row 29, row 30 low
  // and row 30 high in the order the channels were listed.
  EXPECT_EQ(std::vector<double>(third.rows.back().begin() + 1, third.rows.back().end()),
            (std::vector<double>{1, 2, 3}));
}

// What the dialogs cannot be made to take is a bad experiment file.
TEST(VrnxSimRun, SettingsTheDialogsRefuseNameTheField) {
  // The rate is passed as text and put into the file as it is, so it reads as a number there.
  auto experiment = [](const std::string& modules, const std::string& rate = "10") {
    return R"({"units": [{"name": "VRNX000001"}], "modules": [)" + modules +
           R"(], "acquisition": {"rate": )" + rate + "}}";
  };
  struct Case {
    std::string text;
    std::string field;
    std::string why;
  };
  const Case cases[] = {
      {experiment(R"({"class": "VRNX_AI", "channels": [{"row": 2}]},
                     {"class": "VRNX_AI", "channels": [{"row": 4}, {"row": 2, "input": "single-ended high"}]})"),
       "modules[1].channels[1].row", "modules[0].channels[0] holds that place"},
      {experiment(R"({"class": "VRNX_DI", "channels": [{"line": 4}, {"line": 4}]})"),
       "modules[0].channels[1].line", "modules[0].channels[0] holds that place"},
      {experiment(R"({"class": "VRNX_DI", "channels": [{"line": 6}]},
                     {"class": "VRNX_DO", "channels": [{"line": 6, "drive": {"kind": "constant"}}]})"),
       "modules[1].channels[0].line", "modules[0].channels[0] holds that place"},
      {experiment(R"({"class": "VRNX_FI", "channels": [{"counter": 1}]})", "200"),
       "acquisition.rate", "9 ms to 25 min"},
  };
  for (const Case& c : cases) {
    ScratchFolder f;
    f.Write("e.json", c.text);
    ProcessResult r = RunVrnxSim(f, {"run", "e.json"});
    EXPECT_EQ(r.exitCode, 3) << c.field << "\n" << r.err;
    // The message must name the later of two clashing channels as the bad field and the earlier
    // one as the holder, so the user knows which entry to change.
    EXPECT_NE(r.err.find("field \"" + c.field + "\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_FALSE(f.Exists("vrnx-out")) << c.field;
    EXPECT_EQ(r.out, "");
  }
}

TEST(VrnxSimRun, CtrlCStopsCleanlyWithCode130) {
  ScratchFolder f;
  // 600 s in real time is far longer than the test, so the run cannot end by itself before the
  // interrupt arrives.
  f.Write("e.json", AnalogExperiment(R"({"row": 1, "signal": {"kind": "sine", "amplitude": 1}})",
                                     R"({"name": "s", "row": 1})", "",
                                     R"("duration_s": 600, "speed": "realtime")"));
  RunningProcess p = StartVrnxSim(f, {"run", "e.json"});
  // Wait until the run has written its first rows, then interrupt it.
  bool rows = false;
  // Looks up to 3000 times with 10 ms between, so at least 30 s pass before the test gives up on a
  // slow machine.
  for (int i = 0; i < 3000 && !rows; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // While the run goes on, its files are in a folder whose name contains ".tmp-"; the final
    // folder does not exist yet, so the search has to go by that part of the name.
    for (const auto& e : fs::directory_iterator(f.path())) {
      if (!e.is_directory() || e.path().filename().string().find(".tmp-") == std::string::npos)
        continue;
      for (const auto& [name, csv] : CsvFiles(e.path().string()))
        rows = ReadCsv(csv).rows.size() > 20;
    }
  }
  // An interrupt sent before there are rows would test a different case, so the test ends here if
  // none came.
  ASSERT_TRUE(rows);
  kill(p.pid, SIGINT);
  ProcessResult r = Wait(p);
  // 130 is the shell's usual code for a program ended by SIGINT: 128 + signal number 2.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  Csv csv = OnlyCsv(f);  // renamed into place, every row whole
  EXPECT_GT(csv.rows.size(), 20u);
  EXPECT_NE(r.out.find("interrupted"), std::string::npos) << r.out;
}

TEST(VrnxSimRun, CtrlCWhileTheUnitCalibratesStopsWhenItEndsWithoutABox) {
  ScratchFolder f;
  f.Write("e.json",
          LongerCalibration(
              AnalogExperiment(R"({"row": 1, "signal": {"kind": "sine", "amplitude": 1}})",
                               R"({"name": "s", "row": 1})", "",
                               R"("duration_s": 600, "speed": "realtime")"),
              3000));
  RunningProcess p = StartVrnxSim(f, {"run", "e.json"});
  // The staging folder is made just before the modules start and calibrate.
  bool staging = false;
  // The wait is for the folder alone, not for rows: no sample can come before the 3 s of
  // calibration are over.
  for (int i = 0; i < 3000 && !staging; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& e : fs::directory_iterator(f.path())) {
      staging = staging || e.path().filename().string().find(".tmp-") != std::string::npos;
    }
  }
  ASSERT_TRUE(staging);
  // The folder appears just before the calibration starts. Waiting 300 ms puts the interrupt
  // inside it, with most of its 3 s still to go.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(p.pid, SIGINT);
  ProcessResult r = Wait(p);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.err.find("vrnx-sim: the modules stop when the units' calibration ends, in "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Unable to stop acquisition during calibration"), std::string::npos)
      << r.err;
  // The run lasts until the calibration ends at 3.000 s, not until the interrupt a few tenths of a
  // second after the start. The modules are stopped then, which the extension accepts without a
  // message.
  EXPECT_NE(r.out.find("experiment time: 3.000 s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("messages shown: 0"), std::string::npos) << r.out;
}

TEST(VrnxSimCommands, UsageHelpVersionListAndDialog) {
  // One empty folder serves the whole table. That is also what makes missing.json a file that
  // cannot be found.
  ScratchFolder f;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string inOut;
    std::string inErr;
  };
  // A command line that cannot be understood gives 2, and a file that cannot be read gives 3.
  // Called without arguments the program shows its usage and counts as a success.
  const Case cases[] = {
      {{}, 0, "Usage: vrnx-sim", ""},
      {{"frobnicate"}, 2, "", "unknown command"},
      {{"run", "--seed", "x"}, 2, "", "--seed"},
      {{"save", "only-one.json"}, 2, "", "WORKSHEET is required"},
      {{"dialog", "nonsense"}, 2, "", "nonsense not in"},
      {{"run", "missing.json"}, 3, "", "missing.json"},
      {{"--help"}, 0, "Examples:", ""},
      {{"--version"}, 0, "vrnx-sim ", ""},
      {{"list"}, 0, "VRNX000001  attached", ""},
      {{"dialog", "acquisition"}, 0, "Vornex Acquisition Settings", ""},
  };
  for (const Case& c : cases) {
    ProcessResult r = RunVrnxSim(f, c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << what << "\n" << r.err;
  }
}
