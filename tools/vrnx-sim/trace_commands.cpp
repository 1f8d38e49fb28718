/*
 * Carries out the record, replay and trace commands around an ordinary run of the simulator.
 * StartTraceCommand either finishes at once with an exit code, as for "trace show", or fills the
 * shared gRun and returns the arguments of a "run" command. ArmDriverTraceMode then starts
 * recording or replay in the simulated driver from gRun, and the small query functions tell the
 * run how a replay changes it. FinishTraceCommand comes last: it writes the trace or reports where
 * the replay differed, then removes the scratch files. gRun is not reset between commands, so a
 * process handles one of them.
 */
#include "trace_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "cli.h"
#include "durable_file.h"
#include "input_path.h"
#include "output_file.h"
#include "provenance.h"
#include "replay_options.h"
#include "runner.h"
#include "sim/driver/sim_trace_control.h"
#include "trace/trace_format.h"
#include "trace/trace_operations.h"

namespace vrnxsim {
namespace {

using namespace vrnxtrace;

// None is also the state of a plain run: arming does nothing, the replay queries answer no, and
// FinishTraceCommand passes the exit code through.
enum class Mode { None, Record, Replay };

// What the command set up for its run.
struct TraceRun {
  Mode mode = Mode::None;
  std::string tracePath;
  bool keepScans = false;
  std::vector<uint8_t> trace;                // replay: the trace's bytes
  std::map<std::string, std::string> notes;  // record: kept with the trace
  std::filesystem::path scratch;             // replay: the trace's files, removed after
  bool noValues = false;                     // replay: the trace counted its scan values only
  ReplaySource source;                       // replay: what the provenance names
};

// Filled by StartReplay or StartRecord and read by the functions after them. It holds the trace's
// bytes for the whole run, and ReplayedTrace hands out a pointer into it.
TraceRun gRun;
// Checks in a row that ReplayedRunEnded allows without a newly answered driver call before it
// gives the replay up.
constexpr int kMaxIdleCycles = 100000;

int Usage(const std::string& command, const std::string& error) {
  std::fprintf(stderr, "vrnx-sim: %s\nTry 'vrnx-sim %s --help'.\n", error.c_str(), command.c_str());
  return kExitUsage;
}

// A folder or a device is refused before it is opened: reading one threw
// out of the stream, or never ended.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, std::string* why = nullptr) {
  if (std::string kind = InputPathProblem(path); !kind.empty()) {
    if (why) *why = kind;
    return false;
  }
  // Cleared so that an error left by an earlier call is not reported as the reason; if it is still
  // 0 after a failed open, a general text is used.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why)
      *why = std::string("cannot read the trace: ") +
             (errno != 0 ? std::strerror(errno) : "cannot be opened");
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Leaves out unchanged when the file cannot be read, and gives no reason.
bool ReadText(const std::string& path, std::string& out) {
  std::vector<uint8_t> bytes;
  if (!ReadWhole(path, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// The replay's clock counts nanoseconds in 64 bits from where the replay
// began; a call (and its end) later than this is no run that happened.
constexpr uint64_t kLatestCallUs = static_cast<uint64_t>(INT64_MAX) / 1000 / 2;

// The first call whose time the replay's clock cannot hold, as a refusal.
std::optional<TraceReadResult> CallBeyondTheClock(const Trace& trace) {
  for (const TraceCall& call : trace.calls) {
    // The duration is compared with what remains below the limit instead of being added to the
    // time, since that sum could wrap around. The first test keeps the subtraction from going
    // below zero. The limit is 4611686018427387 us, about 146 years; a call starting exactly there
    // passes only with a duration of 0.
    if (call.timeUs <= kLatestCallUs && call.durationUs <= kLatestCallUs - call.timeUs) continue;
    // Its trace member stays empty, which is how LoadTrace recognises a refusal.
    TraceReadResult refused;
    refused.errorOffset = call.offset;
    refused.error = "a call time of at most " + std::to_string(kLatestCallUs) + " us, not " +
                    std::to_string(call.timeUs) + " us lasting " + std::to_string(call.durationUs) +
                    " us";
    return refused;
  }
  return std::nullopt;
}

// The trace of path, or the exit code of its refusal.
std::optional<Trace> LoadTrace(const std::string& path, std::vector<uint8_t>& bytes, int& code) {
  std::string why;
  if (!ReadWhole(path, bytes, &why)) {
    std::fprintf(stderr, "vrnx-sim: %s: %s\n", path.c_str(), why.c_str());
    code = kExitBadInput;
    return std::nullopt;
  }
  TraceReadResult read = ReadTrace(bytes);
  if (read.trace) {
    // Replacing the whole result drops the parsed trace, so a time that is too late takes the same
    // path as a format error, with the offset of the call concerned.
    if (const std::optional<TraceReadResult> late = CallBeyondTheClock(*read.trace)) read = *late;
  }
  if (!read.trace) {
    std::fprintf(stderr, "vrnx-sim: %s: not a usable trace: at offset %zu, expected %s\n",
                 path.c_str(), read.errorOffset, read.error.c_str());
    code = kExitBadInput;
  }
  // Empty after a refusal, in which case code has been set; on success code is left as the caller
  // had it.
  return std::move(read.trace);
}

const char* SourceText(TraceSource s) {
  return s == TraceSource::TracingLibrary ? "the tracing library" : "the simulated driver";
}

int ShowTrace(const Trace& trace) {
  std::printf("trace format %u.%u, written by %s, scan values %s\n", trace.header.major,
              trace.header.minor, SourceText(trace.header.source),
              trace.header.flags & kFlagScanDataKept ? "kept" : "counted");
  for (const TraceNote& note : trace.notes) {
    // A long or multi-line note, such as a recorded experiment file, is given by its size so that
    // every note keeps to one line.
    const bool longText = note.value.size() > 60 || note.value.find('\n') != std::string::npos;
    if (longText) {
      std::printf("note %s: %zu bytes\n", note.key.c_str(), note.value.size());
    } else {
      std::printf("note %s: %s\n", note.key.c_str(), note.value.c_str());
    }
  }
  size_t index = 0;
  for (const TraceCall& call : trace.calls) {
    std::printf("%6zu %12.3f ms  thread %-6u %s\n", ++index, call.timeUs / 1000.0, call.threadId,
                DescribeCall(call).c_str());
  }
  return kExitOk;
}

int TraceStats(const Trace& trace) {
  struct Stats {
    uint64_t calls = 0;
    uint64_t errors = 0;
    uint64_t totalUs = 0;
    uint32_t longestUs = 0;
  };
  // Gathered by ordinal but printed in the order of Operations(). A call whose ordinal is not
  // listed there would count in the totals line yet get no row.
  std::map<uint16_t, Stats> byOrdinal;
  uint64_t scanValues = 0;
  for (const TraceCall& call : trace.calls) {
    Stats& s = byOrdinal[call.ordinal];
    ++s.calls;
    // DrvOpen answers a handle; every other operation 0 or a code.
    s.errors += call.ordinal == kOrdinalOpen ? call.result == 0 : call.result != 0;
    s.totalUs += call.durationUs;
    s.longestUs = std::max(s.longestUs, call.durationUs);
    // Kept scans are counted by size, four bytes a value, so 4096 bytes are 1024 values. A trace
    // that only counted them stores the number itself, which the next line adds.
    if (const TracePart* p = FindPart(call, PartTag::OutScans)) scanValues += p->bytes.size() / 4;
    if (const TracePart* p = FindPart(call, PartTag::OutScanCount)) scanValues += WordAt(*p, 0);
  }
  // From the start of the first call to the end of the last: calls at 1000 us and at 5000 us
  // lasting 200 us span 4200 us. The check for an empty trace must come first, because front() and
  // back() need an element.
  const uint64_t spanUs =
      trace.calls.empty()
          ? 0
          : trace.calls.back().timeUs + trace.calls.back().durationUs - trace.calls.front().timeUs;
  std::printf("%zu calls over %.3f ms, %llu scan values read\n", trace.calls.size(),
              spanUs / 1000.0, static_cast<unsigned long long>(scanValues));
  std::printf("%-22s %8s %8s %12s %12s %12s\n", "operation", "calls", "errors", "total ms",
              "mean us", "longest us");
  for (const OperationSignature& op : Operations()) {
    const auto found = byOrdinal.find(op.ordinal);
    if (found == byOrdinal.end()) continue;
    const Stats& s = found->second;
    // An entry exists only once a call has been counted in it, so the division for the mean cannot
    // be by zero.
    std::printf("%-22s %8llu %8llu %12.3f %12.1f %12u\n", op.name,
                static_cast<unsigned long long>(s.calls), static_cast<unsigned long long>(s.errors),
                s.totalUs / 1000.0, double(s.totalUs) / double(s.calls), s.longestUs);
  }
  return kExitOk;
}

// A result with an exit code and no run arguments, for commands that end without a run.
TraceCommandStart Done(int code) {
  TraceCommandStart s;
  s.exitCode = code;
  return s;
}

// A note of the trace as a file the run reads, or "" (said, naming the trace).
std::string WriteScratch(const std::string& name, const std::string& text, const char* what) {
  const std::filesystem::path path = gRun.scratch / name;
  errno = 0;
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closed before the check, because buffered text may reach the disk only now and a full disk
  // would otherwise go unnoticed.
  out.close();
  if (out.good()) return path.string();
  std::fprintf(stderr, "vrnx-sim: %s: %s could not be copied for the run: %s\n",
               gRun.tracePath.c_str(), what, errno != 0 ? std::strerror(errno) : "write error");
  return std::string();
}

// The seed a trace's note gives: the decimal text `record` wrote.
std::optional<uint32_t> SeedOfNote(const std::string& note) {
  // Empty text and non-digits would make stoull throw or stop early, and ten digits cannot
  // overflow it. 9999999999 passes this test and is refused by the comparison with UINT32_MAX
  // below.
  if (note.empty() || note.size() > 10 || note.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long long value = std::stoull(note);
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Everything that can be refused in the arguments, the trace and its seed is checked before the
// scratch folder is made, so those refusals leave no files behind.
TraceCommandStart StartReplay(const std::vector<std::string>& args) {
  std::vector<std::string> positional, passed;
  std::string outDir;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--out") {
      if (i + 1 >= args.size()) return Done(Usage("replay", "--out needs a folder"));
      passed.insert(passed.end(), {"--out", args[++i]});
    } else if (const std::optional<bool> takesValue = ReplayOutputOption(args[i])) {
      // An empty optional means the option is not one a replay accepts; otherwise its value says
      // whether another argument belongs to it. Accepted options are collected and handed on to
      // the run unchanged.
      passed.push_back(args[i]);
      if (*takesValue) {
        if (i + 1 >= args.size()) return Done(Usage("replay", args[i] + " needs a value"));
        passed.push_back(args[++i]);
      }
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      // A dash by itself is too short for this branch and counts as a path.
      return Done(Usage("replay", UnknownReplayOption(args[i])));
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    return Done(Usage("replay", "replay needs a trace (and may take a worksheet)"));
  }
  gRun.mode = Mode::Replay;
  gRun.tracePath = positional[0];
  int code = kExitOk;
  std::optional<Trace> trace = LoadTrace(gRun.tracePath, gRun.trace, code);
  if (!trace) return Done(code);
  gRun.noValues = (trace->header.flags & kFlagScanDataKept) == 0;
  gRun.source.trace = gRun.tracePath;
  // Hashed from the bytes in memory, the same ones ArmDriverTraceMode gives the driver, so the
  // provenance matches what is replayed even if the file changes meanwhile.
  gRun.source.traceSha256 = Sha256Hex(
      std::string_view(reinterpret_cast<const char*>(gRun.trace.data()), gRun.trace.size()));
  gRun.source.experimentFile = NoteValue(*trace, "experiment file");
  gRun.source.worksheet = NoteValue(*trace, "worksheet file");
  gRun.source.experimentTimeS = NoteValue(*trace, "experiment time s");

  // A trace without a seed note is accepted and simply adds no --seed; only a note that is present
  // but unusable is refused.
  const std::string seed = NoteValue(*trace, "seed");
  if (!seed.empty() && !SeedOfNote(seed)) {
    std::fprintf(stderr,
                 "vrnx-sim: %s: not a usable trace: its seed note \"%s\" is not a seed (a whole "
                 "number from 0 to 4294967295)\n",
                 gRun.tracePath.c_str(), seed.substr(0, 40).c_str());
    return Done(kExitBadInput);
  }
  // The experiment and worksheet the trace recorded, as files the run reads;
  // from here Ctrl-C and kill end the command through its clean-up.
  InstallInterruptHandler();
  std::error_code ec;
  // The process id keeps replays running at the same time out of each other's folder. A failure to
  // create the folder is not reported here; it shows when WriteScratch cannot open its file.
  gRun.scratch =
      std::filesystem::temp_directory_path(ec) / ("vrnx-sim-replay-" + std::to_string(getpid()));
  std::filesystem::create_directories(gRun.scratch, ec);
  TraceCommandStart start;
  start.runArgs = {"run"};
  const std::string experiment = NoteValue(*trace, "experiment");
  if (!experiment.empty()) {
    const std::string path = WriteScratch("experiment.json", experiment, "its experiment");
    if (path.empty()) return Done(kExitWriteFailed);
    start.runArgs.push_back(path);
  }
  // A worksheet on the command line takes precedence over the one in the trace, which is then not
  // written out.
  std::string worksheet = positional.size() == 2 ? positional[1] : std::string();
  if (worksheet.empty() && !NoteValue(*trace, "worksheet").empty()) {
    worksheet = WriteScratch("worksheet.wks", NoteValue(*trace, "worksheet"), "its worksheet");
    if (worksheet.empty()) return Done(kExitWriteFailed);
    // The trace holds a worksheet but not its name, so the provenance gets a general wording.
    if (gRun.source.worksheet.empty()) gRun.source.worksheet = "the worksheet";
  }
  // The worksheet in use is then the user's own, so the recorded one must not be named as the
  // source.
  if (positional.size() == 2) gRun.source.worksheet.clear();
  if (!worksheet.empty()) start.runArgs.insert(start.runArgs.end(), {"--worksheet", worksheet});
  // The options the recorded run was given in place of the file's fields.
  for (const std::string& a : SplitRunOptions(NoteValue(*trace, "run options"))) {
    start.runArgs.push_back(a);
  }
  if (gRun.noValues) {
    std::fprintf(stderr,
                 "vrnx-sim: %s holds no scan values, so the calls are replayed and checked and "
                 "no sample values are written (record with --keep-scans, or "
                 "VRNXX_TRACE_SCANS=keep for the tracing VRNXX.dll, to replay them)\n",
                 gRun.tracePath.c_str());
  }
  // The run's arguments end up in this order: experiment, worksheet, recorded options, seed, then
  // the output options given to this replay.
  if (!seed.empty()) start.runArgs.insert(start.runArgs.end(), {"--seed", seed});
  start.runArgs.insert(start.runArgs.end(), passed.begin(), passed.end());
  return start;
}

TraceCommandStart StartRecord(const std::vector<std::string>& args) {
  // The trace must directly follow "record", so "record --keep-scans file" is a usage error; after
  // the trace the flag may stand anywhere.
  if (args.size() < 2 || args[1].empty() || args[1][0] == '-') {
    return Done(Usage("record", "record needs the trace to write"));
  }
  gRun.mode = Mode::Record;
  gRun.tracePath = args[1];
  TraceCommandStart start;
  start.runArgs = {"run"};
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--keep-scans") {
      gRun.keepScans = true;
    } else {
      // Anything else is passed on to the run as it stands, without being judged here.
      start.runArgs.push_back(args[i]);
    }
  }
  // What a replay needs to run the same experiment.
  const ParsedCommandLine cl = ParseCommandLine(start.runArgs);
  // Parsing serves only to collect the notes. If it fails, nothing is printed here and the
  // arguments still go to the run, without notes.
  if (cl.options) {
    std::string text;
    // Text and file name are noted together or not at all, so an unreadable file leaves neither
    // behind.
    if (cl.options->experimentFile && ReadText(*cl.options->experimentFile, text)) {
      gRun.notes["experiment"] = text;
      gRun.notes["experiment file"] = *cl.options->experimentFile;
    }
    if (cl.options->worksheet && ReadText(*cl.options->worksheet, text)) {
      gRun.notes["worksheet"] = text;
      gRun.notes["worksheet file"] = *cl.options->worksheet;
    }
    if (const std::string options = JoinRunOptions(start.runArgs); !options.empty()) {
      gRun.notes["run options"] = options;
    }
    // Written as decimal digits, the form SeedOfNote accepts on replay.
    if (cl.options->seed) gRun.notes["seed"] = std::to_string(*cl.options->seed);
  }
  return start;
}

// The recording written beside the trace and renamed over it once whole and
// synced, so a full disk or a kill keeps an earlier trace as it was. A run
// whose results could not be written (said already) replaces no trace
// either. The system's reason, or "".
std::string WriteTrace() {
  std::string place;
  // FirstWriteFailure() is dereferenced below on both ways into this branch, so
  // PlaceOfReplacedFile must have noted a failure whenever it returns false.
  if (FirstWriteFailure() || !PlaceOfReplacedFile(gRun.tracePath, place)) {
    // A failure on another path concerns the results and was already reported, so the answer is
    // "". Only a failure on the trace's own path is returned as a reason.
    const bool resultsFailed = FirstWriteFailure() && FirstWriteFailure()->path != gRun.tracePath;
    SimDrvStopRecording(nullptr);
    return resultsFailed ? "" : FirstWriteFailure()->reason;
  }
  // Placed beside the final file, so the rename stays within one folder and need not copy data
  // between file systems.
  const std::string temporary = place + ".tmp-" + std::to_string(getpid());
  errno = 0;
  // errno was cleared just before and is saved right after, because the later steps may overwrite
  // it. Each following step runs only while written is still true, so reason keeps the first
  // failure.
  bool written = SimDrvStopRecording(temporary.c_str()) == 0;
  int reason = errno;
  // Synced before the rename; in the other order a crash could leave the trace's name on
  // incomplete data.
  if (written && !SyncFileAt(temporary)) written = false, reason = errno;
  // This check returns no system error of its own, so its refusal is reported as a full disk.
  if (written && !MayWriteOutput(gRun.tracePath)) written = false, reason = ENOSPC;
  if (written && !RenameDurably(temporary, place)) written = false, reason = errno;
  std::error_code ec;
  if (!written) std::filesystem::remove(temporary, ec);
  if (written) return "";
  return reason != 0 ? std::strerror(reason) : "write error";
}

}  // namespace

bool IsTraceCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "replay" || args[0] == "record" || args[0] == "trace");
}

// Needs arguments that IsTraceCommand accepted: args[0] is read unchecked, and any first word
// other than "replay" or "record" is handled as "trace".
TraceCommandStart StartTraceCommand(const std::vector<std::string>& args) {
  // Help is looked for in every position before anything else, so "record file --help" shows this
  // command's help and starts no run.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(TraceCommandHelp(args[0]), stdout);
      return Done(kExitOk);
    }
  }
  if (args[0] == "replay") return StartReplay(args);
  if (args[0] == "record") return StartRecord(args);
  if (args.size() != 3 || (args[1] != "show" && args[1] != "stats")) {
    return Done(Usage("trace", "trace needs \"show\" or \"stats\" and a trace"));
  }
  // "show" and "stats" work on a local copy and leave gRun alone, so the mode stays None.
  std::vector<uint8_t> bytes;
  int code = kExitOk;
  const std::optional<Trace> trace = LoadTrace(args[2], bytes, code);
  if (!trace) return Done(code);
  return Done(args[1] == "show" ? ShowTrace(*trace) : TraceStats(*trace));
}

