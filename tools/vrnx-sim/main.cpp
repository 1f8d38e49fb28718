// vrnx-sim: see `vrnx-sim --help`.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "default_experiment.h"
#include "durable_file.h"
#include "experiment.h"
#include "experiment_check.h"
#include "experiment_keys.h"
#include "overrides.h"
#include "plot_command.h"
#include "provenance.h"
#include "results.h"
#include "runner.h"
#include "trace_commands.h"
#include "unit_list.h"
#include "version.h"

using namespace vrnxsim;

namespace {

// The reason the first text printed on standard output did not get there.
int gStandardOutputErrno = 0;

void Print(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) == EOF && gStandardOutputErrno == 0)
    gStandardOutputErrno = errno;
}

// The experiment of the command line: the file's, or the built-in one, with
// the command line's overrides in place.
// The experiment's file and, with --worksheet, the worksheet are named in
// the provenance with the SHA-256 of the bytes read.
bool LoadExperiment(const Options& o, Experiment& out, std::string& source,
                    Provenance& provenance) {
  std::string text = kDefaultExperimentJson;
  source = "built-in experiment";
  if (o.experimentFile) {
    // A replay's experiment is a note of its trace, named by the trace.
    source = ShownInputName(*o.experimentFile);
    if (std::string err = ReadInputFile(*o.experimentFile, "experiment file", &text);
        !err.empty()) {
      std::fprintf(stderr, "vrnx-sim: %s: %s\n", source.c_str(), err.c_str());
      return false;
    }
    provenance.experimentFile = source;
    provenance.experimentSha256 = Sha256Hex(text);
  }
  if (std::string worksheet; o.command == Command::Run && o.worksheet &&
                             ReadInputFile(*o.worksheet, "worksheet", &worksheet).empty()) {
    provenance.worksheet = *o.worksheet;
    provenance.worksheetSha256 = Sha256Hex(worksheet);
  }
  ParseResult parsed = ParseWithOverrides(text, o.overrides);
  if (!parsed.experiment) {
    std::fprintf(stderr, "vrnx-sim: %s\n",
                 RefusalText(o, source, parsed.error.field, parsed.error.message).c_str());
    return false;
  }
  out = *parsed.experiment;
  if (o.seed) out.seed = *o.seed;
  provenance.seed = out.seed;
  if (o.speed) out.run.speed = *o.speed == "realtime" ? Speed::RealTime : Speed::Fast;
  return true;
}

// A replay runs the files its trace kept from scratch copies: the
// provenance names them as they were recorded, and the trace.
void NameReplayedFiles(const ReplaySource& replay, const Options& o, Provenance& provenance) {
  provenance.replayOf = replay.trace;
  provenance.replaySha256 = replay.traceSha256;
  if (o.experimentFile) {
    provenance.experimentFile =
        (replay.experimentFile.empty() ? std::string("the experiment") : replay.experimentFile) +
        ", as kept in " + replay.trace;
  }
  if (!replay.worksheet.empty() && !provenance.worksheet.empty())
    provenance.worksheet = replay.worksheet + ", as kept in " + replay.trace;
}

int ListCommand(const Experiment& e, const Options& o) {
  if (!o.show && !o.json) {
    Print(UnitSignals(e));
    return kExitOk;
  }
  const std::optional<DeviceListSeen> seen = SeeDeviceList(e, o);
  if (!seen) return kExitBadInput;
  Print(o.json ? UnitSheetJson(e, *seen) : UnitSheet(e, *seen));
  return kExitOk;
}

// What a command printed on standard output must have reached it: "vrnx-sim
// example > mine.json" on a full disk left a cut-short file and exit 0.
int Finished(int code) {
  errno = 0;
  // Redirected into a file (schema > experiment.schema.json), what was
  // printed is synced as any file vrnx-sim writes.
  const bool flushed = std::fflush(stdout) == 0 && SyncOpenFile(stdout);
  if (flushed && !std::ferror(stdout)) return code;
  const int reason = gStandardOutputErrno != 0 ? gStandardOutputErrno : errno;
  // A failure the command reported already keeps its code.
  if (code != kExitOk) return code;
  // A reader that left (| head) ends the command as the signal would.
  if (reason == EPIPE) return 128 + SIGPIPE;
  std::fprintf(stderr, "vrnx-sim: standard output could not be written: %s\n",
               reason != 0 ? std::strerror(reason) : "write error");
  return kExitWriteFailed;
}

