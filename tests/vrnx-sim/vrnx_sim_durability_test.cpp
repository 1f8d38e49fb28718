// What vrnx-sim writes outlives a full disk, a kill at any step of putting
// the results in place, a power cut after "completed" and a second run into
// the same folder; paths and traces it cannot read are clear refusals.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "trace/trace_format.h"
#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

// One unit, one analog channel at 100 Hz in blocks of 10.
std::string OneChannel(const std::string& run = R"("duration_s": 0.3)") {
  return R"({"units": [{"name": "VRNX000001", "analog": [{"row": 1, "signal": {"kind": "sine", "amplitude": 1}}]}],
    "modules": [{"class": "VRNX_AI", "channels": [{"name": "c", "row": 1, "range": "+/- 5.00 V"}]}],
    "acquisition": {"rate": 100, "block_size": 10}, "run": {)" +
         run + "}}";
}

std::vector<std::string> HiddenEntries(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') hidden.push_back(name);
  }
  std::sort(hidden.begin(), hidden.end());
  return hidden;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// vrnx-sim with the shim that logs and cuts short its file calls.
RunPlace Shimmed(std::vector<std::string> environment) {
  environment.push_back(std::string("LD_PRELOAD=") + VRNX_SIM_FS_SHIM);
  // Under ASan the shim comes before the sanitizer's runtime.
  environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return {"", environment};
}

// A tmpfs of `bytes` mounted at a folder of the scratch folder, where the
// machine lets the test mount one (root in a sandbox); else not mounted.
class SmallDisk {
 public:
  SmallDisk(const ScratchFolder& f, const std::string& name, std::size_t bytes)
      : path_((fs::path(f.path()) / name).string()) {
    fs::create_directory(path_);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  // Fills the disk but for about `room` bytes.
  void FillBut(std::size_t room) const {
    const fs::space_info space = fs::space(path_);
    if (space.available <= room) return;
    WriteBytes(path_ + "/filler", std::string(space.available - room, 'x'));
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// The lines vrnx-sim said itself (not the message boxes of the run).
std::vector<std::string> OwnLines(const std::string& err) {
  std::vector<std::string> own;
  for (const std::string& line : Lines(err))
    if (line.rfind("vrnx-sim: ", 0) == 0) own.push_back(line);
  return own;
}

// A trace recorded from a short run, and the same with its records changed.
struct RecordedTrace {
  std::string bytes;
  vrnxtrace::Trace trace;
};
RecordedTrace Record(const ScratchFolder& f, const std::vector<std::string>& extra = {}) {
  f.Write("e.json", OneChannel());
  std::vector<std::string> args = {"record", "r.trace", "e.json", "--out", "rec-out", "-q"};
  args.insert(args.end(), extra.begin(), extra.end());
  EXPECT_EQ(RunVrnxSim(f, args).exitCode, 0);
  RecordedTrace r;
  r.bytes = f.Read("r.trace");
  const std::vector<uint8_t> raw(r.bytes.begin(), r.bytes.end());
  vrnxtrace::TraceReadResult read = vrnxtrace::ReadTrace(raw);
  EXPECT_TRUE(read.trace) << read.error;
  if (read.trace) r.trace = *read.trace;
  return r;
}
std::string Encode(const vrnxtrace::Trace& t) {
  std::vector<uint8_t> out;
  vrnxtrace::AppendHeader(out, t.header);
  for (const vrnxtrace::TraceNote& n : t.notes) vrnxtrace::AppendNote(out, n);
  for (const vrnxtrace::TraceCall& c : t.calls) vrnxtrace::AppendCall(out, c);
  return std::string(out.begin(), out.end());
}
void SetNote(vrnxtrace::Trace& t, const std::string& key, const std::string& value) {
  for (vrnxtrace::TraceNote& n : t.notes)
    if (n.key == key) n.value = value;
}

}  // namespace

// A full disk while the HDF5 file grows: the one line, exit 4, no crash at
// exit, and the previous results as they were.
TEST(VrnxSimDurability, HdfResultsOnAFullDiskAreExit4AndKeepThePreviousResults) {
  ScratchFolder f;
  SmallDisk disk(f, "disk", 2 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  f.Write("e.json", OneChannel());
  const std::string out = disk.path() + "/R";
  ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "--out", out, "-q", "--no-plot"}).exitCode, 0);
  const auto before = FilesIn(out);
  // The HDF5 library (1.10) loses the one chunk whose write failed; the
  // leak checker of an ASan build is told so, and only for this library.
  f.Write("hdf5.supp", "leak:libhdf5\n");
  const RunPlace place{"", {"LSAN_OPTIONS=suppressions=" + f.path() + "/hdf5.supp"}};
  for (const char* format : {"hdf5", "both"}) {
    const ProcessResult r = RunVrnxSim(
        f, {"run", "e.json", "--time", "3000", "--format", format, "--out", out, "-q"}, place);
    EXPECT_EQ(r.exitCode, 4) << format << "\n" << r.err;
    const std::vector<std::string> own = OwnLines(r.err);
    ASSERT_EQ(own.size(), 1u) << r.err;
    EXPECT_EQ(own[0].rfind("vrnx-sim: results could not be written: " + out + "/", 0), 0u)
        << own[0];
    EXPECT_EQ(FilesIn(out), before) << format;
    EXPECT_EQ(HiddenEntries(disk.path()), std::vector<std::string>{}) << format;
  }
}