// Returns the run's exit code unless the trace could not be written or the replay differed; either
// of those replaces it, even if the run itself had failed.
int FinishTraceCommand(int runExitCode, double experimentTimeS) {
  int code = runExitCode;
  if (gRun.mode == Mode::Record) {
    // The replay's summary gives the time the recorded run took.
    const std::string time = std::to_string(experimentTimeS);
    // Must come before WriteTrace, which stops the recording.
    SimDrvRecordNote("experiment time s", time.data(), time.size());
    // A run whose results could not be written (said already) may have
    // ended before the recording began: no second failure to report.
    if (const std::string why = WriteTrace(); !why.empty()) {
      std::fprintf(stderr, "vrnx-sim: %s: the trace could not be written: %s\n",
                   gRun.tracePath.c_str(), why.c_str());
      code = kExitWriteFailed;
    }
  } else if (gRun.mode == Mode::Replay) {
    // Fetched before the replay is stopped, and still needed for the message after it.
    SimDrvReplayReport report{};
    SimDrvGetReplayReport(&report);
    SimDrvStopReplay();
    // A run the user ended stops the modules where the trace went on: that
    // difference is the interruption's, not the extension's.
    if (report.diverged && !InterruptRequested()) {
      std::fprintf(stderr,
                   "vrnx-sim: replay: call %d differs from the trace (its call %d): %s\n"
                   "  the extension called: %s\n"
                   "  the trace has:        %s\n",
                   report.callIndex, report.traceIndex, report.difference, report.call,
                   report.traced);
      code = kExitExtensionError;
    }
  }
  RemoveReplayScratch();
  return code;
}

