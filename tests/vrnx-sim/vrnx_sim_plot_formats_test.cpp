// The plot as a reader of a report sees it: a time axis that reads at every
// run length, and the same page as PNG, SVG and PDF, opened by the programs
// people open them with (rsvg-convert, poppler's pdftoppm and pdftotext).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "plot_axis.h"
#include "vrnx_sim_process.h"

using namespace vrnxsim_test;

namespace {

// A program's standard output and exit status.
struct Output {
  int status = -1;
  std::string out;
};
Output RunTool(const std::string& command) {
  Output o;
  std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return o;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) o.out.append(buf, n);
  o.status = pclose(p);
  return o;
}

// A label the SVG carries as text, where it is drawn.
struct Label {
  double x = 0, y = 0, size = 0;
  std::string text;
};
std::vector<Label> SvgLabels(const std::string& svg) {
  std::vector<Label> labels;
  const std::regex text(
      R"re(<text x="([-0-9.]+)" y="([-0-9.]+)" font-size="([0-9]+)"[^>]*>([^<]*)</text>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator();
       ++it) {
    labels.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
  }
  return labels;
}

// The tick labels of the first time axis, left to right, and its title.
std::pair<std::vector<std::string>, std::string> FirstTimeAxis(const std::vector<Label>& labels) {
  for (const Label& title : labels) {
    if (title.text.rfind("time [", 0) != 0) continue;
    std::vector<std::string> ticks;
    // The ticks stand 14 pixels under the lanes, the title 28.
    for (const Label& l : labels) {
      if (l.size == 10 && std::abs(l.y - (title.y - 14)) < 0.5) ticks.push_back(l.text);
    }
    return {ticks, title.text};
  }
  return {};
}

// An 8-bit RGB or RGBA PNG's pixels as RGB.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(uint32_t x, uint32_t y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};
Image DecodePng(const std::string& png) {
  Image image;
  auto word = [&](std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return image;
  std::string data;
  int colourType = 0;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = word(at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      image.width = word(at + 8);
      image.height = word(at + 12);
      if (png[at + 16] != 8 || png[at + 20] != 0) return {};
      colourType = png[at + 17];
    }
    if (type == "IDAT") data += png.substr(at + 8, length);
    at += 12 + length;
  }
  const std::size_t channels = colourType == 6 ? 4 : colourType == 2 ? 3 : 0;
  if (channels == 0) return {};
  const std::size_t stride = image.width * channels;
  std::vector<unsigned char> raw((stride + 1) * image.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
          Z_OK ||
      size != raw.size()) {
    return {};
  }
  std::vector<unsigned char> previous(stride, 0), row(stride);
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (uint32_t y = 0; y < image.height; ++y) {
    const unsigned char* in = &raw[y * (stride + 1)];
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= channels ? row[i - channels] : 0, b = previous[i],
                c = i >= channels ? previous[i - channels] : 0;
      int p = 0;
      switch (in[0]) {
        case 1:
          p = a;
          break;
        case 2:
          p = b;
          break;
        case 3:
          p = (a + b) / 2;
          break;
        case 4: {
          const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
      }
      row[i] = static_cast<unsigned char>(in[1 + i] + p);
    }
    for (uint32_t x = 0; x < image.width; ++x) {
      // RGBA over white, as a viewer shows it.
      const unsigned char* px = &row[x * channels];
      const int alpha = channels == 4 ? px[3] : 255;
      for (int k = 0; k < 3; ++k) {
        image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3 + k] =
            static_cast<unsigned char>((px[k] * alpha + 255 * (255 - alpha)) / 255);
      }
    }
    previous = row;
  }
  return image;
}

