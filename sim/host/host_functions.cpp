// The host functions the extension looks up with message 30001. The ones
// the extension relies on do their work and keep accounts; every other name
// answers 0 and is recorded.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "host/host_api.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host_internal.h"

namespace simhost::detail {
namespace {

// Guard bytes after every memory block, as after the data blocks: a write
// past a block shows as a broken rule at its DoMemFree, or at unload for a
// block still held, in every build and not only as a crash or under ASan.
bool MemoryGuardIntact(const void* block, size_t size) {
  const auto* guard = static_cast<const uint8_t*>(block) + size;
  for (size_t k = 0; k < kGuardBytes; ++k) {
    if (guard[k] != kGuardByte) return false;
  }
  return true;
}

std::string MemoryOverrun(size_t size, const char* when) {
  return "written past a memory block of " + std::to_string(size) + " bytes (" + when + ")";
}

// The largest block the host gives. A 32-bit host finds no contiguous block
// near the size of its address space, so a larger request fails as it would
// there, instead of this host clearing gigabytes.
constexpr uint32_t kLargestMemoryBlock = uint32_t{1} << 30;

// The size is checked and the block filled before anything is entered in the accounts, so every
// null answer leaves them untouched. A request for 0 bytes still gets a block of its own, made of
// guard bytes alone.
void* VRNX_CDECL MemAlloc(uint32_t size) {
  Called("MemAlloc");
  if (size > kLargestMemoryBlock) return nullptr;
  // Overflows only where size_t is 32 bits; a plain comparison would be
  // always false (and refused by clang) on the 64-bit build.
  size_t total = 0;
  if (__builtin_add_overflow(size_t{size}, kGuardBytes, &total)) return nullptr;
  void* block = ::operator new(total, std::nothrow);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, size);
  // For a size of 100, bytes 0 to 99 are zero and bytes 100 to 115 hold the guard. The map below
  // keeps the 100, not the 116, because the guard is found again by adding the requested size to
  // the block's address.
  std::memset(static_cast<uint8_t*>(block) + size, kGuardByte, kGuardBytes);
  State& s = S();
  // Taken only now, since no other thread can know the block before it is returned; the map and
  // the accounts must change together under this lock.
  SimLock lock(s.memoryMutex);
  s.memory[block] = size;
  ++s.acct.outstandingBlocks;
  s.acct.outstandingBytes += size;
  ++s.acct.allocations;
  return block;
}

void VRNX_CDECL DoMemFree(void* block) {
  Called("DoMemFree");
  State& s = S();
  SimLock lock(s.memoryMutex);
  auto it = s.memory.find(block);
  // Unknown pointers, blocks already freed and null all end here, because only addresses MemAlloc
  // gave out are in the map. Nothing is freed and the accounts stay as they were.
  if (it == s.memory.end()) {
    Violation("DoMemFree of a block the host did not hand out");
    return;
  }
  // An overrun is recorded but the block is still freed and taken off the accounts, so one mistake
  // does not show up as a block never returned as well.
  if (!MemoryGuardIntact(block, it->second)) Violation(MemoryOverrun(it->second, "DoMemFree"));
  --s.acct.outstandingBlocks;
  // The size lives in the map entry, so it has to be read before the erase below.
  s.acct.outstandingBytes -= it->second;
  s.memory.erase(it);
  ::operator delete(block);
}

int VRNX_CDECL DefineDllModule() {
  Called("DefineDllModule");
  return S().options.refuseDllModule ? 0 : 1;
}

int VRNX_CDECL DefineDllVariable(const char* name, void* address, int32_t size) {
  Called("DefineDllVariable");
  State& s = S();
  ++s.dllVariableCalls;
  // The count was raised just before, so it is 1 on the first call. With refuseDllVariable at 2
  // the second declaration is refused and the first and third are accepted; the default 0 matches
  // no call.
  const bool accepted = s.dllVariableCalls != s.options.refuseDllVariable;
  // Refused declarations are recorded too, marked as not accepted. The entry is added before the
  // writes below, which pass on only the name: the address is kept here.
  s.rec.dllVariables.push_back({name != nullptr ? name : "", address, size, accepted});
  if (!accepted) return 0;
  // From now on the host keeps the value current there.
  const std::string n = name != nullptr ? name : "";
  // The current value is written at the moment of declaration, so the extension need not wait for
  // the next change. Other names are accepted as well but receive no value here.
  if (n == "uiGlobalBlockSize") WriteDllVariable(name, &s.globalBlockSize, 4);
  if (n == "bAnimation") WriteDllVariable(name, &s.animation, 4);
  if (n == "bExperimentIsRunning") WriteDllVariable(name, &s.running, 4);
  return 1;
}

int VRNX_CDECL RegisterModuleClass(ModuleClassDescriptor* descriptor) {
  Called("RegisterModuleClass");
  State& s = S();
  ++s.classCalls;
  RegisteredClass c{};
  std::memcpy(c.bytes.data(), descriptor, sizeof(ModuleClassDescriptor));
  // The pointers inside this copy still lead to the extension's memory, which is why the texts
  // they point to are copied separately below.
  std::memcpy(&c.descriptor, descriptor, sizeof(ModuleClassDescriptor));
  if (descriptor->ClassName != nullptr) c.className = descriptor->ClassName;
  // The whole buffer is copied, including what follows the terminator, so the extension must
  // supply all 13 bytes, and 39 for the long name. A null pointer leaves the zeros from the
  // initialisation.
  if (descriptor->ShortClassName != nullptr) {
    std::memcpy(c.shortName.data(), descriptor->ShortClassName, c.shortName.size());
  }
  if (descriptor->LongClassName != nullptr) {
    std::memcpy(c.longName.data(), descriptor->LongClassName, c.longName.size());
  }
  if (descriptor->HelpFile != nullptr) c.helpFile = descriptor->HelpFile;
  // Either option alone is enough to refuse. The test for an empty refuseClassName keeps a class
  // registered without a name from matching an option that was not set.
  c.accepted = s.classCalls != s.options.refuseClassRegistration &&
               (s.options.refuseClassName.empty() || c.className != s.options.refuseClassName);
  // Refused classes take a place in the list too. HostModule::classIndex refers to positions in
  // it, so entries must not be removed or reordered while modules exist.
  s.rec.classes.push_back(c);
  return c.accepted ? 1 : 0;
}

int VRNX_CDECL RegisterMenuEntry(int32_t command, HostMenuRoutineFn routine) {
  Called("RegisterMenuEntry");
  // Registering the same command again replaces the earlier routine.
  S().rec.menuEntries[command] = routine;
  return 1;
}

int VRNX_CDECL PerformDefaultAction(ModuleRecord* record, int message, int32_t p3, int32_t p4) {
  Called("PerformDefaultAction");
  HostModule* m = FindModule(record);
  // Module number 0 marks a record the host does not know, as real numbers start at 1.
  S().rec.defaultActions.push_back({m != nullptr ? m->number : 0, message, p3, p4});
  return 0;
}

HostModule* ModuleOfOutput(const OutputChannelRecord* output, int* index) {
  for (auto& m : S().modules) {
    if (!m) continue;
    for (int i = 0; i < 16; ++i) {
      // Only the exact start of an output's buffer matches, not an address inside it. The
      // extension holds these addresses, so the buffers must not be reallocated while their module
      // lives. The index is written only when a match is found.
      if (reinterpret_cast<const uint8_t*>(output) == m->outputs[i].data()) {
        *index = i;
        return m.get();
      }
    }
  }
  return nullptr;
}

DataBlock* VRNX_CDECL GetCurrentOutputBlock(OutputChannelRecord* output) {
  Called("GetCurrentOutputBlock");
  int i = 0;
  HostModule* m = ModuleOfOutput(output, &i);
  if (m == nullptr) {
    Violation("GetCurrentOutputBlock for an output the host does not know");
    return nullptr;
  }
  OutputSlot& slot = m->outputSlots[i];
  // No broken rule is recorded: an unavailable output is a state set on the host's side, and the
  // extension has to cope with getting no block.
  if (!slot.available) return nullptr;
  // Until the block is released, further calls return the same one with its contents untouched;
  // the block size is read again only after a release.
  if (!slot.out) {
    // The block holds what the output's block-size word says the module
    // writes, up to the most a block can state; one larger than this host
    // takes is refused.
    const uint32_t capacity = std::min(OutputBlockSize(output), kMaxBlockSamples);
    if (capacity > S().options.maxBlockSamples) {
      Violation("block size " + std::to_string(capacity) + " of module " +
                std::to_string(m->number) + " output " + std::to_string(i) + " is above the " +
                std::to_string(S().options.maxBlockSamples) + " samples a host block holds");
      return nullptr;
    }
    // For a capacity of 10 this is the header plus 40 bytes of samples, and the guard starts right
    // behind the tenth sample.
    const size_t bytes = record_layout::kBlockSamples + capacity * sizeof(float);
    slot.block.resize(bytes + kGuardBytes);
    // The buffer is reused from one block to the next. Only the header is cleared, so old samples
    // may remain in it, and the guard is written anew because its place moves with the capacity.
    std::memset(slot.block.data(), 0, record_layout::kBlockSamples);
    std::memset(slot.block.data() + bytes, kGuardByte, kGuardBytes);
    slot.capacity = capacity;
    slot.out = true;
  }
  return reinterpret_cast<DataBlock*>(slot.block.data());
}

bool GuardIntact(const std::vector<uint8_t>& block) {
  // The guard is taken to be the last bytes of the vector, so the vector must end exactly where
  // the guard does and be no shorter than it. Callers look at the slot's out flag first, as a slot
  // never handed out has an empty vector.
  for (size_t k = block.size() - kGuardBytes; k < block.size(); ++k) {
    if (block[k] != kGuardByte) return false;
  }
  return true;
}

int VRNX_CDECL ReleaseOutputBlock(OutputChannelRecord* output) {
  Called("ReleaseOutputBlock");
  int i = 0;
  HostModule* m = ModuleOfOutput(output, &i);
  if (m == nullptr || !m->outputSlots[i].out) {
    Violation("ReleaseOutputBlock without a block handed out");
    return 0;
  }
  OutputSlot& slot = m->outputSlots[i];
  // The block counts as returned even when the checks below find a broken rule, so the next
  // request prepares a new one.
  slot.out = false;
  const auto* b = reinterpret_cast<const DataBlock*>(slot.block.data());
  const std::string where = "module " + std::to_string(m->number) + " output " + std::to_string(i);
  if (!GuardIntact(slot.block)) Violation("written past the output block of " + where);
  size_t count = BlockSampleCount(b);
  // The count comes from the extension. With a capacity of 10 and a stated count of 12, the rule
  // is recorded and 10 samples are delivered, so the guard bytes are not read as samples.
  if (count > slot.capacity) {
    Violation("sample count above the block capacity at " + where);
    count = slot.capacity;
  }
  // The samples are copied out because the slot's buffer is filled again for the next block.
  DeliveredBlock d{BlockStartTime(b), BlockSampleDistance(b), std::vector<float>(count)};
  for (size_t j = 0; j < count; ++j) d.samples[j] = BlockSample(b, j);
  slot.delivered.push_back(std::move(d));
  return 1;
}

DataBlock* VRNX_CDECL GetInputBlock(ModuleRecord* record, int32_t input) {
  Called("GetInputBlock");
  HostModule* m = FindModule(record);
  // The fixed limit of 16 protects the slot array; the module's own input count may be lower and
  // is checked as well.
  if (m == nullptr || input < 0 || input >= 16 || input >= ModuleInputCount(record)) {
    Violation("GetInputBlock for an input the module does not have");
    return nullptr;
  }
  InputSlot& slot = m->inputSlots[input];
  // Asking again before the release gives the same block, not the next one.
  if (slot.out) return reinterpret_cast<DataBlock*>(slot.block.data());
  if (!slot.hasSource) return nullptr;
  const InputSource& src = slot.source;
  uint64_t remaining = 0;
  if (src.waveform) {
    remaining = src.waveformSamples == 0 ? UINT64_MAX : src.waveformSamples - slot.consumed;
  } else {
    remaining = src.samples.size() - slot.consumed;
  }
  if (remaining == 0 || src.blockSamples == 0) return nullptr;
  // A source of 25 samples in blocks of 10 gives 10, 10 and then 5. The cast loses nothing, since
  // the minimum cannot exceed the 16-bit blockSamples.
  const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(remaining, src.blockSamples));
  slot.block.assign(record_layout::kBlockSamples + n * sizeof(float) + kGuardBytes, 0);
  auto* b = reinterpret_cast<DataBlock*>(slot.block.data());
  // Derived from the total consumed and not by adding up block lengths, so rounding does not
  // accumulate: after 20 samples spaced 0.1 s apart the next block starts at 2.0 s.
  SetBlockStartTime(b, static_cast<double>(slot.consumed) * src.sampleDistance);
  SetBlockSampleDistance(b, src.sampleDistance);
  SetBlockSampleCount(b, n);
  for (uint16_t j = 0; j < n; ++j) {
    const uint64_t k = slot.consumed + j;
    SetBlockSample(b, j, src.waveform ? src.waveform(k) : src.samples[k]);
  }
  std::memset(slot.block.data() + slot.block.size() - kGuardBytes, kGuardByte, kGuardBytes);
  slot.out = true;
  // The host remembers the count itself, so a module that changes the count in the block does not
  // shift its place in the source.
  slot.outSamples = n;
  return b;
}

