// The README's worked examples of vrnx-sim, run as written: each "$ vrnx-sim"
// line through the shell, with the lines shown under it as its output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

struct Example {
  std::string command;
  std::vector<std::string> output;
};

std::vector<Example> ReadmeExamples() {
  std::ifstream in(std::string(VRNX_SOURCE_DIR) + "/README.md");
  std::vector<Example> examples;
  bool inVrnxSim = false;
  bool open = false;  // the lines under an example are its output
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inVrnxSim = line == "## vrnx-sim";
    if (!inVrnxSim || line.rfind("    ", 0) != 0) {
      open = open && line.empty();
      continue;
    }
    const std::string text = line.substr(4);
    if (text.rfind("$ ", 0) == 0) {
      examples.push_back({text.substr(2), {}});
      open = true;
    } else if (open) {
      examples.back().output.push_back(text);
    }
  }
  return examples;
}

ProcessResult Shell(const std::string& folder, const std::string& command) {
  const std::string bin = fs::path(VRNX_SIM_PROGRAM).parent_path().string();
  // The system's programs come before one's own (a pyenv python3 without
  // h5py): the examples use what scripts/setup.sh installs.
  const std::string line = "cd '" + folder + "' && PATH='" + bin + "':/usr/bin:\"$PATH\" " +
                           command + " 2>/dev/null; echo \"exit $?\"";
  ProcessResult r;
  std::FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  r.exitCode = pclose(p);
  return r;
}

}  // namespace

TEST(VrnxSimReadme, EveryWorkedExampleRunsAsWritten) {
  const std::vector<Example> examples = ReadmeExamples();
  ASSERT_GE(examples.size(), 4u);
  ScratchFolder f;
  for (const Example& e : examples) {
    std::string command = e.command;
    // The README names the build's path once; here the built program is on PATH.
    if (command.rfind("build/native-release/bin/", 0) == 0) command.erase(0, 25);
    ProcessResult r = Shell(f.path(), command);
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