// The lanes of a page: the rows of the frames' left edge (column 150),
// each lane one run of dark pixels as tall as a lane.
std::vector<std::pair<uint32_t, uint32_t>> Lanes(const Image& image) {
  std::vector<std::pair<uint32_t, uint32_t>> lanes;
  uint32_t start = 0, run = 0;
  for (uint32_t y = 0; y <= image.height; ++y) {
    const bool dark = y < image.height && image.At(150, y)[0] < 200;
    if (dark) {
      if (run++ == 0) start = y;
    } else {
      if (run >= 40) lanes.push_back({start, run});
      run = 0;
    }
  }
  return lanes;
}

// A trace colour's pixels in each lane.
std::vector<std::size_t> TracePixels(const Image& image, const unsigned char colour[3]) {
  std::vector<std::size_t> counts;
  for (const auto& [top, height] : Lanes(image)) {
    std::size_t n = 0;
    for (uint32_t y = top; y < top + height; ++y) {
      for (uint32_t x = 151; x < 1179; ++x) {
        const unsigned char* p = image.At(x, y);
        n += std::abs(p[0] - colour[0]) < 40 && std::abs(p[1] - colour[1]) < 40 &&
             std::abs(p[2] - colour[2]) < 40;
      }
    }
    counts.push_back(n);
  }
  return counts;
}

}  // namespace

// A 30-second, a 2-hour and a 3-day run: each axis in its own unit, with
// round ticks, as the SVG holds them. Slow rates make the long runs a few
// hundred scans; fast mode runs them on the simulated clock.
TEST(VrnxSimPlotAxis, EachRunLengthReadsInItsOwnUnit) {
  struct Case {
    const char* seconds;
    const char* periodMs;
    const char* title;
    std::vector<std::string> ticks;
  };
  const Case cases[] = {
      {"30", "100", "time [s]", {"0", "5", "10", "15", "20", "25", "30"}},
      {"600",
       "1000",
       "time [m:ss]",
       {"0:00", "1:00", "2:00", "3:00", "4:00", "5:00", "6:00", "7:00", "8:00", "9:00", "10:00"}},
      {"7200",
       "60000",
       "time [h:mm]",
       {"0:00", "0:15", "0:30", "0:45", "1:00", "1:15", "1:30", "1:45", "2:00"}},
      {"259200",
       "1500000",
       "time [d hh:mm]",
       {"0d 00:00", "0d 12:00", "1d 00:00", "1d 12:00", "2d 00:00", "2d 12:00", "3d 00:00"}},
  };
  for (const Case& c : cases) {
    ScratchFolder f;
    const std::vector<std::string> args = {"run",      "--time",        c.seconds, "--period",
                                           c.periodMs, "--block-size",  "1",       "--modules",
                                           "Analog",   "--plot-format", "svg",     "-q"};
    ProcessResult r = RunVrnxSim(f, args);
    ASSERT_EQ(r.exitCode, 0) << Args(args) << r.err;
    const auto [ticks, title] = FirstTimeAxis(SvgLabels(f.Read("vrnx-out/plot.svg")));
    EXPECT_EQ(title, c.title) << c.seconds;
    EXPECT_EQ(ticks, c.ticks) << c.seconds;
  }
}

