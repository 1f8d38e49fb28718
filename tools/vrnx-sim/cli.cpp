#include "cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vrnxsim {
namespace {

// replay, record and trace are taken before this parser (trace_commands.h);
// they are here for the suggestion a mistyped one gets.
const char* const kCommands[] = {"run",   "save",   "list",   "dialog", "example", "schema",
                                 "check", "replay", "record", "trace",  "plot",    "help"};

const char* const kResults =
    R"(Results in DIR: one CSV per module (time_s, then one column per channel named
by the channel name and the unit of its values; '#' lines on top give the
rates, block size, seed, units, version and where each digital output's drive
comes from), or with --format hdf5 one results.h5 (a group per module, a
dataset per channel and time_s, the '#' lines as attributes), with --format sr
run.sr (a sigrok session file for PulseView and sigrok-cli), plot.png
(plot-01.png, plot-02.png, ... when the modules do not fit one image;
plot.svg or one plot.pdf with --plot-format),
summary.txt and messages.txt (every message box the extension showed, also
printed on standard error).
)";

const char* const kExitCodes =
    R"(Exit codes: 0 ok (also bare vrnx-sim, which prints this text); 1 the
experiment stopped on an error the extension reported; 2 usage (also an --out
folder that may not be replaced); 3 bad experiment file or worksheet, or an
option's value the settings dialogs refuse; 4 results, a worksheet or a
dialog's picture could not be written (the file and the reason are named;
earlier results in DIR, an earlier worksheet or picture stay as they were);
130 interrupted (Ctrl-C), 143 on SIGTERM, 129 on SIGHUP, 141 when the reader
of -o - leaves (| head): the modules are stopped and the results kept.
)";

// Each command's own exit codes.
const char* const kRunExitCodes =
    R"(Exit codes: 0 ok; 1 the experiment stopped on an error the extension
reported, or a module delivered nothing; 2 usage (also an --out folder that
may not be replaced, -o - or -o FILE.csv for more than one module); 3 bad
experiment file or worksheet, or an option's value the settings dialogs
refuse; 4 the results could not be written (the file and the reason are
named; earlier results stay as they were); 130 interrupted (Ctrl-C), 143 on
SIGTERM, 129 on SIGHUP, 141 when the reader of -o - leaves (| head): the
modules are stopped and the results kept.
)";
const char* const kSaveExitCodes =
    R"(Exit codes: 0 saved; 1 a module could not be placed (the others are saved);
2 usage (also a worksheet named as the experiment file); 3 bad experiment
file, or an option's value the settings dialogs refuse; 4 the worksheet could
not be written (the file and the reason are named; an earlier worksheet stays
as it was).
)";
const char* const kListExitCodes =
    R"(Exit codes: 0 ok; 2 usage; 3 bad experiment file, or an option's value the
settings dialogs refuse; 4 standard output could not be written.
)";
const char* const kDialogExitCodes =
    R"(Exit codes: 0 ok; 2 usage; 3 bad experiment file, or an option's value the
settings dialogs refuse; 4 the picture could not be written (the file and the
reason are named; an earlier picture stays as it was).
)";
const char* const kPrintExitCodes =
    "Exit codes: 0 ok; 2 usage; 4 standard output could not be written.\n";
const char* const kCheckExitCodes =
    R"(Exit codes: 0 the file is one a run takes (what it makes is printed); 2
usage; 3 the file is refused as a run would refuse it (the field and why are
named).
)";

const char* const kExamples = R"(Examples:
  vrnx-sim run
      one unit with sine, square, thermocouple and noise inputs, two counters,
      four digital inputs and a digital output, for 4 s; results in vrnx-out/
  vrnx-sim example > mine.json && vrnx-sim run mine.json --out mine-out
      start an experiment file of one's own from the built-in one
  vrnx-sim run mine.json --speed realtime --seed 7
      pace the run by the wall clock, with other noise
  vrnx-sim run --time 10 --rate 50 --modules Analog -o - | head
      ten seconds at 50 Hz, the CSV of the module "Analog" on standard output
  vrnx-sim save mine.json mine.wks && vrnx-sim run --worksheet mine.wks mine.json
      save the placed modules and run them again from the worksheet
  vrnx-sim dialog acquisition
      show what the acquisition settings dialog would show
  vrnx-sim dialog VRNX_AI --png analog.png
      draw the analog input settings dialog as the headless platform holds it
  vrnx-sim record run.trace mine.json && vrnx-sim replay run.trace
      record every driver call of a run, then run the extension again against
      the answers (also traces of the tracing VRNXX.dll); vrnx-sim trace show
      run.trace and trace stats run.trace print them; see 'vrnx-sim replay --help'
Run 'vrnx-sim COMMAND --help' for the options of a command.
)";

