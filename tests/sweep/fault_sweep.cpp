// The driver fault sweep. A standard experiment (one unit; an analog, a
// frequency, a digital input and a digital output module, pasted from
// their blocks and run on the driver's virtual clock) runs once to count
// the driver calls of each operation; then, one process per cell, the same
// experiment runs with one fault: an operation answering a code at its n-th
// call, for every operation, call and class of code, and the unit unplugged
// at several times, an overrun, the unit missing before the run with and
// without a replacement.
//
// A cell passes when it ends within the bound, without a crash, sanitizer
// report, leak, host rule broken, thread left or internal error, and either
// no message was shown and every output delivered what the fault-free run
// delivered, or one error was shown, with the text of the code's class, and
// each output delivered a leading part of the fault-free data (never other
// data). The table goes to a CSV file.
//
//   fault-sweep [--csv FILE] [--jobs N] [--sample N] [--bound-s S]
//   fault-sweep --count                  calls per operation of the run
//   fault-sweep --cell OP CALL VARIANT   one cell, its row on stdout (with
//                                        VRNX_SWEEP_VERBOSE set, its
//                                        messages and driver calls on stderr)
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "fixtures/host_session.h"
#include "fixtures/settings_blocks.h"

extern char** environ;

namespace {

using fixtures::kUnitA;
using fixtures::kUnitB;

// Every operation of the driver boundary.
constexpr const char* kOperations[] = {
    "DrvPreOpen",
    "DrvOpen",
    "DrvClose",
    "DrvGetDeviceCount",
    "DrvGetDeviceList",
    "DrvAddDevice",
    "DrvSetAcquisitionMode",
    "DrvSetOption",
    "DrvSetScanList",
    "DrvSetStartCondition",
    "DrvSetRunMode",
    "DrvSetScanPeriod",
    "DrvQuery",
    "DrvSetupTransfer",
    "DrvStartTransfer",
    "DrvArm",
    "DrvGetTransferStatus",
    "DrvReadScans",
    "DrvDisarm",
    "DrvStopTransfer",
    "DrvWriteDigital",
    "DrvGetErrorText",
};

// A class of code: what the driver answers, and whether the translated
// text is the only right one (not found always is; elsewhere the driver's
// own code in a hardware error line is true too).
struct CodeClass {
  const char* variant;  // the name in the table
  int code;
  bool errorTextFails;  // DrvGetErrorText answers a code too
  const char* text;     // the translated message, or null
  bool onlyText;
};

constexpr char kNotFound[] = "Error :\r\nVornex not found.";
constexpr char kInvalidChannel[] = "Error :\r\nInvalid channel selected.";
constexpr char kOverrun[] = "Error :\r\nBuffer overrun. Acquisition stopped.";
constexpr char kNoOutputChange[] = "Error :\r\nUnit does not support digital output";
constexpr char kOtherText[] = "sweep fault";

constexpr CodeClass kCodeClasses[] = {
    {"2", 2, false, kNotFound, true},
    {"100", 100, false, kNotFound, true},
    {"115", 115, false, kNotFound, true},
    {"17", 17, false, kInvalidChannel, false},
    {"134", 134, false, kInvalidChannel, false},
    {"5", 5, false, kOverrun, false},
    {"44", 44, false, kOverrun, false},
    {"99", 99, false, kNoOutputChange, false},
    {"31", 31, false, nullptr, false},
    {"31+text", 31, true, nullptr, false},
};

// Operations whose result the extension does not look at (the driver
// interface says so), and DrvOpen, whose answer is a handle: a fault there
// shows at the next call that is relied on, with that call's code.
constexpr const char* kUnexamined[] = {
    "DrvPreOpen",
    "DrvOpen",
    "DrvClose",
    "DrvAddDevice",
    "DrvSetAcquisitionMode",
    "DrvSetOption",
    "DrvSetScanList",
    "DrvSetStartCondition",
    "DrvSetRunMode",
    "DrvSetupTransfer",
    "DrvStartTransfer",
    "DrvDisarm",
    "DrvStopTransfer",
};

// Cells that are not an operation's code.
constexpr const char* kUnplugTimes[] = {"unplug@0", "unplug@450", "unplug@1000", "unplug@1400",
                                        "unplug@2000"};
constexpr const char* kOtherCells[] = {"overrun", "missing", "missing+replacement"};

constexpr int kRunRounds = 12;  // rounds of 100 ms once running: three blocks of 4 scans
constexpr double kStepMs = 100.0;

struct Outputs {
  std::map<std::pair<int, int>, std::vector<simhost::DeliveredBlock>> blocks;
  uint32_t lineState = 0;
  uint32_t lineMask = 0;
};

struct RunRecord {
  Outputs outputs;
  std::vector<std::string> messages;
  std::vector<std::string> problems;  // of the session: memory, rules, threads, internal errors
  std::map<std::string, int> calls;   // per operation
  bool replacementOffered = false;    // the replacement dialog opened (and was cancelled)
  std::vector<std::string> log;       // driver calls and their results, in order
};

void AddSignals(const char* unit) {
  const SimDrvSignal sine{SIMDRV_SINE, 2.0, 0.0, 1.0, 0.0, 0};
  const SimDrvSignal saw{SIMDRV_SAWTOOTH, 1.0, 0.5, 2.0, 0.0, 0};
  SimDrvSetAnalogSignal(unit, 1, 0, &sine);
  SimDrvSetAnalogSignal(unit, 2, 0, &saw);
  const SimDrvLinePattern square{SIMDRV_LINE_SQUARE, 1, 400.0};
  const SimDrvLinePattern counting{SIMDRV_LINE_COUNTING, 0, 0.0};
  SimDrvSetLinePattern(unit, 1, &square);
  SimDrvSetLinePattern(unit, 2, &counting);
  const SimDrvCounterInput pulses{100.0, 0.5, 0.0};
  SimDrvSetCounterInput(unit, 1, &pulses);
}

std::vector<int> PlaceModules() {
  constexpr SavedParameters saved{100.0f, 4, 3, 1000};
  using fixtures::Bytes;
  std::vector<int> modules = {
      fixtures::Restore("VRNX_AI", Bytes(fixtures::AnalogBlock(kUnitA, {{1}, {2}}, saved)), 2)
          .number,
      fixtures::Restore("VRNX_FI", Bytes(fixtures::FrequencyBlock(kUnitA, {{1}}, saved)), 1).number,
      fixtures::Restore("VRNX_DI", Bytes(fixtures::DigitalBlock(kUnitA, {1, 2}, false, saved)), 2)
          .number,
      fixtures::Restore("VRNX_DO", Bytes(fixtures::DigitalBlock(kUnitA, {9}, true, saved)), 1)
          .number,
  };
  simhost::InputSource drive;
  drive.waveform = [](uint64_t n) { return (n / 3) % 2 ? 5.0f : 0.0f; };
  drive.blockSamples = 4;
  simhost::SetInputSource(modules[3], 0, drive);
  return modules;
}

// Runs the experiment on the virtual clock: once the arming thread waits
// for its calibration the clock moves past it; then kRunRounds rounds.
// Nothing waits long for an arming that never comes.
void RunExperiment(double overrunAtMs) {
  bool running = false;
  int rounds = 0;
  simhost::ExperimentOptions options;
  options.maxCycles = 400;
  options.until = [&]() -> bool {
    if (!running) {
      running = true;
      // Up to 10 s of real time for the arming thread to get to its
      // calibration or its end: on a loaded machine it may start late, and a
      // stop while it is still arming would show 2110 over and over.
      for (int i = 0; i < 50000; ++i) {
        if (SimDrvWaitForArming(0) == 1) {
          SimDrvAdvanceClock(fixtures::kArmStepMs);
          for (int j = 0; j < 5000 && EngineState.load() == AcquisitionState::Arming; ++j) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          break;
        }
        if (EngineState.load() != AcquisitionState::Arming) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      return false;
    }
    // A reader late by far more than the buffer holds.
    if (overrunAtMs > 0.0 && SimDrvNowMs() >= overrunAtMs) {
      SimDrvAdvanceClock(20000.0);
      overrunAtMs = 0.0;
    }
    SimDrvAdvanceClock(kStepMs);
    return ++rounds >= kRunRounds;
  };
  simhost::RunExperiment(options);
}

Outputs Collect(const std::vector<int>& modules) {
  Outputs o;
  for (int m : modules) {
    if (m == 0) continue;
    if (simhost::ModuleClass(m) == "VRNX_DO") {
      // The lines of the unit the module is on now (a replacement's).
      const auto block = fixtures::FromBytes<DigitalSettings>(simhost::SettingsBlock(m));
      const std::string unit(block.UnitName, strnlen(block.UnitName, sizeof block.UnitName));
      SimDrvGetDigitalOutputs(unit.c_str(), &o.lineState, &o.lineMask);
      continue;
    }
    const int count = ModuleOutputCount(simhost::Module(m));
    for (int i = 0; i < count; ++i) o.blocks[{m, i}] = simhost::Delivered(m, i);
  }
  return o;
}

// One experiment with the cell's fault ("" for none).
RunRecord Run(const std::string& operation, int call, const std::string& variant) {
  RunRecord record;
  fixtures::SessionOptions options;
  // A stop while the units calibrate waits on the host thread, in Sleep: on
  // the virtual clock that wait has to pass the calibration's time.
  options.hostClock = simhost::HostClock::Virtual;
  std::string why;
  if (!fixtures::StartSession(options, &why)) {
    record.problems.push_back("no session: " + why);
    return record;
  }
  fixtures::AddUnit(kUnitA, true, fixtures::kCalibrationMs);
  AddSignals(kUnitA);
  SimDrvSetErrorText(31, kOtherText);
  SimDrvSetBufferScans(64);

  const bool missing = variant.starts_with("missing");
  if (variant == "missing+replacement") {
    fixtures::AddUnit(kUnitB, true, fixtures::kCalibrationMs);
    AddSignals(kUnitB);
  }
  if (!operation.empty()) {
    for (const CodeClass& c : kCodeClasses) {
      if (c.variant != variant) continue;
      SimDrvSetFault(operation.c_str(), call, c.code, 0);
      if (c.errorTextFails) SimDrvSetFault("DrvGetErrorText", 1, kSimDrvInvalidArgument, 1);
    }
  }
  const std::vector<int> modules = PlaceModules();
  if (variant.starts_with("unplug@")) {
    SimDrvUnplugUnitAt(kUnitA, std::atof(variant.c_str() + 7));
  }
  if (missing) SimDrvDetachUnit(kUnitA);
  // The replacement dialog: the preselected unit, or Cancel.
  automation::SetDefaultDialogHandler([&](HWND dialog, const std::string& name) {
    const bool offered = name == "VRNX_HW_SELECT_NEW_DIALOG";
    const bool choose = variant == "missing+replacement" && offered;
    record.replacementOffered = record.replacementOffered || (offered && !choose);
    automation::ClickControl(dialog, choose ? IDOK : IDCANCEL);
  });
  RunExperiment(variant == "overrun" ? 1300.0 : 0.0);
  record.outputs = Collect(modules);
  record.messages = fixtures::MessageTexts();
  for (const auto& c : SimDrvCalls()) {
    ++record.calls[c.operation];
    record.log.push_back(c.operation + " -> " + std::to_string(c.result));
  }
  record.problems = fixtures::FinishSession().All();
  return record;
}

bool IsPrefix(const std::vector<simhost::DeliveredBlock>& part,
              const std::vector<simhost::DeliveredBlock>& whole) {
  if (part.size() > whole.size()) return false;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i].startTime != whole[i].startTime ||
        part[i].sampleDistance != whole[i].sampleDistance || part[i].samples != whole[i].samples) {
      return false;
    }
  }
  return true;
}

