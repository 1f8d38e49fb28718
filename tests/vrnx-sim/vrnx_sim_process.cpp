/*
 * Test support that runs the simulator as a child process and turns what it leaves behind into
 * values a test can compare. A ScratchFolder supplies the working area, StartVrnxSim forks into
 * it, and Wait gathers exit code and output; RunVrnxSim does both in one call. ReadCsv,
 * SummaryCells and WorkedExamples then pick apart the text, while CsvFiles, FilesIn and
 * WithoutRunLines help to compare the results of whole runs. State passes between the steps in the
 * returned structs and in the files on disk, so the scratch folder has to outlive the process
 * started in it.
 */
#include "vrnx_sim_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vrnxsim_test {
namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "vrnx-sim-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  path_ = mkdtemp(buf.data());
}

ScratchFolder::~ScratchFolder() {
  // With an error_code, a failed removal is ignored instead of thrown out of a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& text) const {
  std::string p = (fs::path(path_) / name).string();
  // The temporary stream closes at the end of this statement, so the text is flushed before the
  // caller gets the path. A subfolder within name must already exist, as ofstream creates none.
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string ScratchFolder::Read(const std::string& name) const {
  std::ifstream in(fs::path(path_) / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchFolder::Exists(const std::string& name) const {
  return fs::exists(fs::path(path_) / name);
}

void ExecVrnxSim(const std::vector<std::string>& args) {
  std::vector<std::string> all = {VRNX_SIM_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in all, which must not change from here until execv.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(VRNX_SIM_PROGRAM, argv.data());
  // _exit skips the exit handlers and stdio buffers that the forked child copied from the test
  // process.
  _exit(127);
}

// The two output files lie outside the scratch folder, so its destructor does not remove them;
// Wait does. Each started process therefore needs one call of Wait.
RunningProcess StartVrnxSim(const ScratchFolder& folder, const std::vector<std::string>& args,
                            const RunPlace& place) {
  RunningProcess p;
  // Beside the scratch folder, so they are no files of the folder vrnx-sim sees.
  p.outFile = folder.path() + ".stdout";
  p.errFile = folder.path() + ".stderr";
  const std::string cwd = (fs::path(folder.path()) / place.subfolder).string();
  int pipeEnds[2] = {-1, -1};
  if (place.pipeStdout && pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  p.pid = fork();
  if (p.pid == 0) {
    // The folder changes before the files are opened, so a relative stdoutFile is resolved against
    // the subfolder.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer rather than a copy; the strings stay alive in the child until exec
    // replaces it.
    for (const std::string& e : place.environment) putenv(const_cast<char*>(e.c_str()));
    const std::string& outFile = place.stdoutFile.empty() ? p.outFile : place.stdoutFile;
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(p.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(place.pipeStdout ? pipeEnds[1] : out, 1);
    dup2(err, 2);
    if (place.pipeStdout) close(pipeEnds[0]);
    ExecVrnxSim(args);
  }
  if (place.pipeStdout) {
    // The parent must give up its write end, or the read loop in Wait would never see the end of
    // the pipe.
    close(pipeEnds[1]);
    p.outPipe = pipeEnds[0];
  }
  return p;
}

ProcessResult Wait(const RunningProcess& p) {
  ProcessResult r;
  std::string piped;
  if (p.outPipe >= 0) {
    char buf[65536];
    // The pipe is drained before waitpid: a child that fills it would block on writing and never
    // exit. An interrupted read is retried, any other error ends the loop.
    for (ssize_t n; (n = read(p.outPipe, buf, sizeof buf)) != 0;) {
      if (n > 0) piped.append(buf, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
    close(p.outPipe);
  }
  int status = 0;
  waitpid(p.pid, &status, 0);
  // Death by a signal is reported as shells do it: signal 15 gives 128 + 15 = 143.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // When stdoutFile was given, p.outFile was never created, so slurp returns an empty string and
  // out stays empty.
  r.out = p.outPipe >= 0 ? piped : slurp(p.outFile);
  r.err = slurp(p.errFile);
  std::error_code ec;
  fs::remove(p.outFile, ec);
  fs::remove(p.errFile, ec);
  return r;
}

ProcessResult RunVrnxSim(const ScratchFolder& folder, const std::vector<std::string>& args,
                         const RunPlace& place) {
  return Wait(StartVrnxSim(folder, args, place));
}

std::string Csv::Meta(const std::string& key) const {
  for (const std::string& m : metadata) {
    // The first matching line wins. For key "rate" and line "rate: 10" the text from position 4 +
    // 2 is "10". A missing key and an empty value both give "".
    if (m.rfind(key + ": ", 0) == 0) return m.substr(key.size() + 2);
  }
  return "";
}

std::vector<double> Csv::Column(const std::string& headerCell) const {
  std::vector<double> values;
  for (std::size_t c = 0; c < header.size(); ++c) {
    // Cells must match exactly. If a header cell occurs twice, the values of the second column
    // follow those of the first; an unknown one gives an empty vector.
    if (header[c] != headerCell) continue;
    for (const auto& row : rows) values.push_back(row.at(c));
  }
  return values;
}

Csv ReadCsv(const std::string& text) {
  Csv csv;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Metadata is recognised anywhere in the text; the first other line that has cells becomes the
    // header.
    if (line.rfind("# ", 0) == 0) {
      csv.metadata.push_back(line.substr(2));
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    std::string cell;
    while (std::getline(cellStream, cell, ',')) cells.push_back(cell);
    if (csv.header.empty()) {
      csv.header = cells;
      continue;
    }
    std::vector<double> row;
    // strtod turns a cell that is no number into 0, so bad text does not raise an error here; only
    // a wrong cell count does.
    for (const std::string& c : cells) row.push_back(std::strtod(c.c_str(), nullptr));
    // A row cut short would be a half-written file.
    if (row.size() != csv.header.size()) throw std::runtime_error("short row: " + line);
    csv.rows.push_back(row);
  }
  return csv;
}

std::map<std::string, std::string> CsvFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  // A folder that cannot be opened gives an empty map instead of an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".csv") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files[e.path().filename().string()] = s.str();
  }
  return files;
}

}  // namespace vrnxsim_test

namespace vrnxsim_test {

std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files[fs::relative(e.path(), folder).string()] = s.str();
  }
  return files;
}

// Only standard output is captured, so err stays empty. An exit code of -1 means that the shell
// could not be started or did not exit normally.
ProcessResult RunShell(const std::string& commandLine) {
  ProcessResult r;
  std::FILE* p = popen(commandLine.c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each kept line gets a newline, so two texts that differ only in a missing final newline compare
// equal.
std::string WithoutRunLines(const std::string& text) {
  std::string kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# started: ", 0) != 0 && line.rfind("# command line: ", 0) != 0)
      kept += line + "\n";
  }
  return kept;
}

std::map<std::string, std::string> WithoutRunLines(std::map<std::string, std::string> files) {
  // files is the caller's copy by value, and the inner call picks the overload for a single text.
  for (auto& [name, text] : files) text = WithoutRunLines(text);
  return files;
}

std::string ManyDigitalInputsExperiment(int units, double durationS) {
  std::string unitList, modules;
  for (int u = 1; u <= units; ++u) {
    char unit[16];
    std::snprintf(unit, sizeof unit, "VRNX%06d", u);
    unitList += std::string(u > 1 ? ", " : "") + R"({"name": ")" + unit + R"("})";
    for (int half = 0; half < 2; ++half) {
      std::string lines;
      for (int l = 1; l <= 16; ++l) {
        lines +=
            std::string(l > 1 ? ", " : "") + R"({"line": )" + std::to_string(half * 16 + l) + "}";
      }
      modules += std::string(modules.empty() ? "" : ", ") + R"({"class": "VRNX_DI", "unit": ")" +
                 unit + R"(", "channels": [)" + lines + "]}";
    }
  }
  char duration[32];
  std::snprintf(duration, sizeof duration, "%g", durationS);
  return R"({"units": [)" + unitList + R"(], "modules": [)" + modules +
         R"(], "acquisition": {"rate": 10}, "run": {"duration_s": )" + duration + "}}";
}

std::string Args(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " " + a;
  return text;
}

std::vector<std::string> SummaryCells(const std::string& summary, const std::string& channel) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < summary.size();) {
    // A last line without a newline makes find return npos, which min cuts down to the text's
    // size.
    const std::size_t end = std::min(summary.find('\n', at), summary.size());
    lines.push_back(summary.substr(at, end - at));
    at = end + 1;
  }
  // The columns start where the header's words do.
  std::vector<std::size_t> starts;
  // The value lines.size() stands for "no row found".
  std::size_t row = lines.size();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (starts.empty() && line.rfind("  channel ", 0) == 0) {
      for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) starts.push_back(i);
    } else if (!starts.empty() && line.rfind("  " + channel, 0) == 0) {
      row = k;
      break;
    }
  }
  if (row == lines.size()) return {};
  // Byte offsets of the columns in a line whose UTF-8 characters count once.
  auto slice = [&starts](const std::string& line, std::size_t column) {
    std::size_t shown = 0, from = std::string::npos, to = line.size();
    for (std::size_t i = 0; i <= line.size(); ++i) {
      // Bytes of the form 10xxxxxx continue a character and are not counted. After one two-byte
      // character, the column at position 11 starts at byte 12.
      if (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
      if (shown == starts[column]) from = i;
      if (column + 1 < starts.size() && shown == starts[column + 1]) to = i;
      ++shown;
    }
    // The line ends before this column begins, as short continuation lines may.
    if (from == std::string::npos) return std::string();
    std::string cell = line.substr(from, to - from);
    cell.erase(0, cell.find_first_not_of(' '));
    // For an all-blank cell the erase above has removed everything, and npos + 1 wraps to 0, so
    // this one does nothing.
    cell.erase(cell.find_last_not_of(' ') + 1);
    return cell;
  };
  std::vector<std::string> cells(starts.size());
  for (std::size_t k = row; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    // A continuation line leaves the channel's column blank.
    if (k > row && (line.empty() || line[0] != ' ' || !slice(line, 0).empty())) break;
    for (std::size_t c = 0; c < starts.size(); ++c) {
      const std::string part = slice(line, c);
      // Wrapped pieces are joined by one blank: "a" above "b" becomes "a b".
      if (!part.empty()) cells[c] += (cells[c].empty() ? "" : " ") + part;
    }
  }
  return cells;
}

std::vector<WorkedExample> WorkedExamples(const std::string& markdown, const std::string& section) {
  std::ifstream in(markdown);
  std::vector<WorkedExample> examples;
  bool inSection = section.empty();
  bool open = false;  // the lines under an example are its output
  for (std::string line; std::getline(in, line);) {
    // Any other "## " heading ends the section; a "### " heading does not match and stays within
    // it.
    if (!section.empty() && line.rfind("## ", 0) == 0) inSection = line == "## " + section;
    if (!inSection || line.rfind("    ", 0) != 0) {
      // An empty line keeps the example open but is not stored in its output; any other line that
      // is not indented closes it.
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

// The echo runs even if cd or the command fails, so the command's result is the "exit N" line at
// the end of out. exitCode holds the unconverted pclose status of the shell itself. The folder
// stands in single quotes and must not contain one.
ProcessResult RunExample(const std::string& folder, const std::string& command) {
  const std::string bin = std::filesystem::path(VRNX_SIM_PROGRAM).parent_path().string();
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

}  // namespace vrnxsim_test
