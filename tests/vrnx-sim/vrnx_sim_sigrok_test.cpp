// run.sr as an engineer who uses sigrok opens it: sigrok-cli reads back the
// values vrnx-sim's CSV has, the channels by name and kind, and the rate.
//
// sigrok-cli 0.7.2's CSV output (libsigrok 0.5.2, Debian 12) mixes up the
// rows of a capture that has both logic and analog channels (its own
// demo driver's files too), and prints each sample of the first analog
// channel on a line of its own before the table: the values are read from
// runs of one kind each, and from the table's rows alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;

namespace {

std::string ToolOutput(const std::string& command) {
  std::string out;
  std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// The rows of sigrok-cli's CSV table: lines of numbers ("nan" too) only.
std::vector<std::vector<double>> SigrokRows(const std::string& csv) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == ';' || line.find(": ") != std::string::npos) continue;
    std::vector<double> row;
    std::istringstream cells(line);
    bool numbers = true;
    for (std::string cell; std::getline(cells, cell, ',');) {
      if (cell == "nan") {
        row.push_back(std::numeric_limits<double>::quiet_NaN());
        continue;
      }
      char* end = nullptr;
      row.push_back(std::strtod(cell.c_str(), &end));
      numbers = numbers && end != cell.c_str() && *end == '\0';
    }
    if (numbers) rows.push_back(row);
  }
  return rows;
}

// The same value as a float32 printed to sigrok's six digits.
bool SameValue(double sigrok, double csv) {
  return std::fabs(sigrok - csv) <= 1e-5 * std::max(1.0, std::fabs(csv));
}

}  // namespace

// Analog modules: every value of every channel, at the sample of its time;
// before a module's first row its channels hold no number.
TEST(VrnxSimSigrok, AnalogChannelsReadBackAsTheCsvHasThem) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(
      f, {"run", "--time", "2", "--modules", "Analog,Counters", "--format", "csv,sr", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string sr = f.path() + "/vrnx-out/run.sr";
  const std::string out = ToolOutput("sigrok-cli -i " + sr + " -O csv");
  EXPECT_TRUE(Has(out,
                  "; Channels (6/6): sine [V], square [V], temperature [°C], noise [V], "
                  "frequency [Hz], duty [%]\n"))
      << out;
  EXPECT_TRUE(Has(out, "; Samplerate: 50 Hz\n")) << out;
  const std::vector<std::vector<double>> rows = SigrokRows(out);
  std::size_t first = 0;  // the sigrok column of each module's first channel
  std::size_t longest = 0;
  for (const char* file : {"module01_VRNX_AI.csv", "module02_VRNX_FI.csv"}) {
    const Csv csv = ReadCsv(f.Read(std::string("vrnx-out/") + file));
    ASSERT_FALSE(csv.rows.empty()) << file;
    const auto at = static_cast<std::size_t>(std::llround(csv.rows[0][0] / 0.02));
    EXPECT_GT(at, 0u) << file << ": the unit calibrates first";
    longest = std::max(longest, at + csv.rows.size());
    ASSERT_GE(rows.size(), at + csv.rows.size()) << file;
    for (std::size_t c = 1; c < csv.header.size(); ++c) {
      for (std::size_t k = 0; k < at; ++k) {
        EXPECT_TRUE(std::isnan(rows[k][first + c - 1])) << file << " sample " << k;
      }
      for (std::size_t k = 0; k < csv.rows.size(); ++k) {
        ASSERT_TRUE(SameValue(rows[at + k][first + c - 1], csv.rows[k][c]))
            << file << " " << csv.header[c] << " row " << k << ": " << rows[at + k][first + c - 1]
            << " vs " << csv.rows[k][c];
      }
    }
    first += csv.header.size() - 1;
  }
  EXPECT_EQ(rows.size(), longest);
}

// Digital input lines and a digital output's line are logic channels: high
// where the CSV has 5 V; the output's drive is an analog channel beside them.
TEST(VrnxSimSigrok, DigitalLinesAreLogicChannels) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(
      f, {"run", "--time", "2", "--modules", "Lines in,Line out", "--format", "csv,sr", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string sr = f.path() + "/vrnx-out/run.sr";
  const std::vector<std::vector<double>> rows = SigrokRows(
      ToolOutput("sigrok-cli -i " + sr + " -C 'line1,line2,line3,line4,out9 line' -O csv"));
  const Csv in = ReadCsv(f.Read("vrnx-out/module01_VRNX_DI.csv"));
  const Csv out = ReadCsv(f.Read("vrnx-out/module02_VRNX_DO.csv"));
  ASSERT_FALSE(in.rows.empty());
  ASSERT_FALSE(out.rows.empty());
  EXPECT_EQ(out.rows[0][0], 0.0) << "the output's drive starts at the experiment's zero";
  const auto at = static_cast<std::size_t>(std::llround(in.rows[0][0] / 0.02));
  ASSERT_EQ(rows.size(), std::max(at + in.rows.size(), out.rows.size()));
  auto level = [](double v) { return v >= 2.5 ? 1.0 : 0.0; };
  int highs = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 5u);
    for (std::size_t c = 0; c < 4; ++c) {
      const double expected =
          k < at || k - at >= in.rows.size() ? 0.0 : level(in.rows[k - at][c + 1]);
      ASSERT_EQ(rows[k][c], expected) << "line" << c + 1 << " sample " << k;
      highs += expected > 0;
    }
    ASSERT_EQ(rows[k][4], k < out.rows.size() ? level(out.Column("out9 line [V]")[k]) : 0.0)
        << "out9 line sample " << k;
  }
  EXPECT_GT(highs, 0);
  // The analog output module prints every sample to two decimals: the
  // drive is 0 or 5 V.
  std::istringstream drive(ToolOutput("sigrok-cli -i " + sr + " -C 'out9 [V]' -O analog"));
  std::vector<std::string> shown;
  for (std::string line; std::getline(drive, line);) {
    if (line.rfind("out9 [V]: ", 0) == 0) shown.push_back(line.substr(10));
  }
  const std::vector<double> levels = out.Column("out9 [V]");
  ASSERT_GE(shown.size(), levels.size());
  for (std::size_t k = 0; k < levels.size(); ++k) {
    ASSERT_EQ(shown[k], levels[k] > 0 ? "5.00 V DC" : "0.00 V DC") << k;
  }
}