// The first difference from the fault-free outputs, for the table.
std::string Difference(const Outputs& cell, const Outputs& reference) {
  for (const auto& [key, blocks] : reference.blocks) {
    const std::string at =
        "module " + std::to_string(key.first) + " output " + std::to_string(key.second) + ": ";
    auto it = cell.blocks.find(key);
    if (it == cell.blocks.end()) return at + "missing";
    const auto& got = it->second;
    for (size_t i = 0; i < got.size() && i < blocks.size(); ++i) {
      if (got[i].startTime != blocks[i].startTime) {
        return at + "block " + std::to_string(i) + " starts at " +
               std::to_string(got[i].startTime) + " s, not " + std::to_string(blocks[i].startTime);
      }
      if (got[i].samples != blocks[i].samples) {
        return at + "block " + std::to_string(i) + " holds other samples";
      }
    }
    if (got.size() != blocks.size()) {
      return at + std::to_string(got.size()) + " blocks, not " + std::to_string(blocks.size());
    }
  }
  if (cell.lineState != reference.lineState || cell.lineMask != reference.lineMask) {
    return "output lines " + std::to_string(cell.lineState) + "/" + std::to_string(cell.lineMask) +
           ", not " + std::to_string(reference.lineState) + "/" +
           std::to_string(reference.lineMask);
  }
  return "";
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\"\"";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

struct Verdict {
  std::string outcome;  // "clean", "error", or what went wrong
  bool pass = false;
  std::string detail;
};

// Whether the first message is the right one for the cell; else what was
// expected.
bool RightMessage(const std::string& operation, const std::string& variant,
                  const std::string& message, std::string* expected) {
  if (variant.starts_with("unplug@") || variant.starts_with("missing")) {
    *expected = kNotFound;
    return message.starts_with(kNotFound);
  }
  if (variant == "overrun") {
    *expected = kOverrun;
    return message.starts_with(kOverrun);
  }
  const bool isError = message.starts_with("Error :") || message.starts_with("Hardware Error");
  for (const char* op : kUnexamined) {
    if (operation == op) {
      *expected = "any one error";
      return isError;
    }
  }
  // Without a device list no unit can be found.
  if ((operation == "DrvGetDeviceCount" || operation == "DrvGetDeviceList") &&
      message.starts_with(kNotFound)) {
    return true;
  }
  for (const CodeClass& c : kCodeClasses) {
    if (c.variant != variant) continue;
    char line[64];
    std::snprintf(line, sizeof line, "Hardware Error : 0x%x\n'", c.code);
    std::string hardware = line;
    if (!c.errorTextFails) hardware += c.code == 31 ? std::string(kOtherText) + "'" : "";
    *expected = c.text != nullptr ? c.text : hardware;
    if (c.text != nullptr && message.starts_with(c.text)) return true;
    return !c.onlyText && message.starts_with(hardware);
  }
  *expected = "?";
  return false;
}

// A missing unit is told once before the replacement dialog and once more
// when it was cancelled.
bool NoticeAroundCancelledReplacement(const RunRecord& cell) {
  return cell.replacementOffered && cell.messages.size() == 2 &&
         cell.messages[0].starts_with(kNotFound) && cell.messages[1] == cell.messages[0];
}

// A refused write of a line's initial state is told at once and once more
// by the start that finds it pending. The experiment's one output line is
// written first by its initial state.
bool InitialStateToldTwice(const RunRecord& cell) {
  if (cell.messages.size() != 2 || cell.messages[1] != cell.messages[0]) return false;
  constexpr std::string_view kWrite = "DrvWriteDigital -> ";
  for (const std::string& call : cell.log) {
    if (call.starts_with(kWrite)) return call.substr(kWrite.size()) != "0";
  }
  return false;
}

Verdict Judge(const RunRecord& cell, const RunRecord& reference, const std::string& operation,
              const std::string& variant) {
  Verdict v;
  if (!cell.problems.empty()) {
    v.outcome = "broken";
    v.detail = cell.problems.front();
    if (cell.problems.size() > 1)
      v.detail += " (+" + std::to_string(cell.problems.size() - 1) + ")";
    return v;
  }
  bool equal = cell.outputs.blocks.size() == reference.outputs.blocks.size();
  bool prefix = equal;
  for (const auto& [key, blocks] : reference.outputs.blocks) {
    auto it = cell.outputs.blocks.find(key);
    if (it == cell.outputs.blocks.end()) {
      equal = prefix = false;
      continue;
    }
    prefix = prefix && IsPrefix(it->second, blocks);
    equal = equal && it->second.size() == blocks.size() && IsPrefix(it->second, blocks);
  }
  equal = equal && cell.outputs.lineState == reference.outputs.lineState &&
          cell.outputs.lineMask == reference.outputs.lineMask;
  v.detail = Difference(cell.outputs, reference.outputs);

  // A replaced unit delivers the same data after the one notice.
  if (variant == "missing+replacement") {
    v.outcome = equal ? "replaced" : "data differs";
    v.pass = equal && cell.messages.size() == 1 && cell.messages[0].starts_with(kNotFound);
    if (!v.pass && equal) v.detail = std::to_string(cell.messages.size()) + " messages";
    return v;
  }
  if (cell.messages.empty()) {
    v.outcome = equal ? "clean" : (prefix ? "data lost silently" : "data differs silently");
    v.pass = equal;
    return v;
  }
  v.outcome = "error";
  std::string expected;
  if (!RightMessage(operation, variant, cell.messages[0], &expected)) {
    v.outcome = "wrong message";
    v.detail = "expected " + Escape(expected);
  } else if (cell.messages.size() > 1 && !NoticeAroundCancelledReplacement(cell) &&
             !InitialStateToldTwice(cell)) {
    v.outcome = "repeated messages";
    v.detail = std::to_string(cell.messages.size()) + " boxes";
  } else if (!prefix) {
    v.outcome = "error, data differs";
  } else {
    v.pass = true;
  }
  return v;
}

// ---------------------------------------------------------------------------
// Cells as child processes

struct Cell {
  std::string operation;  // empty for the unplug, overrun and missing cells
  int call = 0;
  std::string variant;
};

struct Row {
  Cell cell;
  std::string outcome;
  std::string message;
  bool pass = false;
  std::string detail;
};

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "fault-sweep";
  path[n] = 0;
  return path;
}