// The formats of --format: one name, or a list "csv,sr"; "both" is csv and
// hdf5. Empty when one is unknown.
struct Formats {
  bool csv = false, hdf5 = false, sr = false;
};
std::optional<Formats> FormatsNamed(const std::string& text) {
  Formats f;
  std::istringstream names(text);
  std::string name;
  bool any = false;
  while (std::getline(names, name, ',')) {
    if (name == "csv" || name == "both") f.csv = true;
    if (name == "hdf5" || name == "both") f.hdf5 = true;
    if (name == "sr") f.sr = true;
    if (name != "csv" && name != "hdf5" && name != "both" && name != "sr") return std::nullopt;
    any = true;
  }
  if (!any || text.back() == ',') return std::nullopt;
  return f;
}

// -o FILE.csv and -o FILE.h5 (or .hdf5) name one file of results: whether
// it is HDF5; nothing for a folder.
std::optional<bool> SingleResultsFile(const std::string& v) {
  auto endsWith = [&v](const char* suffix) {
    const std::string s = suffix;
    if (v.size() <= s.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(v[v.size() - s.size() + i])) != s[i])
        return false;
    }
    return true;
  };
  if (endsWith(".csv")) return false;
  if (endsWith(".h5") || endsWith(".hdf5")) return true;
  return std::nullopt;
}

std::string DialogNames() {
  std::string text = "Dialog names:\n";
  for (const DialogChoice& d : kDialogChoices) {
    std::string name = d.name;
    // Names are padded to 14 columns: "acquisition" has 11 characters and gets 3 spaces. The count
    // is unsigned, so a name in kDialogChoices must not be longer than 14.
    text += "  " + name + std::string(14 - name.size(), ' ') + d.what + "\n";
  }
  return text;
}

// Edit distance, for the command a mistyped one was meant to be.
std::size_t Distance(const std::string& a, const std::string& b) {
  // A single row of the edit-distance table is enough: before pass i, row[j] is the distance from
  // the first i - 1 characters of a to the first j of b. It starts as 0, 1, 2, ..., so an empty a
  // gives b.size().
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The three candidates are dropping a character of a, inserting one of b, and replacing,
      // which is free when the two match; "rum" to "run" comes to 1. diagonal holds what row[j -
      // 1] was before this pass overwrote it.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestName(const std::string& given, const std::vector<std::string>& names) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const std::string& c : names) {
    const std::size_t d = Distance(given, c);
    if (d < bestDistance || (given.size() >= 2 && c.rfind(given, 0) == 0 && d < 9)) {
      best = c;
      bestDistance = std::min(d, bestDistance);
    }
  }
  return best;
}

namespace {

std::string UnknownCommand(const std::string& given) {
  std::string text = "unknown command \"" + given + "\"";
  const std::string best =
      NearestName(given, std::vector<std::string>(std::begin(kCommands), std::end(kCommands)));
  if (!best.empty()) text += "; did you mean \"" + best + "\"?";
  text += " (commands: ";
  for (const char* c : kCommands)
    text += std::string(c) + (c == std::end(kCommands)[-1] ? ")" : ", ");
  return text;
}

// Option texts wrapped to the terminal's usual 80 columns.
class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrap(CLI::Formatter::make_option_desc(option), 80 - get_column_width());
  }
  // A command and its one line, in a narrower first column than options get.
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string name = sub->get_display_name();
    name.resize(std::max<std::size_t>(name.size(), 10), ' ');
    return "  " + name + "  " + sub->get_description() + "\n";
  }
  static std::string Wrap(const std::string& text, std::size_t width) {
    std::string out, line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        out += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
  }
};

// What an option takes, added to the parser's "could not convert".
struct Allowed {
  const char* option;
  const char* what;
};
// Covers the options that are read as numbers. WithAllowed adds the text of the first entry it
// finds, in this order.
constexpr Allowed kAllowed[] = {
    {"--seed", "a whole number from 0 to 4294967295"}, {"--time", "a number of seconds"},
    {"--samples", "a whole number of samples"},        {"--rate", "a rate in Hz"},
    {"--period", "a period in milliseconds"},          {"--block-size", "a whole number of scans"},
};

std::string WithAllowed(std::string error) {
  for (const Allowed& a : kAllowed) {
    const std::size_t at = error.find(a.option);
    const std::size_t end = at + std::string(a.option).size();
    // The name has to end at a space or at the end of the text, so "--time" is not found inside a
    // longer option name. end means something only when at is not npos, hence the order of the
    // tests.
    if (at != std::string::npos && (end == error.size() || error[end] == ' ')) {
      return error + " (" + a.option + " takes " + a.what + ")";
    }
  }
  return error;
}

