// The rows of runs large enough that vrnx-sim holds blocks and formats a
// module's rows in pieces: every scan once and in order, each column with
// its own channel's values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;

namespace {

// Takes the rows firstRow to firstRow + channels - 1, one channel a row: {17, 3} holds rows 17, 18
// and 19. Modules of one case must not share a row, and none may go past row 30, the last that
// gets a signal below.
struct Module {
  int firstRow;
  int channels;
};

// One unit whose row r reads r / 10 V, the modules on its rows, at 100 Hz.
std::string Experiment(const std::vector<Module>& modules, int blockSize, int samples) {
  std::string analog, placed;
  for (int r = 1; r <= 30; ++r) {
    analog += std::string(r > 1 ? "," : "") + R"({"row": )" + std::to_string(r) +
              R"(, "signal": {"kind": "constant", "value": )" + std::to_string(r / 10.0) + "}}";
  }
  for (const Module& m : modules) {
    std::string channels;
    // The channel's name carries its row, so a failure that prints the header cell tells which
    // input the column should hold.
    for (int r = m.firstRow; r < m.firstRow + m.channels; ++r) {
      channels += std::string(r > m.firstRow ? "," : "") + R"({"name": "r)" + std::to_string(r) +
                  R"(", "row": )" + std::to_string(r) + "}";
    }
    placed += std::string(placed.empty() ? "" : ",") + R"({"class": "VRNX_AI", "channels": [)" +
              channels + "]}";
  }
  return R"({"units": [{"name": "VRNX000001", "analog": [)" + analog + R"(]}], "modules": [)" +
         placed + R"(], "acquisition": {"rate": 100, "block_size": )" + std::to_string(blockSize) +
         R"(}, "run": {"samples": )" + std::to_string(samples) + R"(, "speed": "fast"}})";
}

TEST(VrnxSimRows, EveryScanOnceInOrderInItsOwnColumns) {
  struct Case {
    const char* what;
    std::vector<Module> modules;
    int blockSize;
    int samples;
  };
  const Case cases[] = {
      {"one module of 16 channels, blocks of 100", {{1, 16}}, 100, 6000},
      {"blocks of 7, a last block part", {{1, 16}}, 7, 5003},
      {"a large module beside a small one", {{1, 16}, {17, 3}}, 100, 9000},
      {"two modules of 15 channels, blocks of 1000", {{1, 15}, {16, 15}}, 1000, 4000},
  };
  for (const Case& c : cases) {
    ScratchFolder f;
    f.Write("e.json", Experiment(c.modules, c.blockSize, c.samples));
    const ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--no-plot"});
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.err;
    const auto files = CsvFiles(f.path() + "/vrnx-out");
    ASSERT_EQ(files.size(), c.modules.size()) << c.what;
    // The files are matched to the modules by position, so the order CsvFiles gives must be the
    // order of the modules in the experiment.
    auto file = files.begin();
    for (const Module& m : c.modules) {
      const Csv csv = ReadCsv((file++)->second);
      ASSERT_EQ(csv.header.size(), static_cast<std::size_t>(m.channels) + 1) << c.what;
      // The run stops in the block that brings the last sample asked for.
      ASSERT_GE(csv.rows.size(), static_cast<std::size_t>(c.samples)) << c.what;
      // For 5003 samples in blocks of 7 this admits 5003 to 5009 rows, so a whole extra block
      // fails.
      ASSERT_LT(csv.rows.size(), static_cast<std::size_t>(c.samples + c.blockSize)) << c.what;
      const double t0 = csv.rows[0][0];
      for (std::size_t k = 0; k < csv.rows.size(); ++k) {
        const std::vector<double>& row = csv.rows[k];
        ASSERT_EQ(row.size(), csv.header.size()) << c.what << ", row " << k;
        // Times are measured from the first row, not from the row before: a scan lost or written
        // twice moves the later rows by 0.01 s, far past the tolerance.
        ASSERT_NEAR(row[0], t0 + 0.01 * static_cast<double>(k), 2e-6) << c.what << ", row " << k;
        for (int ch = 0; ch < m.channels; ++ch) {
          // Row 17 must read 1.7. Neighbouring rows differ by 0.1 V, a thousand times the
          // tolerance, so swapped columns or values of another module are caught.
          ASSERT_NEAR(row[static_cast<std::size_t>(ch) + 1], (m.firstRow + ch) / 10.0, 1e-4)
              << c.what << ", row " << k << ", " << csv.header[static_cast<std::size_t>(ch) + 1];
        }
      }
    }
  }
}

}  // namespace