// record onto an earlier trace when the disk is full: the earlier trace is
// kept whole and the system's reason is said.
TEST(VrnxSimDurability, ARecordThatCannotBeWrittenKeepsTheEarlierTrace) {
  ScratchFolder f;
  SmallDisk disk(f, "disk", 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  f.Write("e.json", OneChannel());
  const std::string trace = disk.path() + "/T.trace";
  const std::string out = f.path() + "/out";
  ASSERT_EQ(RunVrnxSim(f, {"record", trace, "e.json", "--out", out, "-q"}).exitCode, 0);
  const std::string earlier = ReadBytes(trace);
  disk.FillBut(1024);
  const ProcessResult r =
      RunVrnxSim(f, {"record", trace, "e.json", "--time", "2", "--out", out, "-q"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err,
            "vrnx-sim: " + trace + ": the trace could not be written: No space left on device\n");
  EXPECT_EQ(ReadBytes(trace), earlier);
  EXPECT_EQ(RunVrnxSim(f, {"trace", "stats", trace}).exitCode, 0);
  EXPECT_EQ(HiddenEntries(disk.path()), std::vector<std::string>{});
}

// The same by the fault-injection switch, each write of the command failing
// in turn: every failure keeps the earlier trace, the trace's own is named.
TEST(VrnxSimDurability, EveryFailedWriteOfARecordKeepsTheEarlierTrace) {
  ScratchFolder f;
  std::string earlier = Record(f).bytes;
  bool traceFailureSeen = false;
  int n = 1;
  for (; n < 100; ++n) {
    const ProcessResult r =
        RunVrnxSim(f, {"record", "r.trace", "e.json", "--time", "0.5", "--out", "rec-out", "-q"},
                   {"", {"VRNX_SIM_FAIL_WRITE=" + std::to_string(n)}});
    if (r.exitCode == 0 && r.err.empty()) break;
    // The previous results could not be removed: said, but the run is whole
    // and its trace replaces the earlier one.
    if (r.exitCode == 0) {
      EXPECT_TRUE(f.Read("r.trace") != earlier) << n;
      earlier = f.Read("r.trace");
      continue;
    }
    ASSERT_EQ(r.exitCode, 4) << n << "\n" << r.err;
    ASSERT_EQ(OwnLines(r.err).size(), 1u) << r.err;
    traceFailureSeen =
        traceFailureSeen || r.err ==
                                "vrnx-sim: r.trace: the trace could not be written: No space "
                                "left on device\n";
    EXPECT_TRUE(f.Read("r.trace") == earlier) << n;
    EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << n;
  }
  EXPECT_LT(n, 100);
  EXPECT_TRUE(traceFailureSeen);
  EXPECT_TRUE(f.Read("r.trace") != earlier);  // the run that could write replaced it
}

// A folder or a device where a file is read: exit 3 naming it, for every
// command that reads one.
TEST(VrnxSimDurability, AFolderOrDeviceWhereAFileIsReadIsExit3NamingIt) {
  ScratchFolder f;
  fs::create_directory(f.path() + "/D");
  f.Write("e.json", OneChannel());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"trace", "show", "D"}, "vrnx-sim: D: is a folder, not a file\n"},
      {{"trace", "stats", "D"}, "vrnx-sim: D: is a folder, not a file\n"},
      {{"replay", "D"}, "vrnx-sim: D: is a folder, not a file\n"},
      {{"record", "T", "D", "-q"}, "vrnx-sim: D: is a folder, not a file\n"},
      {{"run", "D", "-q"}, "vrnx-sim: D: is a folder, not a file\n"},
      {{"run", "e.json", "--worksheet", "D", "-q"}, "vrnx-sim: D: is a folder, not a file\n"},
      {{"trace", "show", "/dev/zero"}, "vrnx-sim: /dev/zero: is a device, not a file\n"},
      {{"run", "/dev/zero", "-q"}, "vrnx-sim: /dev/zero: is a device, not a file\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunVrnxSim(f, c.args);
    EXPECT_EQ(r.exitCode, 3) << Args(c.args);
    EXPECT_EQ(r.err, c.err) << Args(c.args);
  }
  EXPECT_FALSE(f.Exists("T"));
  EXPECT_FALSE(f.Exists("vrnx-out"));
}

