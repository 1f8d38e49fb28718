// A corpus of damaged worksheets: a saved worksheet of one module of each
// class with every field, in turn, set to its edge values (0, -1, the
// largest value, NaN and infinities for the rate, names without their end,
// counts above 16, numbers out of range), each loaded into a fresh host.
// Each file loads, or the host refuses it with its message and keeps what
// it had; the extension shows only its own messages, the registry stays
// consistent, a loaded worksheet saves and loads again, and nothing is read
// outside a block (the ASan build sees to that).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "fixtures/registry_check.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

using fixtures::Hex;
using fixtures::Unhex;

// Files of this process alone: the temporary folder is shared with every
// other test program running at the same time.
std::string Path(const char* name) {
  static const std::string unique =
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return ::testing::TempDir() + "vrnx-" + unique + "-" + name;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows build's line end
    lines.push_back(line);
  }
  return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
}

// A field of a settings block: where it is, how many of it, what it holds.
enum class FieldKind { Word, Float, Text };
struct Field {
  const char* name;
  size_t offset;
  size_t count;  // 16 for a per-channel array, 1 otherwise
  size_t size;   // bytes of one element
  FieldKind kind;
};

// The layouts of the blocks (analog, frequency, digital in and out).
const std::vector<Field> kAnalogFields = {
    {"ChannelName", 0, 16, 24, FieldKind::Text},
    {"ChannelNumber", 384, 16, 4, FieldKind::Word},
    {"RangeIndex", 448, 16, 4, FieldKind::Word},
    {"ChannelFlags", 512, 16, 4, FieldKind::Word},
    {"UnitName", 576, 1, 64, FieldKind::Text},
    {"SamplePeriodMs", 640, 1, 4, FieldKind::Float},
    {"BlockSizeSetting", 644, 1, 4, FieldKind::Word},
    {"AcquisitionFlags", 648, 1, 4, FieldKind::Word},
    {"SavedTail", 652, 1, 4, FieldKind::Word},
};
const std::vector<Field> kFrequencyFields = {
    {"ChannelName", 0, 16, 24, FieldKind::Text},
    {"ChannelNumber", 384, 16, 4, FieldKind::Word},
    {"CounterType", 448, 16, 4, FieldKind::Word},
    {"EdgeFlags", 512, 16, 4, FieldKind::Word},
    {"DebounceIndex", 576, 16, 4, FieldKind::Word},
    {"ChannelSpare", 640, 16, 4, FieldKind::Word},
    {"UnitName", 704, 1, 64, FieldKind::Text},
    {"SamplePeriodMs", 768, 1, 4, FieldKind::Float},
    {"BlockSizeSetting", 772, 1, 4, FieldKind::Word},
    {"AcquisitionFlags", 776, 1, 4, FieldKind::Word},
    {"SavedTail", 780, 1, 4, FieldKind::Word},
};
const std::vector<Field> kDigitalFields = {
    {"ChannelName", 0, 16, 24, FieldKind::Text},
    {"ChannelNumber", 384, 16, 4, FieldKind::Word},
    {"LineDirection", 448, 16, 4, FieldKind::Word},
    {"LineFlags", 512, 16, 4, FieldKind::Word},
    {"UnitName", 576, 1, 64, FieldKind::Text},
    {"SamplePeriodMs", 640, 1, 4, FieldKind::Float},
    {"BlockSizeSetting", 644, 1, 4, FieldKind::Word},
    {"AcquisitionFlags", 648, 1, 4, FieldKind::Word},
    {"SavedTail", 652, 1, 4, FieldKind::Word},
};

constexpr uint32_t kWordEdges[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 17u, 31u, 33u};
const float kFloatEdges[] = {0.0f,
                             -1.0f,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};

// What the element holds after the damage, as bytes.
std::vector<std::vector<uint8_t>> EdgeValues(const Field& f) {
  std::vector<std::vector<uint8_t>> values;
  auto bytesOf = [](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
  };
  switch (f.kind) {
    case FieldKind::Word:
      for (uint32_t v : kWordEdges) values.push_back(bytesOf(&v, 4));
      break;
    case FieldKind::Float:
      for (float v : kFloatEdges) values.push_back(bytesOf(&v, 4));
      break;
    case FieldKind::Text:
      values.push_back(std::vector<uint8_t>(f.size, 0));     // empty
      values.push_back(std::vector<uint8_t>(f.size, 'V'));   // no end inside the cell
      values.push_back(std::vector<uint8_t>(f.size, 0xFF));  // no end, not even text
      break;
  }
  return values;
}

