// The README's worked examples of vrnx-sim, run as written: each "$ vrnx-sim"
// line through the shell, with the lines shown under it as its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

TEST(VrnxSimReadme, EveryWorkedExampleRunsAsWritten) {
  const std::vector<WorkedExample> examples =
      WorkedExamples(std::string(VRNX_SOURCE_DIR) + "/README.md", "vrnx-sim");
  ASSERT_GE(examples.size(), 4u);
  ScratchFolder f;
  for (const WorkedExample& e : examples) {
    std::string command = e.command;
    // The README names the build's path once; here the built program is on PATH.
    if (command.rfind("build/native-release/bin/", 0) == 0) command.erase(0, 25);
    ProcessResult r = RunExample(f.path(), command);
    EXPECT_TRUE(Has(r.out, "exit 0\n")) << command << "\n" << r.out;
    for (const std::string& shown : e.output) {
      // Paths and the commit differ from build to build.
      const std::string stable = shown.substr(0, shown.find("..."));
      const std::string line = stable.rfind("commit ", 0) == 0 ? "commit " : stable;
      EXPECT_TRUE(Has(r.out, line)) << command << ": " << line << "\n" << r.out;
    }
  }
  EXPECT_TRUE(fs::exists(f.path() + "/run10/results.h5"));
}

// docs/results.md's examples read the results with pandas and h5py, as
// written, and show what they print.
TEST(VrnxSimResultsDoc, EveryExampleRunsAsWritten) {
  const std::vector<WorkedExample> examples =
      WorkedExamples(std::string(VRNX_SOURCE_DIR) + "/docs/results.md", "");
  ASSERT_GE(examples.size(), 5u);
  ScratchFolder f;
  for (const WorkedExample& e : examples) {
    ProcessResult r = RunExample(f.path(), e.command);
    EXPECT_TRUE(Has(r.out, "exit 0\n")) << e.command << "\n" << r.out;
    for (const std::string& shown : e.output)
      EXPECT_TRUE(Has(r.out, shown + "\n")) << e.command << ": " << shown << "\n" << r.out;
  }
}