// Call times the replay's clock cannot hold, and a seed note that is no
// seed: a bad trace (exit 3), named by its offset or its note, for the
// replay and for show and stats alike.
TEST(VrnxSimDurability, TraceTimesBeyondTheClockAndBadSeedNotesAreBadTraces) {
  ScratchFolder f;
  const RecordedTrace recorded = Record(f, {"--seed", "7"});
  ASSERT_GT(recorded.trace.calls.size(), 5u);
  const uint64_t nearTheEnd = (uint64_t{1} << 63) / 1000;
  struct Case {
    const char* what;
    uint64_t timeUs;
    uint32_t durationUs;
  };
  const Case cases[] = {{"near 2^63 ns", nearTheEnd - 5, 0},
                        {"the largest", UINT64_MAX, 0},
                        {"ends beyond", nearTheEnd / 2 - 10, 1000}};
  for (const Case& c : cases) {
    vrnxtrace::Trace t = recorded.trace;
    t.calls[4].timeUs = c.timeUs;
    t.calls[4].durationUs = c.durationUs;
    const std::string bytes = Encode(t);
    f.Write("late.trace", bytes);
    const std::vector<uint8_t> raw(bytes.begin(), bytes.end());
    const size_t offset = vrnxtrace::ReadTrace(raw).trace->calls[4].offset;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"replay", "late.trace", "--out", "late-out", "-q"},
          std::vector<std::string>{"trace", "show", "late.trace"},
          std::vector<std::string>{"trace", "stats", "late.trace"}}) {
      const ProcessResult r = RunVrnxSim(f, args);
      EXPECT_EQ(r.exitCode, 3) << c.what << " " << args[0];
      EXPECT_EQ(r.err.rfind("vrnx-sim: late.trace: not a usable trace: at offset " +
                                std::to_string(offset) + ", expected a call time of at most ",
                            0),
                0u)
          << c.what << ": " << r.err;
    }
    EXPECT_FALSE(f.Exists("late-out"));
  }
  for (const char* seed : {"abc", "-1", "4294967296", "1e3", " 7"}) {
    vrnxtrace::Trace t = recorded.trace;
    SetNote(t, "seed", seed);
    f.Write("seed.trace", Encode(t));
    const ProcessResult r = RunVrnxSim(f, {"replay", "seed.trace", "--out", "seed-out", "-q"});
    EXPECT_EQ(r.exitCode, 3) << seed;
    EXPECT_EQ(r.err, std::string("vrnx-sim: seed.trace: not a usable trace: its seed note \"") +
                         seed + "\" is not a seed (a whole number from 0 to 4294967295)\n");
    EXPECT_FALSE(f.Exists("seed-out"));
  }
}