struct Damage {
  std::string what;
  std::vector<std::string> lines;
};

// The extension's message formats; nothing else may reach the user.
bool IsExtensionMessage(const std::string& text) {
  return text.starts_with("Error :\r\n") || text.starts_with("Warning :\r\n") ||
         text.starts_with("Hardware Error : ");
}

class DamagedWorksheetTest : public ScenarioTest {
 protected:
  // A worksheet with one module of each class on kUnitA, as saved.
  std::vector<std::string> SavedWorksheet() {
    AddUnit(kUnitA);
    Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}, {2}}, kSaved)), 2);
    Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}, {2}}, kSaved)), 2);
    Restore("VRNX_DI", Bytes(DigitalBlock(kUnitA, {1, 2}, false, kSaved)), 2);
    Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {9, 10}, true, kSaved, {0x10})), 2);
    const std::string path = Path("damaged-original.vws");
    EXPECT_EQ(simhost::SaveWorksheet(path), "");
    return ReadLines(path);
  }

  // Loads one damaged file into a fresh host holding one module; checks
  // what the user and the next save see.
  void LoadDamaged(const Damage& d, int* loaded, int* refused, std::string* firstRefusal) {
    SCOPED_TRACE(d.what);
    Fresh();
    AddUnit(kUnitA);
    const int before = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{30}}, kSaved)), 1).number;
    automation::ClearMessageBoxes();
    const std::string path = Path("damaged.vws");
    WriteLines(path, d.lines);
    const std::string refusal = simhost::LoadWorksheet(path);
    for (const std::string& text : MessageTexts()) {
      EXPECT_TRUE(IsExtensionMessage(text)) << text;
    }
    const std::vector<int> live = simhost::ModuleNumbers();
    EXPECT_EQ(fixtures::RegistryProblem(live), "");
    if (!refusal.empty()) {
      ++*refused;
      if (firstRefusal->empty()) *firstRefusal = d.what + ": " + refusal;
      // The host said why and kept what it had.
      EXPECT_EQ(live, std::vector<int>{before}) << refusal;
      EXPECT_TRUE(MessageTexts().empty()) << refusal;
      return;
    }
    ++*loaded;
    const std::string again = Path("damaged-resaved.vws");
    ASSERT_EQ(simhost::SaveWorksheet(again), "");
    EXPECT_EQ(simhost::LoadWorksheet(again), "");
    EXPECT_EQ(simhost::ModuleNumbers(), live);
    EXPECT_EQ(fixtures::RegistryProblem(simhost::ModuleNumbers()), "");
    for (int n : simhost::ModuleNumbers()) ASSERT_TRUE(simhost::DeleteModule(n));
    EXPECT_EQ(fixtures::RegistryEmptyProblem(), "");
  }
};

// Every field of every block at each of its edge values.
std::vector<Damage> BlockDamages(const std::vector<std::string>& original) {
  std::vector<Damage> damages;
  for (size_t at = 0; at < original.size(); ++at) {
    if (!original[at].starts_with("SETTINGS ")) continue;
    std::istringstream words(original[at]);
    std::string keyword, size, hex;
    words >> keyword >> size >> hex;
    const std::vector<uint8_t> block = Unhex(hex);
    const std::vector<Field>& fields = block.size() == 784 ? kFrequencyFields
                                       : at < 6            ? kAnalogFields
                                                           : kDigitalFields;
    for (const Field& f : fields) {
      for (size_t i = 0; i < f.count; ++i) {
        // Every channel of a short field list; the first, a used and the
        // last channel of the long ones keep the corpus small.
        if (f.count == 16 && i != 0 && i != 1 && i != 15 && f.kind == FieldKind::Text) continue;
        for (const std::vector<uint8_t>& value : EdgeValues(f)) {
          std::vector<uint8_t> damaged = block;
          std::copy(value.begin(), value.end(), damaged.begin() + f.offset + i * f.size);
          Damage d;
          d.what = original[at - 3] + " " + f.name + "[" + std::to_string(i) +
                   "] = " + Hex(value).substr(0, 16);
          d.lines = original;
          d.lines[at] = "SETTINGS " + size + " " + Hex(damaged);
          damages.push_back(std::move(d));
        }
      }
    }
  }
  return damages;
}