// The built-in run drawn three ways: the SVG and the PDF open in the
// programs people use, at the PNG's size, with the same lanes in the same
// places and the same traces in them, and the PDF's text reads.
TEST(VrnxSimPlotFormats, SvgAndPdfShowTheSameLanesAsThePng) {
  ScratchFolder f;
  for (const char* format : {"png", "svg", "pdf"}) {
    ProcessResult r =
        RunVrnxSim(f, {"run", "-q", "--out", format, "--plot-format", format, "--format", "csv"});
    ASSERT_EQ(r.exitCode, 0) << format << r.err;
  }
  EXPECT_FALSE(f.Exists("svg/plot.png"));
  EXPECT_FALSE(f.Exists("pdf/plot.png"));
  const std::string dir = f.path() + "/";
  ASSERT_EQ(RunTool("rsvg-convert " + dir + "svg/plot.svg -o " + dir + "svg.png").status, 0);
  ASSERT_EQ(
      RunTool("pdftoppm -png -r 72 -singlefile " + dir + "pdf/plot.pdf " + dir + "pdf").status, 0);
  const Image png = DecodePng(f.Read("png/plot.png"));
  ASSERT_GT(png.width, 0u);
  const std::vector<std::pair<uint32_t, uint32_t>> lanes = Lanes(png);
  EXPECT_EQ(lanes.size(), 12u) << "four analog, two counter, four digital input, two output lanes";
  // The first lane's colour (the sine) and the second's (the square).
  const unsigned char blue[3] = {31, 120, 181}, red[3] = {214, 38, 41};
  for (const char* rendered : {"svg.png", "pdf.png"}) {
    const Image image = DecodePng(f.Read(rendered));
    ASSERT_EQ(image.width, png.width) << rendered;
    ASSERT_EQ(image.height, png.height) << rendered;
    const auto theirs = Lanes(image);
    ASSERT_EQ(theirs.size(), lanes.size()) << rendered;
    for (std::size_t k = 0; k < lanes.size(); ++k) {
      EXPECT_NEAR(theirs[k].first, lanes[k].first, 1.0) << rendered << " lane " << k;
      EXPECT_NEAR(theirs[k].second, lanes[k].second, 2.0) << rendered << " lane " << k;
    }
    for (const unsigned char* colour : {blue, red}) {
      const std::vector<std::size_t> ours = TracePixels(png, colour),
                                     drawn = TracePixels(image, colour);
      for (std::size_t k = 0; k < ours.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(drawn[k]), static_cast<double>(ours[k]),
                    0.15 * static_cast<double>(ours[k]) + 20)
            << rendered << " lane " << k;
      }
    }
    // Apart from the edges of glyphs and lines, the pages are the same.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < png.rgb.size(); i += 3) {
      int most = 0;
      for (int k = 0; k < 3; ++k)
        most = std::max(most, std::abs(png.rgb[i + k] - image.rgb[i + k]));
      differ += most > 96;
    }
    EXPECT_LT(static_cast<double>(differ), 0.02 * static_cast<double>(png.rgb.size() / 3))
        << rendered;
  }
  const std::string text = RunTool("pdftotext -layout " + dir + "pdf/plot.pdf -").out;
  for (const char* part : {"vrnx-sim: built-in experiment", "Analog", "sine [V]", "time [s]",
                           "row 1 differential", "3.5"}) {
    EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
  }
}

// More modules than one page holds: one PDF of several pages, each opening.
TEST(VrnxSimPlotFormats, ManyModulesAreOnePdfOfPages) {
  ScratchFolder f;
  f.Write("e.json", ManyDigitalInputsExperiment(8, 1));
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--quiet", "--plot-format", "pdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(f.Exists("vrnx-out/plot-01.pdf"));
  const std::string info = RunTool("pdfinfo " + f.path() + "/vrnx-out/plot.pdf").out;
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info, pages, std::regex(R"(Pages:\s+(\d+))"))) << info;
  EXPECT_GE(std::stoi(pages[1]), 2) << info;
  const std::string text = RunTool("pdftotext " + f.path() + "/vrnx-out/plot.pdf -").out;
  EXPECT_TRUE(Has(text, "(page 1 of " + std::string(pages[1]) + ")")) << text;
  EXPECT_TRUE(Has(text, "(page " + std::string(pages[1]) + " of " + std::string(pages[1]) + ")"));
  EXPECT_EQ(RunTool("pdftoppm -png -r 10 -f " + std::string(pages[1]) + " -singlefile " + f.path() +
                    "/vrnx-out/plot.pdf " + f.path() + "/last")
                .status,
            0);
  EXPECT_GT(DecodePng(f.Read("last.png")).height, 0u);
}

