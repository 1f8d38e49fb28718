// The command line of vrnx-sim: commands, options, help and exit codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "build_info.h"

namespace vrnxsim {

// vrnx-sim, the extension and the simulated driver are built together, from
// one commit, at one version.
inline constexpr const char* kVersion = VRNX_VERSION_TEXT;
inline constexpr const char* kCommit = VRNX_COMMIT_TEXT;

// What the process exit code tells the caller.
enum ExitCode : int {
  kExitOk = 0,
  kExitExtensionError = 1,  // the experiment stopped on an error the extension reported
  kExitUsage = 2,
  kExitBadInput = 3,     // bad experiment file or worksheet, or a value the dialogs refuse
  kExitWriteFailed = 4,  // results could not be written
  kExitInterrupted = 130,
};

enum class Command { Run, Save, List, Dialog, Example, Schema, Check, Help, Version, Plot };

// Settings of the command line that take the place of the experiment file's
// fields; each is checked as that field is, and by the same dialog.
struct Overrides {
  std::optional<double> timeS;        // run.duration_s
  std::optional<int64_t> samples;     // run.samples
  std::optional<double> rateHz;       // acquisition.rate in Hz
  std::optional<double> periodMs;     // acquisition.rate in mSec
  std::optional<int64_t> blockSize;   // acquisition.block_size
  std::vector<std::string> modules;   // names of the modules to keep
  std::vector<std::string> channels;  // names of the channels to keep
};

// An option given on the command line and the field of the experiment file
// it stands for, so a refusal of the field names the option.
struct OverriddenField {
  std::string field;   // e.g. "acquisition.rate"
  std::string option;  // e.g. "--rate 500"
};

struct Options {
  Command command = Command::Help;
  std::optional<std::string> experimentFile;
  std::optional<std::string> worksheet;  // run: load it; save: write it
  std::string dialogName;                // dialog
  std::optional<std::string> picture;    // dialog --png FILE
  std::string outDir = "vrnx-out";
  bool toStdout = false;  // -o -: one module's CSV on standard output
  // -o FILE.csv: the one module's CSV into FILE; -o FILE.h5: results.h5 as
  // FILE; nothing else is written.
  std::optional<std::string> outFile;
  bool outFileHdf5 = false;
  bool noHeader = false;  // no '#' lines above the CSV header
  bool csv = true;        // --format csv or both: one CSV file per module
  bool hdf5 = false;      // --format hdf5 or both: results.h5
  bool sr = false;        // --format sr: run.sr, a sigrok session file
  std::optional<uint32_t> seed;
  std::optional<std::string> speed;   // "fast" or "realtime"
  std::string plotFormat = "png";     // --plot-format: png, svg or pdf
  std::string results;                // plot: the saved results
  std::string plotFile = "plot.png";  // plot -o FILE
  std::optional<double> fromS, toS;   // plot --from, --to
  std::string overlay;                // plot --overlay: "unit", "module" or none
  bool quiet = false;
  bool plot = true;
  bool show = false;      // list: the units' rows, ranges, counters and lines
  bool json = false;      // list: as JSON
  bool markdown = false;  // schema: the key table of docs/experiment-file.md instead
  Overrides overrides;
  std::vector<OverriddenField> overridden;
};

struct ParsedCommandLine {
  std::optional<Options> options;
  int exitCode = kExitOk;  // when options is empty
  std::string out;         // for standard output (help)
  std::string error;       // for standard error (a usage error)
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The name of `names` a mistyped `given` was most likely meant to be; ""
// when none is near.
std::string NearestName(const std::string& given, const std::vector<std::string>& names);

// The text a refused field is reported with: the option when the command
// line gave it, else the file's field.
std::string RefusalText(const Options& o, const std::string& source, const std::string& field,
                        const std::string& message);

// Names `vrnx-sim dialog` accepts, and the dialog each one opens.
struct DialogChoice {
  const char* name;
  const char* what;
};
inline constexpr DialogChoice kDialogChoices[] = {
    {"acquisition", "the acquisition settings dialog (menu \"Acquisition Settings\")"},
    {"devices", "the device list (menu \"Hardware Setup\")"},
    {"select", "the device selection a new module opens"},
    {"VRNX_AI", "the analog input settings dialog of a new module"},
    {"VRNX_FI", "the frequency/pulse input settings dialog of a new module"},
    {"VRNX_DI", "the digital input settings dialog of a new module"},
    {"VRNX_DO", "the digital output settings dialog of a new module"},
};

}  // namespace vrnxsim
