#include "recording.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "csv_text.h"
#include "results_h5.h"
#include "results_sr.h"

namespace vrnxsim {
namespace {

// Rows reach the file at least this often, so one can watch it grow.
constexpr double kFlushIntervalS = 0.2;

// A steady clock, so setting the system time neither delays nor forces a flush.
double SteadyS() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The bucket from must be the later one in time: first stays that of into, and last is taken from
// from.
void Merge(Envelope::Bucket& into, const Envelope::Bucket& from) {
  if (!from.used) return;
  if (!into.used) {
    into = from;
    return;
  }
  into.min = std::min(into.min, from.min);
  into.max = std::max(into.max, from.max);
  into.last = from.last;
}

}  // namespace

void Envelope::Add(double t, float v, double distanceS) {
  // An infinite time would keep the doubling loop below running forever, and NaN has no bucket.
  if (!std::isfinite(t)) return;
  t = std::max(t, 0.0);
  if (bucketS <= 0) bucketS = distanceS > 0 ? distanceS : 1e-3;
  // With 1 ms buckets the columns end at 1.024 s; a sample at 1.5 s doubles the buckets to 2 ms,
  // ending at 2.048 s.
  while (t >= EndS()) {
    for (std::size_t i = 0; i < kColumns / 2; ++i) {
      // Merging in place works because bucket i is written only after 2i and 2i+1, which are never
      // below i, have been read.
      Bucket merged = buckets[2 * i];
      Merge(merged, buckets[2 * i + 1]);
      buckets[i] = merged;
    }
    std::fill(buckets.begin() + kColumns / 2, buckets.end(), Bucket{});
    bucketS *= 2;
  }
  // The min catches a quotient that rounds up to kColumns for a time just below the end.
  Bucket& b = buckets[std::min(static_cast<std::size_t>(t / bucketS), kColumns - 1)];
  Merge(b, Bucket{v, v, v, v, true});
  samples += 1;
}

void InitRecording(ModuleRecording& m) {
  std::size_t n = m.columns.size();
  m.envelopes.assign(n, Envelope{});
  m.blocks.assign(n, 0);
  m.samples.assign(n, 0);
  m.clipped.assign(n, 0);
  m.pending.assign(n, {});
  m.enveloped.assign(n, 0);
  m.coveredS.assign(n, -std::numeric_limits<double>::infinity());
}

std::string HeaderCell(const Column& c) {
  std::string cell = c.name + " [" + c.unit + "]";
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char ch : cell) {
    // A quote inside a quoted cell is doubled, so a"b [V] becomes "a""b [V]".
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

bool OpenCsv(ModuleRecording& m, const std::string& path,
             const std::vector<std::string>& metadata) {
  if (!OpenOutput(m.file, path)) return false;
  // The rows' text takes a chunk before it is written: room for it at once,
  // so that it is not copied and its pages not faulted in again as it grows.
  m.text.reserve(ModuleRecording::kChunkBytes + ModuleRecording::kChunkBytes / 4);
  std::string head;
  if (m.metadataLines) {
    for (const std::string& line : metadata) head += "# " + line + "\n";
    for (const std::string& line : m.notes) head += "# " + line + "\n";
  }
  head += "time_s";
  for (const Column& c : m.columns) head += "," + HeaderCell(c);
  head += "\n";
  m.lastFlushS = SteadyS();
  return WriteOutput(m.file, head) && FlushOutput(m.file);
}

namespace {
// Time stamps are sums of a start and multiples of a distance: a sample
// meant to be at the end sits within a nanosecond of it.
constexpr double kStampSlackS = 1e-9;
}  // namespace

bool WantsSample(const ModuleRecording& m, std::size_t column, double t) {
  if (m.sampleLimit > 0 && m.samples[column] >= m.sampleLimit) return false;
  return t < m.untilS - kStampSlackS;
}

std::size_t AddBlock(ModuleRecording& m, std::size_t column, double startS, double distanceS,
                     std::span<const float> samples) {
  if (column >= m.columns.size()) return 0;
  const double n = static_cast<double>(samples.size());
  m.coveredS[column] = std::max(m.coveredS[column], startS + n * distanceS);
  std::size_t kept = 0;
  while (kept < samples.size() &&
         WantsSample(m, column, startS + static_cast<double>(kept) * distanceS)) {
    ++kept;
    m.samples[column] += 1;
  }
  if (kept == 0) return 0;
  m.blocks[column] += 1;
  if (m.distanceS <= 0) m.distanceS = distanceS;
  if (column == 0 && std::isnan(m.firstS)) m.firstS = startS;
  // The envelope takes the samples when they are formatted (FormatRows), on
  // the thread that formats; its stretch is the distance of the first
  // sample at a real time, as if it took them here.
  Envelope& env = m.envelopes[column];
  for (std::size_t j = 0; j < kept; ++j) {
    double t = startS + static_cast<double>(j) * distanceS;
    m.pending[column].emplace_back(t, samples[j]);
    if (env.bucketS <= 0 && std::isfinite(t)) env.bucketS = distanceS > 0 ? distanceS : 1e-3;
  }
  return kept;
}

void FeedEnvelope(ModuleRecording& m, std::size_t column) {
  const auto& p = m.pending[column];
  for (std::size_t k = m.enveloped[column]; k < p.size(); ++k) {
    m.envelopes[column].Add(p[k].first, p[k].second, m.envelopes[column].bucketS);
  }
  m.enveloped[column] = p.size();
}

namespace {

// The envelopes take every sample added since they last did.
void FeedEnvelopes(ModuleRecording& m) {
  for (std::size_t c = 0; c < m.pending.size(); ++c) FeedEnvelope(m, c);
}

}  // namespace

std::size_t CompleteRows(const ModuleRecording& m) {
  if (m.pending.empty()) return 0;
  std::size_t rows = m.pending[0].size();
  for (const auto& p : m.pending) rows = std::min(rows, p.size());
  return rows;
}

void FormatRowRange(const ModuleRecording& m, std::size_t first, std::size_t last,
                    std::vector<float>& row, std::string& text) {
  row.resize(m.pending.size());
  for (std::size_t r = first; r < last; ++r) {
    for (std::size_t c = 0; c < m.pending.size(); ++c) row[c] = m.pending[c][r].second;
    AppendRow(text, m.pending[0][r].first, row);
  }
}

void FormatRows(ModuleRecording& m) {
  if (m.pending.empty()) return;
  FeedEnvelopes(m);
  const std::size_t rows = CompleteRows(m);
  if (m.file.file) FormatRowRange(m, m.formattedRows, rows, m.row, m.text);
  m.formattedRows = rows;
}

bool FlushDue(const ModuleRecording& m) { return SteadyS() - m.lastFlushS >= kFlushIntervalS; }

bool FlushRows(ModuleRecording& m) {
  if (m.pending.empty()) return true;
  FormatRows(m);
  const std::size_t rows = m.formattedRows;
  bool ok = true;
  if (m.file.file) {
    const double now = SteadyS();
    const bool due = now - m.lastFlushS >= kFlushIntervalS;
    if (!m.text.empty() && (due || m.text.size() >= ModuleRecording::kChunkBytes)) {
      ok = WriteOutput(m.file, m.text);
      m.text.clear();
    }
    if (ok && due) {
      ok = FlushOutput(m.file);
      m.lastFlushS = now;
    }
  }
  if (m.hdf5) ok = AppendHdf5Rows(*m.hdf5, m, rows) && ok;
  if (m.sr) ok = AppendSrRows(*m.sr, m.pending, rows, m.distanceS) && ok;
  m.rowsWritten += rows;
  for (std::size_t c = 0; c < m.pending.size(); ++c) {
    auto& p = m.pending[c];
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(rows));
    m.enveloped[c] -= rows;
  }
  m.formattedRows = 0;
  return ok;
}

bool CloseCsv(ModuleRecording& m) {
  if (!m.file.file) {
    FeedEnvelopes(m);  // the plot still shows every sample
    return false;
  }
  bool ok = FlushRows(m);
  // FlushRows may leave text that is neither a full chunk nor due; it is written here.
  if (ok && !m.text.empty()) ok = WriteOutput(m.file, m.text);
  m.text.clear();
  // The close comes first in the expression, so the file is closed after a failed write too.
  return CloseOutput(m.file) && ok;
}

}  // namespace vrnxsim