// `vrnx-sim plot` of the results a run saved: from results.h5 the run's own
// plot byte for byte; from the CSV files the same lanes and traces (the CSV
// holds no channel's place and setting, so the legend has its names only).
TEST(VrnxSimReplot, SavedResultsGiveTheRunsOwnPicture) {
  ScratchFolder f;
  ASSERT_EQ(RunVrnxSim(f, {"run", "-q", "--format", "both"}).exitCode, 0);
  const std::string own = f.Read("vrnx-out/plot.png");
  ProcessResult h5 = RunVrnxSim(f, {"plot", "vrnx-out/results.h5", "-o", "h5.png"});
  ASSERT_EQ(h5.exitCode, 0) << h5.err;
  EXPECT_EQ(h5.out, "./h5.png\n");
  EXPECT_TRUE(f.Read("h5.png") == own) << "the plot of results.h5 differs from the run's";
  ProcessResult csv = RunVrnxSim(f, {"plot", "vrnx-out", "-o", "csv.png"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  const Image ours = DecodePng(own), theirs = DecodePng(f.Read("csv.png"));
  ASSERT_EQ(theirs.width, ours.width);
  ASSERT_EQ(theirs.height, ours.height);
  EXPECT_EQ(Lanes(theirs), Lanes(ours));
  // Left of the legend every pixel is the run's.
  std::size_t differ = 0;
  for (uint32_t y = 0; y < ours.height; ++y) {
    for (uint32_t x = 0; x < 1180; ++x)
      differ += std::memcmp(ours.At(x, y), theirs.At(x, y), 3) != 0;
  }
  EXPECT_EQ(differ, 0u);
  // A plot that cannot be written is said as a run's results are, at
  // whichever write it fails (the folder it goes to, or the file), and
  // leaves nothing of itself.
  auto names = [&f] {
    std::vector<std::string> all;
    for (const auto& [name, bytes] : FilesIn(f.path())) all.push_back(name);
    return all;
  };
  for (const char* name : {"full.png", "full.svg", "full.pdf"}) {
    const std::vector<std::string> before = names();
    int n = 1;
    for (; n < 50; ++n) {
      ProcessResult full = RunVrnxSim(f, {"plot", "vrnx-out", "-o", name},
                                      {"", {"VRNX_SIM_FAIL_WRITE=" + std::to_string(n)}});
      if (full.exitCode == 0) break;
      const std::string at = std::string(name) + ", write " + std::to_string(n) + "\n" + full.err;
      ASSERT_EQ(full.exitCode, 4) << at;
      EXPECT_TRUE(full.err.starts_with("vrnx-sim: the plot could not be written: .: ") ||
                  full.err.starts_with(std::string("vrnx-sim: the plot could not be written: ./") +
                                       name + ": "))
          << at;
      EXPECT_TRUE(full.err.ends_with(": No space left on device\n")) << at;
      EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << at;
      EXPECT_FALSE(Has(full.err, ".tmp-")) << at;
      EXPECT_EQ(full.out, "") << at;
      ASSERT_EQ(names(), before) << at;
    }
    EXPECT_LT(n, 50) << name;
    EXPECT_TRUE(f.Exists(name));
  }
}

// A window drawn from the saved results: each of its samples on a column
// of its own, at its value, and the axis over the window alone.
TEST(VrnxSimReplot, AWindowDrawsEverySampleInIt) {
  ScratchFolder f;
  ASSERT_EQ(RunVrnxSim(f, {"run", "-q"}).exitCode, 0);
  ProcessResult r =
      RunVrnxSim(f, {"plot", "vrnx-out", "--from", "1", "--to", "1.5", "-o", "w.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(
      RunVrnxSim(f, {"plot", "vrnx-out", "--from", "1", "--to", "1.5", "-o", "w.svg"}).exitCode, 0);
  const auto [ticks, title] = FirstTimeAxis(SvgLabels(f.Read("w.svg")));
  EXPECT_EQ(ticks, (std::vector<std::string>{"1", "1.05", "1.1", "1.15", "1.2", "1.25", "1.3",
                                             "1.35", "1.4", "1.45", "1.5"}));
  const Image image = DecodePng(f.Read("w.png"));
  const auto lanes = Lanes(image);
  ASSERT_FALSE(lanes.empty());
  const Csv csv = ReadCsv(f.Read("vrnx-out/module01_VRNX_AI.csv"));
  std::vector<std::pair<double, double>> window;  // time, sine
  for (const auto& row : csv.rows) {
    if (row[0] >= 1 && row[0] <= 1.5) window.push_back({row[0], row[1]});
  }
  ASSERT_GE(window.size(), 20u);
  double lo = window[0].second, hi = lo;
  for (const auto& [t, v] : window) lo = std::min(lo, v), hi = std::max(hi, v);
  const double pad = (hi - lo) * 0.08;
  lo -= pad;
  hi += pad;
  const double bucketS = 0.5 / 1024 * (1 + 1e-9);
  const unsigned char blue[3] = {31, 120, 181};
  std::set<int> columns;
  for (const auto& [t, v] : window) {
    const double i = std::floor((t - 1) / bucketS);
    const int x = static_cast<int>(std::floor(150 + (i + 0.5) * bucketS / 0.5 * 1030));
    const double bottom = lanes[0].first + 56;
    const int y = static_cast<int>(std::floor(bottom - (v - lo) / (hi - lo) * 56));
    columns.insert(x);
    bool drawn = false;
    for (int dy = -1; dy <= 1; ++dy) {
      const unsigned char* p = image.At(x, y + dy);
      drawn = drawn || (std::abs(p[0] - blue[0]) < 40 && std::abs(p[1] - blue[1]) < 40 &&
                        std::abs(p[2] - blue[2]) < 40);
    }
    EXPECT_TRUE(drawn) << "the sample at " << t << " s, " << v << " V, at x " << x << " y " << y;
  }
  EXPECT_EQ(columns.size(), window.size()) << "a column each";
}

// Overlaid, a module's channels of one unit share a lane and its legend.
TEST(VrnxSimReplot, OverlayPutsChannelsOfOneUnitOnOneAxis) {
  ScratchFolder f;
  ASSERT_EQ(RunVrnxSim(f, {"run", "-q"}).exitCode, 0);
  struct Case {
    const char* overlay;
    std::size_t lanes;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      // sine, square, noise [V] and temperature; frequency and duty; four
      // lines; the output's drive and line.
      {"unit", 6, {"3 channels", "4 channels", "2 channels", "temperature", "duty"}},
      {"module", 4, {"[V] [°C]", "4 channels", "[Hz] [%]", "2 channels"}},
  };
  for (const Case& c : cases) {
    for (const char* name : {"o.png", "o.svg"}) {
      ProcessResult r = RunVrnxSim(f, {"plot", "vrnx-out", "--overlay", c.overlay, "-o", name});
      ASSERT_EQ(r.exitCode, 0) << c.overlay << r.err;
    }
    EXPECT_EQ(Lanes(DecodePng(f.Read("o.png"))).size(), c.lanes) << c.overlay;
    std::vector<std::string> texts;
    for (const Label& l : SvgLabels(f.Read("o.svg"))) texts.push_back(l.text);
    for (const std::string& label : c.labels) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << c.overlay << label;
    }
    for (const char* legend : {"sine [V]", "noise [V]", "line4 [V]", "out9 line [V]"}) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), legend), texts.end()) << legend;
    }
  }
}

