// The `run` command: the experiment run into its results folder, or with -o -
// onto standard output.
#include "runner.h"

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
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
#include "results_sr.h"
#include "run_limits.h"
#include "run_loop.h"
#include "run_messages.h"
#include "sim/host/sim_host.h"
#include "trace_commands.h"
#include "user.h"

namespace vrnxsim {

namespace {

int RunIntoResults(const Experiment& e, const Options& options, const std::string& source,
                   const Provenance& provenance, OutputFolder& folder);

// -o FILE.csv or FILE.h5: the one file is written under a temporary name
// beside it and renamed into place once whole.
struct SingleFile {
  std::string temporary;
  std::string place;  // where FILE's bytes go (a link's target)
};
SingleFile gSingleFile;

// The one file's temporary name and place, or the exit code of a target
// that cannot be one.
std::optional<int> PrepareSingleFile(const std::string& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    std::fprintf(stderr,
                 "vrnx-sim: -o %s: is a folder; give --out %s for a folder of results, or the "
                 "name of a file\n",
                 file.c_str(), file.c_str());
    return kExitUsage;
  }
  if (!PlaceOfReplacedFile(file, gSingleFile.place)) return WriteFailed();
  gSingleFile.temporary = gSingleFile.place + ".tmp-" + std::to_string(getpid());
  ShowPathAs(gSingleFile.temporary, file);
  ShowPathAs(gSingleFile.place, file);
  return std::nullopt;
}

}  // namespace

int RunCommand(const Experiment& e, const Options& options, const std::string& source,
               const Provenance& provenance) {
  OutputFolder folder;
  if (options.outFile) {
    if (const std::optional<int> refused = PrepareSingleFile(*options.outFile)) return *refused;
  }
  // -o - and -o FILE: the one module's CSV on standard output or the one
  // file, and no results folder.
  if (options.toStdout || options.outFile) {
    if (!Prepare(e)) {
      StopHost();
      return kExitExtensionError;
    }
    return RunIntoResults(e, options, source, provenance, folder);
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
  return RunIntoResults(e, options, source, provenance, folder);
}

namespace {

// The end of a run that cannot go on: the host stopped, the staging folder
// (if any) discarded, and the exit code.
int Abandon(OutputFolder& folder, int code) {
  StopHost();
  DiscardOutputFolder(folder);
  if (!gSingleFile.temporary.empty()) {
    std::error_code ec;
    std::filesystem::remove(gSingleFile.temporary, ec);
  }
  return code;
}

// The modules loaded from the worksheet or placed from the experiment;
// false when they could not be (said on standard error).
bool MakeModules(const Experiment& e, const Options& options, const std::string& source,
                 bool& placedAll) {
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
      std::fprintf(stderr, "vrnx-sim: %s: %s\n", ShownInputName(path).c_str(), err.c_str());
      return false;
    }
    return true;
  }
  const Placement placement = PlaceModules(e);
  if (placement.inexpressible) {
    ReportInexpressible(options, source, *placement.inexpressible);
    return false;
  }
  placedAll = placement.allPlaced;
  return true;
}

// The placed modules made ready to record, or the exit code of a run that
// would record nothing or (-o -) more than one module.
std::optional<int> ReadyToRecord(const Options& options, std::vector<PlacedModule>& placed,
                                 OutputFolder& folder) {
  // A worksheet of no module would run to "completed" having measured nothing.
  if (options.worksheet && placed.empty()) {
    std::fprintf(stderr, "vrnx-sim: %s: holds no module, so nothing would be measured\n",
                 options.worksheet->c_str());
    return Abandon(folder, kExitBadInput);
  }
  // -o - and -o FILE.csv write the one module's CSV.
  if (options.toStdout || (options.outFile && !options.outFileHdf5)) {
    if (placed.size() != 1) {
      std::string names;
      for (const PlacedModule& p : placed) names += (names.empty() ? "" : ", ") + p.rec.label;
      std::fprintf(stderr,
                   "vrnx-sim: -o %s writes the CSV of one module, and this run has %zu (%s); "
                   "choose one with --modules%s\n",
                   options.toStdout ? "-" : options.outFile->c_str(), placed.size(), names.c_str(),
                   options.toStdout ? "" : ", or give --out DIR for a folder of results");
      StopHost();
      return kExitUsage;
    }
    placed[0].rec.fileName = options.toStdout ? std::string("-") : gSingleFile.temporary;
  }
  for (PlacedModule& p : placed) p.rec.metadataLines = !options.noHeader;
  return std::nullopt;
}

