// The command lines of the trace commands: the options a replay takes from
// run, the run options a recording keeps for its replay, and their help.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vrnxsim {

// For an output option of run that a replay passes on ("--format",
// "--out=x", "-q", ...): whether a value follows as the next argument;
// nothing for any other argument.
std::optional<bool> ReplayOutputOption(const std::string& arg);
// "unknown option --fromat; did you mean --format?" for a replay.
std::string UnknownReplayOption(const std::string& arg);

// The options among a run's arguments that stand for fields of the
// experiment file (--time, --rate, --modules, ...), with their values, one
// argument a line; "" when there are none. SplitRunOptions reads them back.
std::string JoinRunOptions(const std::vector<std::string>& runArgs);
std::vector<std::string> SplitRunOptions(const std::string& joined);

// The help of replay, record or trace: its own options and exit codes.
const char* TraceCommandHelp(const std::string& command);

}  // namespace vrnxsim