// The options that stand for fields of the experiment file, as typed; which
// of them were given is asked of the command that was chosen. They are read
// here, not by the parser, which took "0x10", "inf" and " 5", and read "010"
// as octal 8.
struct TypedOverrides {
  std::string timeS, rateHz, periodMs, samples, blockSize, seed;
  std::vector<std::string> modules, channels;  // each as given, a list of names
};

// An option's value as the user typed it, quoted when blanks would hide it.
std::string Shown(const char* option, const std::string& text) {
  const bool quoted = text.empty() || text.find_first_of(" \t") != std::string::npos;
  return std::string(option) + " " + (quoted ? "\"" + text + "\"" : text);
}

// Digits, with one optional sign; for a real number also a point and an
// exponent: what a person writes as a decimal number.
bool IsDecimal(const std::string& text, bool whole) {
  std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  auto digits = [&text, &i] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (!whole && i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (!whole && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// The value of a number option, or the usage error naming it as typed.
template <typename T>
std::string ReadNumber(const char* option, const std::string& text, T& value) {
  const std::string shown = Shown(option, text);
  constexpr bool whole = std::is_integral_v<T>;
  if (!IsDecimal(text, whole)) {
    return WithAllowed(shown + (whole ? ": not a whole decimal number" : ": not a decimal number"));
  }
  // from_chars takes no '+', and reads the same in every locale.
  const char* first = text.data() + (text[0] == '+');
  const char* last = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(first, last, value);
  if (r.ec != std::errc() || r.ptr != last || (!whole && !std::isfinite(double(value)))) {
    return WithAllowed(shown + ": out of range");
  }
  return "";
}

void AddOverrides(CLI::App& c, TypedOverrides& typed) {
  auto* t = c.add_option("--time", typed.timeS, "experiment duration in seconds (run.duration_s)")
                ->type_name("SECONDS");
  auto* s = c.add_option("--samples", typed.samples, "samples per output to record (run.samples)")
                ->type_name("N");
  t->excludes(s);
  auto* r = c.add_option("--rate", typed.rateHz, "scan rate in Hz (acquisition.rate, rate_unit Hz)")
                ->type_name("HZ");
  auto* p = c.add_option("--period", typed.periodMs,
                         "scan period in milliseconds (acquisition.rate, rate_unit mSec)")
                ->type_name("MS");
  r->excludes(p);
  c.add_option("--block-size", typed.blockSize, "scans per block (acquisition.block_size)")
      ->type_name("N");
  // Taken whole and split here: the parser dropped the empty names of
  // "a,,b" and refused only a list that was empty altogether.
  c.add_option("--modules", typed.modules,
               "record only these modules, by their names (modules[].name)")
      ->type_name("NAME,...");
  c.add_option("--channels", typed.channels,
               "record only these channels, by their names; a module left without any is not "
               "placed")
      ->type_name("NAME,...");
}

// The names of a --modules or --channels list; a usage error when one is
// empty ("a,,b", "a," or ""), which names nothing a user could have meant.
std::string ReadNames(const char* option, const std::vector<std::string>& given,
                      std::vector<std::string>& names) {
  std::string text;
  for (const std::string& g : given) text += (text.empty() ? "" : ",") + g;
  for (std::size_t from = 0;;) {
    const std::size_t comma = text.find(',', from);
    const std::string name = text.substr(from, comma - from);
    if (name.empty()) return Shown(option, text) + ": a name is empty";
    names.push_back(name);
    if (comma == std::string::npos) return "";
    from = comma + 1;
  }
}

// The given overrides, and the fields they stand for; a usage error, or "".
std::string TakeOverrides(const CLI::App& c, const TypedOverrides& typed, Options& o) {
  auto given = [&c](const char* name) {
    const CLI::Option* option = c.get_option_no_throw(name);
    return option && option->count() > 0;
  };
  // A refusal repeats the value as it was typed: "--rate 111.1112", not the
  // "111.111" six digits would show, which the dialog would take.
  auto typedText = [](const char* name, const std::string& text) {
    return std::string(name) + " " + text;
  };
  Overrides& v = o.overrides;
  std::vector<OverriddenField>& f = o.overridden;
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
    return text;
  };
  if (given("--time")) {
    double value = 0;
    if (std::string err = ReadNumber("--time", typed.timeS, value); !err.empty()) return err;
    v.timeS = value;
    f.push_back({"run.duration_s", typedText("--time", typed.timeS)});
  }
  if (given("--samples")) {
    int64_t value = 0;
    if (std::string err = ReadNumber("--samples", typed.samples, value); !err.empty()) return err;
    v.samples = value;
    f.push_back({"run.samples", typedText("--samples", typed.samples)});
  }
  if (given("--rate")) {
    double value = 0;
    if (std::string err = ReadNumber("--rate", typed.rateHz, value); !err.empty()) return err;
    v.rateHz = value;
    f.push_back({"acquisition.rate", typedText("--rate", typed.rateHz)});
  }
  if (given("--period")) {
    double value = 0;
    if (std::string err = ReadNumber("--period", typed.periodMs, value); !err.empty()) return err;
    v.periodMs = value;
    f.push_back({"acquisition.rate", typedText("--period", typed.periodMs)});
  }
  if (given("--block-size")) {
    int64_t value = 0;
    if (std::string err = ReadNumber("--block-size", typed.blockSize, value); !err.empty())
      return err;
    v.blockSize = value;
    f.push_back({"acquisition.block_size", typedText("--block-size", typed.blockSize)});
  }
  if (given("--modules")) {
    if (std::string err = ReadNames("--modules", typed.modules, v.modules); !err.empty())
      return err;
    f.push_back({"--modules", "--modules " + joined(v.modules)});
  }
  if (given("--channels")) {
    if (std::string err = ReadNames("--channels", typed.channels, v.channels); !err.empty())
      return err;
    f.push_back({"--channels", "--channels " + joined(v.channels)});
  }
  return "";
}

// file only gives the parser somewhere to write. The callback is what counts: o.experimentFile
// stays empty when no FILE was typed, which tells the built-in experiment apart from a named one.
void AddExperimentFile(CLI::App& c, Options& o, std::string& file) {
  c.add_option("FILE", file, "the experiment file (default: the built-in experiment)")
      ->type_name("")
      ->each([&o](const std::string& v) { o.experimentFile = v; });
}

}  // namespace

std::string RefusalText(const Options& o, const std::string& source, const std::string& field,
                        const std::string& message) {
  for (const OverriddenField& f : o.overridden) {
    // Matches the field itself or anything below it. The "." and "[" keep "acquisition.rate" from
    // claiming "acquisition.rate_unit".
    if (field == f.field || field.rfind(f.field + ".", 0) == 0 ||
        field.rfind(f.field + "[", 0) == 0) {
      return f.option + ": " + message;
    }
  }
  if (field.empty()) return source + ": " + message;
  return source + ": field \"" + field + "\" " + message;
}

namespace {

// What the parser fills in as it reads: the options, and the values that
// become options once the command is known.
struct Parsed {
  Options o;
  bool version = false;
  std::string file, worksheet, out, speed, format = "csv", plotFormat = "png";
  std::string from, to;  // plot's window, as typed
  bool noPlot = false;
  TypedOverrides typed;
  std::string saveFile, saveWorksheet;
  std::string dialogName, picture;
};

struct Commands {
  CLI::App* run;
  CLI::App* save;
  CLI::App* list;
  CLI::App* dialog;
  CLI::App* example;
  CLI::App* schema;
  CLI::App* check;
  CLI::App* plot;
  CLI::App* help;
};

ParsedCommandLine UsageError(std::string error) {
  ParsedCommandLine result;
  result.exitCode = kExitUsage;
  result.error = std::move(error);
  return result;
}

ParsedCommandLine HelpText(std::string text) {
  ParsedCommandLine result;
  result.out = std::move(text);
  return result;
}

void AddProgramOptions(CLI::App& app, Parsed& p) {
  app.footer(std::string(kResults) + "\n" + kExitCodes + "\n" + kExamples);
  app.formatter(std::make_shared<WrappingFormatter>());
  app.get_formatter()->column_width(30);
  app.add_flag("-V,--version", p.version, "vrnx-sim's, the extension's and the driver's versions");
}

CLI::App* AddRunCommand(CLI::App& app, Parsed& p) {
  Options& o = p.o;
  CLI::App* run = app.add_subcommand("run", "run FILE, or the built-in experiment");
  AddExperimentFile(*run, o, p.file);
  // -o FILE.csv and -o FILE.h5 name one file, as acquisition programs take
  // -o; --out is always the folder of results.
  auto outValue = [&o](const std::string& v, bool shortOption) {
    if (v.empty()) throw CLI::ValidationError(std::string("needs a folder or \"-\""));
    // "-o=x" gives the short option "=x": a folder no one means.
    if (v[0] == '=') {
      throw CLI::ValidationError("the folder \"" + v + "\" starts with '='; write -o " +
                                 v.substr(1) + " or --out" + v);
    }
    o.toStdout = v == "-";
    o.outDir = v;
    o.outFile = std::nullopt;
    if (const std::optional<bool> hdf5 = SingleResultsFile(v); hdf5 && shortOption) {
      o.outFile = v;
      o.outFileHdf5 = *hdf5;
    }
  };
  CLI::Option* outFolder =
      run->add_option("--out", p.out,
                      "the folder results go to (default vrnx-out), written to a folder beside "
                      "it first and put in its place when the run ends; an existing DIR is "
                      "replaced only when it holds nothing but an earlier run's results; \"-\": "
                      "as -o -")
          ->type_name("DIR")
          ->each([outValue](const std::string& v) { outValue(v, false); });
  run->add_option("-o", p.out,
                  "FILE.csv: the CSV of the one recorded module as that file; FILE.h5 (or "
                  ".hdf5): results.h5 as that file; nothing else is written. \"-\": the CSV of "
                  "the one recorded module on standard output. Another name: a folder, as --out")
      ->type_name("FILE|-")
      ->each([outValue](const std::string& v) { outValue(v, true); })
      ->excludes(outFolder);
  run->add_flag("--no-header", o.noHeader, "no '#' lines above the CSV header");
  run->add_option("--format", p.format,
                  "csv (the default): a CSV file per module; hdf5: one results.h5 with a group "
                  "per module; both: csv and hdf5; sr: one run.sr that PulseView and sigrok-cli "
                  "open; or a list, e.g. csv,sr")
      ->check([](const std::string& v) {
        return FormatsNamed(v) ? "" : "\"" + v + "\" is not csv, hdf5, both, sr or a list of them";
      })
      ->type_name("csv|hdf5|both|sr,...");
  run->add_option("--plot-format", p.plotFormat,
                  "png (the default): plot.png; svg: plot.svg; pdf: one plot.pdf (more modules "
                  "than one image holds: plot-01.png, ... or the PDF's pages)")
      ->check(CLI::IsMember({"png", "svg", "pdf"}))
      ->type_name("png|svg|pdf");
  run->add_option("--seed", p.typed.seed,
                  "seed of the simulated signals (overrides the file's \"seed\")")
      ->type_name("N");
  run->add_option("--speed", p.speed, "\"fast\" (as fast as possible) or \"realtime\"")
      ->check(CLI::IsMember({"fast", "realtime"}))
      ->type_name("MODE");
  run->add_option("--worksheet", p.worksheet,
                  "run the modules of this saved worksheet on the units of FILE")
      ->type_name("WS")
      ->each([&o](const std::string& v) {
        if (v.empty()) throw CLI::ValidationError(std::string("needs a file"));
        o.worksheet = v;
      });
  run->add_flag("--no-plot", p.noPlot, "do not draw plot.png");
  run->add_flag("-q,--quiet", o.quiet, "no progress line and no summary");
  AddOverrides(*run, p.typed);
  run->footer(std::string(kResults) + "\n" + kRunExitCodes);
  return run;
}

// record, replay and trace are taken before this parser (trace_commands.h):
// here they are only listed, each with its line.
void AddTraceCommandsToList(CLI::App& app) {
  app.add_subcommand("record", "run as run does and record every driver call into a trace");
  app.add_subcommand("replay", "run again against a trace's answers; exit 1 where a call differs");
  app.add_subcommand("trace", "trace show|stats TRACE: a trace's calls, or their counts and times");
}

CLI::App* AddSaveCommand(CLI::App& app, Parsed& p) {
  CLI::App* save =
      app.add_subcommand("save", "place the modules of FILE and save them as a worksheet");
  save->add_option("FILE", p.saveFile, "the experiment file")->required();
  save->add_option("WORKSHEET", p.saveWorksheet, "the worksheet file to write")->required();
  save->add_flag("-q,--quiet", p.o.quiet, "no line saying what was saved");
  AddOverrides(*save, p.typed);
  save->footer(kSaveExitCodes);
  return save;
}

CLI::App* AddListCommand(CLI::App& app, Parsed& p) {
  CLI::App* list = app.add_subcommand("list", "list the simulated units and their names");
  AddExperimentFile(*list, p.o, p.file);
  list->add_flag("--show", p.o.show,
                 "each unit's rows, ranges, thermocouple types, counters, lines and rate limits, "
                 "and the device list the extension shows");
  list->footer(kListExitCodes);
  list->add_flag("--json", p.o.json, "the same as JSON, for scripts");
  return list;
}

CLI::App* AddDialogCommand(CLI::App& app, Parsed& p) {
  CLI::App* dialog =
      app.add_subcommand("dialog", "open a dialog headlessly and print its controls and states");
  dialog->footer(DialogNames() + "\n" + kDialogExitCodes);
  std::vector<std::string> dialogNames;
  for (const DialogChoice& d : kDialogChoices) dialogNames.push_back(d.name);
  dialog->add_option("NAME", p.dialogName, "the dialog")
      ->required()
      ->check(CLI::IsMember(dialogNames));
  dialog->add_option("--png", p.picture, "draw the dialog into this PNG file")
      ->type_name("PNG")
      ->check([](const std::string& v) { return v.empty() ? "--png needs a file" : ""; });
  AddExperimentFile(*dialog, p.o, p.file);
  AddOverrides(*dialog, p.typed);
  return dialog;
}

// plot: saved results drawn again.
CLI::App* AddPlotCommand(CLI::App& app, Parsed& p) {
  Options& o = p.o;
  CLI::App* plot =
      app.add_subcommand("plot", "draw the plot of saved results again, without a run");
  plot->add_option("RESULTS", o.results,
                   "a results folder (its module CSV files, or its results.h5), a results.h5 or "
                   "one module's CSV file")
      ->type_name("")
      ->required();
  plot->add_option("-o,--out", o.plotFile,
                   "the plot's file (default plot.png); .svg and .pdf draw vectors; more modules "
                   "than one image holds go onto NAME-01.png, ... or the PDF's pages")
      ->type_name("FILE");
  plot->add_option("--from", p.from,
                   "draw from this time on (seconds), every sample of the window on its own "
                   "column where the plot is wide enough")
      ->type_name("T");
  plot->add_option("--to", p.to, "draw up to this time (seconds)")->type_name("T");
  plot->add_option("--overlay", o.overlay,
                   "unit: a module's channels of one unit on one axis, with a legend; module: "
                   "all of a module's channels on one axis")
      ->check(CLI::IsMember({"unit", "module"}))
      ->type_name("unit|module");
  plot->footer(
      "Exit codes: 0 ok; 2 usage; 3 results it cannot read (the file and why are\n"
      "named); 4 the plot could not be written (an earlier plot of that name stays as\n"
      "it was).\n");
  return plot;
}

// The window of plot, read as the run's number options are.
std::optional<ParsedCommandLine> TakePlotOptions(const CLI::App& plot, Parsed& p) {
  Options& o = p.o;
  o.command = Command::Plot;
  for (auto [option, text, value] :
       {std::tuple{"--from", &p.from, &o.fromS}, std::tuple{"--to", &p.to, &o.toS}}) {
    if (plot.count(option) == 0) continue;
    double v = 0;
    if (std::string err = ReadNumber(option, *text, v); !err.empty()) {
      return UsageError("vrnx-sim: " + err + "\nTry 'vrnx-sim plot --help'.\n");
    }
    *value = v;
  }
  return std::nullopt;
}

// example, schema, check and help, which take (almost) nothing.
void AddPrintingCommands(CLI::App& app, Parsed& p, Commands& c) {
  c.example = app.add_subcommand("example", "print the built-in experiment file");
  c.schema = app.add_subcommand("schema", "print the JSON Schema of experiment files");
  c.check = app.add_subcommand("check",
                               "read FILE and make its settings as a run would, acquiring nothing");
  c.help = app.add_subcommand("help", "print this text (help COMMAND: the command's options)");
  c.schema->add_flag("--markdown", p.o.markdown,
                     "the table of every key, as docs/experiment-file.md holds it");
  Options& o = p.o;
  c.check->add_option("FILE", p.file, "the experiment file")
      ->required()
      ->type_name("")
      ->each([&o](const std::string& v) { o.experimentFile = v; });
  c.example->footer(kPrintExitCodes);
  c.schema->footer(kPrintExitCodes);
  c.check->footer(kCheckExitCodes);
  c.help->footer("Exit codes: 0 ok; 2 usage.\n");
}

// The first word is the command. A mistyped one gets a suggestion rather
// than CLI11's "not expected"; an option before it is a command's, and its
// value is no command. Nothing when the parser is to go on.
std::optional<ParsedCommandLine> CheckFirstWord(CLI::App& app,
                                                const std::vector<std::string>& args) {
  auto isCommand = [](const std::string& a) {
    return std::find(std::begin(kCommands), std::end(kCommands), a) != std::end(kCommands);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help" || a == "--version" || a == "-V") continue;
    if (!a.empty() && a[0] == '-') {
      const std::string name = a.substr(0, a.find('='));
      return UsageError("vrnx-sim: " + name +
                        ": an option of a command goes after it (vrnx-sim run " + name +
                        " ...); before it vrnx-sim takes only --help and --version (-V)\n" +
                        "Try 'vrnx-sim --help'.\n");
    }
    if (!isCommand(a)) {
      return UsageError("vrnx-sim: " + UnknownCommand(a) + "\nTry 'vrnx-sim --help'.\n");
    }
    // "help" is this text ("help run" is "run --help", taken in main).
    if (a == "help" && i + 1 == args.size()) return HelpText(app.help());
    break;
  }
  return std::nullopt;
}

// An option the chosen command does not have, with the one it was likely
// meant to be ("--tiem": did you mean --time?); nothing when no option is
// near.
std::optional<ParsedCommandLine> MistypedOption(CLI::App& app, const std::vector<CLI::App*>& apps,
                                                const std::vector<std::string>& extras) {
  for (const std::string& a : extras) {
    if (a.size() < 2 || a[0] != '-') continue;
    const std::string given = a.substr(0, a.find('='));
    CLI::App* chosen = &app;
    for (CLI::App* c : apps)
      if (c != &app && app.got_subcommand(c)) chosen = c;
    std::vector<std::string> names;
    for (const CLI::Option* option : chosen->get_options()) {
      for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
    }
    const std::string near = NearestName(given, names);
    if (near.empty()) return std::nullopt;
    const std::string where = chosen == &app ? "vrnx-sim" : "vrnx-sim " + chosen->get_name();
    return UsageError("vrnx-sim: " + where + " has no option " + given + "; did you mean " + near +
                      "?\nTry '" + where + " --help'.\n");
  }
  return std::nullopt;
}

// The arguments parsed; a usage error or the help text, or nothing.
std::optional<ParsedCommandLine> Parse(CLI::App& app, const std::vector<CLI::App*>& apps,
                                       const std::vector<std::string>& args) {
  // Words left over are said here, in the order they were typed: the
  // parser's own message listed them backwards, with the "--" before them.
  for (CLI::App* c : apps) c->allow_extras();
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
    std::vector<std::string> extras;
    std::string where = "vrnx-sim";
    for (CLI::App* c : apps) {
      if (c != &app && !app.got_subcommand(c)) continue;
      if (c != &app) where += " " + c->get_name();
      for (const std::string& a : c->remaining(false))
        if (a != "--") extras.push_back(a);
    }
    if (std::optional<ParsedCommandLine> near = MistypedOption(app, apps, extras)) return *near;
    if (!extras.empty()) {
      std::string list;
      for (const std::string& a : extras)
        list +=
            (list.empty() ? "" : " ") + (a.find(' ') == std::string::npos ? a : "\"" + a + "\"");
      return UsageError("vrnx-sim: " +
                        std::string(extras.size() > 1
                                        ? "The following arguments were not expected: "
                                        : "The following argument was not expected: ") +
                        list + "\nTry '" + where + " --help'.\n");
    }
  } catch (const CLI::CallForHelp&) {
    return HelpText(app.help());
  } catch (const CLI::ParseError& e) {
    std::string where = "vrnx-sim";
    for (CLI::App* c : app.get_subcommands()) where += " " + c->get_name();
    std::string what = e.what();
    // What an option takes belongs to a value it could not take, not to
    // "--rate excludes --period".
    if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) what = WithAllowed(what);
    return UsageError("vrnx-sim: " + what + "\nTry '" + where + " --help'.\n");
  }
  return std::nullopt;
}