// What plot cannot read or draw is said in one line naming the file.
TEST(VrnxSimReplot, WhatCannotBeReadIsSaid) {
  ScratchFolder f;
  f.Write("notes.txt", "not results\n");
  std::filesystem::create_directories(f.path() + "/empty");
  std::filesystem::create_directories(f.path() + "/bad");
  f.Write("bad/module01_VRNX_AI.csv", "time_s,a [V]\n0.1,1\n0.2,x\n");
  std::filesystem::create_directories(f.path() + "/odd");
  f.Write("odd/module01_VRNX_AI.csv", "when,a [V]\n0.1,1\n");
  std::filesystem::create_directories(f.path() + "/short");
  f.Write("short/module01_VRNX_AI.csv", "time_s,a [V],b [V]\n0.1,1,2\n0.2,3\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string line;
  };
  const Case cases[] = {
      {{"plot", "missing"}, 3, "vrnx-sim: missing: no such file or folder\n"},
      {{"plot", "empty"},
       3,
       "vrnx-sim: empty: holds neither module CSV files nor a results.h5 of a vrnx-sim run\n"},
      {{"plot", "notes.txt"},
       3,
       "vrnx-sim: notes.txt: neither a results folder, a module's CSV file nor an HDF5 file\n"},
      {{"plot", "bad"}, 3, "vrnx-sim: bad/module01_VRNX_AI.csv, line 3: \"x\" is not a number\n"},
      {{"plot", "odd"},
       3,
       "vrnx-sim: odd/module01_VRNX_AI.csv, line 1: not a CSV file vrnx-sim wrote (its header "
       "starts with time_s and a channel)\n"},
      {{"plot", "short"},
       3,
       "vrnx-sim: short/module01_VRNX_AI.csv, line 3: 2 cells where the header has 3\n"},
      {{"plot", "bad", "-o", "plot.gif"},
       2,
       "vrnx-sim: -o plot.gif: the plot's file name ends in .png, .svg or .pdf\n"},
      {{"plot", "bad", "--from", "2", "--to", "1"}, 2, "vrnx-sim: --to 1 is not after --from 2\n"},
      {{"plot", "bad", "--from", "0x10"}, 2, "vrnx-sim: --from 0x10: not a decimal number\n"},
      {{"plot", "bad", "--overlay", "channel"},
       2,
       "vrnx-sim: --overlay: channel not in {unit,module}\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = RunVrnxSim(f, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << Args(c.args) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1).find(c.line.substr(0, c.line.size() - 1)), 0u)
        << Args(c.args) << "\n"
        << r.err;
    EXPECT_EQ(r.out, "") << Args(c.args);
  }
  EXPECT_FALSE(f.Exists("plot.png"));
}

// A window far into a long run reads as the clock of the times it shows,
// with the seconds (and their tenths) its step needs.
TEST(VrnxSimPlotAxis, AWindowFarIntoALongRunReadsAsAClock) {
  struct Case {
    double from, to;
    const char* title;
    std::vector<std::string> first;  // the first ticks
  };
  const Case cases[] = {
      {172800, 172830, "time [d hh:mm:ss]", {"2d 00:00:00", "2d 00:00:05", "2d 00:00:10"}},
      {7200, 7800, "time [h:mm]", {"2:00", "2:01", "2:02"}},
      {7200, 7205, "time [h:mm:ss]", {"2:00:00.0", "2:00:00.5", "2:00:01.0"}},
      {600, 630, "time [m:ss]", {"10:00", "10:05", "10:10"}},
      {100000, 100000.02, "time [h:mm:ss]", {"27:46:40.000", "27:46:40.002"}},
      {200000, 200001, "time [d hh:mm:ss]", {"2d 07:33:20.0", "2d 07:33:20.1"}},
      {0, 4, "time [s]", {"0", "0.5", "1"}},
  };
  for (const Case& c : cases) {
    const vrnxsim::TimeAxis axis = vrnxsim::TimeAxisOf(c.from, c.to);
    EXPECT_EQ(axis.title, c.title) << c.from;
    ASSERT_GE(axis.ticks.size(), c.first.size()) << c.from;
    for (std::size_t k = 0; k < c.first.size(); ++k) {
      EXPECT_EQ(axis.ticks[k].label, c.first[k]) << c.from << " tick " << k;
    }
    EXPECT_GE(axis.ticks.size(), 3u) << c.from;
    EXPECT_LE(axis.ticks.size(), 12u) << c.from;
  }
}
