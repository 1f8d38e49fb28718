#include "results.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "durable_file.h"
#include "experiment.h"
#include "output_file.h"
#include "provenance.h"
#include "results_lock.h"
#include "results_swap.h"
#include "summary_table.h"

namespace vrnxsim {
namespace fs = std::filesystem;

namespace {
// Marks a folder as vrnx-sim results, so that only such a folder is ever
// replaced wholesale.
constexpr const char* kMarker = kResultsMarker;

// The files a run writes; a results folder holding anything else holds a
// user's work and is never replaced.
bool IsResultFile(const std::string& name) {
  auto has = [&](const char* prefix, const char* suffix) {
    const std::size_t p = std::strlen(prefix), q = std::strlen(suffix);
    return name.size() >= p + q && name.compare(0, p, prefix) == 0 &&
           name.compare(name.size() - q, q, suffix) == 0;
  };
  return name == kMarker || name == "summary.txt" || name == "messages.txt" ||
         name == "results.h5" || name == "run.sr" || has("module", ".csv") || has("plot", ".png") ||
         has("plot", ".svg") || name == "plot.pdf";
}

// Why the folder may not be replaced, or empty.
std::string ForeignContent(const fs::path& folder) {
  std::error_code ec;
  // An empty folder has nothing to lose, so it needs no marker.
  if (fs::is_empty(folder, ec)) return "";
  if (!fs::exists(folder / kMarker, ec)) return "it holds files vrnx-sim did not write";
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // A subfolder counts as foreign whatever its name, because the removal later is recursive.
    if (!e.is_regular_file(ec) || !IsResultFile(name)) {
      return "it holds " + name + ", which vrnx-sim did not write";
    }
  }
  // A folder that cannot be opened gives a loop without entries; only ec tells it from one holding
  // just results.
  return ec ? "it cannot be read: " + ec.message() : "";
}

bool ProcessIsGone(long pid) {
  // Signal 0 delivers nothing and only tests whether the process exists. Failing with EPERM means
  // it exists under another user, so only ESRCH counts as gone. Zero and negative numbers would
  // address process groups, hence the first test.
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Staging and set-aside folders of runs that died before they could tidy up:
// ".NAME.tmp-PID" and ".NAME.old-PID" whose process is gone.
void RemoveStaleFolders(const fs::path& parent, const std::string& name) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(parent, ec)) {
    const std::string entry = e.path().filename().string();
    for (const char* kind : {".tmp-", ".old-"}) {
      const std::string prefix = "." + name + kind;
      if (entry.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = entry.substr(prefix.size());
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      if (!ProcessIsGone(std::strtol(digits.c_str(), nullptr, 10))) continue;
      if (!ForeignContent(e.path()).empty()) continue;
      std::error_code rm;
      // A run that died between its two renames left the previous results
      // set aside: they go back, they are the only copy.
      if (kind[1] == 'o' && !fs::exists(parent / name, rm)) {
        fs::rename(e.path(), parent / name, rm);
        SyncFolder(parent.string());
      } else {
        fs::remove_all(e.path(), rm);
      }
    }
  }
}

// A folder beside the target (staging, set aside) named from where the user
// named the target: ".vrnx-out.old-PID" for "vrnx-out".
std::string ShownBeside(const OutputFolder& folder, const std::string& beside) {
  fs::path shown = folder.shown;
  if (!shown.has_filename()) shown = shown.parent_path();
  return (shown.parent_path() / fs::path(beside).filename()).string();
}

}  // namespace

std::string PrepareOutputFolder(const std::string& target, OutputFolder& out) {
  std::error_code ec;
  // "DIR/", "./DIR" and "." name the same folder as "DIR" and the current one.
  fs::path t = fs::weakly_canonical(fs::absolute(target, ec), ec);
  if (ec) return target + ": " + ec.message();
  if (!t.has_filename()) t = t.parent_path();
  const fs::path here = fs::weakly_canonical(fs::current_path(ec), ec);
  if (t == here) return target + " is the current folder; give --out a folder of its own";
  if (std::mismatch(t.begin(), t.end(), here.begin(), here.end()).first == t.end()) {
    return target + " holds the current folder; give --out a folder of its own";
  }
  if (fs::exists(t, ec)) {
    if (!fs::is_directory(t, ec)) return target + " exists and is not a folder";
    if (std::string why = ForeignContent(t); !why.empty()) {
      return target + " is not replaced: " + why + "; choose another --out";
    }
  }
  const fs::path parent = t.parent_path();
  const std::string name = t.filename().string();
  fs::create_directories(parent, ec);
  // Before anything beside the target is touched: another run's staging
  // folder is not stale while that run is alive.
  if (std::string busy = LockResultsFolder(parent.string(), name, target); !busy.empty()) {
    return busy;
  }
  if (FirstWriteFailure()) return "";
  RemoveStaleFolders(parent, name);
  out.target = t.string();
  out.shown = target;
  out.staging = (parent / ("." + name + ".tmp-" + std::to_string(getpid()))).string();
  out.old = (parent / ("." + name + ".old-" + std::to_string(getpid()))).string();
  fs::remove_all(out.staging, ec);
  // A failure names the folder the user gave, not the staging or set-aside
  // one beside it, nor its absolute path.
  for (const std::string* actual : {&out.staging, &out.old, &out.target})
    ShowPathAs(*actual, out.shown);
  if (!MakeOutputFolder(out.staging)) return "";
  WriteWholeFile((fs::path(out.staging) / kMarker).string(), "vrnx-sim results\n");
  return "";
}

