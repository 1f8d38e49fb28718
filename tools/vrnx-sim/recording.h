// What the modules delivered during a run: per module one CSV file, written
// and flushed block by block, and the thinned-out series the plot draws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace vrnxsim {

struct Column {
  std::string name;     // the channel name
  std::string unit;     // V, mV, °C, Hz, count, %
  std::string place;    // e.g. "row 3 differential", "counter 2", "line 9"
  std::string setting;  // e.g. "+/- 5.00 V", "Frequency", "input"
};

// A channel's samples for the plot, thinned to at most kMaxPoints by keeping
// every stride-th sample; the stride doubles whenever the series is full.
struct Series {
  static constexpr std::size_t kMaxPoints = 8192;
  std::vector<double> timeS;
  std::vector<float> value;
  uint64_t stride = 1;
  uint64_t seen = 0;
  void Add(double t, float v);
};

struct ModuleRecording {
  std::string label;        // module name, or class and number
  std::string moduleClass;  // VRNX_AI ...
  std::string unit;         // the unit's device name
  std::string fileName;     // CSV file name within the output folder
  std::vector<Column> columns;
  std::vector<Series> series;
  std::vector<uint64_t> blocks;   // per column: blocks delivered
  std::vector<uint64_t> samples;  // per column: samples delivered
  uint64_t rowsWritten = 0;

  // Samples of each column not yet written as a row; a row is written once
  // every column has its sample, the time taken from the first column.
  std::vector<std::deque<std::pair<double, float>>> pending;
  std::FILE* file = nullptr;
};

// Sets up the columns' counters; nothing is opened yet.
void InitRecording(ModuleRecording& m);
// Opens the CSV file and writes the '#' metadata lines and the header.
bool OpenCsv(ModuleRecording& m, const std::string& path, const std::vector<std::string>& metadata);
// One block of one column: start time, sample distance and its samples.
void AddBlock(ModuleRecording& m, std::size_t column, double startS, double distanceS,
              std::span<const float> samples);
// Writes every complete row and flushes the file.
void FlushRows(ModuleRecording& m);
void CloseCsv(ModuleRecording& m);

// A CSV header cell: the channel name with its unit, quoted when needed.
std::string HeaderCell(const Column& c);

}  // namespace vrnxsim
