// Running vrnx-sim as a process in a scratch folder and reading what it wrote.
#pragma once

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace vrnxsim_test {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Where and how vrnx-sim runs: a subfolder of the scratch folder as its
// current folder, and NAME=VALUE entries added to its environment.
// With pipeStdout, its standard output is a pipe the test reads, as when it
// is piped into another program.
struct RunPlace {
  std::string subfolder;
  std::vector<std::string> environment;
  bool pipeStdout = false;
  // Else, when given, standard output is this file (/dev/full: a full disk).
  std::string stdoutFile = "";
};

// In a forked child: becomes vrnx-sim with args (exit 127 if it cannot).
[[noreturn]] void ExecVrnxSim(const std::vector<std::string>& args);

// Runs vrnx-sim with args in folder and waits for it.
ProcessResult RunVrnxSim(const ScratchFolder& folder, const std::vector<std::string>& args,
                         const RunPlace& place = {});

// Starts vrnx-sim in folder; Wait collects it.
struct RunningProcess {
  int pid = -1;
  std::string outFile, errFile;
  int outPipe = -1;  // read end of the pipe, with pipeStdout
};
RunningProcess StartVrnxSim(const ScratchFolder& folder, const std::vector<std::string>& args,
                            const RunPlace& place = {});
ProcessResult Wait(const RunningProcess& p);

// A module's CSV file: the '#' lines, the header cells and the rows.
struct Csv {
  std::vector<std::string> metadata;
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
  std::string Meta(const std::string& key) const;  // text after "key: "
  std::vector<double> Column(const std::string& headerCell) const;
};
Csv ReadCsv(const std::string& text);

// The CSV files of an output folder, by file name.
std::map<std::string, std::string> CsvFiles(const std::string& folder);
// Every file under folder (names relative to it) with its bytes.
std::map<std::string, std::string> FilesIn(const std::string& folder);

// Runs a command line through /bin/sh: its standard output and exit code.
ProcessResult RunShell(const std::string& commandLine);

// The cells of a channel's row in the summary's table, each put together
// from the lines it wraps onto: channel, place, setting, blocks, samples,
// clipped. Empty when the table has no such channel.
std::vector<std::string> SummaryCells(const std::string& summary, const std::string& channel);

// A worked example of a markdown file: a "$ " line indented by four blanks
// and the indented lines under it, its output.
struct WorkedExample {
  std::string command;
  std::vector<std::string> output;
};
// The examples of the file, only those under the heading "## section" when
// section is given.
std::vector<WorkedExample> WorkedExamples(const std::string& markdown, const std::string& section);
// Runs an example's command line in folder through the shell, the built
// vrnx-sim and the system's programs first on the PATH: its standard output
// and a last line "exit N".
ProcessResult RunExample(const std::string& folder, const std::string& command);

bool Has(const std::string& text, const std::string& part);
// The text without the provenance lines that differ from run to run (its
// start and its command line), for comparing two runs' results.
std::string WithoutRunLines(const std::string& text);
std::map<std::string, std::string> WithoutRunLines(std::map<std::string, std::string> files);
// An experiment file of `units` units, each with two digital input modules
// of 16 lines, at 10 Hz for durationS: more channels than one image holds.
std::string ManyDigitalInputsExperiment(int units, double durationS);
// The arguments as one line, for a failure's message.
std::string Args(const std::vector<std::string>& args);

}  // namespace vrnxsim_test
