// vrnx-sim's trace commands:
//   replay TRACE [WORKSHEET]   a run against the answers of a trace
//   record TRACE [FILE] ...    a run whose driver calls are recorded
//   trace show TRACE           one call per line
//   trace stats TRACE          counts and times per operation
// replay and record become an ordinary run with the simulated driver in its
// replay or record mode; the runner arms the driver and asks the replay when
// the recorded run ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrnxsim {

bool IsTraceCommand(const std::vector<std::string>& args);

struct TraceCommandStart {
  std::optional<int> exitCode;       // the command is done (show, stats, a refusal)
  std::vector<std::string> runArgs;  // else: the run to make
};
TraceCommandStart StartTraceCommand(const std::vector<std::string>& args);
// After the run: writes a recording (with the experiment time the run
// took), reports a replay's difference; the exit code of the whole command.
int FinishTraceCommand(int runExitCode, double experimentTimeS);

// The files a replay made from its trace for the run, removed; on every
// exit of the command (FinishTraceCommand does it after a run).
void RemoveReplayScratch();
// A file a replay made from its trace is named by the trace in messages
// ("T (the experiment it recorded)"); any other path as it is.
std::string ShownInputName(const std::string& path);

// For the runner: puts the driver in the mode the command asked for, after
// the units are set up and before the extension starts.
void ArmDriverTraceMode();
// A replay ends the run where the trace's run ended, not by time or samples.
bool ReplayDrivesTheRun();
// A replay of a trace that counted its scan values only: the calls are
// checked, and no sample value is written (it would be made up).
bool ReplayWritesNoValues();
// What a replay's provenance names: the trace, and the files it kept under
// the names they had when it was recorded; nullptr when no replay runs.
struct ReplaySource {
  std::string trace;
  std::string traceSha256;
  std::string experimentFile;  // "" for the built-in experiment
  std::string worksheet;
  std::string experimentTimeS;  // the recorded run's, as kept; "" when not
};
const ReplaySource* ReplayedTrace();
bool ReplayedRunEnded();
// When the replayed run's clock moves to next: the transfer's next event or
// the time the trace has for its next call on the first thread, whichever
// comes first; now when neither is to come (the calls are answered in turn).
int64_t ReplayNextEventNs(int64_t transferEventNs, int64_t nowNs, int64_t noEvent);

}  // namespace vrnxsim