// A replay leaves nothing in TMPDIR however it ends, and its messages name
// the trace, not a file it made.
TEST(VrnxSimDurability, AReplayLeavesNoScratchAndNamesTheTrace) {
  ScratchFolder f;
  const RecordedTrace recorded = Record(f);
  vrnxtrace::Trace broken = recorded.trace;
  SetNote(broken, "experiment", "{\"seed\": [}");
  f.Write("broken.trace", Encode(broken));
  // A replay that takes a while: of a run in real time.
  f.Write("slow.json", OneChannel(R"("duration_s": 4, "speed": "realtime")"));
  ASSERT_EQ(
      RunVrnxSim(f, {"record", "slow.trace", "slow.json", "--out", "slow-out", "-q"}).exitCode, 0);
  fs::create_directory(f.path() + "/tmp");
  const std::string tmp = "TMPDIR=" + f.path() + "/tmp";
  struct Case {
    std::vector<std::string> args;
    int signal;  // sent once the run is under way, else 0
    int exitCode;
    std::string err;  // the start of standard error
  };
  const Case cases[] = {
      {{"replay", "r.trace", "--out", ""}, 0, 2, "vrnx-sim: --out: needs a folder"},
      {{"replay", "broken.trace"}, 0, 3, "vrnx-sim: broken.trace (the experiment it recorded): "},
      {{"replay", "r.trace", "--out", "/dev/null/x", "-q"}, 0, 4, "vrnx-sim: "},
      {{"replay", "slow.trace", "-q"}, SIGTERM, 143, ""},
      {{"replay", "slow.trace", "-q"}, SIGINT, 130, ""},
      {{"replay", "r.trace", "-q"}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    RunningProcess p = StartVrnxSim(f, c.args, {"", {tmp}});
    if (c.signal != 0) {
      // Under way: the run's staging folder is there.
      for (int i = 0; i < 3000 && HiddenEntries(f.path()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(p.pid, c.signal);
    }
    const ProcessResult r = Wait(p);
    EXPECT_EQ(r.exitCode, c.exitCode) << Args(c.args) << "\n" << r.err;
    // After the line that says the trace holds no scan values.
    const std::string notice = "holds no scan values";
    const std::string err =
        Has(r.err, notice) ? r.err.substr(r.err.find('\n', r.err.find(notice)) + 1) : r.err;
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_FALSE(Has(r.err, "vrnx-sim-replay-")) << r.err;
    EXPECT_TRUE(fs::is_empty(f.path() + "/tmp")) << Args(c.args);
  }
  // The results' provenance names the trace as well (a trace without scan
  // values gives a summary and no data files).
  const std::string summary = f.Read("vrnx-out/summary.txt");
  EXPECT_TRUE(std::regex_search(summary, std::regex("replay of: +r.trace\n"))) << summary;
  EXPECT_FALSE(Has(summary, "vrnx-sim-replay-")) << summary;
}

// "--opt=" is an empty value, as "--opt ''" is: exit 2 with the same line,
// never the next words taken as the value.
TEST(VrnxSimDurability, AnEmptyValueAfterEqualsIsAnEmptyValue) {
  ScratchFolder f;
  for (const char* option : {"--channels", "--modules", "--out", "--seed", "--worksheet"}) {
    const ProcessResult joined =
        RunVrnxSim(f, {"run", std::string(option) + "=", "--time", "0.3", "-q"});
    const ProcessResult apart = RunVrnxSim(f, {"run", option, "", "--time", "0.3", "-q"});
    EXPECT_EQ(joined.exitCode, 2) << option << "\n" << joined.err;
    EXPECT_EQ(joined.err, apart.err) << option;
  }
  EXPECT_FALSE(f.Exists("vrnx-out"));
}

// A second run into the same results folder, however it is spelt, is
// refused naming the run that writes it; once that one ends (or dies) the
// folder is free again and no lock file stays.
TEST(VrnxSimDurability, ASecondRunIntoTheSameFolderIsRefusedNamingTheFirst) {
  ScratchFolder f;
  f.Write("e.json", OneChannel(R"("duration_s": 600, "speed": "realtime")"));
  f.Write("short.json", OneChannel());
  for (int ending : {SIGINT, SIGKILL}) {
    RunningProcess first = StartVrnxSim(f, {"run", "e.json", "-q"});
    for (int i = 0; i < 3000 && !f.Exists(".vrnx-out.lock"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string& out :
         {std::string("vrnx-out"), std::string("./vrnx-out/"), f.path() + "/vrnx-out"}) {
      const ProcessResult second = RunVrnxSim(f, {"run", "short.json", "--out", out, "-q"});
      EXPECT_EQ(second.exitCode, 2) << out;
      EXPECT_EQ(second.err, "vrnx-sim: another run (pid " + std::to_string(first.pid) +
                                ") is writing " + out +
                                "; wait for it to end or give --out another folder\n");
    }
    kill(first.pid, ending);
    Wait(first);
    const ProcessResult after = RunVrnxSim(f, {"run", "short.json", "-q"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << ending;
  }
}

// A killed run's set-aside folder is removed by the next run if it is the
// results' (the marker is removed last, so one cut short still has it), and
// never when it holds a user's files.
TEST(VrnxSimDurability, ASetAsideFolderOfADeadRunIsRemovedOnlyWhenItIsResults) {
  ScratchFolder f;
  f.Write("e.json", OneChannel());
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string old = ".vrnx-out.old-" + std::to_string(dead);
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool removed;
  };
  const Case cases[] = {
      {"only the marker left", {".vrnx-sim"}, true},
      {"the marker and a file", {".vrnx-sim", "module01_VRNX_AI.csv"}, true},
      {"empty", {}, true},
      {"a user's notes", {"notes.txt"}, false},
      {"a user's file among results", {".vrnx-sim", "notes.txt"}, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "-q"}).exitCode, 0);
    fs::create_directory(f.path() + "/" + old);
    for (const std::string& file : c.files) f.Write(old + "/" + file, "x\n");
    ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "-q"}).exitCode, 0) << c.what;
    EXPECT_EQ(f.Exists(old), !c.removed) << c.what;
    if (!c.removed) {
      EXPECT_EQ(FilesIn(f.path() + "/" + old).size(), c.files.size()) << c.what;
    }
    fs::remove_all(f.path() + "/" + old);
  }
}

