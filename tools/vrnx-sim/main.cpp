// vrnx-sim: see `vrnx-sim --help`.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "default_experiment.h"
#include "experiment.h"
#include "experiment_keys.h"
#include "overrides.h"
#include "results.h"
#include "runner.h"
#include "trace_commands.h"
#include "unit_list.h"
#include "version.h"

using namespace vrnxsim;

namespace {

// The experiment of the command line: the file's, or the built-in one, with
// the command line's overrides in place.
bool LoadExperiment(const Options& o, Experiment& out, std::string& source) {
  // The built-in text stays in use unless a file is named, whose content then replaces it.
  std::string text = kDefaultExperimentJson;
  source = "built-in experiment";
  if (o.experimentFile) {
    source = *o.experimentFile;
    if (std::string err = ReadInputFile(source, "experiment file", &text); !err.empty()) {
      std::fprintf(stderr, "vrnx-sim: %s: %s\n", source.c_str(), err.c_str());
      return false;
    }
  }
  ParseResult parsed = ParseWithOverrides(text, o.overrides);
  if (!parsed.experiment) {
    std::fprintf(stderr, "vrnx-sim: %s\n",
                 RefusalText(o, source, parsed.error.field, parsed.error.message).c_str());
    return false;
  }
  out = *parsed.experiment;
  // Set after parsing, so --seed and --speed style options win over both the file and the
  // overrides merged into it.
  if (o.seed) out.seed = *o.seed;
  if (o.speed) out.run.speed = *o.speed == "realtime" ? Speed::RealTime : Speed::Fast;
  return true;
}

int ListCommand(const Experiment& e, const Options& o) {
  // The plain list needs just the experiment; the other two forms also need the device list that
  // SeeDeviceList obtains.
  if (!o.show && !o.json) {
    std::fputs(UnitSignals(e).c_str(), stdout);
    return kExitOk;
  }
  const std::optional<DeviceListSeen> seen = SeeDeviceList(e, o);
  if (!seen) return kExitBadInput;
  std::fputs((o.json ? UnitSheetJson(e, *seen) : UnitSheet(e, *seen)).c_str(), stdout);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // "help run" is "run --help", for the trace commands as for the others.
  if (args.size() >= 2 && args[0] == "help" && args[1] != "-h" && args[1] != "--help") {
    args = {args[1], "--help"};
  }
  // replay and record are runs with the driver in another mode.
  const bool traced = IsTraceCommand(args);
  // Runs before ParseCommandLine, which then sees the arguments of an ordinary run. An exit code
  // from the start ends the program here.
  if (traced) {
    TraceCommandStart start = StartTraceCommand(args);
    if (start.exitCode) return *start.exitCode;
    args = start.runArgs;
  }
  ParsedCommandLine cl = ParseCommandLine(args);
  // No options means there is nothing to run: the parser has already chosen the texts for both
  // streams and the exit code.
  if (!cl.options) {
    std::fputs(cl.out.c_str(), stdout);
    std::fputs(cl.error.c_str(), stderr);
    return cl.exitCode;
  }
  const Options& o = *cl.options;

  // These commands need no experiment, so they are answered before one is loaded and cannot fail
  // on a bad file.
  switch (o.command) {
    case Command::Version:
      std::fputs(VersionText().c_str(), stdout);
      return kExitOk;
    case Command::Example:
      std::fputs(kDefaultExperimentJson, stdout);
      return kExitOk;
    case Command::Schema:
      std::fputs((o.markdown ? ExperimentKeyTable() : ExperimentSchema()).c_str(), stdout);
      return kExitOk;
    default:
      break;
  }

  Experiment experiment;
  std::string source;
  if (!LoadExperiment(o, experiment, source)) return kExitBadInput;

  // From here on the experiment has been parsed and the command line's seed and speed are in it.
  switch (o.command) {
    case Command::List:
      return ListCommand(experiment, o);
    case Command::Save:
      return SaveCommand(experiment, o);
    case Command::Dialog:
      return DialogCommand(experiment, o);
    default:
      // Installed just before the run, so the commands above keep the system's usual reaction to
      // an interrupt.
      InstallInterruptHandler();
      const int code = RunCommand(experiment, o, source);
      // A traced run passes its exit code through FinishTraceCommand, whose answer becomes the
      // program's.
      return traced ? FinishTraceCommand(code) : code;
  }
}