// May be called more than once: clearing the path makes a second call do nothing. The error code
// overload keeps a failed removal from throwing while the command is ending.
void RemoveReplayScratch() {
  std::error_code ec;
  if (!gRun.scratch.empty()) std::filesystem::remove_all(gRun.scratch, ec);
  gRun.scratch.clear();
}

// Messages about the scratch copies name the trace they came from instead of a temporary path the
// user never gave. The file names must match those StartReplay passes to WriteScratch, and the
// mapping works only until RemoveReplayScratch clears the folder.
std::string ShownInputName(const std::string& path) {
  if (gRun.mode != Mode::Replay || gRun.scratch.empty()) return path;
  if (path == (gRun.scratch / "experiment.json").string())
    return gRun.tracePath + " (the experiment it recorded)";
  if (path == (gRun.scratch / "worksheet.wks").string())
    return gRun.tracePath + " (the worksheet it recorded)";
  return path;
}

void ArmDriverTraceMode() {
  if (gRun.mode == Mode::Record) {
    // Recording starts before the notes gathered by StartRecord are added, so that they go into
    // this recording.
    SimDrvStartRecording(gRun.keepScans ? 1 : 0);
    for (const auto& [key, value] : gRun.notes) {
      SimDrvRecordNote(key.c_str(), value.data(), value.size());
    }
  } else if (gRun.mode == Mode::Replay) {
    // Read once already; a trace that changed since is refused here too.
    char error[512] = {};
    if (SimDrvStartReplay(gRun.trace.data(), gRun.trace.size(), error, sizeof error) != 0) {
      std::fprintf(stderr, "vrnx-sim: %s: %s\n", gRun.tracePath.c_str(), error);
    }
  }
}