// The built-in run as run.sr alone: its twelve channels by name and kind,
// and the acquisition's rate; nothing else of the writer is left over.
TEST(VrnxSimSigrok, ShowListsEveryChannelAndTheRate) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(f, {"run", "--format", "sr", "--no-plot", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> files;
  for (const auto& [name, bytes] : FilesIn(f.path() + "/vrnx-out")) files.push_back(name);
  EXPECT_EQ(files,
            (std::vector<std::string>{".vrnx-sim", "messages.txt", "run.sr", "summary.txt"}));
  EXPECT_EQ(ToolOutput("sigrok-cli -i " + f.path() + "/vrnx-out/run.sr --show"),
            "Samplerate: 50\n"
            "Channels: 12\n"
            "- line1: logic\n"
            "- line2: logic\n"
            "- line3: logic\n"
            "- line4: logic\n"
            "- out9 line: logic\n"
            "- sine [V]: analog\n"
            "- square [V]: analog\n"
            "- temperature [°C]: analog\n"
            "- noise [V]: analog\n"
            "- frequency [Hz]: analog\n"
            "- duty [%]: analog\n"
            "- out9 [V]: analog\n"
            "Logic unitsize: 1\n"
            "Logic sample count: 200\n"
            "Analog sample count: 200\n");
}

// sigrok holds whole hertz: a rate that is not is written as the nearest,
// and the run says so; every sample is still there.
TEST(VrnxSimSigrok, ARateOfNoWholeHertzIsSaid) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(f, {"run", "--time", "30", "--period", "3000", "--block-size", "1",
                                   "--modules", "Analog", "--format", "csv,sr", "--no-plot", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "vrnx-sim: run.sr: sigrok holds whole hertz: the rate of 0.333333 Hz is written as 1 "
            "Hz, so the file's time counts samples; the CSV has the times\n");
  const std::string show = ToolOutput("sigrok-cli -i " + f.path() + "/vrnx-out/run.sr --show");
  EXPECT_TRUE(Has(show, "Samplerate: 1\n")) << show;
  const Csv csv = ReadCsv(f.Read("vrnx-out/module01_VRNX_AI.csv"));
  const auto at = static_cast<std::size_t>(std::llround(csv.rows.at(0)[0] / 3.0));
  EXPECT_TRUE(Has(show, "Analog sample count: " + std::to_string(at + csv.rows.size()) + "\n"))
      << show;
}

// What the command line refuses about the new options.
TEST(VrnxSimSigrok, FormatListsAndPlotFormatsAreChecked) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  const Case cases[] = {
      {{"run", "--modules", "Analog", "-o", "-", "--format", "sr"},
       2,
       "vrnx-sim: -o - writes CSV, not --format sr\n"},
      {{"run", "--format", "csv,pdf"},
       2,
       "\"csv,pdf\" is not csv, hdf5, both, sr or a list of them"},
      {{"run", "--format", "csv,"}, 2, "\"csv,\" is not csv, hdf5, both, sr or a list of them"},
      {{"run", "--plot-format", "gif"}, 2, "--plot-format: gif not in {png,svg,pdf}"},
  };
  for (const Case& c : cases) {
    ScratchFolder f;
    ProcessResult r = RunVrnxSim(f, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << Args(c.args) << r.err;
    EXPECT_TRUE(Has(r.err, c.says)) << Args(c.args) << "\n" << r.err;
    EXPECT_FALSE(f.Exists("vrnx-out")) << Args(c.args);
  }
}