// A kill at each step of putting the new results in place: the folder is
// always there holding the old results or the new ones whole (between the
// two renames of a file system that cannot exchange, the next run puts the
// old ones back), and the next run leaves nothing beside it.
TEST(VrnxSimDurability, AKillAtEveryStepOfTheSwapLeavesWholeResults) {
  ScratchFolder f;
  f.Write("e.json", OneChannel());
  f.Write("bad.wks", "not a worksheet\n");
  const std::vector<std::string> oldRun = {"run", "e.json", "--time", "0.3", "-q"};
  const std::vector<std::string> newRun = {"run", "e.json", "--time", "0.5", "-q"};
  std::vector<std::string> reference = newRun;
  reference.insert(reference.end(), {"--out", "reference"});
  ASSERT_EQ(RunVrnxSim(f, reference).exitCode, 0);
  // The reference's own start and command line aside.
  const auto newCsv = WithoutRunLines(CsvFiles(f.path() + "/reference"));
  enum Holds { Old, New, Nothing };
  struct Step {
    const char* what;
    std::string kill;  // KIND:PATTERN:N:WHEN
    bool exchange;     // the file system exchanges folders
    Holds afterKill;
    Holds afterNextRun;  // the next run refused (a bad worksheet) after it tidied up
  };
  const Step steps[] = {
      {"before the staging folder is synced", "fsync:.vrnx-out.tmp-*:1:before", true, Old, Old},
      {"before the exchange", "exchange:.vrnx-out.tmp-*:1:before", true, Old, Old},
      {"after the exchange, before the folder is synced", "exchange:.vrnx-out.tmp-*:1:after", true,
       New, New},
      {"before the old results are renamed aside", "rename:.vrnx-out.tmp-*:1:before", true, New,
       New},
      {"before the first old file is removed", "remove:module*.csv:1:before", true, New, New},
      {"before the marker is removed", "remove:.vrnx-sim:1:before", true, New, New},
      {"before the emptied folder is removed", "remove:.vrnx-out.old-*:1:before", true, New, New},
      {"before the lock file is removed", "remove:.vrnx-out.lock:1:before", true, New, New},
      {"before the old results step aside", "rename:vrnx-out:1:before", false, Old, Old},
      {"between the two renames", "rename:vrnx-out:1:after", false, Nothing, Old},
      {"after the new results are in place", "rename:.vrnx-out.tmp-*:1:after", false, New, New},
  };
  for (const Step& s : steps) {
    fs::remove_all(f.path() + "/vrnx-out");
    ASSERT_EQ(RunVrnxSim(f, oldRun).exitCode, 0);
    const auto oldFiles = FilesIn(f.path() + "/vrnx-out");
    std::vector<std::string> env = {"VRNX_SHIM_KILL=" + s.kill};
    if (!s.exchange) env.push_back("VRNX_SHIM_NO_EXCHANGE=1");
    const ProcessResult killed = RunVrnxSim(f, newRun, Shimmed(env));
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << s.what << "\n" << killed.err;
    auto expect = [&](Holds holds, const char* when) {
      const std::string out = f.path() + "/vrnx-out";
      if (holds == Nothing) {
        EXPECT_FALSE(fs::exists(out)) << s.what << ", " << when;
      } else if (holds == Old) {
        EXPECT_EQ(FilesIn(out), oldFiles) << s.what << ", " << when;
      } else {
        EXPECT_EQ(WithoutRunLines(CsvFiles(out)), newCsv) << s.what << ", " << when;
        EXPECT_TRUE(fs::exists(out + "/summary.txt")) << s.what << ", " << when;
      }
    };
    expect(s.afterKill, "after the kill");
    const ProcessResult next = RunVrnxSim(f, {"run", "e.json", "--worksheet", "bad.wks", "-q"});
    EXPECT_EQ(next.exitCode, 3) << s.what << "\n" << next.err;
    expect(s.afterNextRun, "after the next run");
    EXPECT_EQ(HiddenEntries(f.path()), std::vector<std::string>{}) << s.what;
  }
}

