// The host's module table: records laid out as the extension reads them,
// one window per module, the messages the host sends to a module.
#include <cstring>

#include "sim_host_internal.h"

namespace simhost {
namespace detail {

namespace {

// Returns the first accepted class of that name and passes over refused ones. The index is written
// only on a match. The pointer goes into the class vector, so it must not be kept across another
// registration.
const RegisteredClass* FindClass(const std::string& className, int* index) {
  const auto& classes = S().rec.classes;
  for (size_t i = 0; i < classes.size(); ++i) {
    if (classes[i].accepted && classes[i].className == className) {
      *index = static_cast<int>(i);
      return &classes[i];
    }
  }
  return nullptr;
}

// Takes the lowest free number, so numbers of deleted modules are used again: with 1 and 3 taken
// the answer is 2. An answer of 0 means that the table is full.
int FreeNumber() {
  for (int n = 1; n < kMaxModules; ++n) {
    if (!S().modules[n]) return n;
  }
  return 0;
}

// Counts afresh after each change. The high number is the last one in use and not the count:
// modules 1 and 4 give 2 modules and a high number of 4.
void CountModules() {
  State& s = S();
  s.numberOfModules = 0;
  s.highModuleNumber = 0;
  for (int n = 1; n < kMaxModules; ++n) {
    if (!s.modules[n]) continue;
    ++s.numberOfModules;
    s.highModuleNumber = static_cast<uint32_t>(n);
  }
}

// Builds the record of a module of class index, number n, and puts it on
// the table. The settings block is zero, or a copy of settings when given.
HostModule* BuildModule(int n, int classIndex, int32_t inputs, int32_t outputs,
                        const std::vector<uint8_t>* settings) {
  using namespace record_layout;
  State& s = S();
  const RegisteredClass& c = s.rec.classes[classIndex];
  auto m = std::make_unique<HostModule>();
  m->number = n;
  m->classIndex = classIndex;
  m->record.assign(kModuleRecordSize, 0);
  m->settings.assign(static_cast<size_t>(c.descriptor.InstanceSize), 0);
  // The copy takes the size of the given settings, so these must be InstanceSize bytes long;
  // RestoreModule compares the two before it calls.
  if (settings != nullptr) m->settings = *settings;
  m->window = CreateWindowExA(0, kModuleWindowClass, c.className.c_str(), WS_CHILD, 40 * n, 40 * n,
                              100, 60, s.window, nullptr, s.instance, nullptr);
  void* r = m->record.data();
  WriteField<HWND>(r, kWindow, m->window);
  WriteField<int32_t>(r, kModuleNumber, n);
  // At most kModuleNameSize - 1 bytes are copied into the zeroed record, so a longer name is cut
  // and still ends in a zero.
  std::memcpy(static_cast<char*>(r) + kModuleName, c.shortName.data(),
              strnlen(c.shortName.data(), kModuleNameSize - 1));
  WriteField<int32_t>(r, kInputCount, inputs);
  WriteField<int32_t>(r, kOutputCount, outputs);
  for (size_t i = 0; i < kMaxChannels; ++i) {
    m->outputs[i].assign(kOutputChannelRecordSize, 0);
    // Connection points on the right edge of the module box, one row each.
    WriteField<int32_t>(m->outputs[i].data(), kOutputConnectionX, 100);
    // The rows are 10 apart from 12 on: output 0 is at 12, output 3 at 42.
    WriteField<int32_t>(m->outputs[i].data(), kOutputConnectionY, 12 + 10 * static_cast<int>(i));
    WriteField<uint8_t*>(r, kOutputChannels + i * kPointerSize, m->outputs[i].data());
    WriteField<uint8_t*>(r, kChannelRunRecords + i * kPointerSize, m->runs[i].data());
  }
  // The record points into vectors and arrays of the HostModule. Moving the unique_ptr onto the
  // table leaves them where they are, but resizing one of these vectors later would leave the
  // extension with a stale pointer.
  WriteField<uint8_t*>(r, kSettingsBlock, m->settings.data());
  WriteField<int32_t*>(r, kInstanceData, m->instance.data());
  s.table[n] = reinterpret_cast<ModuleRecord*>(m->record.data());
  s.modules[n] = std::move(m);
  CountModules();
  return s.modules[n].get();
}

void DiscardModule(int n) {
  State& s = S();
  HostModule* m = s.modules[n].get();
  for (int i = 0; i < 16; ++i) {
    if (m->outputSlots[i].out) {
      Violation("module " + std::to_string(n) + " deleted with output block " + std::to_string(i) +
                " not released");
    }
  }
  if (m->window != nullptr) DestroyWindow(m->window);
  // The pointer leaves the table before reset frees the record behind it. No message is sent from
  // here: DeleteModule sends its own first, and CreateModule comes here after the module has
  // refused.
  s.table[n] = nullptr;
  s.modules[n].reset();
  CountModules();
}

int Send(HostModule* m, int message, int32_t p3, int32_t p4) {
  const RegisteredClass& c = S().rec.classes[m->classIndex];
  // A class without a handler answers 0, which CreateModule takes as a refusal.
  if (c.descriptor.MessageHandler == nullptr) return 0;
  return c.descriptor.MessageHandler(reinterpret_cast<ModuleRecord*>(m->record.data()), message, p3,
                                     p4);
}

}  // namespace

// Matches the address of the record itself, the same one BuildModule put on the table; a copy of a
// record is not found.
HostModule* FindModule(const ModuleRecord* record) {
  for (auto& m : S().modules) {
    if (m && reinterpret_cast<const uint8_t*>(record) == m->record.data()) return m.get();
  }
  return nullptr;
}

HostModule* FindModule(int number) {
  if (number <= 0 || number >= kMaxModules) return nullptr;
  return S().modules[number].get();
}

// Puts a module at a number the caller chooses and sends it no message, so telling the module is
// left to the caller. An occupied number or a class that is not accepted gives nullptr.
HostModule* BuildModuleAt(int number, const std::string& className, int32_t inputs, int32_t outputs,
                          const std::vector<uint8_t>* settings) {
  int classIndex = 0;
  if (FindClass(className, &classIndex) == nullptr || FindModule(number) != nullptr) {
    return nullptr;
  }
  return BuildModule(number, classIndex, inputs, outputs, settings);
}

int SendMessageTo(HostModule* m, int message, int32_t p3, int32_t p4) {
  return Send(m, message, p3, p4);
}

void DeleteAllModules() {
  for (int n = 1; n < kMaxModules; ++n) {
    if (S().modules[n]) DeleteModule(n);
  }
}

}  // namespace detail

using namespace detail;

CreatedModule CreateModule(const std::string& className, int32_t inputs, int32_t outputs) {
  int classIndex = 0;
  const int n = FreeNumber();
  if (FindClass(className, &classIndex) == nullptr || n == 0 || inputs < 0 || inputs > 16 ||
      outputs < 0 || outputs > 16) {
    return {0, -1};
  }
  HostModule* m = BuildModule(n, classIndex, inputs, outputs, nullptr);
  // The module is already on the table when it gets this message, so host functions called from
  // its handler can find it by its record. An answer of 0 removes it again and returns {0, 0},
  // while {0, -1} means that no message was sent.
  const int result = Send(m, 101, 0, 0);
  if (result == 0) {
    DiscardModule(n);
    return {0, 0};
  }
  return {n, result};
}

CreatedModule RestoreModule(const std::string& className, const std::vector<uint8_t>& settings,
                            int32_t inputs, int32_t outputs) {
  int classIndex = 0;
  const int n = FreeNumber();
  const RegisteredClass* c = FindClass(className, &classIndex);
  if (c == nullptr || n == 0 ||
      settings.size() != static_cast<size_t>(c->descriptor.InstanceSize) || inputs < 0 ||
      inputs > 16 || outputs < 0 || outputs > 16) {
    return {0, -1};
  }
  HostModule* m = BuildModule(n, classIndex, inputs, outputs, &settings);
  // Unlike in CreateModule, the module stays on the table whatever it answers, and the answer is
  // passed on.
  return {n, Send(m, 105, 0, 0)};
}

bool DeleteModule(int number) {
  HostModule* m = FindModule(number);
  if (m == nullptr) return false;
  // The message goes out while the record, the window and the blocks still exist, so the handler
  // can use them and release what it holds before DiscardModule looks for blocks still out.
  Send(m, 102, 0, 0);
  DiscardModule(number);
  return true;
}

int SendModuleMessage(int number, int message, int32_t p3, int32_t p4) {
  HostModule* m = FindModule(number);
  return m != nullptr ? Send(m, message, p3, p4) : -1;
}

// The list is a copy in ascending order, so a caller can go through it while modules are deleted.
std::vector<int> ModuleNumbers() {
  std::vector<int> numbers;
  for (int n = 1; n < kMaxModules; ++n) {
    if (S().modules[n]) numbers.push_back(n);
  }
  return numbers;
}

ModuleRecord* Module(int number) {
  HostModule* m = FindModule(number);
  return m != nullptr ? reinterpret_cast<ModuleRecord*>(m->record.data()) : nullptr;
}

std::string ModuleClass(int number) {
  HostModule* m = FindModule(number);
  return m != nullptr ? S().rec.classes[m->classIndex].className : std::string();
}

std::vector<uint8_t> SettingsBlock(int number) {
  HostModule* m = FindModule(number);
  return m != nullptr ? m->settings : std::vector<uint8_t>();
}

OutputChannelRecord* OutputChannel(int number, int output) {
  HostModule* m = FindModule(number);
  if (m == nullptr || output < 0 || output >= 16) return nullptr;
  return reinterpret_cast<OutputChannelRecord*>(m->outputs[output].data());
}

ChannelRunRecord* ChannelRun(int number, int channel) {
  HostModule* m = FindModule(number);
  if (m == nullptr || channel < 0 || channel >= 16) return nullptr;
  return reinterpret_cast<ChannelRunRecord*>(m->runs[channel].data());
}

// The reference is to the list in the module's slot: it grows with each released block and ends
// with the module. An unknown module or output gives a shared empty list.
const std::vector<DeliveredBlock>& Delivered(int number, int output) {
  static const std::vector<DeliveredBlock> none;
  HostModule* m = FindModule(number);
  if (m == nullptr || output < 0 || output >= 16) return none;
  return m->outputSlots[output].delivered;
}

std::vector<DeliveredBlock> TakeDelivered(int number, int output) {
  HostModule* m = FindModule(number);
  if (m == nullptr || output < 0 || output >= 16) return {};
  std::vector<DeliveredBlock> taken;
  // The swap leaves the slot's list empty, so each block is taken once.
  taken.swap(m->outputSlots[output].delivered);
  return taken;
}

void SetOutputBlockAvailable(int number, int output, bool available) {
  HostModule* m = FindModule(number);
  if (m != nullptr && output >= 0 && output < 16) m->outputSlots[output].available = available;
}

void SetInputSource(int number, int input, InputSource source) {
  HostModule* m = FindModule(number);
  if (m == nullptr || input < 0 || input >= 16) return;
  InputSlot& slot = m->inputSlots[input];
  slot.source = std::move(source);
  slot.hasSource = true;
  // A new source starts at its first sample. A block still out is given up, so releasing it
  // without fetching another is reported as a broken rule.
  slot.consumed = 0;
  slot.out = false;
}

uint64_t InputSamplesConsumed(int number, int input) {
  HostModule* m = FindModule(number);
  if (m == nullptr || input < 0 || input >= 16) return 0;
  return m->inputSlots[input].consumed;
}

}  // namespace simhost
