// The simulated host's state, shared by its source files.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/driver/sim_sync.h"
#include "sim_host.h"

namespace simhost::detail {

inline constexpr char kModuleWindowClass[] = "SimHostModule";
inline constexpr size_t kGuardBytes = 16;
inline constexpr uint8_t kGuardByte = 0xA5;

struct OutputSlot {
  std::vector<uint8_t> block;  // header, capacity samples, guard
  uint32_t capacity = 0;       // samples the block handed out holds
  bool out = false;
  bool available = true;
  std::vector<DeliveredBlock> delivered;
};

struct InputSlot {
  InputSource source;
  bool hasSource = false;
  uint64_t consumed = 0;  // samples of the source already delivered and released
  std::vector<uint8_t> block;
  bool out = false;
  uint16_t outSamples = 0;
};

struct HostModule {
  int number = 0;
  int classIndex = 0;  // into Recording::classes
  std::vector<uint8_t> record;
  std::vector<uint8_t> settings;
  std::array<std::vector<uint8_t>, 16> outputs;
  std::array<std::array<uint8_t, record_layout::kChannelRunRecordSize>, 16> runs{};
  std::array<int32_t, 16> instance{};
  HWND window = nullptr;
  std::array<OutputSlot, 16> outputSlots;
  std::array<InputSlot, 16> inputSlots;
};

struct State {
  HostOptions options;
  bool alive = false;
  HWND window = nullptr;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  Recording rec;
  Accounting acct;
  // The extension's worker thread returns memory and reads the time while
  // the host's thread goes on; the accounts and the recording are guarded.
  SimMutex memoryMutex;
  SimMutex recordingMutex;
  std::map<void*, size_t> memory;
  std::set<HFONT> fonts;

  // The module table as "&Module" shows it: the address of this pointer.
  std::array<ModuleRecord*, kMaxModules> table{};
  ModuleRecord** tablePointer = nullptr;
  std::array<std::unique_ptr<HostModule>, kMaxModules> modules;
  uint16_t numberOfModules = 0;
  uint32_t highModuleNumber = 0;

  HMODULE library = nullptr;
  SetupEntry setup = nullptr;
  FinishEntry finish = nullptr;
  bool started = false;

  int dllVariableCalls = 0;
  // Declarations before this index belong to an extension already unloaded.
  size_t firstLiveVariable = 0;
  int classCalls = 0;

  std::array<HBITMAP, 4> channelBitmaps{};
  std::array<HBITMAP, 6> lessMoreBitmaps{};
  std::vector<HGDIOBJ> gdiObjects;  // pens and brushes the host lends
  std::map<std::string, intptr_t> variables;
  std::vector<std::unique_ptr<std::array<uint8_t, 1024>>> dummies;
  std::vector<std::unique_ptr<std::string>> texts;

  uint32_t globalBlockSize = 0;
  int32_t animation = 0;
  int32_t running = 0;
  double clockOriginMs = 0.0;
};

State& S();
HostModule* FindModule(const ModuleRecord* record);
HostModule* FindModule(int number);
void Violation(const std::string& text);
void Called(const char* name);
// Writes a value the host keeps current into the extension's declared place.
void WriteDllVariable(const char* name, const void* value, int32_t size);
intptr_t FunctionAddress(const std::string& name);
// The guard bytes of every memory block still held, checked at unload.
void CheckMemoryGuards();
void DeleteAllModules();
// A module of a registered class under a given number; null when the class
// is unknown or the number taken. No message is sent.
HostModule* BuildModuleAt(int number, const std::string& className, int32_t inputs, int32_t outputs,
                          const std::vector<uint8_t>* settings);
int SendMessageTo(HostModule* m, int message, int32_t p3, int32_t p4);

}  // namespace simhost::detail