int VRNX_CDECL ReleaseInputBlock(ModuleRecord* record, int32_t input) {
  Called("ReleaseInputBlock");
  HostModule* m = FindModule(record);
  // The module's current input count is not consulted here, so a block taken before
  // ChangeModuleSize lowered that count can still be returned.
  if (m == nullptr || input < 0 || input >= 16 || !m->inputSlots[input].out) {
    Violation("ReleaseInputBlock without a block handed out");
    return 0;
  }
  InputSlot& slot = m->inputSlots[input];
  if (!GuardIntact(slot.block)) {
    Violation("written past the input block of module " + std::to_string(m->number));
  }
  slot.out = false;
  // The source moves on only at the release, and by the whole block, however much of it the module
  // read.
  slot.consumed += slot.outSamples;
  return 1;
}

int VRNX_CDECL ChangeModuleSize(ModuleRecord* record, int32_t inputs, int32_t outputs) {
  Called("ChangeModuleSize");
  HostModule* m = FindModule(record);
  if (m == nullptr) {
    Violation("ChangeModuleSize for a module the host does not know");
    return 0;
  }
  // Recorded before the range check, so refused requests appear in the list too; a refused one
  // leaves the record's counts unchanged.
  S().rec.sizeChanges.push_back({m->number, inputs, outputs});
  if (inputs < 0 || inputs > 16 || outputs < 0 || outputs > 16) {
    Violation("ChangeModuleSize beyond 16 inputs or outputs");
    return 0;
  }
  SetModuleInputCount(record, inputs);
  SetModuleOutputCount(record, outputs);
  return 1;
}

