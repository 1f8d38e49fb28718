// The command line of vrnx-sim: commands, options, help and exit codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrnxsim {

inline constexpr const char* kVersion = "0.1.0";

// What the process exit code tells the caller.
enum ExitCode : int {
  kExitOk = 0,
  kExitExtensionError = 1,  // the experiment stopped on an error the extension reported
  kExitUsage = 2,
  kExitBadInput = 3,     // bad experiment file or worksheet
  kExitWriteFailed = 4,  // results could not be written
  kExitInterrupted = 130,
};

enum class Command { Run, Save, List, Dialog, Example, Help, Version };

struct Options {
  Command command = Command::Help;
  std::optional<std::string> experimentFile;
  std::optional<std::string> worksheet;  // run: load it; save: write it
  std::string dialogName;                // dialog
  std::string outDir = "vrnx-out";
  std::optional<uint32_t> seed;
  std::optional<std::string> speed;  // "fast" or "realtime"
  bool quiet = false;
  bool plot = true;
};

struct ParsedCommandLine {
  std::optional<Options> options;
  std::string error;  // usage error text when options is empty
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string HelpText();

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