// The options of run that the parser read as text.
std::optional<ParsedCommandLine> TakeRunOptions(const CLI::App& run, Parsed& p) {
  Options& o = p.o;
  o.command = Command::Run;
  o.worksheet = p.worksheet.empty() ? std::nullopt : std::optional<std::string>(p.worksheet);
  o.plot = !p.noPlot;
  const Formats formats = FormatsNamed(p.format).value_or(Formats{true, false, false});
  o.csv = formats.csv;
  o.hdf5 = formats.hdf5;
  o.sr = formats.sr;
  o.plotFormat = p.plotFormat;
  if (o.toStdout && (o.hdf5 || o.sr)) {
    return UsageError("vrnx-sim: -o - writes CSV, not --format " + p.format +
                      "\nTry 'vrnx-sim run --help'.\n");
  }
  if (o.outFile) {
    const bool asked = run.count("--format") > 0;
    if (asked && (o.outFileHdf5 ? (o.csv || o.sr || !o.hdf5) : (o.hdf5 || o.sr || !o.csv))) {
      return UsageError("vrnx-sim: -o " + *o.outFile + " writes " +
                        (o.outFileHdf5 ? "HDF5" : "CSV") + ", not --format " + p.format +
                        "; give --out DIR for a folder of results\nTry 'vrnx-sim run --help'.\n");
    }
    // The one file asked for and nothing beside it.
    o.csv = !o.outFileHdf5;
    o.hdf5 = o.outFileHdf5;
    o.sr = false;
    o.plot = false;
  }
  if (run.count("--seed") > 0) {
    uint32_t seed = 0;
    if (std::string err = ReadNumber("--seed", p.typed.seed, seed); !err.empty()) {
      return UsageError("vrnx-sim: " + err + "\nTry 'vrnx-sim run --help'.\n");
    }
    o.seed = seed;
  }
  if (run.count("--speed") > 0) o.speed = p.speed;
  return std::nullopt;
}

