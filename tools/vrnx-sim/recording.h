// What the modules delivered during a run: per module one CSV file, its rows
// formatted as the blocks arrive and written in big chunks, and per channel
// the envelope the plot draws. Memory stays the same however long the run.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "output_file.h"

namespace vrnxsim {

struct Hdf5Module;  // results_h5.h
struct SrModule;    // results_sr.h

struct Column {
  std::string name;     // the channel name
  std::string unit;     // the unit of the values: V, °C, Hz, count, %
  std::string place;    // e.g. "row 3 differential", "counter 2", "line 9"
  std::string setting;  // e.g. "+/- 5.00 V", "Frequency", "input"
  // VRNX_AI: the range's limits, where the units clip its values.
  bool clips = false;
  double low = 0.0;
  double high = 0.0;
};

// A channel for the plot: the smallest, largest, first and last value in
// each of kColumns equal stretches of time from 0. When a sample falls past
// the last stretch, neighbours merge and each stretch covers twice the time,
// so the run always fills between half and all of the columns.
struct Envelope {
  static constexpr std::size_t kColumns = 1024;
  struct Bucket {
    float min = 0, max = 0, first = 0, last = 0;
    bool used = false;
  };
  std::array<Bucket, kColumns> buckets{};
  double bucketS = 0.0;  // 0: no sample yet
  double originS = 0.0;  // the time the first stretch starts at; Add takes times from it
  uint64_t samples = 0;
  void Add(double t, float v, double distanceS);
  double EndS() const { return bucketS * static_cast<double>(kColumns); }
};

struct ModuleRecording {
  std::string label;               // module name, or class and number
  std::string moduleClass;         // VRNX_AI ...
  std::string unit;                // the unit's device name
  std::string fileName;            // CSV file name within the output folder; "-": standard output
  bool metadataLines = true;       // the '#' lines above the header
  Hdf5Module* hdf5 = nullptr;      // the module's group in results.h5, if written
  SrModule* sr = nullptr;          // the module's channels in run.sr, if written
  std::vector<std::string> notes;  // '#' lines of this module only
  std::vector<Column> columns;
  std::vector<Envelope> envelopes;
  std::vector<uint64_t> blocks;   // per column: blocks delivered
  std::vector<uint64_t> samples;  // per column: samples delivered
  std::vector<uint64_t> clipped;  // per column: samples at a limit of the range
  uint64_t rowsWritten = 0;
  double distanceS = 0.0;  // between two samples, as the first block gave it
  // What the run asked for: the samples stamped before untilS, and at most
  // sampleLimit of them per column (0: no limit); the rest of a block is cut.
  double untilS = std::numeric_limits<double>::infinity();
  uint64_t sampleLimit = 0;
  std::vector<double> coveredS;  // per column: the time its blocks reached, kept or not
  double firstS = std::numeric_limits<double>::quiet_NaN();  // the first kept sample's time

  // Samples of each column not yet written as a row; a row is written once
  // every column has its sample, the time taken from the first column.
  std::vector<std::deque<std::pair<double, float>>> pending;
  std::vector<float> row;              // the row being formatted, kept from block to block
  std::vector<std::size_t> enveloped;  // per column: pending samples the envelope has
  std::size_t formattedRows = 0;       // pending rows already in text
  OutputFile file;
  // Rows formatted but not yet written: they go to the file as a chunk of
  // kChunkBytes, or when they waited the flush interval.
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  std::string text;
  double lastFlushS = 0.0;
};

// Sets up the columns' counters; nothing is opened yet.
void InitRecording(ModuleRecording& m);
// Opens the CSV file and writes the '#' metadata lines and the header; false
// on a failed write (FirstWriteFailure).
bool OpenCsv(ModuleRecording& m, const std::string& path, const std::vector<std::string>& metadata);
// One block of one column: start time, sample distance and its samples.
// The samples kept, from the first on: those before untilS and within
// sampleLimit.
std::size_t AddBlock(ModuleRecording& m, std::size_t column, double startS, double distanceS,
                     std::span<const float> samples);
// Whether a sample of this column stamped t would still be kept.
bool WantsSample(const ModuleRecording& m, std::size_t column, double t);
// Formats the complete rows not formatted yet into the module's text and
// gives the envelopes every sample since the last call; the rows stay
// pending until FlushRows. Touches nothing but m, so modules can be
// formatted side by side.
void FormatRows(ModuleRecording& m);
// The pieces of FormatRows, for one module's rows formatted side by side:
// the rows every column has, the column's envelope given the samples since
// its last call (touches only that column), and the text of rows first ...
// last - 1 appended to text (reads m only; row is the caller's scratch).
// The texts go into m.text in order, then formattedRows is the last row.
std::size_t CompleteRows(const ModuleRecording& m);
void FeedEnvelope(ModuleRecording& m, std::size_t column);
void FormatRowRange(const ModuleRecording& m, std::size_t first, std::size_t last,
                    std::vector<float>& row, std::string& text);
// True when the next FlushRows hands the rows to the system: they have
// waited the flush interval (always without a CSV file).
bool FlushDue(const ModuleRecording& m);
// Formats every complete row; writes them when they make a chunk, and hands
// them to the system a few times a second; adds them to results.h5.
bool FlushRows(ModuleRecording& m);
bool CloseCsv(ModuleRecording& m);

// A CSV header cell: the channel name with its unit, quoted when needed.
std::string HeaderCell(const Column& c);

}  // namespace vrnxsim