// What a run calls complete is on disk: each results file and the staging
// folder are synced before the folder takes the results' place, and the
// folder holding it after; a worksheet, a trace and a picture are synced
// before their rename, and their folder after; what is printed into a file
// (schema > FILE) is synced too.
TEST(VrnxSimDurability, ACompletedRunSyncedItsFilesAndFolderAroundTheRename) {
  ScratchFolder f;
  f.Write("e.json", OneChannel());
  ASSERT_EQ(RunVrnxSim(f, {"run", "e.json", "-q"}).exitCode, 0);
  const std::string log = f.path() + "/calls.log";
  const fs::path here = fs::canonical(f.path());
  auto indexOf = [](const std::vector<std::string>& lines, const std::string& line) {
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at == lines.end() ? -1 : static_cast<int>(at - lines.begin());
  };
  {
    const ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--format", "both", "-q"},
                                       Shimmed({"VRNX_SHIM_LOG=" + log}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    int exchange = -1;
    std::string staging;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("exchange ", 0) != 0) continue;
      exchange = static_cast<int>(i);
      staging = lines[i].substr(9, lines[i].find(' ', 9) - 9);
    }
    ASSERT_GE(exchange, 0) << ReadBytes(log);
    EXPECT_EQ(lines[exchange], "exchange " + staging + " " + (here / "vrnx-out").string());
    for (const auto& [name, bytes] : FilesIn(f.path() + "/vrnx-out")) {
      const int synced = indexOf(lines, "fsync " + staging + "/" + name);
      EXPECT_GE(synced, 0) << name;
      EXPECT_LT(synced, exchange) << name;
    }
    const int folder = indexOf(lines, "fsync " + staging);
    EXPECT_GE(folder, 0);
    EXPECT_LT(folder, exchange);
    EXPECT_GT(indexOf(lines, "fsync " + here.string()), exchange);
  }
  struct Single {
    std::vector<std::string> args;
    std::string file;
  };
  const Single singles[] = {{{"save", "e.json", "w.wks", "-q"}, "w.wks"},
                            {{"record", "r.trace", "e.json", "--out", "rec", "-q"}, "r.trace"},
                            {{"dialog", "acquisition", "--png", "d.png"}, "d.png"}};
  for (const Single& s : singles) {
    fs::remove(log);
    const ProcessResult r = RunVrnxSim(f, s.args, Shimmed({"VRNX_SHIM_LOG=" + log}));
    ASSERT_EQ(r.exitCode, 0) << Args(s.args) << "\n" << r.err;
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    int renamed = -1;
    std::string temporary;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (const std::string& target : {s.file, (here / s.file).string()}) {
        if (lines[i].rfind("rename ", 0) != 0 || !lines[i].ends_with(" " + target)) continue;
        renamed = static_cast<int>(i);
        temporary = lines[i].substr(7, lines[i].size() - 8 - target.size());
      }
    }
    ASSERT_GE(renamed, 0) << Args(s.args) << "\n" << ReadBytes(log);
    const std::string absolute = temporary[0] == '/' ? temporary : (here / temporary).string();
    const int synced = indexOf(lines, "fsync " + absolute);
    EXPECT_GE(synced, 0) << Args(s.args) << "\n" << ReadBytes(log);
    EXPECT_LT(synced, renamed) << Args(s.args);
    const auto after = std::find(lines.begin() + renamed, lines.end(), "fsync " + here.string());
    EXPECT_NE(after, lines.end()) << Args(s.args) << "\n" << ReadBytes(log);
  }
  fs::remove(log);
  RunPlace printed = Shimmed({"VRNX_SHIM_LOG=" + log});
  printed.stdoutFile = (here / "schema.json").string();
  ASSERT_EQ(RunVrnxSim(f, {"schema"}, printed).exitCode, 0);
  const std::vector<std::string> lines = Lines(ReadBytes(log));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "fsync " + printed.stdoutFile), lines.end())
      << ReadBytes(log);
}