// The command chosen and its own options; a usage error, or bare vrnx-sim's
// usage text, or nothing.
std::optional<ParsedCommandLine> TakeCommand(CLI::App& app, const Commands& c, Parsed& p) {
  Options& o = p.o;
  if (p.version) {
    o.command = Command::Version;
  } else if (app.got_subcommand(c.run)) {
    return TakeRunOptions(*c.run, p);
  } else if (app.got_subcommand(c.save)) {
    o.command = Command::Save;
    o.experimentFile = p.saveFile;
    o.worksheet = p.saveWorksheet;
  } else if (app.got_subcommand(c.list)) {
    o.command = Command::List;
  } else if (app.got_subcommand(c.dialog)) {
    o.command = Command::Dialog;
    o.dialogName = p.dialogName;
    if (c.dialog->count("--png") > 0) o.picture = p.picture;
  } else if (app.got_subcommand(c.plot)) {
    return TakePlotOptions(*c.plot, p);
  } else if (app.got_subcommand(c.example)) {
    o.command = Command::Example;
  } else if (app.got_subcommand(c.schema)) {
    o.command = Command::Schema;
  } else if (app.got_subcommand(c.check)) {
    o.command = Command::Check;
  } else {
    // Bare vrnx-sim: the usage, as --help prints it.
    return HelpText(app.help());
  }
  return std::nullopt;
}