int VRNX_CDECL ShowInternalError(const char* text, const char* location, int32_t line) {
  Called("ShowInternalError");
  S().rec.internalErrors.push_back(
      {text != nullptr ? text : "", location != nullptr ? location : "", line});
  return 1;
}

int VRNX_CDECL StopExperiment() {
  Called("StopExperiment");
  // The call only counts the request and returns; it does not end the run itself.
  ++S().rec.stopRequests;
  return 1;
}

double VRNX_CDECL CurrentExperimentTime(int32_t) {
  Called("CurrentExperimentTime");
  return ExperimentTime();
}

HFONT VRNX_CDECL CreateStackedFontIndirect(const LOGFONTA* font) {
  Called("CreateStackedFontIndirect");
  HFONT f = CreateFontIndirectA(font);
  // A failed creation is returned as null and does not enter the accounts.
  if (f != nullptr) {
    S().fonts.insert(f);
    ++S().acct.outstandingFonts;
    ++S().acct.fontsCreated;
  }
  return f;
}

int VRNX_CDECL DeleteStackedObject(HGDIOBJ object) {
  Called("DeleteStackedObject");
  State& s = S();
  s.rec.deletedObjects.push_back(object);
  auto it = s.fonts.find(static_cast<HFONT>(object));
  // An object not in the set is left undeleted, though the attempt is already recorded above. A
  // second delete of the same font also ends here.
  if (it == s.fonts.end()) {
    Violation("DeleteStackedObject of an object the host did not make");
    return 0;
  }
  s.fonts.erase(it);
  --s.acct.outstandingFonts;
  DeleteObject(object);
  return 1;
}