bool ReplayDrivesTheRun() { return gRun.mode == Mode::Replay; }

// True when the replayed trace holds only the number of its scan values, so there is nothing to
// write as samples.
bool ReplayWritesNoValues() { return gRun.mode == Mode::Replay && gRun.noValues; }

// Null outside a replay. The pointer leads into gRun, so it must not be freed, and what it shows
// was filled in by StartReplay.
const ReplaySource* ReplayedTrace() { return gRun.mode == Mode::Replay ? &gRun.source : nullptr; }

bool ReplayedRunEnded() {
  if (gRun.mode != Mode::Replay) return false;
  if (SimDrvReplayRunEnded() == 1) return true;
  // A run that stopped calling the driver would never reach the trace's end.
  static int lastAnswered = -1;
  // Kept between calls, so asking has an effect: each call counts as one host cycle, and asking
  // twice per cycle would halve the patience.
  static int idleCycles = 0;
  SimDrvReplayReport report{};
  SimDrvGetReplayReport(&report);
  // lastAnswered starts at -1, so the first check resets the count. If the answered calls then
  // stay at 12, the check that first sees 12 sets the count to 0 and the 100000th after it ends
  // the run.
  idleCycles = report.callsAnswered == lastAnswered ? idleCycles + 1 : 0;
  lastAnswered = report.callsAnswered;
  if (idleCycles < kMaxIdleCycles) return false;
  std::fprintf(stderr, "vrnx-sim: replay: the extension made no driver call in %d host cycles\n",
               kMaxIdleCycles);
  return true;
}

// Picks the time the clock moves to next: the earlier of the transfer event and the trace's next
// call. At 2000000 ns, with a transfer due at 4000000 and a call at 2.5 ms, the answer is 2500000.
// noEvent must be larger than any real time, or min would prefer it to the call.
int64_t ReplayNextEventNs(int64_t transferEventNs, int64_t nowNs, int64_t noEvent) {
  int64_t next = transferEventNs;
  const double callMs = SimDrvReplayNextCallMs();
  // A negative time means there is no next call to wait for.
  if (callMs >= 0) {
    const auto callNs = static_cast<int64_t>(std::llround(callMs * 1e6));
    // A call already due is left out, since taking it would move the clock backwards or leave it
    // standing before the transfer event.
    if (callNs > nowNs) next = std::min(next, callNs);
  }
  // With nothing to wait for, the clock stays where it is instead of jumping to the noEvent
  // marker.
  return next == noEvent ? nowNs : next;
}

}  // namespace vrnxsim