std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

struct Child {
  pid_t pid;
  int output;
  Cell cell;
  std::string text;
  std::chrono::steady_clock::time_point started;
  bool killed = false;
};

Child Spawn(const std::string& self, const Cell& cell) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string op = cell.operation.empty() ? "-" : cell.operation;
  const std::string call = std::to_string(cell.call);
  std::vector<char*> argv = {
      const_cast<char*>(self.c_str()),         const_cast<char*>("--cell"),
      const_cast<char*>(op.c_str()),           const_cast<char*>(call.c_str()),
      const_cast<char*>(cell.variant.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  return {pid, fds[0], cell, "", std::chrono::steady_clock::now()};
}

Row Finish(Child& child, int status) {
  Row row;
  row.cell = child.cell;
  if (child.killed) {
    row.outcome = "hang";
    row.detail = "killed at the bound";
    return row;
  }
  if (WIFSIGNALED(status)) {
    row.outcome = "crash";
    row.detail = std::string("signal ") + strsignal(WTERMSIG(status));
    return row;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::string line = child.text.substr(0, child.text.find('\n'));
  const std::vector<std::string> f = SplitCsv(line);
  if ((code != 0 && code != 1) || f.size() < 7) {
    row.outcome = "crash";
    row.detail = "exit " + std::to_string(code) + " (sanitizer report or abort)";
    return row;
  }
  row.outcome = f[3];
  row.message = f[4];
  row.pass = f[5] == "pass";
  row.detail = f[6];
  return row;
}

std::vector<Row> RunCells(const std::vector<Cell>& cells, int jobs, double boundS) {
  const std::string self = SelfPath();
  std::vector<Row> rows;
  std::vector<Child> running;
  size_t next = 0;
  while (next < cells.size() || !running.empty()) {
    while (next < cells.size() && static_cast<int>(running.size()) < jobs) {
      running.push_back(Spawn(self, cells[next++]));
    }
    std::vector<pollfd> fds;
    for (const Child& c : running) fds.push_back({c.output, POLLIN, 0});
    poll(fds.data(), fds.size(), 50);
    for (size_t i = 0; i < running.size();) {
      Child& c = running[i];
      char buf[4096];
      ssize_t n;
      while ((fds[i].revents & (POLLIN | POLLHUP)) && (n = read(c.output, buf, sizeof buf)) > 0) {
        c.text.append(buf, static_cast<size_t>(n));
        if (n < static_cast<ssize_t>(sizeof buf)) break;
      }
      const double age =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
      if (age > boundS && !c.killed) {
        kill(c.pid, SIGKILL);
        c.killed = true;
      }
      int status = 0;
      if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
        while ((n = read(c.output, buf, sizeof buf)) > 0)
          c.text.append(buf, static_cast<size_t>(n));
        close(c.output);
        rows.push_back(Finish(c, status));
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      ++i;
    }
  }
  return rows;
}

std::vector<Cell> AllCells(const std::map<std::string, int>& calls) {
  std::vector<Cell> cells;
  for (const char* op : kOperations) {
    auto it = calls.find(op);
    const int count = it == calls.end() ? 0 : it->second;
    for (int n = 1; n <= count; ++n) {
      for (const CodeClass& c : kCodeClasses) cells.push_back({op, n, c.variant});
    }
  }
  for (const char* t : kUnplugTimes) cells.push_back({"", 0, t});
  for (const char* o : kOtherCells) cells.push_back({"", 0, o});
  return cells;
}

// A sample for a short run: every operation's first call with every class
// of code, every special cell, and `size` more drawn at random (seeded, so
// the sample is the same each time).
std::vector<Cell> Sample(const std::vector<Cell>& all, size_t size, uint32_t seed) {
  std::vector<Cell> chosen;
  std::vector<Cell> rest;
  for (const Cell& c : all) {
    const bool edge = c.operation.empty() || c.call == 1;
    (edge ? chosen : rest).push_back(c);
  }
  std::mt19937 random(seed);
  std::shuffle(rest.begin(), rest.end(), random);
  rest.resize(std::min(size, rest.size()));
  chosen.insert(chosen.end(), rest.begin(), rest.end());
  return chosen;
}

std::string CellRow(const Cell& cell, const std::string& outcome, const std::string& message,
                    bool pass, const std::string& detail) {
  return (cell.operation.empty() ? "-" : cell.operation) + "," + std::to_string(cell.call) + "," +
         cell.variant + ",\"" + Escape(outcome) + "\",\"" + Escape(message) + "\"," +
         (pass ? "pass" : "FAIL") + ",\"" + Escape(detail) + "\"";
}

int CellMain(const std::string& op, int call, const std::string& variant) {
  const RunRecord reference = Run("", 0, "");
  const Cell cell{op == "-" ? "" : op, call, variant};
  const RunRecord record = Run(cell.operation, call, variant);
  const Verdict v = Judge(record, reference, cell.operation, variant);
  std::printf("%s\n", CellRow(cell, v.outcome, record.messages.empty() ? "" : record.messages[0],
                              v.pass, v.detail)
                          .c_str());
  if (std::getenv("VRNX_SWEEP_VERBOSE") != nullptr) {
    for (const std::string& m : record.messages)
      std::fprintf(stderr, "box: %s\n", Escape(m).c_str());
    for (const std::string& p : record.problems) std::fprintf(stderr, "problem: %s\n", p.c_str());
    for (const std::string& c : record.log) std::fprintf(stderr, "call: %s\n", c.c_str());
  }
  return v.outcome == "clean" || v.outcome == "replaced" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--cell") {
    return CellMain(args[1], std::atoi(args[2].c_str()), args[3]);
  }
  const RunRecord reference = Run("", 0, "");
  if (!reference.problems.empty() || !reference.messages.empty()) {
    std::fprintf(stderr, "fault-sweep: the fault-free run is not clean: %s\n",
                 reference.problems.empty() ? Escape(reference.messages[0]).c_str()
                                            : reference.problems[0].c_str());
    return 2;
  }
  if (!args.empty() && args[0] == "--count") {
    for (const auto& [key, blocks] : reference.outputs.blocks) {
      size_t samples = 0;
      for (const auto& b : blocks) samples += b.samples.size();
      std::printf("# module %d output %d: %zu blocks, %zu samples\n", key.first, key.second,
                  blocks.size(), samples);
    }
    for (const char* op : kOperations) {
      auto it = reference.calls.find(op);
      std::printf("%s,%d\n", op, it == reference.calls.end() ? 0 : it->second);
    }
    return 0;
  }
  std::string csv = "fault-sweep.csv";
  int jobs = 4;
  size_t sample = 0;
  double boundS = 60.0;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--csv")
      csv = args[i + 1];
    else if (args[i] == "--jobs")
      jobs = std::max(1, std::atoi(args[i + 1].c_str()));
    else if (args[i] == "--sample")
      sample = static_cast<size_t>(std::atoi(args[i + 1].c_str()));
    else if (args[i] == "--bound-s")
      boundS = std::atof(args[i + 1].c_str());
    else {
      std::fprintf(stderr, "fault-sweep: unknown option %s\n", args[i].c_str());
      return 2;
    }
  }
  const std::vector<Cell> all = AllCells(reference.calls);
  const std::vector<Cell> cells = sample > 0 ? Sample(all, sample, 11) : all;
  const auto started = std::chrono::steady_clock::now();
  std::vector<Row> rows = RunCells(cells, jobs, boundS);
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tie(a.cell.operation, a.cell.call, a.cell.variant) <
           std::tie(b.cell.operation, b.cell.call, b.cell.variant);
  });
  std::ofstream out(csv);
  out << "operation,call,code,outcome,message,verdict,detail\n";
  size_t passed = 0;
  for (const Row& r : rows) {
    out << CellRow(r.cell, r.outcome, r.message, r.pass, r.detail) << "\n";
    if (r.pass) ++passed;
  }
  out.close();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("fault-sweep: %zu of %zu cells pass (%.1f%%) in %.0f s; table in %s\n", passed,
              rows.size(), rows.empty() ? 100.0 : 100.0 * passed / rows.size(), seconds,
              csv.c_str());
  for (const Row& r : rows) {
    if (!r.pass) {
      std::printf("  FAIL %s\n", CellRow(r.cell, r.outcome, r.message, r.pass, r.detail).c_str());
    }
  }
  return passed == rows.size() ? 0 : 1;
}
