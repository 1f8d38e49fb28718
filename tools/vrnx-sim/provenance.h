// Where a run's results came from, written into every output it makes (the
// CSV files' '#' lines, results.h5's root attributes, summary.txt): when it
// started, which vrnx-sim made it, the command line, the experiment file
// with its SHA-256, and the seed. Anyone holding only the results can tell
// how to make them again.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vrnxsim {

struct Provenance {
  std::string startedAt;    // ISO 8601 date-time with the local offset
  std::string commandLine;  // as typed, quoted as a shell takes it back
  // The experiment file as named on the command line, with the SHA-256 of
  // the bytes read; "built-in" and no hash for the built-in experiment.
  std::string experimentFile = "built-in";
  std::string experimentSha256;
  std::string worksheet;  // with --worksheet: its name and SHA-256
  std::string worksheetSha256;
  uint32_t seed = 0;
  std::string replayOf;  // a replay: the trace it ran against, and its SHA-256
  std::string replaySha256;
};

// The keys of the provenance lines, in their order ("vrnx-sim: 0.2.0, commit
// 82b7dae" is the first line; results.h5 has the commit on its own).
inline constexpr const char* kProvenanceKeys[] = {
    "vrnx-sim",     "commit",          "started",           "command line", "replay of",
    "trace sha256", "experiment file", "experiment sha256", "worksheet",    "worksheet sha256",
    "seed"};

// "2027-01-04T02:45:06+01:00" for `when` in the local time zone.
std::string IsoLocalTime(std::time_t when);
// Lower-case hex of the SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);
// The arguments as one line a shell reads back as the same arguments.
std::string ShellLine(const std::vector<std::string>& args);
// "key: value" lines of the provenance, keys as in kProvenanceKeys; a
// hash only for a file read, a worksheet's lines only when one was given.
std::vector<std::string> ProvenanceLines(const Provenance& p);
bool IsProvenanceKey(std::string_view key);

}  // namespace vrnxsim