struct RequestedRate {
  double periodMs = 0.0;
  int unit = 0;
};

// A worksheet brings its own acquisition: its rate is the one asked for.
RequestedRate RequestedRateOf(const Experiment& e, const Options& options,
                              const std::vector<PlacedModule>& placed) {
  RequestedRate rate{RequestedPeriodMs(e.acquisition), e.acquisition.rateUnit};
  if (options.worksheet && !placed.empty()) {
    const SavedParameters saved = SavedParametersOf(placed.front().number);
    rate.periodMs = saved.SamplePeriodMs;
    rate.unit = static_cast<int>((saved.AcquisitionFlags >> 2) & 3);
  }
  return rate;
}

// The '#' lines every module's results start with: the run's provenance,
// then its units and rate.
std::vector<std::string> RunMetadata(const Experiment& e, const Provenance& provenance,
                                     const RequestedRate& rate) {
  std::string units;
  for (const Unit& u : e.units) units += (units.empty() ? "" : " ") + u.name;
  std::vector<std::string> metadata = ProvenanceLines(provenance);
  metadata.push_back("units: " + units);
  metadata.push_back("rate requested: " + FormatRate(rate.periodMs, rate.unit) + " (period " +
                     std::to_string(rate.periodMs) + " ms)");
  return metadata;
}

// The experiment loop with the results.h5 open around it when one is asked for.
RunOutcome RunRecorded(const Experiment& e, const Options& options,
                       std::vector<PlacedModule>& placed, OutputFolder& folder,
                       const std::vector<std::string>& metadata, const Provenance& provenance,
                       Progress& progress) {
  Hdf5File hdf5;
  folder.csv = options.csv;
  if (!options.toStdout && options.hdf5) {
    OpenHdf5(hdf5,
             options.outFile ? gSingleFile.temporary
                             : (std::filesystem::path(folder.staging) / "results.h5").string(),
             provenance);
    folder.hdf5 = &hdf5;
  }
  SrFile sr;
  if (!options.toStdout && !options.outFile && options.sr) {
    OpenSr(sr, (std::filesystem::path(folder.staging) / "run.sr").string());
    folder.sr = &sr;
  }
  StartProgress(progress, !options.quiet);
  RunOutcome outcome = RunExperimentLoop(e, placed, folder, metadata, progress);
  if (folder.hdf5) CloseHdf5(hdf5);
  folder.hdf5 = nullptr;
  if (folder.sr) CloseSr(sr);
  folder.sr = nullptr;
  return outcome;
}

// The write a closed standard output refused is how its reader left (even
// at the run's last rows), no failure of the results.
bool ReaderLeft() {
  return gInterrupted.load() == SIGPIPE && FirstWriteFailure() &&
         FirstWriteFailure()->path == kStandardOutputName;
}

// What the run ended as, with the exit code it gives.
struct Verdict {
  std::string outcome;
  int code = kExitOk;
};

Verdict JudgeRun(const RunOutcome& outcome, bool readerLeft, bool placedAll,
                 const std::vector<std::string>& violations,
                 const std::vector<std::string>& missing) {
  if (outcome.interrupted) {
    return {readerLeft ? "standard output was closed; the modules were stopped (message 107)"
                       : "interrupted; the modules were stopped (message 107)",
            128 + gInterrupted.load()};
  }
  if (outcome.stopRequested || outcome.startRefused || !placedAll || !violations.empty() ||
      !missing.empty()) {
    return {outcome.stopRequested  ? "stopped on an error the extension reported"
            : outcome.startRefused ? "a module did not start"
            : !placedAll           ? "a module could not be placed"
            : !violations.empty()  ? "the host found rules broken"
            : outcome.samplesShort ? "ended before the samples asked for came"
                                   : "a module delivered no sample",
            kExitExtensionError};
  }
  return {"completed", kExitOk};
}

double gLastExperimentTimeS = 0.0;

// A replay's clock follows the trace's calls, which end after the recorded
// run's last block: the time the recording took is the one it kept.
double RunExperimentTimeS(const RunOutcome& outcome) {
  double t = outcome.experimentTimeS;
  if (const ReplaySource* replay = ReplayedTrace(); replay && !replay->experimentTimeS.empty()) {
    char* end = nullptr;
    const double kept = std::strtod(replay->experimentTimeS.c_str(), &end);
    if (end && *end == '\0' && std::isfinite(kept)) t = kept;
  }
  gLastExperimentTimeS = t;
  return t;
}