bool CommitOutputFolder(const OutputFolder& folder) {
  std::error_code ec;
  if (FirstWriteFailure()) return false;
  const bool replacing = fs::exists(folder.target, ec);
  if (replacing) {
    // The user may have put a file into the old results while the run went on.
    if (std::string why = ForeignContent(folder.target); !why.empty()) {
      std::fprintf(stderr, "vrnx-sim: %s is not replaced: %s; the new results stay in %s\n",
                   folder.shown.c_str(), why.c_str(), ShownBeside(folder, folder.staging).c_str());
      return false;
    }
  }
  std::string previous;  // where the previous results are once the new ones are in place
  if (!PutResultsInPlace(folder.staging, folder.target, folder.old, replacing, previous)) {
    return false;
  }
  // The new results are whole and in place whatever happens now; what could
  // not be removed is said once, and the next run into the folder removes it.
  if (std::string why = replacing ? RemoveOutputFolder(previous) : ""; !why.empty()) {
    std::fprintf(stderr,
                 "vrnx-sim: the new results are in %s; the previous ones could not be removed: "
                 "%s: %s (the next run into %s removes them)\n",
                 folder.shown.c_str(), ShownBeside(folder, previous).c_str(), why.c_str(),
                 folder.shown.c_str());
  }
  return true;
}

void DiscardOutputFolder(const OutputFolder& folder) {
  if (folder.staging.empty()) return;
  if (std::string why = RemoveOutputFolder(folder.staging); !why.empty()) {
    std::fprintf(stderr,
                 "vrnx-sim: the unfinished results could not be removed: %s: %s (the next run "
                 "into %s removes them)\n",
                 ShownBeside(folder, folder.staging).c_str(), why.c_str(), folder.shown.c_str());
  }
}

std::string FormatMessage(const ShownMessage& m) {
  std::string out = "message box \"" + m.title + "\":\n";
  std::string line;
  // Runs one step past the end, where a made-up newline puts out the last line. "a\r\nb" gives the
  // lines a and b, and an empty text gives one blank line.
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

std::string DescribeWave(const Wave& w) {
  char buf[160];
  switch (w.kind) {
    case WaveKind::Constant:
      std::snprintf(buf, sizeof buf, "constant %g", w.offset);
      break;
    case WaveKind::Noise:
      std::snprintf(buf, sizeof buf, "noise %g around %g", w.amplitude, w.offset);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%s %g Hz, amplitude %g, offset %g", kWaveTexts[int(w.kind)],
                    w.frequencyHz, w.amplitude, w.offset);
  }
  return buf;
}

std::string FormatRate(double periodMs, int rateUnit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%1.4f %s", RateInUnit(periodMs, rateUnit),
                kRateUnitTexts[rateUnit & 3]);
  return buf;
}

namespace {

// The earliest first sample of the input modules, NaN when none measured.
double FirstInputSampleS(const SummaryInput& in) {
  double first = std::numeric_limits<double>::quiet_NaN();
  for (const ModuleRecording* m : in.modules) {
    if (m->moduleClass != "VRNX_DO" && !std::isnan(m->firstS))
      first = std::isnan(first) ? m->firstS : std::min(first, m->firstS);
  }
  return first;
}

}  // namespace

// How long the units calibrated, in time and scans, and when the inputs'
// first sample came after it.
std::string CalibrationLine(const SummaryInput& in) {
  const double periodMs =
      in.rate.achievedPeriodMs > 0 ? in.rate.achievedPeriodMs : in.rate.requestedPeriodMs;
  char text[160];
  const double scans =
      periodMs > 0 ? std::max(0.0, std::ceil(in.calibrationS * 1000.0 / periodMs - 1e-9)) : 0.0;
  std::snprintf(text, sizeof text, "calibration:    %.3f s, %lld scans", in.calibrationS,
                static_cast<long long>(scans));
  std::string line = text;
  if (const double first = FirstInputSampleS(in); !std::isnan(first)) {
    std::snprintf(text, sizeof text, "; the inputs' first sample at %.6f s", first);
    line += text;
  }
  return line;
}

