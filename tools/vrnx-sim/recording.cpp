#include "recording.h"

#include <algorithm>

namespace vrnxsim {

void Series::Add(double t, float v) {
  if (seen++ % stride != 0) return;
  timeS.push_back(t);
  value.push_back(v);
  if (timeS.size() >= kMaxPoints) {
    // Keep every other point and sample half as often from now on.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < timeS.size(); i += 2, ++kept) {
      timeS[kept] = timeS[i];
      value[kept] = value[i];
    }
    timeS.resize(kept);
    value.resize(kept);
    stride *= 2;
  }
}

void InitRecording(ModuleRecording& m) {
  std::size_t n = m.columns.size();
  m.series.assign(n, Series{});
  m.blocks.assign(n, 0);
  m.samples.assign(n, 0);
  m.pending.assign(n, {});
}

std::string HeaderCell(const Column& c) {
  std::string cell = c.name + " [" + c.unit + "]";
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char ch : cell) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

bool OpenCsv(ModuleRecording& m, const std::string& path,
             const std::vector<std::string>& metadata) {
  m.file = std::fopen(path.c_str(), "w");
  if (!m.file) return false;
  for (const std::string& line : metadata) std::fprintf(m.file, "# %s\n", line.c_str());
  std::fputs("time_s", m.file);
  for (const Column& c : m.columns) std::fprintf(m.file, ",%s", HeaderCell(c).c_str());
  std::fputc('\n', m.file);
  std::fflush(m.file);
  return true;
}

void AddBlock(ModuleRecording& m, std::size_t column, double startS, double distanceS,
              std::span<const float> samples) {
  if (column >= m.columns.size()) return;
  m.blocks[column] += 1;
  m.samples[column] += samples.size();
  for (std::size_t j = 0; j < samples.size(); ++j) {
    double t = startS + static_cast<double>(j) * distanceS;
    m.pending[column].emplace_back(t, samples[j]);
    m.series[column].Add(t, samples[j]);
  }
}

void FlushRows(ModuleRecording& m) {
  if (m.pending.empty()) return;
  std::size_t rows = m.pending[0].size();
  for (const auto& p : m.pending) rows = std::min(rows, p.size());
  if (m.file) {
    for (std::size_t r = 0; r < rows; ++r) {
      std::fprintf(m.file, "%.6f", m.pending[0][r].first);
      for (const auto& p : m.pending)
        std::fprintf(m.file, ",%.7g", static_cast<double>(p[r].second));
      std::fputc('\n', m.file);
    }
    std::fflush(m.file);
  }
  m.rowsWritten += rows;
  for (auto& p : m.pending) p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(rows));
}

void CloseCsv(ModuleRecording& m) {
  FlushRows(m);
  if (m.file) std::fclose(m.file);
  m.file = nullptr;
}

}  // namespace vrnxsim
