#include "cli.h"

#include <charconv>

namespace vrnxsim {
namespace {

bool ParseSeed(const std::string& text, uint32_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

std::string HelpText() {
  std::string text = R"(vrnx-sim: run an experiment on simulated Vornex units through the extension,
as the host application and its user would, and write what the modules delivered.

Usage:
  vrnx-sim run [FILE] [options]         run FILE, or the built-in experiment
  vrnx-sim run --worksheet WS [FILE]    run the modules of a saved worksheet on
                                        the units of FILE (or the built-in ones)
  vrnx-sim save FILE WORKSHEET          place the modules of FILE and save them
                                        as a worksheet
  vrnx-sim list [FILE]                  list the simulated units and their names
  vrnx-sim dialog NAME [FILE]           open a dialog headlessly and print its
                                        controls and their states
  vrnx-sim example                      print the built-in experiment file
  vrnx-sim --help | --version

Options:
  --out DIR        where results go (default vrnx-out); written to a temporary
                   folder beside it first and put in its place when the run
                   ends. An existing DIR is replaced only when it holds
                   nothing but an earlier run's results; never the current
                   folder or one above it
  --seed N         seed of the simulated signals (overrides the file's "seed")
  --speed MODE     "fast" (as fast as possible) or "realtime"
  --worksheet WS   see above
  --no-plot        do not draw plot.png
  --quiet          no summary on standard output

Results in DIR: one CSV per module (time_s, then one column per channel named
by the channel name and the unit of its values; '#' lines on top give the
rates, block size, seed, units, version and where each digital output's drive
comes from), plot.png (plot-01.png, plot-02.png, ... when the modules do not
fit one image), summary.txt and messages.txt (every message box the extension
showed, also printed on standard error).

Exit codes: 0 ok; 1 the experiment stopped on an error the extension reported;
2 usage (also an --out folder that may not be replaced); 3 bad experiment file
or worksheet; 4 results could not be written (the file and the reason are
named; earlier results in DIR stay as they were); 130 interrupted (Ctrl-C),
143 on SIGTERM, 129 on SIGHUP: the modules are stopped and the results kept.

Dialog names:
)";
  for (const DialogChoice& d : kDialogChoices) {
    std::string name = d.name;
    text += "  " + name + std::string(14 - name.size(), ' ') + d.what + "\n";
  }
  text += R"(
Examples:
  vrnx-sim run
      one unit with sine, square, thermocouple and noise inputs, two counters,
      four digital inputs and a digital output, for 4 s; results in vrnx-out/
  vrnx-sim example > mine.json && vrnx-sim run mine.json --out mine-out
      start an experiment file of one's own from the built-in one
  vrnx-sim run mine.json --speed realtime --seed 7
      pace the run by the wall clock, with other noise
  vrnx-sim save mine.json mine.wks && vrnx-sim run --worksheet mine.wks mine.json
      save the placed modules and run them again from the worksheet
  vrnx-sim dialog acquisition
      show what the acquisition settings dialog would show
)";
  return text;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine result;
  Options o;
  std::vector<std::string> positional;
  bool haveCommand = false;
  auto fail = [&](const std::string& e) {
    result.error = e;
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      o.command = Command::Help;
      result.options = o;
      return result;
    }
    if (a == "--version") {
      o.command = Command::Version;
      result.options = o;
      return result;
    }
    std::string v;
    if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a == "--no-plot") {
      o.plot = false;
    } else if (a == "--seed") {
      uint32_t seed = 0;
      if (!value(v) || !ParseSeed(v, seed))
        return fail("--seed needs a whole number from 0 to 4294967295");
      o.seed = seed;
    } else if (a == "--speed") {
      if (!value(v) || (v != "fast" && v != "realtime"))
        return fail("--speed needs \"fast\" or \"realtime\"");
      o.speed = v;
    } else if (a == "--out") {
      if (!value(v) || v.empty()) return fail("--out needs a folder");
      o.outDir = v;
    } else if (a == "--worksheet") {
      if (!value(v) || v.empty()) return fail("--worksheet needs a file");
      o.worksheet = v;
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option " + a);
    } else if (!haveCommand) {
      haveCommand = true;
      if (a == "run")
        o.command = Command::Run;
      else if (a == "save")
        o.command = Command::Save;
      else if (a == "list")
        o.command = Command::List;
      else if (a == "dialog")
        o.command = Command::Dialog;
      else if (a == "example")
        o.command = Command::Example;
      else if (a == "help")
        o.command = Command::Help;
      else
        return fail("unknown command \"" + a + "\"");
    } else {
      positional.push_back(a);
    }
  }
  if (!haveCommand) return fail("no command given");

  switch (o.command) {
    case Command::Run:
      if (positional.size() > 1) return fail("run takes at most one experiment file");
      if (!positional.empty()) o.experimentFile = positional[0];
      break;
    case Command::Save:
      if (o.worksheet)
        return fail("save takes the worksheet as its second argument, not --worksheet");
      if (positional.size() != 2) return fail("save needs an experiment file and a worksheet file");
      o.experimentFile = positional[0];
      o.worksheet = positional[1];
      break;
    case Command::List:
      if (positional.size() > 1) return fail("list takes at most one experiment file");
      if (!positional.empty()) o.experimentFile = positional[0];
      break;
    case Command::Dialog: {
      if (positional.empty() || positional.size() > 2)
        return fail("dialog needs a dialog name (and may take an experiment file)");
      o.dialogName = positional[0];
      bool known = false;
      for (const DialogChoice& d : kDialogChoices) known = known || o.dialogName == d.name;
      if (!known) return fail("unknown dialog \"" + o.dialogName + "\"");
      if (positional.size() == 2) o.experimentFile = positional[1];
      break;
    }
    case Command::Example:
    case Command::Help:
    case Command::Version:
      if (!positional.empty()) return fail("unexpected argument \"" + positional[0] + "\"");
      break;
  }
  result.options = o;
  return result;
}

}  // namespace vrnxsim
