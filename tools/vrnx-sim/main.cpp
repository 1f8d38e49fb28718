// vrnx-sim: see `vrnx-sim --help`.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "default_experiment.h"
#include "experiment.h"
#include "results.h"
#include "runner.h"

using namespace vrnxsim;

namespace {

int Usage(const std::string& error) {
  std::fprintf(stderr, "vrnx-sim: %s\nTry 'vrnx-sim --help'.\n", error.c_str());
  return kExitUsage;
}

// The experiment of the command line: the file's, or the built-in one.
bool LoadExperiment(const Options& o, Experiment& out, std::string& source) {
  if (!o.experimentFile) {
    out = DefaultExperiment();
    source = "built-in experiment";
  } else {
    source = *o.experimentFile;
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vrnx-sim: %s: cannot read the experiment file\n", source.c_str());
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    ParseResult parsed = ParseExperiment(text.str());
    if (!parsed.experiment) {
      if (parsed.error.field.empty()) {
        std::fprintf(stderr, "vrnx-sim: %s: %s\n", source.c_str(), parsed.error.message.c_str());
      } else {
        std::fprintf(stderr, "vrnx-sim: %s: field \"%s\" %s\n", source.c_str(),
                     parsed.error.field.c_str(), parsed.error.message.c_str());
      }
      return false;
    }
    out = *parsed.experiment;
  }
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
  if (!cl.options) return Usage(cl.error);
  const Options& o = *cl.options;

  switch (o.command) {
    case Command::Help:
      std::fputs(HelpText().c_str(), stdout);
      return kExitOk;
    case Command::Version:
      std::printf("vrnx-sim %s\n", kVersion);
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
