// vrnx-sim: see `vrnx-sim --help`.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "default_experiment.h"
#include "experiment.h"
#include "overrides.h"
#include "results.h"
#include "runner.h"
#include "version.h"

using namespace vrnxsim;

namespace {

// The experiment of the command line: the file's, or the built-in one, with
// the command line's overrides in place.
bool LoadExperiment(const Options& o, Experiment& out, std::string& source) {
  std::string text = kDefaultExperimentJson;
  source = "built-in experiment";
  if (o.experimentFile) {
    source = *o.experimentFile;
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vrnx-sim: %s: cannot read the experiment file\n", source.c_str());
      return false;
    }
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  ParseResult parsed = ParseWithOverrides(text, o.overrides);
  if (!parsed.experiment) {
    std::fprintf(stderr, "vrnx-sim: %s\n",
                 RefusalText(o, source, parsed.error.field, parsed.error.message).c_str());
    return false;
  }
  out = *parsed.experiment;
  if (o.seed) out.seed = *o.seed;
  if (o.speed) out.run.speed = *o.speed == "realtime" ? Speed::RealTime : Speed::Fast;
  return true;
}

int ListUnits(const Experiment& e) {
  for (const Unit& u : e.units) {
    std::printf("%s  %s, calibration %d ms\n", u.name.c_str(),
                u.attached ? "attached" : "unplugged before the run", u.calibrationTimeMs);
    for (const AnalogSignal& a : u.analog) {
      std::printf("  row %-2d %-17s %s\n", a.row, kInputTexts[a.input],
                  DescribeWave(a.wave).c_str());
    }
    for (const LinePattern& l : u.lines) {
      if (l.kind == LineKind::Constant) {
        std::printf("  line %-2d %s\n", l.line, l.high ? "high" : "low");
      } else if (l.kind == LineKind::Square) {
        std::printf("  line %-2d square %g Hz, starting %s\n", l.line, l.frequencyHz,
                    l.high ? "high" : "low");
      } else {
        std::printf("  line %-2d counting\n", l.line);
      }
    }
    for (const CounterInput& c : u.counters) {
      std::printf("  counter %d  %g Hz, duty %g\n", c.counter, c.frequencyHz, c.duty);
    }
    for (const Fault& f : u.faults) {
      if (f.kind == FaultKind::Error) {
        std::printf("  fault: %s answers %d", f.operation.c_str(), f.code);
      } else {
        std::printf("  fault: %s", kFaultTexts[int(f.kind)]);
      }
      if (f.atCall) std::printf(" at call %lld\n", static_cast<long long>(*f.atCall));
      if (f.atTimeS) std::printf(" at %g s\n", *f.atTimeS);
    }
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ParsedCommandLine cl = ParseCommandLine(args);
  if (!cl.options) {
    std::fputs(cl.out.c_str(), stdout);
    std::fputs(cl.error.c_str(), stderr);
    return cl.exitCode;
  }
  const Options& o = *cl.options;

  switch (o.command) {
    case Command::Version:
      std::fputs(VersionText().c_str(), stdout);
      return kExitOk;
    case Command::Example:
      std::fputs(kDefaultExperimentJson, stdout);
      return kExitOk;
    default:
      break;
  }

  Experiment experiment;
  std::string source;
  if (!LoadExperiment(o, experiment, source)) return kExitBadInput;

  switch (o.command) {
    case Command::List:
      return ListUnits(experiment);
    case Command::Save:
      return SaveCommand(experiment, o);
    case Command::Dialog:
      return DialogCommand(experiment, o);
    default:
      InstallInterruptHandler();
      return RunCommand(experiment, o, source);
  }
}
