/*
 * Sorts command-line arguments by comparing the part before any '=' with two constant tables:
 * output options, which a replay takes, and options standing for the experiment's fields, which
 * get an error of their own because the trace already keeps them. The second table also picks what
 * JoinRunOptions packs into one string, and SplitRunOptions turns that string back into arguments
 * in the same order. The functions keep no state between calls; the help texts are constants
 * picked by command name.
 */
#include "replay_options.h"

#include <sstream>

#include "cli.h"

namespace vrnxsim {
namespace {

struct NamedOption {
  const char* name;
  // True when the option needs a value, either as the next argument or after '=' in the same one.
  bool takesValue;
};

// What run writes and where: a replay writes its results as a run does.
constexpr NamedOption kOutputOptions[] = {
    {"-o", true},           {"--out", true},      {"--format", true}, {"--plot-format", true},
    {"--no-header", false}, {"--no-plot", false}, {"-q", false},      {"--quiet", false},
    {"--help", false},      {"-h", false},
};

// The options of run that stand for the experiment file's fields: the
// recorded run had them, so its replay must.
constexpr const char* kRunOptions[] = {"--time",       "--samples", "--rate",    "--period",
                                       "--block-size", "--modules", "--channels"};

// The option's name: "--out" of "--out=x".
std::string NameOf(const std::string& arg) { return arg.substr(0, arg.find('=')); }

// The options listed here are written out apart from kOutputOptions, so a change to that table
// needs one here too.
constexpr char kReplayHelp[] = R"(Usage: vrnx-sim replay TRACE [WORKSHEET] [OPTIONS]
Run the experiment of TRACE (the experiment file, worksheet and run options
it recorded, or WORKSHEET) against the driver's answers in TRACE, and write
the results as 'vrnx-sim run' does. The experiment time is the recorded
run's. A trace recorded without its scan values (record without
--keep-scans) is replayed and its calls checked, but no sample values are
written: no CSV, results.h5, run.sr or plot, only summary.txt and
messages.txt, and a line says so.

Options:
  -o, --out DIR|FILE|-    where the results go, as for run (FILE.csv: the one
                          module's CSV; FILE.h5: the one HDF5 file)
  --format csv|hdf5|both|sr,...
                          the results' formats, as for run
  --plot-format png|svg|pdf
                          the plot's format
  --no-header             no '#' lines above the CSV header
  --no-plot               no plot
  -q, --quiet             no progress line and no summary

Exit codes: 0 the replay made every call the trace has; 1 a call differs
from the trace (the first one is named), or the experiment stopped on an
error; 2 usage; 3 a trace that cannot be read (the offset and what was
expected there are named); 4 a file could not be written.
)";

// The options in parentheses repeat kRunOptions and have to change with it.
constexpr char kRecordHelp[] = R"(Usage: vrnx-sim record TRACE [FILE] [run's options] [--keep-scans]
Run FILE (or the built-in experiment) as 'vrnx-sim run' does and record
every driver call into TRACE, with the experiment file, the worksheet, the
seed and the options that stand for the file's fields (--time, --samples,
--rate, --period, --block-size, --modules, --channels), so that 'vrnx-sim
replay TRACE' runs the same experiment. Every option of run is taken; see
'vrnx-sim run --help'.

Options:
  --keep-scans            keep the scan values in the trace (else they are
                          only counted, and a replay writes no values)

Exit codes: 0 ok; 1 the experiment stopped on an error the extension
reported; 2 usage; 3 bad experiment file or worksheet, or an option's value
the settings dialogs refuse; 4 the results or the trace could not be written.
)";

constexpr char kTraceHelp[] = R"(Usage: vrnx-sim trace show|stats TRACE
  vrnx-sim trace show TRACE     one call per line: time, thread, operation,
                                arguments, result, what came back
  vrnx-sim trace stats TRACE    calls, errors and time per operation

Exit codes: 0 ok; 2 usage; 3 a trace that cannot be read (the offset and
what was expected there are named).
)";

}  // namespace

// An empty result and false differ: empty means not an output option, false means the option is
// complete in this one argument. Callers must test for a value before reading the bool.
std::optional<bool> ReplayOutputOption(const std::string& arg) {
  for (const NamedOption& o : kOutputOptions) {
    if (arg == o.name) return o.takesValue;
    // The value is already inside the argument, so the next one must not be consumed. A flag such
    // as "--quiet=x" fails this test and ends as no output option.
    if (o.takesValue && NameOf(arg) == o.name) return false;  // --out=x
  }
  return std::nullopt;
}

std::string UnknownReplayOption(const std::string& arg) {
  std::vector<std::string> names;
  for (const NamedOption& o : kOutputOptions) names.emplace_back(o.name);
  std::string text = "unknown option " + NameOf(arg);
  // Checked before any suggestion, so "--rate=5" is told why it cannot be used instead of being
  // called unknown.
  for (const char* o : kRunOptions) {
    if (NameOf(arg) == o) {
      return NameOf(arg) +
             " cannot go with replay: the trace keeps the options of the run it "
             "recorded";
    }
  }
  // Only output options are candidates, so a suggestion is one that replay takes; an empty result
  // adds nothing.
  if (const std::string near = NearestName(NameOf(arg), names); !near.empty())
    text += "; did you mean " + near + "?";
  return text;
}

// "--time 2 -q --rate=5" becomes the lines "--time", "2" and "--rate=5"; "-q" is dropped.
std::string JoinRunOptions(const std::vector<std::string>& runArgs) {
  std::string joined;
  for (std::size_t i = 0; i < runArgs.size(); ++i) {
    const std::string name = NameOf(runArgs[i]);
    for (const char* o : kRunOptions) {
      if (name != o) continue;
      joined += runArgs[i] + "\n";
      // With no '=' in the argument, the value is the next one; stepping i past it keeps it from
      // being examined as an option itself. An option that comes last is stored without a value.
      if (name == runArgs[i] && i + 1 < runArgs.size()) joined += runArgs[++i] + "\n";
    }
  }
  return joined;
}

std::vector<std::string> SplitRunOptions(const std::string& joined) {
  std::vector<std::string> args;
  std::istringstream lines(joined);
  // The final newline yields no extra argument, while an empty line between others comes back as
  // an empty value.
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  return args;
}

const char* TraceCommandHelp(const std::string& command) {
  if (command == "replay") return kReplayHelp;
  if (command == "record") return kRecordHelp;
  // Any command other than replay and record gets this text.
  return kTraceHelp;
}

}  // namespace vrnxsim
