// Worksheets: every module's class, record fields and settings block in a
// small text file (the format is described in sim_host.h).
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim_host_internal.h"

namespace simhost {

using namespace detail;

namespace {

// The whole first line must equal this. Files are read and written in binary mode, so a line
// ending in CR LF keeps its CR and does not match.
constexpr char kHeader[] = "VRNX-WORKSHEET 1";

// Writes the high half of each byte first: 0x3A becomes "3A", from 3 and 10.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
  return text;
}

// Lower case is accepted too, although Hex writes upper case. The -1 lets Unhex tell a bad
// character from the digit 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length must fit exactly: 13 bytes need 26 digits. After a bad digit the output is partly
// filled, so a caller must not use it when the answer is false.
bool Unhex(const std::string& text, size_t n, std::vector<uint8_t>* bytes) {
  if (text.size() != 2 * n) return false;
  bytes->assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*bytes)[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// Holds one module as read from the file, so that LoadWorksheet can check the whole file before it
// touches the host.
struct SavedModule {
  int number = 0;
  std::string className;
  int32_t inputs = 0;
  int32_t outputs = 0;
  std::vector<uint8_t> name;
  std::vector<uint8_t> description;
  std::vector<uint8_t> settings;
};

// Skips classes the host refused. The pointer leads into the recording's vector and holds only
// until another class is registered.
const RegisteredClass* ClassNamed(const std::string& name) {
  for (const RegisteredClass& c : S().rec.classes) {
    if (c.accepted && c.className == name) return &c;
  }
  return nullptr;
}

// Reads "<keyword> <rest>" and gives the rest.
bool Keyword(const std::string& line, const char* keyword, std::string* rest) {
  const size_t k = std::strlen(keyword);
  // Requiring the space stops a longer word from passing: "NAMES 41" does not match NAME. A line
  // shorter than the keyword simply compares unequal.
  if (line.compare(0, k, keyword) != 0 || line.size() < k + 1 || line[k] != ' ') return false;
  *rest = line.substr(k + 1);
  return true;
}

// Takes the text after MODULE and reads the four lines that follow from the stream, moving lineNo
// along so that the caller's count stays right. An empty result means success; otherwise it is the
// message to show, and m may be partly filled.
std::string ParseModule(std::istream& in, const std::string& moduleLine, int* lineNo,
                        SavedModule* m) {
  using namespace record_layout;
  // Fixed to the MODULE line; the checks further down build their own prefix because next() has
  // moved the count on.
  const std::string at = "line " + std::to_string(*lineNo) + ": ";
  std::istringstream fields(moduleLine);
  std::string tail;
  // Reading one more word must fail, so a fifth field is an error. Fields are split at white
  // space.
  if (!(fields >> m->number >> m->className >> m->inputs >> m->outputs) || (fields >> tail)) {
    return at + "MODULE needs a number, a class, inputs and outputs";
  }
  if (m->number < 1 || m->number >= kMaxModules) return at + "module number out of range";
  if (m->inputs < 0 || m->inputs > 16 || m->outputs < 0 || m->outputs > 16) {
    return at + "more than 16 inputs or outputs";
  }
  const RegisteredClass* c = ClassNamed(m->className);
  if (c == nullptr) return at + "class " + m->className + " is not registered";

  std::string line, rest;
  // Counts the line before reading it, so a message names the line just read.
  auto next = [&]() {
    ++*lineNo;
    return static_cast<bool>(std::getline(in, line));
  };
  const std::string truncated = "file ends inside module " + std::to_string(m->number);
  if (!next()) return truncated;
  if (!Keyword(line, "NAME", &rest) || !Unhex(rest, kModuleNameSize, &m->name)) {
    return "line " + std::to_string(*lineNo) + ": NAME needs 13 bytes in hex";
  }
  if (!next()) return truncated;
  if (!Keyword(line, "DESCRIPTION", &rest) ||
      !Unhex(rest, kModuleDescriptionSize, &m->description)) {
    return "line " + std::to_string(*lineNo) + ": DESCRIPTION needs 41 bytes in hex";
  }
  if (!next()) return truncated;
  std::istringstream settings;
  size_t size = 0;
  std::string hex;
  if (!Keyword(line, "SETTINGS", &rest)) {
    return "line " + std::to_string(*lineNo) + ": SETTINGS expected";
  }
  settings.str(rest);
  if (!(settings >> size >> hex) || (settings >> tail)) {
    return "line " + std::to_string(*lineNo) + ": SETTINGS needs a size and the bytes";
  }
  // Compared with the registered class before the bytes are decoded, so a file saved with another
  // settings layout gets a message that states both sizes.
  if (size != static_cast<size_t>(c->descriptor.InstanceSize)) {
    return "line " + std::to_string(*lineNo) + ": class " + m->className + " has " +
           std::to_string(c->descriptor.InstanceSize) + "-byte settings, not " +
           std::to_string(size);
  }
  if (!Unhex(hex, size, &m->settings)) {
    return "line " + std::to_string(*lineNo) + ": settings bytes are damaged";
  }
  if (!next()) return truncated;
  if (line != "END") return "line " + std::to_string(*lineNo) + ": END expected";
  return {};
}

}  // namespace

// The numbers are collected once and used for both loops. Message 104 goes to all of them before
// any bytes are read, so the text shows the settings as they stand after every module has
// answered.
std::string FormatWorksheet() {
  using namespace record_layout;
  const std::vector<int> numbers = ModuleNumbers();
  for (int n : numbers) SendModuleMessage(n, 104);
  std::ostringstream out;
  out << kHeader << "\n";
  for (int n : numbers) {
    const HostModule* m = FindModule(n);
    const uint8_t* r = m->record.data();
    out << "MODULE " << n << " " << ModuleClass(n) << " " << ModuleInputCount(Module(n)) << " "
        << ModuleOutputCount(Module(n)) << "\n";
    // The full 13-byte field is written, including what follows the terminator, and hex keeps
    // spaces or line breaks in a name from upsetting the line format.
    out << "NAME " << Hex(r + kModuleName, kModuleNameSize) << "\n";
    out << "DESCRIPTION " << Hex(r + kModuleDescription, kModuleDescriptionSize) << "\n";
    out << "SETTINGS " << m->settings.size() << " " << Hex(m->settings.data(), m->settings.size())
        << "\n";
    out << "END\n";
  }
  return out.str();
}

std::string SaveWorksheet(const std::string& path) {
  // The text is complete before the file is opened, since opening it discards the old contents.
  const std::string text = FormatWorksheet();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write " + path;
  out << text;
  // Closing flushes the buffer, so a write error such as a full disk may show only now; the stream
  // is therefore tested afterwards.
  out.close();
  return out ? std::string() : "cannot write " + path;
}

std::string LoadWorksheet(const std::string& path, std::vector<MessageAnswer>* restored) {
  using namespace record_layout;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  std::string line;
  int lineNo = 1;
  if (!std::getline(in, line) || line != kHeader) return "not a worksheet: " + path;

  std::vector<SavedModule> saved;
  // Indexed by module number; ParseModule has already limited that to 1 through 127.
  std::vector<bool> taken(kMaxModules, false);
  while (std::getline(in, line)) {
    ++lineNo;
    // Blank lines are allowed between modules, but not inside one, where ParseModule expects fixed
    // lines.
    if (line.empty()) continue;
    std::string rest;
    if (!Keyword(line, "MODULE", &rest)) {
      return "line " + std::to_string(lineNo) + ": MODULE expected";
    }
    SavedModule m;
    const std::string error = ParseModule(in, rest, &lineNo, &m);
    // Returning here leaves the current modules as they were.
    if (!error.empty()) return error;
    if (taken[m.number]) return "module " + std::to_string(m.number) + " appears twice";
    taken[m.number] = true;
    saved.push_back(std::move(m));
  }

  // The file is sound: the current worksheet goes, the saved one comes.
  DeleteAllModules();
  for (const SavedModule& m : saved) {
    // BuildModuleAt gives null for an unknown class or a taken number. ParseModule, the duplicate
    // check and the deletion above have ruled out both, so the result is used directly.
    HostModule* h = BuildModuleAt(m.number, m.className, m.inputs, m.outputs, &m.settings);
    std::memcpy(h->record.data() + kModuleName, m.name.data(), kModuleNameSize);
    std::memcpy(h->record.data() + kModuleDescription, m.description.data(),
                kModuleDescriptionSize);
    // The texts stay terminated whatever the file held.
    h->record[kModuleName + kModuleNameSize - 1] = 0;
    h->record[kModuleDescription + kModuleDescriptionSize - 1] = 0;
  }
  // A separate loop, so that the whole worksheet is in place before the first module handles 105.
  // An answer is passed on through restored but does not make the load fail.
  for (const SavedModule& m : saved) {
    const int result = SendModuleMessage(m.number, 105);
    if (restored != nullptr) restored->push_back({m.number, 0, result});
  }
  return {};
}

}  // namespace simhost