// The worksheet's own lines: module numbers, classes, counts, names,
// sizes, and missing or extra lines.
std::vector<Damage> FileDamages(const std::vector<std::string>& original) {
  std::vector<Damage> damages;
  auto with = [&](const std::string& what, size_t line, const std::string& text) {
    Damage d{what, original};
    d.lines[line] = text;
    damages.push_back(std::move(d));
  };
  for (const char* n : {"0", "-1", "128", "2147483647", "99999999999", "x", ""}) {
    with(std::string("module number ") + n, 1, std::string("MODULE ") + n + " VRNX_AI 0 2");
  }
  for (const char* c : {"VRNX_XX", "", "VRNX_AI_"}) {
    with(std::string("class ") + c, 1, std::string("MODULE 1 ") + c + " 0 2");
  }
  for (const char* count : {"-1", "17", "2147483647", "x"}) {
    with(std::string("outputs ") + count, 1, std::string("MODULE 1 VRNX_AI 0 ") + count);
    with(std::string("inputs ") + count, 1, std::string("MODULE 1 VRNX_AI ") + count + " 2");
  }
  with("outputs 0", 1, "MODULE 1 VRNX_AI 0 0");
  with("outputs 16", 1, "MODULE 1 VRNX_AI 0 16");
  with("inputs of the output module 0", 16, "MODULE 4 VRNX_DO 0 0");
  with("inputs of the output module 16", 16, "MODULE 4 VRNX_DO 16 0");
  with("name without its end", 2, "NAME " + std::string(26, '7'));
  with("description without its end", 3, "DESCRIPTION " + std::string(82, '7'));
  with("name short", 2, "NAME 41");
  with("name odd", 2, "NAME " + std::string(25, '4'));
  with("name not hex", 2, "NAME " + std::string(26, 'Z'));
  const std::string hex = original[4].substr(original[4].rfind(' ') + 1);
  for (const char* size : {"0", "-1", "655", "657", "4294967296", "x"}) {
    with(std::string("settings size ") + size, 4, std::string("SETTINGS ") + size + " " + hex);
  }
  with("settings cut", 4, "SETTINGS 656 " + hex.substr(0, hex.size() - 2));
  with("settings longer", 4, "SETTINGS 656 " + hex + "00");
  with("header", 0, "VRNX-WORKSHEET 2");
  with("END missing", 5, "MODULE 9 VRNX_AI 0 1");
  with("module twice", 6, "MODULE 1 VRNX_FI 0 2");
  {
    Damage cut{"file cut inside a module", original};
    cut.lines.resize(3);
    damages.push_back(cut);
  }
  {
    // Twenty modules, each on its own unit: more units than the registry
    // holds.
    Damage many{"20 modules on 20 units", {original[0]}};
    for (int n = 1; n <= 20; ++n) {
      std::vector<uint8_t> block = Bytes(AnalogBlock(kUnitA, {{1}}, kSaved));
      const std::string unit = "VRNX0000" + std::to_string(40 + n);
      std::copy(unit.begin(), unit.end(), block.begin() + 576);
      many.lines.push_back("MODULE " + std::to_string(n) + " VRNX_AI 0 1");
      many.lines.push_back(original[2]);
      many.lines.push_back(original[3]);
      many.lines.push_back("SETTINGS 656 " + Hex(block));
      many.lines.push_back("END");
    }
    damages.push_back(many);
  }
  return damages;
}

TEST_F(DamagedWorksheetTest, EveryFieldAtItsEdgesLoadsOrIsRefused) {
  const std::vector<std::string> original = SavedWorksheet();
  ASSERT_EQ(original.size(), 21u);  // the header and four modules of five lines
  std::vector<Damage> damages = FileDamages(original);
  const std::vector<Damage> blocks = BlockDamages(original);
  damages.insert(damages.end(), blocks.begin(), blocks.end());

  int loaded = 0, refused = 0;
  std::string firstRefusal;
  for (const Damage& d : damages) {
    LoadDamaged(d, &loaded, &refused, &firstRefusal);
    if (HasFatalFailure()) return;
  }
  // The corpus exercises both ends: files the host refuses and damaged
  // blocks the extension has to live with.
  EXPECT_GT(refused, 20);
  EXPECT_GT(loaded, 1000) << "first refusal: " << firstRefusal;
  RecordProperty("loaded", loaded);
  RecordProperty("refused", refused);
  for (const char* name : {"damaged-original.vws", "damaged.vws", "damaged-resaved.vws"}) {
    std::remove(Path(name).c_str());
  }
}

}  // namespace
}  // namespace scenario
