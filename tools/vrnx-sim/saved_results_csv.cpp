// A module's CSV file as vrnx-sim writes it: '#' lines, the header
// "time_s,name [unit],...", then one row of numbers per scan.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "saved_results.h"

namespace vrnxsim {
namespace {

// The cells of a line; a quoted cell may hold commas and doubled quotes.
std::vector<std::string> Cells(const std::string& line) {
  // Starting with one empty cell makes an empty line one cell and a trailing comma an empty last
  // cell. The text a,"b,""c""" gives two cells: a and b,"c".
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A doubled quote has to be tested before a single one, or it would close the cell and open it
    // again, losing the quote character.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// "sine [V]": the name and the unit.
Column ColumnOfCell(const std::string& cell) {
  Column c;
  // The last " [" counts, so a name may hold brackets: "a [x] [V]" is the name "a [x]" with the
  // unit "V".
  const std::size_t open = cell.rfind(" [");
  if (open == std::string::npos || !cell.ends_with("]")) {
    c.name = cell;
    return c;
  }
  c.name = cell.substr(0, open);
  // The 3 stands for the two characters of " [" and the closing "]". For "sine [V]", 8 characters
  // with open at 4, one character is taken from position 6.
  c.unit = cell.substr(open + 2, cell.size() - open - 3);
  return c;
}

bool Number(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old value would make a good
  // number fail.
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  // The whole cell has to be used up: "1.5x" is refused, and so is a number too large for a
  // double.
  return end == text.c_str() + text.size() && errno == 0;
}

}  // namespace

std::string ReadSavedCsv(const std::string& path, const PlotWindow& window, SavedResults& saved) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read: " + std::strerror(errno);
  ModuleRecording m;
  // Without '#' lines (--no-header) the file's name tells the class:
  // module02_VRNX_FI.csv.
  const std::string stem = std::filesystem::path(path).stem().string();
  // The first underscore splits the stem, so the class keeps its own: "module02_VRNX_FI" gives
  // "VRNX_FI".
  const std::size_t split = stem.find('_');
  m.moduleClass = split == std::string::npos ? "" : stem.substr(split + 1);
  m.label = stem;
  m.fileName = std::filesystem::path(path).filename().string();
  double periodS = 0.0;
  std::string line;
  std::size_t lineNumber = 0;
  bool header = false;
  while (!header && std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("# ")) {
      const std::string text = line.substr(2);
      const std::size_t colon = text.find(": ");
      if (colon == std::string::npos) continue;
      const std::string key = text.substr(0, colon), value = text.substr(colon + 2);
      // A module line replaces the label and class taken from the file's name.
      if (ReadModuleLine(key, value, m)) continue;
      // The first file that names an experiment gives the title for the whole folder.
      if (key == "experiment file" && saved.title.empty()) {
        saved.title = TitleOfExperimentFile(value);
      }
      if (key == "rate achieved") periodS = PeriodOfRateText(value);
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() < 2 || cells[0] != "time_s") {
      return path + ", line " + std::to_string(lineNumber) +
             ": not a CSV file vrnx-sim wrote (its header starts with time_s and a channel)";
    }
    for (std::size_t c = 1; c < cells.size(); ++c) m.columns.push_back(ColumnOfCell(cells[c]));
    header = true;
  }
  if (!header) return path + ": no header line \"time_s,...\"";
  // Without a "rate achieved" line the first two rows give the distance:
  // the first waits for the second.
  std::vector<std::string> cells;
  // One entry more than the columns, for the time in front; column c of the module is therefore
  // cell c + 1.
  std::vector<double> row(m.columns.size() + 1), waiting;
  bool started = false;
  auto add = [&](const std::vector<double>& r) {
    for (std::size_t c = 1; c < r.size(); ++c) {
      AddSavedSample(m, c - 1, r[0], static_cast<float>(r[c]), window, saved);
    }
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    cells = Cells(line);
    if (cells.size() != row.size()) {
      return path + ", line " + std::to_string(lineNumber) + ": " + std::to_string(cells.size()) +
             " cells where the header has " + std::to_string(row.size());
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (!Number(cells[c], row[c])) {
        return path + ", line " + std::to_string(lineNumber) + ": \"" + cells[c] +
               "\" is not a number";
      }
    }
    // The envelopes cannot be started without a sample distance, so the first row is held back
    // until the second shows it.
    if (!started && periodS <= 0 && waiting.empty()) {
      waiting = row;
      continue;
    }
    if (!started) {
      // Rows at 0.00 and 0.02 s give a distance of 0.02 s when the file states no period.
      StartSavedModule(m, window, periodS > 0 ? periodS : row[0] - waiting[0]);
      started = true;
      // The held row goes in before the current one, so the samples keep their order in time.
      if (!waiting.empty()) add(waiting);
    }
    add(row);
  }
  // Reached with no rows, or with a single row and no stated period. The module is still started
  // and kept, so it appears in the results even when empty.
  if (!started) {
    StartSavedModule(m, window, periodS);
    if (!waiting.empty()) add(waiting);
  }
  saved.modules.push_back(std::move(m));
  return "";
}

}  // namespace vrnxsim