std::string SummaryText(const std::vector<ModuleRecording>& recordings, const RequestedRate& rate,
                        const RunOutcome& outcome, const Progress& progress,
                        const Provenance& provenance, const std::string& verdict,
                        double calibrationS, double durationS) {
  SummaryInput summary;
  for (const ModuleRecording& r : recordings) summary.modules.push_back(&r);
  summary.provenance = &provenance;
  summary.rate = {rate.periodMs, outcome.achievedPeriodMs, rate.unit, outcome.blockSize};
  summary.messagesShown = MessagesShown().size();
  summary.experimentTimeS = RunExperimentTimeS(outcome);
  summary.calibrationS = calibrationS;
  summary.durationS = durationS;
  summary.wallTimeS = WallClockS() - progress.wallStartS;
  summary.outcome = verdict;
  return FormatSummary(summary);
}

void ReportProblems(const std::vector<std::string>& violations,
                    const std::vector<std::string>& missing) {
  for (const std::string& v : violations)
    std::fprintf(stderr, "vrnx-sim: host check: %s\n", v.c_str());
  for (const std::string& m : missing) std::fprintf(stderr, "vrnx-sim: %s\n", m.c_str());
}

// The results put in place of the previous ones, or with -o - the summary
// printed; the run's exit code, or that of a write that failed.
int FinishResults(const Options& options, OutputFolder& folder, const std::string& summary,
                  int code, bool readerLeft) {
  if (options.toStdout) {
    if (FirstWriteFailure() && !readerLeft) return WriteFailed();
    if (!options.quiet) std::fputs(summary.c_str(), stderr);
    return code;
  }
  if (options.outFile) {
    // A replay without values writes no file, -o FILE's neither.
    const bool written = options.csv || options.hdf5;
    if (FirstWriteFailure() ||
        (written && !RenameOutput(gSingleFile.temporary, gSingleFile.place))) {
      std::error_code ec;
      std::filesystem::remove(gSingleFile.temporary, ec);
      return WriteFailed();
    }
    if (!options.quiet) std::fputs(summary.c_str(), stdout);
    return code;
  }
  // Nothing of a run whose results are not whole replaces the previous ones.
  if (!CommitOutputFolder(folder)) {
    if (!FirstWriteFailure()) return kExitWriteFailed;
    DiscardOutputFolder(folder);
    return WriteFailed();
  }
  if (!options.quiet) std::fputs(summary.c_str(), stdout);
  return code;
}

// The run after the host has started: into the staging folder, or with -o -
// (folder left empty) onto standard output.
int RunIntoResults(const Experiment& e, const Options& options, const std::string& source,
                   const Provenance& provenance, OutputFolder& folder) {
  const bool toFolder = !options.toStdout && !options.outFile;
  bool placedAll = true;
  if (!MakeModules(e, options, source, placedAll)) return Abandon(folder, kExitBadInput);
  std::vector<PlacedModule> placed = DescribeModules(e);
  if (const std::optional<int> refused = ReadyToRecord(options, placed, folder)) return *refused;
  const RequestedRate rate = RequestedRateOf(e, options, placed);

  Progress progress;
  RunOutcome outcome = RunRecorded(e, options, placed, folder, RunMetadata(e, provenance, rate),
                                   provenance, progress);
  if (outcome.blockTooLarge) {
    EndProgress(progress);
    std::fprintf(stderr, "vrnx-sim: %s\n", outcome.blockTooLarge->c_str());
    return Abandon(folder, kExitBadInput);
  }
  const bool readerLeft = ReaderLeft();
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
  if (toFolder && options.plot) {
    WritePlot(recordings, "vrnx-sim: " + source, staging.string(),
              PlotFormatNamed(options.plotFormat).value_or(PlotFormat::kPng));
  }
  if (toFolder) WriteMessages((staging / "messages.txt").string());

  const Verdict verdict = JudgeRun(outcome, readerLeft, placedAll, violations, missing);
  const std::string text =
      SummaryText(recordings, rate, outcome, progress, provenance, verdict.outcome,
                  CalibrationMs(e) / 1000.0, e.run.durationS.value_or(0.0));
  if (toFolder) WriteWholeFile((staging / "summary.txt").string(), text);
  ReportProblems(violations, missing);
  StopHost();
  return FinishResults(options, folder, text, verdict.code, readerLeft);
}

}  // namespace

double LastExperimentTimeS() { return gLastExperimentTimeS; }

}  // namespace vrnxsim
