#include "results.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "experiment.h"

namespace vrnxsim {
namespace fs = std::filesystem;

namespace {
// Marks a folder as vrnx-sim results, so that only such a folder is ever
// replaced wholesale.
constexpr const char* kMarker = ".vrnx-sim";
}  // namespace

std::string PrepareOutputFolder(const std::string& target, OutputFolder& out) {
  std::error_code ec;
  fs::path t(target);
  if (fs::exists(t, ec)) {
    if (!fs::is_directory(t, ec)) return target + " exists and is not a folder";
    bool empty = fs::is_empty(t, ec);
    if (!empty && !fs::exists(t / kMarker, ec)) {
      return target + " holds files that are not vrnx-sim results; choose another --out";
    }
  }
  out.target = target;
  fs::path parent = t.has_parent_path() ? t.parent_path() : fs::path(".");
  out.staging =
      (parent / ("." + t.filename().string() + ".tmp-" + std::to_string(getpid()))).string();
  fs::remove_all(out.staging, ec);
  if (!fs::create_directories(out.staging, ec)) {
    return "cannot make " + out.staging + ": " + ec.message();
  }
  std::ofstream(fs::path(out.staging) / kMarker) << "vrnx-sim "
                                                 << "results\n";
  return "";
}

std::string CommitOutputFolder(const OutputFolder& folder) {
  std::error_code ec;
  fs::remove_all(folder.target, ec);
  if (ec) return "cannot replace " + folder.target + ": " + ec.message();
  fs::rename(folder.staging, folder.target, ec);
  if (ec) return "cannot rename " + folder.staging + " to " + folder.target + ": " + ec.message();
  return "";
}

void DiscardOutputFolder(const OutputFolder& folder) {
  std::error_code ec;
  if (!folder.staging.empty()) fs::remove_all(folder.staging, ec);
}

std::string FormatMessage(const ShownMessage& m) {
  std::string out = "message box \"" + m.title + "\":\n";
  std::string line;
  for (std::size_t i = 0; i <= m.text.size(); ++i) {
    char c = i < m.text.size() ? m.text[i] : '\n';
    if (c == '\r') continue;
    if (c == '\n') {
      out += "    " + line + "\n";
      line.clear();
    } else {
      line += c;
    }
  }
  return out;
}

std::string FormatRate(double periodMs, int rateUnit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%1.4f %s", RateInUnit(periodMs, rateUnit),
                kRateUnitTexts[rateUnit & 3]);
  return buf;
}

namespace {
std::string Pad(const std::string& s, std::size_t width) {
  // Width in characters, counting UTF-8 continuation bytes as nothing.
  std::size_t shown = 0;
  for (unsigned char c : s) shown += (c & 0xC0) != 0x80;
  return s + std::string(width > shown ? width - shown : 0, ' ');
}
std::size_t Shown(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

std::string FormatSummary(const SummaryInput& in) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"module", "class", "unit", "channel", "place", "setting", "blocks", "samples"});
  for (const ModuleRecording* m : in.modules) {
    for (std::size_t c = 0; c < m->columns.size(); ++c) {
      const Column& col = m->columns[c];
      rows.push_back({c == 0 ? m->label : "", c == 0 ? m->moduleClass : "", c == 0 ? m->unit : "",
                      col.name + " [" + col.unit + "]", col.place, col.setting,
                      std::to_string(m->blocks[c]), std::to_string(m->samples[c])});
    }
  }
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& r : rows) {
    for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], Shown(r[i]));
  }
  std::string out;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::string line;
    for (std::size_t i = 0; i < rows[k].size(); ++i) {
      line += (i ? "  " : "") + Pad(rows[k][i], i + 1 < rows[k].size() ? width[i] : 0);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    if (k == 0) {
      std::size_t total = 0;
      for (std::size_t w : width) total += w + 2;
      out += std::string(total - 2, '-') + "\n";
    }
  }
  out += "\nrate requested: " + FormatRate(in.rate.requestedPeriodMs, in.rate.rateUnit);
  char period[64];
  std::snprintf(period, sizeof period, " (period %.4f ms)", in.rate.requestedPeriodMs);
  out += period;
  out += "\nrate achieved:  ";
  if (in.rate.achievedPeriodMs > 0) {
    std::snprintf(period, sizeof period, " (period %.4f ms)", in.rate.achievedPeriodMs);
    out += FormatRate(in.rate.achievedPeriodMs, in.rate.rateUnit) + period;
  } else {
    out += "not configured";
  }
  out += "\nblock size:     " + std::to_string(in.rate.blockSize) + " scans";
  char time[64];
  std::snprintf(time, sizeof time, "%.3f s", in.experimentTimeS);
  out += "\nexperiment time: " + std::string(time);
  uint64_t total = 0;
  for (const ModuleRecording* m : in.modules) {
    for (uint64_t n : m->samples) total += n;
  }
  char wall[96];
  std::snprintf(wall, sizeof wall, "%.3f s, %.0f samples per second", in.wallTimeS,
                in.wallTimeS > 0 ? static_cast<double>(total) / in.wallTimeS : 0.0);
  out += "\nwall time:      " + std::string(wall);
  out += "\nmessages shown: " + std::to_string(in.messagesShown);
  out += "\noutcome:        " + in.outcome + "\n";
  return out;
}

double WallClockS() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void StartProgress(Progress& p) {
  p.enabled = isatty(STDERR_FILENO) == 1;
  p.wallStartS = WallClockS();
  p.lastDrawS = -1.0;
  p.drawn = false;
}

void UpdateProgress(Progress& p, double experimentTimeS, uint64_t blocks, uint64_t samples,
                    uint64_t overruns) {
  if (!p.enabled) return;
  double now = WallClockS();
  if (now - p.wallStartS < 1.0 || now - p.lastDrawS < 0.1) return;
  p.lastDrawS = now;
  p.drawn = true;
  std::fprintf(stderr,
               "\r  experiment time %9.2f s   blocks %8llu   samples %10llu   overruns %llu ",
               experimentTimeS, static_cast<unsigned long long>(blocks),
               static_cast<unsigned long long>(samples), static_cast<unsigned long long>(overruns));
  std::fflush(stderr);
}

void EndProgress(Progress& p) {
  if (p.enabled && p.drawn) std::fputs("\n", stderr);
  p.drawn = false;
}

}  // namespace vrnxsim