// Every other name: recorded, answers 0. cdecl lets the caller pass any
// arguments.
template <int Slot>
intptr_t VRNX_CDECL UnusedFunction() {
  // The slot is a template argument so that each unused name gets a function of its own; without
  // context or arguments, that is how the call knows which name to record.
  Called(kHostFunctionNames[Slot]);
  return 0;
}

template <int... Slots>
constexpr std::array<void*, sizeof...(Slots)> UnusedTable(std::integer_sequence<int, Slots...>) {
  return {reinterpret_cast<void*>(&UnusedFunction<Slots>)...};
}

std::array<void*, kHostFunctionCount> BuildFunctionTable() {
  auto table = UnusedTable(std::make_integer_sequence<int, kHostFunctionCount>{});
  table[kFn_MemAlloc] = reinterpret_cast<void*>(&MemAlloc);
  table[kFn_DoMemFree] = reinterpret_cast<void*>(&DoMemFree);
  table[kFn_DefineDllModule] = reinterpret_cast<void*>(&DefineDllModule);
  table[kFn_DefineDllVariable] = reinterpret_cast<void*>(&DefineDllVariable);
  table[kFn_RegisterModuleClass] = reinterpret_cast<void*>(&RegisterModuleClass);
  table[kFn_PerformDefaultAction] = reinterpret_cast<void*>(&PerformDefaultAction);
  table[kFn_ReleaseOutputBlock] = reinterpret_cast<void*>(&ReleaseOutputBlock);
  table[kFn_GetCurrentOutputBlock] = reinterpret_cast<void*>(&GetCurrentOutputBlock);
  table[kFn_GetInputBlock] = reinterpret_cast<void*>(&GetInputBlock);
  table[kFn_ReleaseInputBlock] = reinterpret_cast<void*>(&ReleaseInputBlock);
  table[kFn_ChangeModuleSize] = reinterpret_cast<void*>(&ChangeModuleSize);
  table[kFn_ShowInternalError] = reinterpret_cast<void*>(&ShowInternalError);
  table[kFn_StopExperiment] = reinterpret_cast<void*>(&StopExperiment);
  table[kFn_CurrentExperimentTime] = reinterpret_cast<void*>(&CurrentExperimentTime);
  table[kFn_CreateStackedFontIndirect] = reinterpret_cast<void*>(&CreateStackedFontIndirect);
  table[kFn_DeleteStackedObject] = reinterpret_cast<void*>(&DeleteStackedObject);
  table[kFn_RegisterMenuEntry] = reinterpret_cast<void*>(&RegisterMenuEntry);
  return table;
}

}  // namespace

void CheckMemoryGuards() {
  State& s = S();
  SimLock lock(s.memoryMutex);
  // Only overruns are reported. Blocks still held are neither freed nor taken off the accounts, so
  // they can still be counted afterwards.
  for (const auto& [block, size] : s.memory) {
    if (!MemoryGuardIntact(block, size)) Violation(MemoryOverrun(size, "held at unload"));
  }
}

intptr_t FunctionAddress(const std::string& name) {
  // Built once, at the first lookup. A name's position in kHostFunctionNames picks the table
  // entry, so the kFn_ constants must follow the same order. An unknown name gives 0.
  static const std::array<void*, kHostFunctionCount> table = BuildFunctionTable();
  for (int i = 0; i < kHostFunctionCount; ++i) {
    if (name == kHostFunctionNames[i]) return reinterpret_cast<intptr_t>(table[i]);
  }
  return 0;
}

}  // namespace simhost::detail
