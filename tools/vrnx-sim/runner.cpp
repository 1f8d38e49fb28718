// The `run` command: the experiment run into its results folder, or with -o -
// onto standard output.
#include "runner.h"

#include <csignal>
#include <filesystem>

#include "host_session.h"
#include "interrupt_signals.h"
#include "missing_measurements.h"
#include "module_descriptions.h"
#include "module_placement.h"
#include "output_file.h"
#include "plot.h"
#include "results.h"
#include "results_h5.h"
#include "run_loop.h"
#include "run_messages.h"
#include "sim/host/sim_host.h"
#include "user.h"

namespace vrnxsim {

namespace {

int RunIntoResults(const Experiment& e, const Options& options, const std::string& source,
                   OutputFolder& folder);

}  // namespace

int RunCommand(const Experiment& e, const Options& options, const std::string& source) {
  OutputFolder folder;
  // -o -: the one module's CSV on standard output and no results folder.
  if (options.toStdout) {
    if (!Prepare(e)) {
      StopHost();
      return kExitExtensionError;
    }
    return RunIntoResults(e, options, source, folder);
  }
  if (std::string err = PrepareOutputFolder(options.outDir, folder); !err.empty()) {
    std::fprintf(stderr, "vrnx-sim: %s\n", err.c_str());
    return kExitUsage;
  }
  if (FirstWriteFailure()) {
    DiscardOutputFolder(folder);
    return WriteFailed();
  }
  if (!Prepare(e)) {
    StopHost();
    DiscardOutputFolder(folder);
    return kExitExtensionError;
  }
  return RunIntoResults(e, options, source, folder);
}

namespace {

// The run after the host has started: into the staging folder, or with -o -
// (folder left empty) onto standard output.
int RunIntoResults(const Experiment& e, const Options& options, const std::string& source,
                   OutputFolder& folder) {
  const bool toFolder = !options.toStdout;
  bool placedAll = true;
  if (options.worksheet) {
    const std::string& path = *options.worksheet;
    std::string err = ReadInputFile(path, "worksheet", nullptr);
    if (err.empty()) err = simhost::LoadWorksheet(path);
    // The host's "not a worksheet: PATH" names the file the line starts with.
    if (err.size() > path.size() + 1 && err.ends_with(" " + path)) {
      err.resize(err.size() - path.size() - 1);
      if (err.back() == ':') err.pop_back();
    }
    if (!err.empty()) {
      std::fprintf(stderr, "vrnx-sim: %s: %s\n", options.worksheet->c_str(), err.c_str());
      StopHost();
      DiscardOutputFolder(folder);
      return kExitBadInput;
    }
  } else {
    const Placement placement = PlaceModules(e);
    if (placement.inexpressible) {
      ReportInexpressible(options, source, *placement.inexpressible);
      StopHost();
      DiscardOutputFolder(folder);
      return kExitBadInput;
    }
    placedAll = placement.allPlaced;
  }
  std::vector<PlacedModule> placed = DescribeModules(e);
  // A worksheet of no module would run to "completed" having measured nothing.
  if (options.worksheet && placed.empty()) {
    std::fprintf(stderr, "vrnx-sim: %s: holds no module, so nothing would be measured\n",
                 options.worksheet->c_str());
    StopHost();
    DiscardOutputFolder(folder);
    return kExitBadInput;
  }
  if (options.toStdout) {
    std::string names;
    for (const PlacedModule& p : placed) names += (names.empty() ? "" : ", ") + p.rec.label;
    if (placed.size() != 1) {
      std::fprintf(stderr,
                   "vrnx-sim: -o - writes the CSV of one module, and this run has %zu (%s); "
                   "choose one with --modules\n",
                   placed.size(), names.c_str());
      StopHost();
      return kExitUsage;
    }
    placed[0].rec.fileName = "-";
  }
  for (PlacedModule& p : placed) p.rec.metadataLines = !options.noHeader;

  std::string units;
  for (const Unit& u : e.units) units += (units.empty() ? "" : " ") + u.name;
  // A worksheet brings its own acquisition: its rate is the one asked for.
  double requestedMs = RequestedPeriodMs(e.acquisition);
  int rateUnit = e.acquisition.rateUnit;
  if (options.worksheet && !placed.empty()) {
    const SavedParameters saved = SavedParametersOf(placed.front().number);
    requestedMs = saved.SamplePeriodMs;
    rateUnit = static_cast<int>((saved.AcquisitionFlags >> 2) & 3);
  }
  std::vector<std::string> metadata = {
      std::string("vrnx-sim ") + kVersion,
      "experiment: " + source + (options.worksheet ? ", worksheet " + *options.worksheet : ""),
      "seed: " + std::to_string(e.seed),
      "units: " + units,
      "rate requested: " + FormatRate(requestedMs, rateUnit) + " (period " +
          std::to_string(requestedMs) + " ms)",
  };

  Hdf5File hdf5;
  folder.csv = options.csv;
  if (toFolder && options.hdf5) {
    OpenHdf5(hdf5, (std::filesystem::path(folder.staging) / "results.h5").string());
    folder.hdf5 = &hdf5;
  }
  Progress progress;
  StartProgress(progress, !options.quiet);
  RunOutcome outcome = RunExperimentLoop(e, placed, folder, metadata, progress);
  if (folder.hdf5) CloseHdf5(hdf5);
  folder.hdf5 = nullptr;
  if (outcome.blockTooLarge) {
    EndProgress(progress);
    std::fprintf(stderr, "vrnx-sim: %s\n", outcome.blockTooLarge->c_str());
    StopHost();
    DiscardOutputFolder(folder);
    return kExitBadInput;
  }
  // The write a closed standard output refused is how its reader left (even
  // at the run's last rows), no failure of the results.
  const bool readerLeft = gInterrupted.load() == SIGPIPE && FirstWriteFailure() &&
                          FirstWriteFailure()->path == kStandardOutputName;
  outcome.interrupted = outcome.interrupted || readerLeft;
  const auto violations = simhost::Record().violations;
  // A run cut short by a failed write measured what it could: the write is
  // its one failure to report.
  const std::vector<std::string> missing = outcome.interrupted || FirstWriteFailure()
                                               ? std::vector<std::string>{}
                                               : MissingMeasurements(e, placed, outcome);

  std::vector<ModuleRecording> recordings;
  for (PlacedModule& p : placed) recordings.push_back(std::move(p.rec));
  const std::filesystem::path staging = folder.staging;
  if (toFolder && options.plot) WritePlot(recordings, "vrnx-sim: " + source, staging.string());
  if (toFolder) WriteMessages((staging / "messages.txt").string());

  SummaryInput summary;
  for (const ModuleRecording& r : recordings) summary.modules.push_back(&r);
  summary.rate = {requestedMs, outcome.achievedPeriodMs, rateUnit, outcome.blockSize};
  summary.messagesShown = MessagesShown().size();
  summary.experimentTimeS = outcome.experimentTimeS;
  summary.wallTimeS = WallClockS() - progress.wallStartS;
  int code = kExitOk;
  if (outcome.interrupted) {
    summary.outcome = readerLeft
                          ? "standard output was closed; the modules were stopped (message 107)"
                          : "interrupted; the modules were stopped (message 107)";
    code = 128 + gInterrupted.load();
  } else if (outcome.stopRequested || outcome.startRefused || !placedAll || !violations.empty() ||
             !missing.empty()) {
    summary.outcome = outcome.stopRequested  ? "stopped on an error the extension reported"
                      : outcome.startRefused ? "a module did not start"
                      : !placedAll           ? "a module could not be placed"
                      : !violations.empty()  ? "the host found rules broken"
                      : outcome.samplesShort ? "ended before the samples asked for came"
                                             : "a module delivered no sample";
    code = kExitExtensionError;
  } else {
    summary.outcome = "completed";
  }
  const std::string text = FormatSummary(summary);
  if (toFolder) WriteWholeFile((staging / "summary.txt").string(), text);
  for (const std::string& v : violations)
    std::fprintf(stderr, "vrnx-sim: host check: %s\n", v.c_str());
  for (const std::string& m : missing) std::fprintf(stderr, "vrnx-sim: %s\n", m.c_str());
  StopHost();
  if (!toFolder) {
    if (FirstWriteFailure() && !readerLeft) return WriteFailed();
    if (!options.quiet) std::fputs(text.c_str(), stderr);
    return code;
  }

  // Nothing of a run whose results are not whole replaces the previous ones.
  if (!CommitOutputFolder(folder)) {
    if (!FirstWriteFailure()) return kExitWriteFailed;
    DiscardOutputFolder(folder);
    return WriteFailed();
  }
  if (!options.quiet) std::fputs(text.c_str(), stdout);
  return code;
}

}  // namespace

}  // namespace vrnxsim
