/*
 * Finds the reader for a path of saved results and gives the readers the steps they share. A
 * folder is read module file by module file in name order, or through its results.h5 when it has
 * no module CSV files. The readers fill one SavedResults, which gathers modules and the overall
 * time span across files. For each module StartSavedModule has to come before the first
 * AddSavedSample, because it prepares the envelopes the samples go into.
 */
#include "saved_results.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace vrnxsim {

namespace fs = std::filesystem;

// Both texts must match in full, and m stays untouched when either does not. The label is matched
// greedily, so it may hold parentheses itself: "Counters (fast) (VRNX_FI) on VRNX000001" gives the
// label "Counters (fast)".
bool ReadModuleLine(const std::string& key, const std::string& value, ModuleRecording& m) {
  static const std::regex module(R"(module [0-9]+)");
  static const std::regex what(R"((.*) \((VRNX_[A-Z]+)\) on (.*))");
  std::smatch parts;
  if (!std::regex_match(key, module) || !std::regex_match(value, parts, what)) return false;
  m.label = parts[1];
  m.moduleClass = parts[2];
  m.unit = parts[3];
  return true;
}

double PeriodOfRateText(const std::string& text) {
  const std::size_t at = text.find("(period ");
  if (at == std::string::npos) return 0.0;
  // The 8 skips "(period ", and strtod stops at the unit: "(period 20.000000 ms)" reads 20 and
  // gives 0.02 s.
  const double ms = std::strtod(text.c_str() + at + 8, nullptr);
  return ms > 0 ? ms / 1000.0 : 0.0;
}

std::string TitleOfExperimentFile(const std::string& name) {
  // The run's plot is titled by the file it read, or the built-in one.
  return "vrnx-sim: " + (name == "built-in" ? std::string("built-in experiment") : name);
}

void StartSavedModule(ModuleRecording& m, const PlotWindow& window, double distanceS) {
  InitRecording(m);
  for (Envelope& env : m.envelopes) {
    if (window.Given()) {
      // A stretch a column wide: every sample of the window stands on its
      // own column unless two fall into one. A sample at the window's end
      // still falls into the last.
      env.originS = *window.fromS;
      env.bucketS = (*window.toS - *window.fromS) / Envelope::kColumns * (1 + 1e-9);
    } else {
      // As the run's envelope started: a stretch of one sample distance.
      env.bucketS = distanceS > 0 ? distanceS : 0.0;
    }
  }
}

void AddSavedSample(ModuleRecording& m, std::size_t column, double t, float v,
                    const PlotWindow& window, SavedResults& saved) {
  if (column >= m.envelopes.size()) return;
  // The span and the sample count are updated before the window is tested, so they cover samples
  // outside it too.
  saved.firstS = saved.any ? std::min(saved.firstS, t) : t;
  saved.lastS = saved.any ? std::max(saved.lastS, t) : t;
  saved.any = true;
  m.samples[column] += 1;
  Envelope& env = m.envelopes[column];
  if (!window.Given()) {
    env.Add(t, v, env.bucketS);
    return;
  }
  if (t < *window.fromS || t > *window.toS) return;
  // With a window the envelope counts time from the window's start; without one it gets the time
  // as saved.
  env.Add(t - env.originS, v, env.bucketS);
}

std::string ReadSavedResults(const std::string& path, const PlotWindow& window,
                             SavedResults& saved) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return path + ": no such file or folder";
  if (!fs::is_directory(path, ec)) {
    if (path.ends_with(".csv")) return ReadSavedCsv(path, window, saved);
    return ReadSavedHdf5(path, window, saved);
  }
  std::vector<std::string> csvFiles;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("module") && name.ends_with(".csv")) csvFiles.push_back(name);
  }
  // A directory is listed in no particular order, so sorting makes the modules' order the same
  // each time.
  std::sort(csvFiles.begin(), csvFiles.end());
  if (csvFiles.empty()) {
    const std::string h5 = (fs::path(path) / "results.h5").string();
    if (fs::exists(h5, ec)) return ReadSavedHdf5(h5, window, saved);
    return path + ": holds neither module CSV files nor a results.h5 of a vrnx-sim run";
  }
  for (const std::string& name : csvFiles) {
    if (std::string err = ReadSavedCsv((fs::path(path) / name).string(), window, saved);
        !err.empty())
      return err;
  }
  return "";
}

}  // namespace vrnxsim