// A file the command writes that is one of the files it reads would be
// replaced by it: "save e.json e.json" put a worksheet in place of the
// experiment file. The usage error naming both, or "".
std::string OverwrittenInput(const std::string& written, const char* what, const Options& o) {
  std::error_code ec;
  const std::pair<const std::optional<std::string>*, const char*> inputs[] = {
      {&o.experimentFile, "the experiment file"},
      {o.command == Command::Save ? nullptr : &o.worksheet, "the worksheet"}};
  for (const auto& [input, name] : inputs) {
    if (input && *input && std::filesystem::equivalent(written, **input, ec)) {
      return written + " is " + name + " this command reads; give " + what + " a name of its own";
    }
  }
  return "";
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::vector<std::string> typed = args;
  // "help run" is "run --help", for the trace commands as for the others.
  if (args.size() >= 2 && args[0] == "help" && args[1] != "-h" && args[1] != "--help") {
    args = {args[1], "--help"};
  }
  // replay and record are runs with the driver in another mode.
  const bool traced = IsTraceCommand(args);
  // A replay's scratch files go on every way out: a refusal, a failed run,
  // and Ctrl-C or kill, which the replay takes from before it makes them.
  struct ScratchRemoval {
    ~ScratchRemoval() { RemoveReplayScratch(); }
  } scratchRemoval;
  if (traced) {
    TraceCommandStart start = StartTraceCommand(args);
    if (start.exitCode) return *start.exitCode;
    args = start.runArgs;
  }
  ParsedCommandLine cl = ParseCommandLine(args);
  if (!cl.options) {
    Print(cl.out);
    std::fputs(cl.error.c_str(), stderr);
    return cl.exitCode;
  }
  const Options& o = *cl.options;
  std::string overwritten;
  if (o.command == Command::Save) overwritten = OverwrittenInput(*o.worksheet, "the worksheet", o);
  if (o.command == Command::Dialog && o.picture)
    overwritten = OverwrittenInput(*o.picture, "the picture", o);
  if (o.command == Command::Run && o.outFile)
    overwritten = OverwrittenInput(*o.outFile, "the results", o);
  if (traced && typed[0] == "record" && typed.size() > 1)
    overwritten = OverwrittenInput(typed[1], "the trace", o);
  if (!overwritten.empty()) {
    std::fprintf(stderr, "vrnx-sim: %s\n", overwritten.c_str());
    return kExitUsage;
  }

  switch (o.command) {
    case Command::Version:
      Print(VersionText());
      return kExitOk;
    case Command::Example:
      Print(kDefaultExperimentJson);
      return kExitOk;
    case Command::Schema:
      Print(o.markdown ? ExperimentKeyTable() : ExperimentSchema());
      return kExitOk;
    case Command::Plot:
      return PlotCommand(o);
    default:
      break;
  }

  Experiment experiment;
  std::string source;
  Provenance provenance;
  provenance.commandLine = ShellLine(std::vector<std::string>(argv, argv + argc));
  if (!LoadExperiment(o, experiment, source, provenance)) return kExitBadInput;
  if (const ReplaySource* replay = ReplayedTrace()) {
    NameReplayedFiles(*replay, o, provenance);
    source = provenance.experimentFile;
  }

  switch (o.command) {
    case Command::Check:
      // The settings dialogs refuse what no file can say alone (a row an
      // earlier module holds): the modules are made in them, as a run makes
      // them, and nothing is acquired.
      if (!SeeDeviceList(experiment, o)) return kExitBadInput;
      Print(CheckedText(experiment, source));
      return kExitOk;
    case Command::List:
      return ListCommand(experiment, o);
    case Command::Save:
      return SaveCommand(experiment, o);
    case Command::Dialog:
      return DialogCommand(experiment, o);
    default:
      InstallInterruptHandler();
      provenance.startedAt = IsoLocalTime(std::time(nullptr));
      Options run = o;
      // A trace of counted scan values has no values to write.
      if (ReplayWritesNoValues()) run.csv = run.hdf5 = run.sr = run.plot = false;
      const int code = RunCommand(experiment, run, source, provenance);
      return traced ? FinishTraceCommand(code, LastExperimentTimeS()) : code;
  }
}

}  // namespace

int main(int argc, char** argv) { return Finished(Main(argc, argv)); }
