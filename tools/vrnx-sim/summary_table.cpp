/*
 * Turns the recordings of several modules into one plain-text table. FormatModuleTable first
 * builds the rows as strings and measures them, then narrows the text columns until the table fits
 * kSummaryColumns, and only then wraps and pads each row to the final widths. Widths are counted
 * in UTF-8 characters through Shown, while cutting works on bytes, so the helpers that cut must
 * respect character boundaries. Wrapping falls back in steps: WrapCell breaks after commas,
 * WrapWords at blanks, and SplitShown inside a word that is too long by itself.
 */
#include "summary_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vrnxsim {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "µV" is three bytes but
// two characters.
std::size_t Shown(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The comparison comes before the subtraction because both are unsigned: text wider than width
// comes back whole instead of asking for a huge string.
std::string PadLeft(const std::string& s, std::size_t width) {
  const std::size_t shown = Shown(s);
  return std::string(width > shown ? width - shown : 0, ' ') + s;
}

// The first `count` characters of s, and what is left.
std::pair<std::string, std::string> SplitShown(const std::string& s, std::size_t count) {
  std::size_t at = 0, shown = 0;
  // Once count is reached, the second half of the condition still takes continuation bytes, so the
  // cut cannot fall inside a character.
  while (at < s.size() && (shown < count || (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)) {
    shown += (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
    ++at;
  }
  return {s.substr(0, at), s.substr(at)};
}

std::string Seconds(double s) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f s", s);
  return text;
}

// The module's line above its channels.
std::string Heading(const ModuleRecording& m) {
  std::string text = m.label + " (" + m.moduleClass + " on " + m.unit + "), ";
  // A NaN first time stands for a module without samples.
  text += std::isnan(m.firstS) ? std::string("no sample") : "first sample at " + Seconds(m.firstS);
  std::string out;
  for (const std::string& line : WrapCell(text, kSummaryColumns)) out += line + "\n";
  return out;
}

constexpr std::size_t kIndent = 2;
constexpr std::size_t kGap = 2;
// channel, place, setting wrap; blocks, samples, clipped are numbers.
constexpr std::size_t kTextColumns = 3;
constexpr std::size_t kNarrowest = 12;

}  // namespace

std::string Pad(const std::string& s, std::size_t width) {
  const std::size_t shown = Shown(s);
  return s + std::string(width > shown ? width - shown : 0, ' ');
}

namespace {

// Fills lines greedily and drops repeated blanks. With width 5, "abcdefg hi" gives "abcde" and
// then "fg hi", because the rest of a cut word stays open for the next one. The width must be at
// least 1, or the cutting loop would take nothing and not end.
std::vector<std::string> WrapWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    // For the last word find returns npos; min turns that into the text's end, and at then moves
    // past it and ends the loop.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && Shown(line) + 1 + Shown(word) <= width) {
      line += " " + word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    while (Shown(word) > width) {
      auto [head, rest] = SplitShown(word, width);
      lines.push_back(head);
      word = rest;
    }
    line = word;
  }
  // Empty text still gives one empty line; WrapCell relies on this when it takes words.back().
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> WrapCell(const std::string& text, std::size_t width) {
  // A setting's parts ("+/- 5.00 V, 12.5 mSec") stay whole where they can.
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(", ", at);
    // The comma stays with the piece before it, and the blank after it is skipped. At width 12,
    // "+/- 5.00 V, 12.5 mSec" becomes "+/- 5.00 V," and "12.5 mSec".
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string piece = text.substr(at, end - at);
    at = end < text.size() ? end + 1 : end;
    if (!line.empty() && Shown(line) + 1 + Shown(piece) <= width) {
      line += " " + piece;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    std::vector<std::string> words = WrapWords(piece, width);
    // The last line of the piece is held back, so that the next piece can still join it.
    line = words.back();
    words.pop_back();
    lines.insert(lines.end(), words.begin(), words.end());
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::string FormatModuleTable(const std::vector<const ModuleRecording*>& modules) {
  using Row = std::vector<std::string>;
  const Row header = {"channel", "place", "setting", "blocks", "samples", "clipped"};
  std::vector<std::vector<Row>> blocks;
  std::vector<std::size_t> width(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) width[i] = Shown(header[i]);
  for (const ModuleRecording* m : modules) {
    std::vector<Row>& rows = blocks.emplace_back();
    for (std::size_t c = 0; c < m->columns.size(); ++c) {
      const Column& col = m->columns[c];
      // The counts are read by column index, so blocks and samples need an entry for each column,
      // and clipped one for each column that clips. A column that cannot clip shows a blank, not
      // 0.
      rows.push_back({col.name + " [" + col.unit + "]", col.place, col.setting,
                      std::to_string(m->blocks[c]), std::to_string(m->samples[c]),
                      col.clips ? std::to_string(m->clipped[c]) : ""});
      for (std::size_t i = 0; i < header.size(); ++i)
        width[i] = std::max(width[i], Shown(rows.back()[i]));
    }
  }
  // The widest text column gives way until the table fits.
  auto total = [&width] {
    // With six columns the indent and gaps take 2 + 5 * 2 = 12 characters, which leaves 68 of the
    // 80 for cells.
    std::size_t sum = kIndent + kGap * (width.size() - 1);
    for (std::size_t w : width) sum += w;
    return sum;
  };
  // Taking one character at a time lets the widest columns level out. Text widths 7, 10 and 60
  // beside number widths 6, 7 and 7 total 109, so the third shrinks by 29 to 31.
  while (total() > kSummaryColumns) {
    std::size_t widest = 0;
    for (std::size_t i = 1; i < kTextColumns; ++i)
      if (width[i] > width[widest]) widest = i;
    // No text column is narrowed below this width, so very long numbers can still leave the table
    // wider than the limit.
    if (width[widest] <= kNarrowest) break;
    width[widest] -= 1;
  }

  auto format = [&](const Row& row) {
    std::vector<std::vector<std::string>> cells;
    std::size_t lines = 1;
    for (std::size_t i = 0; i < row.size(); ++i) {
      cells.push_back(i < kTextColumns ? WrapCell(row[i], width[i])
                                       : std::vector<std::string>{row[i]});
      lines = std::max(lines, cells.back().size());
    }
    std::string out;
    for (std::size_t k = 0; k < lines; ++k) {
      std::string line(kIndent, ' ');
      for (std::size_t i = 0; i < row.size(); ++i) {
        // Cells with fewer lines than the row's tallest one are filled with blanks, which keeps
        // the later columns in place.
        const std::string cell = k < cells[i].size() ? cells[i][k] : "";
        if (i) line += std::string(kGap, ' ');
        line += i < kTextColumns ? Pad(cell, width[i]) : PadLeft(cell, width[i]);
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    return out;
  };

  std::string out = format(header);
  out += std::string(kIndent, ' ') + std::string(total() - kIndent, '-') + "\n";
  // blocks gained one entry per module in the same order, so k names the same module in both.
  for (std::size_t k = 0; k < modules.size(); ++k) {
    out += Heading(*modules[k]);
    for (const Row& row : blocks[k]) out += format(row);
  }
  return out;
}

}  // namespace vrnxsim