std::string FormatSummary(const SummaryInput& in) {
  std::string out = FormatModuleTable(in.modules);
  out += "\n";
  if (in.provenance) {
    for (const std::string& line : ProvenanceLines(*in.provenance)) {
      const std::size_t split = line.find(": ");
      out += Pad(line.substr(0, split + 1), 15) + " " + line.substr(split + 2) + "\n";
    }
  }
  out += "rate requested: " + FormatRate(in.rate.requestedPeriodMs, in.rate.rateUnit);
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
  out += "\n" + CalibrationLine(in);
  char time[128];
  // A duration's run goes on to the block holding its end, whose samples
  // from the end on are cut: the time recorded is the duration.
  const bool measured = !std::isnan(FirstInputSampleS(in));
  if (measured && in.durationS > 0 && in.experimentTimeS > in.durationS + 0.0005) {
    std::snprintf(time, sizeof time, "%.3f s (the clock ran on to %.3f s for the last block)",
                  in.durationS, in.experimentTimeS);
  } else {
    std::snprintf(time, sizeof time, "%.3f s", in.experimentTimeS);
  }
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
  // Counts from an arbitrary start, so only differences between two calls mean anything; changes
  // to the system time do not disturb them.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// The progress line on the terminal now, if any.
Progress* gDrawn = nullptr;
}  // namespace

void StartProgress(Progress& p, bool wanted) {
  // Redrawing relies on carriage returns, which would only clutter a file or pipe.
  p.enabled = wanted && isatty(STDERR_FILENO) == 1;
  p.wallStartS = WallClockS();
  p.lastDrawS = -1.0;
  p.drawn = false;
}

std::string FormatProgress(const ProgressFigures& f, double wallElapsedS) {
  char line[160];
  if (f.blocksTotal == 0) {
    std::snprintf(line, sizeof line, "experiment time %.2f s, block %llu, overruns %llu",
                  f.experimentTimeS, static_cast<unsigned long long>(f.blocksDone),
                  static_cast<unsigned long long>(f.overruns));
    return line;
  }
  // Capped, so that blocks beyond the expected total show neither more than 100% nor a negative
  // time left.
  const uint64_t done = std::min(f.blocksDone, f.blocksTotal);
  const double part = static_cast<double>(done) / static_cast<double>(f.blocksTotal);
  char left[48] = "time left unknown";
  if (done > 0) {
    // Assumes the rest runs at the average speed so far: 25 of 100 blocks after 10 s give 10 *
    // 0.75 / 0.25 = 30 s left. With no block done the division would be by zero, so the text above
    // stays.
    std::snprintf(left, sizeof left, "%.1f s left", wallElapsedS * (1.0 - part) / part);
  }
  std::snprintf(line, sizeof line,
                "%3.0f%%  block %llu of %llu  %s  (experiment time %.2f s, overruns %llu)",
                100.0 * part, static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(f.blocksTotal), left, f.experimentTimeS,
                static_cast<unsigned long long>(f.overruns));
  return line;
}

bool ProgressDue(const Progress& p) {
  // From the first cycle on, at most ten times a second.
  return p.enabled && (p.lastDrawS < 0 || WallClockS() - p.lastDrawS >= 0.1);
}

void UpdateProgress(Progress& p, const ProgressFigures& f) {
  if (!ProgressDue(p)) return;
  const double now = WallClockS();
  p.lastDrawS = now;
  p.drawn = true;
  gDrawn = &p;
  // Padded, so a shorter line covers a longer one.
  std::fprintf(stderr, "\r  %-90s", FormatProgress(f, now - p.wallStartS).c_str());
  std::fflush(stderr);
}

void CompleteProgress(Progress& p, ProgressFigures f) {
  if (!p.enabled) return;
  if (f.blocksTotal == 0) f.blocksTotal = f.blocksDone;
  f.blocksDone = f.blocksTotal;
  std::string line = FormatProgress(f, 0.0);
  // "100%  block 20 of 20  done  (...)": the run got all it was asked for.
  const std::size_t left = line.find("  (");
  const std::size_t blocks = line.rfind(" of ", left);
  const std::size_t from = line.find("  ", blocks);
  if (left != std::string::npos && from != std::string::npos && from < left)
    line = line.substr(0, from) + "  done" + line.substr(left);
  std::fprintf(stderr, "\r  %-90s", line.c_str());
  p.drawn = true;
  gDrawn = &p;
}

void BreakProgressLine() {
  if (!gDrawn || !gDrawn->drawn) return;
  std::fputs("\n", stderr);
  // Cleared so that a second message, or EndProgress, adds no further newline before the line is
  // drawn again.
  gDrawn->drawn = false;
}

void EndProgress(Progress& p) {
  if (p.enabled && p.drawn) std::fputs("\n", stderr);
  p.drawn = false;
  // Without this, BreakProgressLine could follow a pointer to a Progress that no longer exists.
  // Another run's line is left registered.
  if (gDrawn == &p) gDrawn = nullptr;
}

}  // namespace vrnxsim
