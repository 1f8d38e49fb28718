/*
 * Supplies a fake host for module tests. AddModule builds a module record in memory and enters it
 * in the table the code under test reaches through the Host variables. The fake host functions
 * find the owning FakeModule from an output record and note releases, errors and stop requests,
 * which tests read back through Log or the module. SetUp must run first, since it installs these
 * functions and resets the engine.
 */
#include "module_fixture.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace fixture {
namespace {

// Holding modules by pointer keeps references returned by AddModule valid while more modules are
// added.
std::map<int32_t, std::unique_ptr<FakeModule>> Modules;
std::array<ModuleRecord*, kMaxModuleKeys> ModuleTable{};
// The host variable holds the address of this pointer, not of the table, so readers follow two
// levels.
ModuleRecord** ModuleTablePointer = ModuleTable.data();
HostLog TheLog;

// Compares addresses across the 16 outputs of each module. Without a match it returns null and
// leaves index unset.
FakeModule* ModuleOfOutput(OutputChannelRecord* out, int* index) {
  for (auto& [key, m] : Modules) {
    for (int i = 0; i < 16; ++i) {
      if (m->Output(i) == out) {
        *index = i;
        return m.get();
      }
    }
  }
  return nullptr;
}

void* VRNX_CDECL FakeMemAlloc(uint32_t size) { return std::calloc(1, size); }
void VRNX_CDECL FakeDoMemFree(void* block) { std::free(block); }
DataBlock* VRNX_CDECL FakeGetCurrentOutputBlock(OutputChannelRecord* out) {
  int i = 0;
  FakeModule* m = ModuleOfOutput(out, &i);
  // A test clears blockAvailable to play a host with no block to give.
  if (!m || !m->blockAvailable[static_cast<size_t>(i)]) return nullptr;
  return m->Block(i);
}
int VRNX_CDECL FakeReleaseOutputBlock(OutputChannelRecord* out) {
  int i = 0;
  if (FakeModule* m = ModuleOfOutput(out, &i)) ++m->released[static_cast<size_t>(i)];
  return 1;
}
int VRNX_CDECL FakeShowInternalError(const char* text, const char* location, int32_t line) {
  TheLog.internalErrors.push_back({text, location, line});
  return 1;
}
int VRNX_CDECL FakeStopExperiment() {
  ++TheLog.stopRequests;
  return 1;
}
int VRNX_CDECL FakePerformDefaultAction(ModuleRecord*, int message, int32_t, int32_t) {
  TheLog.defaultActions.push_back(message);
  // An unusual value, so a test can tell that a result came from the default action.
  return 77;
}

}  // namespace

HostLog& Log() { return TheLog; }

FakeModule& AddModule(int32_t key, int32_t inputs, int32_t outputs, uint16_t blockCapacity) {
  auto m = std::make_unique<FakeModule>();
  WriteField<int32_t>(m->record.data(), record_layout::kModuleNumber, key);
  WriteField<int32_t>(m->record.data(), record_layout::kInputCount, inputs);
  WriteField<int32_t>(m->record.data(), record_layout::kOutputCount, outputs);
  WriteField<uint8_t*>(m->record.data(), record_layout::kSettingsBlock, m->settings.data());
  WriteField<int32_t*>(m->record.data(), record_layout::kInstanceData, m->instance);
  for (size_t i = 0; i < 16; ++i) {
    m->outputs[i].assign(record_layout::kOutputChannelRecordSize, 0);
    WriteField<uint32_t>(m->outputs[i].data(), record_layout::kOutputBlockSize, blockCapacity);
    WriteField<void*>(m->record.data(), record_layout::kOutputChannels + i * sizeof(void*),
                      m->outputs[i].data());
    WriteField<void*>(m->record.data(), record_layout::kChannelRunRecords + i * sizeof(void*),
                      m->runs[i].data());
    // Room for the block header plus 4 bytes a sample: a capacity of 64 adds 256 bytes.
    m->blocks[i].assign(record_layout::kBlockSamples + 4u * blockCapacity, 0);
    m->blockAvailable[i] = true;
  }
  // The key indexes the table directly and must lie below kMaxModuleKeys.
  ModuleTable[static_cast<size_t>(key)] = m->Record();
  FakeModule& ref = *m;
  // Adding a key again destroys the earlier module, so references to it end here; the table
  // already points to the new one.
  Modules[key] = std::move(m);
  return ref;
}

void ClearModules() {
  Modules.clear();
  // The entries point into the modules just destroyed and must not stay.
  ModuleTable.fill(nullptr);
}

void ModuleFixture::SetUp() {
  ClearModules();
  TheLog = {};
  // Wiped before filling, so functions not listed below stay null.
  Host = {};
  Host.variables[kVar_Addr_Module] = reinterpret_cast<intptr_t>(&ModuleTablePointer);
  Host.functions[kFn_MemAlloc] = reinterpret_cast<void*>(&FakeMemAlloc);
  Host.functions[kFn_DoMemFree] = reinterpret_cast<void*>(&FakeDoMemFree);
  Host.functions[kFn_GetCurrentOutputBlock] = reinterpret_cast<void*>(&FakeGetCurrentOutputBlock);
  Host.functions[kFn_ReleaseOutputBlock] = reinterpret_cast<void*>(&FakeReleaseOutputBlock);
  Host.functions[kFn_ShowInternalError] = reinterpret_cast<void*>(&FakeShowInternalError);
  Host.functions[kFn_StopExperiment] = reinterpret_cast<void*>(&FakeStopExperiment);
  Host.functions[kFn_PerformDefaultAction] = reinterpret_cast<void*>(&FakePerformDefaultAction);
  ResetEngineForTests();
  SetModuleRunDefaults();
  bAnimation = 0;
  uiGlobalBlockSize = 10;
}

void ModuleFixture::TearDown() {
  EngineState.store(AcquisitionState::Idle);
  // The buffer may belong to the test object, so the engine must drop it before that object goes.
  ScanBuffer.store(nullptr);
  SharedScanBuffer = nullptr;
  ResetEngineForTests();
  ClearModules();
  // Host is wiped last, leaving the fakes in place while the engine resets.
  Host = {};
}

}  // namespace fixture
