// scripts/run.sh and scripts/test.sh as their users see them, each run in a
// scratch copy of the repository's layout where the package manager, CMake,
// ctest and the programs they run are stand-ins that say what they did: what
// the terminal ends with, and where the long output went.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

// The script copied into scratch/scripts/, with stand-ins; each NAME=TEXT
// becomes an executable file NAME (under scratch) holding TEXT.
void Lay(const ScratchFolder& f, const std::string& script,
         const std::vector<std::pair<std::string, std::string>>& standIns) {
  fs::create_directories(f.path() + "/scripts");
  fs::copy_file(std::string(VRNX_SOURCE_DIR) + "/scripts/" + script,
                f.path() + "/scripts/" + script, fs::copy_options::overwrite_existing);
  for (const auto& [name, text] : standIns) {
    const fs::path path = fs::path(f.path()) / name;
    fs::create_directories(path.parent_path());
    f.Write(name, "#!/bin/sh\n" + text);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  }
}

// Runs the script with the stand-ins' bin/ first on PATH: its output (both
// streams, in order) and exit code.
ProcessResult RunScript(const ScratchFolder& f, const std::string& commandLine) {
  return RunShell("cd '" + f.path() + "' && PATH='" + f.path() + "/bin':\"$PATH\" bash " +
                  commandLine + " 2>&1");
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

// Every stage test.sh runs, passing; ctest reports 5 tests of each preset.
std::vector<std::pair<std::string, std::string>> GreenStages() {
  std::vector<std::pair<std::string, std::string>> s = {
      {"bin/cmake", "[ \"$1\" = --build ] && mkdir -p \"build/$3\"\nexit 0\n"},
      {"bin/ctest", "echo \"100% tests passed, 0 tests failed out of 5\"\n"},
      {"build/native-asan/bin/fault-sweep", "exit 0\n"},
  };
  for (const char* name : {"setup", "check-mingw", "check-wine", "check-help", "check-release",
                           "test-wine", "check-trace", "races", "fuzz"}) {
    s.push_back({std::string("scripts/") + name + ".sh", "exit 0\n"});
  }
  return s;
}

}  // namespace

TEST(VrnxSimScripts, TestShEndsWithOneLineCountingEveryTestAndStage) {
  {
    ScratchFolder f;
    Lay(f, "test.sh", GreenStages());
    ProcessResult r = RunScript(f, "scripts/test.sh");
    // 3 presets of configure, build and 5 tests; mingw's configure, build
    // and 6 checks; the sweep, the race loop and the fuzz run.
    EXPECT_EQ(LastLine(r.out), "32 passed, 0 failed") << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
  {
    // A test failing under ASan, the TSan build broken, a fuzz target
    // crashing: the stages after each still run, and each failure is named.
    ScratchFolder f;
    auto stages = GreenStages();
    stages[0].second =
        "if [ \"$1\" = --build ] && [ \"$3\" = native-tsan ]; then exit 1; fi\n" + stages[0].second;
    stages[1].second =
        "if [ \"$2\" = native-asan ]; then\n"
        "  echo \"90% tests passed, 1 tests failed out of 10\"; exit 8\nfi\n" +
        stages[1].second;
    stages.back().second = "exit 1\n";
    Lay(f, "test.sh", stages);
    ProcessResult r = RunScript(f, "scripts/test.sh");
    EXPECT_EQ(LastLine(r.out), "29 passed, 3 failed") << r.out;
    EXPECT_EQ(r.exitCode, 1);
    for (const char* named :
         {"test.sh: failed: ctest native-asan: 1 of 10 tests\n",
          "test.sh: failed: build native-tsan\n", "test.sh: failed: fuzz targets (15 s each)\n"}) {
      EXPECT_TRUE(Has(r.out, named)) << named << r.out;
    }
  }
}

TEST(VrnxSimScripts, RunShKeepsThePackageOutputInALogAndEndsNamingTheResults) {
  ScratchFolder f;
  const std::string manyLines =
      "i=0; while [ $i -lt 1350 ]; do echo \"Unpacking p$i\"; "
      "i=$((i+1)); done\n";
  Lay(f, "run.sh",
      {{"scripts/setup.sh", manyLines},
       {"bin/cmake", manyLines},
       {"bin/nproc", "echo 2\n"},
       // The run writes its folder (the last of --out's values) and its summary.
       {"build/native-release/bin/vrnx-sim",
        "out=vrnx-out; for a; do [ \"$prev\" = --out ] && out=$a; prev=$a; done\n"
        "mkdir -p \"$out\"; echo \"outcome:        completed\"\n"}});
  ProcessResult r = RunScript(f, "scripts/run.sh --time 1 --out 'my results'");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(Has(r.out, "Unpacking")) << r.out;
  EXPECT_TRUE(Has(f.Read("build/run-setup.log"), "Unpacking p1349\n"));
  EXPECT_TRUE(Has(r.out, "(output in build/run-setup.log)")) << r.out;
  EXPECT_TRUE(Has(r.out, "outcome:        completed\n")) << r.out;
  EXPECT_EQ(LastLine(r.out),
            "run.sh: results in " + fs::canonical(f.path()).string() + "/my results (exit 0)");

  // A failed step shows the end of its log and names it; nothing is run.
  ScratchFolder g;
  Lay(g, "run.sh",
      {{"scripts/setup.sh", "echo 'E: Unable to locate package libcli11-dev'\nexit 100\n"}});
  ProcessResult failed = RunScript(g, "scripts/run.sh");
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(Has(failed.out, "E: Unable to locate package libcli11-dev\n")) << failed.out;
  EXPECT_EQ(LastLine(failed.out),
            "run.sh: installing what is missing failed; all its output is in build/run-setup.log");
}
