// The CSV text of vrnx-sim's rows: every sample reads back as the float it
// was, time stamps read as "%.6f" wrote them, rows reach the file in big
// chunks and all of them by the close.
#include "csv_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "recording.h"

namespace {

float ReadBack(const std::string& text) {
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << text;
  return v;
}

void ExpectRoundTrip(float v) {
  std::string text;
  vrnxsim::AppendSample(text, v);
  EXPECT_EQ(std::bit_cast<uint32_t>(ReadBack(text)), std::bit_cast<uint32_t>(v)) << text;
}

TEST(CsvText, EverySampleReadsBackAsTheSameFloat) {
  const float cases[] = {0.0f,
                         -0.0f,
                         0.1f,
                         std::nextafter(0.1f, 1.0f),  // "%.7g" writes both as 0.1
                         1.0f / 3.0f,
                         -4.99999952f,
                         5.0f,
                         123456789.0f,
                         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::lowest(),
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
  for (float v : cases) ExpectRoundTrip(v);
  // And a spread over every exponent and sign: each 65537th bit pattern.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65537) {
    const float v = std::bit_cast<float>(static_cast<uint32_t>(bits));
    if (!std::isnan(v)) ExpectRoundTrip(v);
  }
}

TEST(CsvText, TimeStampsAreWrittenAsBeforeWithSixDecimals) {
  std::vector<double> cases = {0.0, -0.0, 0.91, 2.91, 600.0, 1e-7, 0.0000005, 123456.789012345};
  // Start times as the hand-out makes them: offset plus delivered samples times the period.
  for (int k = 0; k < 5000; k += 7) cases.push_back(0.9 + 0.01 + k * 0.0125);
  for (double t : cases) {
    std::string text;
    vrnxsim::AppendTime(text, t);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.6f", t);
    EXPECT_EQ(text, expected);
  }
}

TEST(CsvText, ARowIsTheTimeThenTheSamplesCommaSeparated) {
  std::string text;
  const std::vector<float> samples = {0.1f, -2.0f, 5.0f};
  vrnxsim::AppendRow(text, 1.5, samples);
  vrnxsim::AppendRow(text, 1.6, std::vector<float>{});
  EXPECT_EQ(text, "1.500000,0.1,-2,5\n1.600000\n");
}

// Rows wait in the recording until they make a chunk (or the flush interval
// passed), and every row is in the file when it is closed.
TEST(CsvText, RowsReachTheFileInBigChunksAndAllAtTheClose) {
  // Named per process: test programs of other builds may run at the same time.
  const std::string path =
      ::testing::TempDir() + "csv_text_chunks-" + std::to_string(getpid()) + ".csv";
  vrnxsim::ModuleRecording m;
  for (int c = 0; c < 16; ++c) m.columns.push_back({"c" + std::to_string(c), "V", "", ""});
  vrnxsim::InitRecording(m);
  ASSERT_TRUE(vrnxsim::OpenCsv(m, path, {"bench"}));
  const auto header = std::filesystem::file_size(path);
  m.lastFlushS = 1e300;  // never due by time in this test

  const std::vector<float> block(100, 0.25f);
  uint64_t rows = 0;
  while (m.text.size() + 20000 < vrnxsim::ModuleRecording::kChunkBytes) {
    for (std::size_t c = 0; c < 16; ++c) vrnxsim::AddBlock(m, c, rows * 0.1, 0.1, block);
    rows += block.size();
    ASSERT_TRUE(vrnxsim::FlushRows(m));
    ASSERT_EQ(std::filesystem::file_size(path), header) << "written before a chunk was full";
  }
  while (!m.text.empty()) {
    for (std::size_t c = 0; c < 16; ++c) vrnxsim::AddBlock(m, c, rows * 0.1, 0.1, block);
    rows += block.size();
    ASSERT_TRUE(vrnxsim::FlushRows(m));
  }
  EXPECT_GT(std::filesystem::file_size(path), vrnxsim::ModuleRecording::kChunkBytes / 2);
  for (std::size_t c = 0; c < 16; ++c) vrnxsim::AddBlock(m, c, rows * 0.1, 0.1, block);
  rows += block.size();
  ASSERT_TRUE(vrnxsim::CloseCsv(m));

  std::ifstream in(path);
  std::string line;
  uint64_t lines = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("time_s", 0) == 0) continue;
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 16) << line;
    ++lines;
  }
  EXPECT_EQ(lines, rows);
  EXPECT_EQ(m.rowsWritten, rows);
  std::filesystem::remove(path);
}

}  // namespace