// The options standing for fields of the experiment file, read for the
// command that was chosen.
std::optional<ParsedCommandLine> TakeChosenOverrides(CLI::App& app, Parsed& p) {
  for (CLI::App* chosen : app.get_subcommands()) {
    if (std::string err = TakeOverrides(*chosen, p.typed, p.o); !err.empty()) {
      return UsageError("vrnx-sim: " + err + "\nTry 'vrnx-sim " + chosen->get_name() +
                        " --help'.\n");
    }
  }
  return std::nullopt;
}

// A worksheet holds its modules and their acquisition settings; the options
// standing for those fields would be ignored without a word.
std::optional<ParsedCommandLine> CheckWorksheetOptions(const CLI::App& run, const Options& o) {
  if (!o.worksheet || o.command != Command::Run) return std::nullopt;
  for (const char* name : {"--rate", "--period", "--block-size", "--modules", "--channels"}) {
    if (run.count(name) == 0) continue;
    return UsageError(std::string("vrnx-sim: ") + name +
                      " cannot go with --worksheet: the worksheet brings its own modules, "
                      "channels and acquisition settings (--time and --samples still apply)\n" +
                      "Try 'vrnx-sim run --help'.\n");
  }
  return std::nullopt;
}

// "--opt=" is "--opt" with an empty value: the parser took the words after
// it as the value ("--channels= --time 0.3" named the channels "--time", "0.3").
std::vector<std::string> EmptyValuesApart(const std::vector<std::string>& args) {
  std::vector<std::string> apart;
  for (const std::string& a : args) {
    const bool emptyValue = a.size() > 3 && a.starts_with("--") && a.find('=') == a.size() - 1;
    if (a == "--" || !emptyValue) {
      apart.push_back(a);
      continue;
    }
    apart.push_back(a.substr(0, a.size() - 1));
    apart.emplace_back();
  }
  return apart;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  Parsed p;
  CLI::App app{
      "vrnx-sim: run an experiment on simulated Vornex units through the extension,\n"
      "as the host application and its user would, and write what the modules delivered.",
      "vrnx-sim"};
  AddProgramOptions(app, p);
  Commands c{};
  c.run = AddRunCommand(app, p);
  AddTraceCommandsToList(app);
  c.save = AddSaveCommand(app, p);
  c.list = AddListCommand(app, p);
  c.dialog = AddDialogCommand(app, p);
  c.plot = AddPlotCommand(app, p);
  AddPrintingCommands(app, p, c);

  if (std::optional<ParsedCommandLine> done = CheckFirstWord(app, args)) return *done;
  // One command a call: "list run" must not run the experiment.
  app.require_subcommand(0, 1);
  const std::vector<CLI::App*> apps = {&app,      c.run,    c.save,  c.list, c.dialog,
                                       c.example, c.schema, c.check, c.plot, c.help};
  if (std::optional<ParsedCommandLine> done = Parse(app, apps, EmptyValuesApart(args)))
    return *done;
  if (std::optional<ParsedCommandLine> done = TakeCommand(app, c, p)) return *done;
  if (std::optional<ParsedCommandLine> done = TakeChosenOverrides(app, p)) return *done;
  if (std::optional<ParsedCommandLine> done = CheckWorksheetOptions(*c.run, p.o)) return *done;
  ParsedCommandLine result;
  result.options = p.o;
  return result;
}

}  // namespace vrnxsim
