/*
 * Builds a simulated host, restores extension modules into it from hand-made settings blocks and
 * calls their process callbacks directly, so that a benchmark can time single host cycles. A World
 * is used in a set order: AddUnit, Restore, Start, then Cycle once per round; its destructor stops
 * an experiment that is still started. BenchBlocks swaps four entries of the extension's host
 * table for functions that serve blocks from the static g_blocks. Its slots are keyed by record
 * and channel addresses, so they are added after the modules were restored and before the cycles
 * that use them.
 */
#include "bench_world.h"

#include <cstdio>
#include <cstring>

#include "host/dll_variables.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "modules/modules.h"
#include "platform/automation.h"
#include "platform/win32.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host_linked.h"

namespace bench {

namespace {

// Flag word of a differential input with sample duration index 7, the
// shortest, so that a scan of every row still makes 100 ms.
constexpr uint32_t kDifferentialFastFlags = (7u << 20) | 0x8u;
constexpr uint32_t kFiveVoltRange = 2;
// Saved flags: overrange protection and continuous calibration, rate in Hz.
constexpr uint32_t kSavedFlags = 3;
constexpr uint32_t kSavedCalibrationMs = 1000;

// Copies the object's raw bytes, padding included, so Block has to be trivially copyable with no
// pointers to data of its own.
template <typename Block>
std::vector<uint8_t> Bytes(const Block& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  return std::vector<uint8_t>(p, p + sizeof(Block));
}

// A name longer than N - 1 characters is cut; the result is terminated either way.
template <std::size_t N>
void CopyName(char (&dst)[N], const std::string& src) {
  std::snprintf(dst, N, "%s", src.c_str());
}

SavedParameters SavedFrom(Parameters p) {
  return {p.periodMs, p.blockSize, kSavedFlags, kSavedCalibrationMs};
}

// ---------------------------------------------------------------------------
// The bench's data blocks. Host functions take no context, so their state is
// static; one World exists at a time.
struct OutputSlot {
  const OutputChannelRecord* output;
  std::vector<uint8_t> block;
  DataBlock* data;  // block's bytes
};
// Inputs are matched by record address and input index together. The member next is 0 or 1, the
// block handed out until a release flips it.
struct InputSlot {
  const ModuleRecord* record;
  int32_t input;
  std::vector<uint8_t> blocks[2];
  int next;
};
// asked and next point into outputs, so whatever grows that vector must reset both. released
// counts output and input blocks together.
struct Blocks {
  std::vector<OutputSlot> outputs;
  std::vector<InputSlot> inputs;
  OutputSlot* asked = nullptr;  // handed out last
  OutputSlot* next = nullptr;   // the one after the slot released last
  uint64_t released = 0;
};
Blocks g_blocks;

// The sample count is stored in 16 bits, so samples may hold at most 65535 values. The buffer is
// the header up to kBlockSamples plus four bytes a sample: 1000 samples take kBlockSamples + 4000
// bytes.
std::vector<uint8_t> MakeBlock(const std::vector<float>& samples) {
  std::vector<uint8_t> bytes(record_layout::kBlockSamples + samples.size() * sizeof(float), 0);
  auto* b = reinterpret_cast<DataBlock*>(bytes.data());
  SetBlockSampleCount(b, static_cast<uint16_t>(samples.size()));
  SetBlockSampleDistance(b, 0.001);
  for (std::size_t j = 0; j < samples.size(); ++j) SetBlockSample(b, j, samples[j]);
  return bytes;
}

OutputSlot* FindOutput(const OutputChannelRecord* output) {
  for (auto& slot : g_blocks.outputs) {
    if (slot.output == output) return &slot;
  }
  return nullptr;
}

// The extension asks for its outputs in the same order every cycle, and
// releases each block right after filling it: the output asked for is the
// one after the output released last, and the one released is the one asked
// for last. Both are checked, and any other output is searched for, so that
// the stand-in's share of a timed cycle is a few instructions however many
// outputs there are.
OutputSlot* AskedOutput(const OutputChannelRecord* output) {
  OutputSlot* slot = g_blocks.next;
  // Before the first release next is the first slot, so the first output asked for is found
  // without a search too. An unknown output leaves asked null, and its release then searches again
  // and fails.
  if (slot == nullptr || slot->output != output) slot = FindOutput(output);
  g_blocks.asked = slot;
  return slot;
}

OutputSlot* ReleasedOutput(const OutputChannelRecord* output) {
  OutputSlot* slot = g_blocks.asked;
  if (slot == nullptr || slot->output != output) slot = FindOutput(output);
  if (slot == nullptr) return nullptr;
  // With outputs A, B and C, releasing A makes B the next guess, and releasing C steps past the
  // end and wraps to A for the following cycle.
  ++slot;
  g_blocks.next =
      slot == g_blocks.outputs.data() + g_blocks.outputs.size() ? g_blocks.outputs.data() : slot;
  // After the last output this is one past the end, so the caller may test it for null but not
  // read through it.
  return slot;
}

InputSlot* FindInput(const ModuleRecord* record, int32_t input) {
  for (auto& slot : g_blocks.inputs) {
    if (slot.record == record && slot.input == input) return &slot;
  }
  return nullptr;
}

DataBlock* VRNX_CDECL BenchGetCurrentOutputBlock(OutputChannelRecord* output) {
  OutputSlot* slot = AskedOutput(output);
  return slot ? slot->data : nullptr;
}

int VRNX_CDECL BenchReleaseOutputBlock(OutputChannelRecord* output) {
  if (!ReleasedOutput(output)) return 0;
  ++g_blocks.released;
  return 1;
}

// Asking again before a release yields the same block, since only the release moves on.
DataBlock* VRNX_CDECL BenchGetInputBlock(ModuleRecord* record, int32_t input) {
  InputSlot* slot = FindInput(record, input);
  return slot ? reinterpret_cast<DataBlock*>(slot->blocks[slot->next].data()) : nullptr;
}

int VRNX_CDECL BenchReleaseInputBlock(ModuleRecord* record, int32_t input) {
  InputSlot* slot = FindInput(record, input);
  if (!slot) return 0;
  // Flips 0 to 1 and back, so successive cycles see a, b, a. A digital output benchmark relies on
  // this: blocks of all 2.0 and all 0.0 in turn make each line change once per cycle.
  slot->next ^= 1;
  ++g_blocks.released;
  return 1;
}

// Install saves the old functions in this order and the destructor puts them back by the same
// index, so both must walk this one array.
constexpr HostFunctionSlot kBlockSlots[] = {kFn_GetCurrentOutputBlock, kFn_ReleaseOutputBlock,
                                            kFn_GetInputBlock, kFn_ReleaseInputBlock};

}  // namespace

// Unit 7 becomes VRNX000007.
std::string UnitName(int n) {
  char name[kDeviceNameSize];
  std::snprintf(name, sizeof name, "VRNX%06d", n);
  return name;
}

std::vector<uint8_t> AnalogBlock(const std::string& unit, const std::vector<uint32_t>& rows,
                                 Parameters p) {
  AnalogInputSettings block{};
  // Every channel of the block gets a name, range and flags, used or not; only the channels given
  // a row get a number below, and the rest keep the zero of the initialiser. Rows beyond
  // kSettingsChannels are dropped.
  for (std::size_t i = 0; i < kSettingsChannels; ++i) {
    std::snprintf(block.ChannelName[i], kChannelNameSize, "Vrnx A/D %zu", i);
    block.RangeIndex[i] = kFiveVoltRange;
    block.ChannelFlags[i] = kDifferentialFastFlags;
  }
  for (std::size_t i = 0; i < rows.size() && i < kSettingsChannels; ++i) {
    block.ChannelNumber[i] = rows[i];
  }
  CopyName(block.UnitName, unit);
  block.Saved = SavedFrom(p);
  return Bytes(block);
}

std::vector<uint8_t> DigitalBlock(const std::string& unit, const std::vector<uint32_t>& lines,
                                  bool output, Parameters p) {
  DigitalSettings block{};
  for (std::size_t i = 0; i < kSettingsChannels; ++i) {
    std::snprintf(block.ChannelName[i], kChannelNameSize, output ? "Vrnx DOUT %zu" : "Vrnx DIN %zu",
                  i);
    block.LineDirection[i] = output ? 1 : 0;
  }
  for (std::size_t i = 0; i < lines.size() && i < kSettingsChannels; ++i) {
    block.ChannelNumber[i] = lines[i];
  }
  CopyName(block.UnitName, unit);
  block.Saved = SavedFrom(p);
  return Bytes(block);
}

// ---------------------------------------------------------------------------
World::World() {
  // Driver, engine and automation state is global to the process, so each world clears what an
  // earlier one left before it creates the host.
  automation::Reset();
  SimDrvReset();
  SimDrvUseVirtualClock(1);
  SimDrvSetTimeFactor(1.0);
  ResetEngineForTests();
  bExperimentIsRunning = 0;
  if (!simhost::Create()) {
    Fail("the simulated host could not be created");
    return;
  }
  if (simhost::StartLinkedExtension() != 1) Fail("the extension did not start");
  // The extension is linked into the benchmark, so its instance handle is that of the executable,
  // which a null module name returns.
  ExtensionInstance = GetModuleHandleA(nullptr);
}

World::~World() {
  // The modules must get their stop message while the host that delivers it still exists.
  if (started_) Stop();
  simhost::Destroy();
  SimDrvUseVirtualClock(0);
  SimDrvReset();
  automation::Reset();
}

// Keeps the first failure, since later ones are often its consequences.
void World::Fail(const std::string& what) {
  if (error_.empty()) error_ = what;
}

void World::AddUnit(const std::string& name) {
  if (SimDrvAddUnit(name.c_str(), 1) != 0 || SimDrvSetCalibrationTime(name.c_str(), 0, 0) != 0) {
    Fail("unit " + name + " could not be added");
  }
}

int World::Restore(const std::string& className, const std::vector<uint8_t>& block,
                   int32_t channels) {
  // A digital output module consumes samples, so its channels are passed as inputs; the other
  // classes get theirs as outputs.
  const bool output = className == "VRNX_DO";
  const simhost::CreatedModule m =
      simhost::RestoreModule(className, block, output ? channels : 0, output ? 0 : channels);
  if (m.number == 0 || m.result != 1) {
    Fail(className + " was not restored");
    return 0;
  }
  // The callback comes from the class the extension registered with the host, so cycles call the
  // same function the host would.
  ModuleProcessCallbackFn callback = nullptr;
  for (const auto& c : simhost::Record().classes) {
    if (c.className == className) callback = c.descriptor.ProcessCallback;
  }
  if (!callback) {
    Fail(className + " has no process callback");
    return 0;
  }
  // The three vectors grow together, and only after every check has passed, so one index names the
  // same module in each and a refused module takes no index.
  modules_.push_back(m.number);
  records_.push_back(simhost::Module(m.number));
  callbacks_.push_back(callback);
  return m.number;
}

void World::Prepare() {
  for (int n : modules_) {
    const int32_t outputs = ModuleOutputCount(simhost::Module(n));
    for (int32_t k = 0; k < outputs; ++k) {
      if (simhost::SendModuleMessage(n, 201, k) != 1) Fail("201 refused");
    }
  }
}

bool World::Start(bool expectRunning) {
  bExperimentIsRunning = 1;
  // Set before any message is sent, so that a start which fails halfway is still stopped by the
  // destructor.
  started_ = true;
  Prepare();
  for (int n : modules_) {
    if (simhost::SendModuleMessage(n, 106) != 1) Fail("106 refused");
  }
  if (expectRunning) {
    // Running is reached asynchronously, so the state is polled, for at most 5000 sleeps of 1 ms;
    // the test after the loop tells success from running out of tries.
    for (int i = 0; i < 5000 && EngineState.load() != AcquisitionState::Running; ++i) Sleep(1);
    if (EngineState.load() != AcquisitionState::Running) Fail("the acquisition does not run");
  }
  for (const auto& box : automation::MessageBoxes()) Fail("message box: " + box.text);
  return error_.empty();
}

void World::Stop() {
  // The flag is cleared only after every module has had its message, so they handle it with the
  // experiment still marked as running.
  for (int n : modules_) simhost::SendModuleMessage(n, 107);
  bExperimentIsRunning = 0;
  started_ = false;
}

int World::Cycle() {
  int zeros = 0;
  for (std::size_t i = 0; i < modules_.size(); ++i) {
    // A callback that answers 0 does not end the round; the modules after it still run.
    if (callbacks_[i](records_[i]) == 0) ++zeros;
  }
  return zeros;
}

// The index is the position in restore order from 0, not the module number, and must be in range.
ModuleRecord* World::Record(int index) const { return records_[static_cast<std::size_t>(index)]; }

std::string World::Problems() const {
  if (!error_.empty()) return error_;
  // Each of these loops returns on its first element, so it reports the oldest entry or falls
  // through when the list is empty.
  for (const auto& e : simhost::Record().internalErrors) {
    return "internal error " + e.text + " at " + e.location + ":" + std::to_string(e.line);
  }
  for (const auto& v : simhost::Record().violations) return "host rule broken: " + v;
  for (const auto& box : automation::MessageBoxes()) return "message box: " + box.text;
  return {};
}

// ---------------------------------------------------------------------------
BenchBlocks::BenchBlocks() { g_blocks = Blocks{}; }

BenchBlocks::~BenchBlocks() {
  // Without an Install saved_ is empty and the host table is left alone.
  for (std::size_t i = 0; i < saved_.size(); ++i) Host.functions[kBlockSlots[i]] = saved_[i];
  g_blocks = Blocks{};
}

void BenchBlocks::AddOutputs(ModuleRecord* record, uint32_t capacity) {
  for (int32_t i = 0; i < ModuleOutputCount(record); ++i) {
    const OutputChannelRecord* out = ModuleOutputChannel(record, static_cast<std::size_t>(i));
    g_blocks.outputs.push_back(
        {out, std::vector<uint8_t>(record_layout::kBlockSamples + capacity * sizeof(float), 0),
         nullptr});
  }
  // The slots may have moved.
  for (auto& slot : g_blocks.outputs) slot.data = reinterpret_cast<DataBlock*>(slot.block.data());
  // Growing the vector may have invalidated both pointers. The guess starts again at the first
  // output of the first module added, so adding modules in cycle order keeps lookups short.
  g_blocks.asked = nullptr;
  g_blocks.next = g_blocks.outputs.data();
}

void BenchBlocks::AddInput(ModuleRecord* record, int32_t input, const std::vector<float>& a,
                           const std::vector<float>& b) {
  g_blocks.inputs.push_back({record, input, {MakeBlock(a), MakeBlock(b)}, 0});
}

void BenchBlocks::Install() {
  // A second Install would save the bench's own functions as the originals, and the destructor
  // could then no longer restore the host's.
  if (!saved_.empty()) return;
  for (HostFunctionSlot slot : kBlockSlots) saved_.push_back(Host.functions[slot]);
  Host.functions[kFn_GetCurrentOutputBlock] = reinterpret_cast<void*>(&BenchGetCurrentOutputBlock);
  Host.functions[kFn_ReleaseOutputBlock] = reinterpret_cast<void*>(&BenchReleaseOutputBlock);
  Host.functions[kFn_GetInputBlock] = reinterpret_cast<void*>(&BenchGetInputBlock);
  Host.functions[kFn_ReleaseInputBlock] = reinterpret_cast<void*>(&BenchReleaseInputBlock);
}

uint64_t BenchBlocks::Released() const { return g_blocks.released; }
void BenchBlocks::ClearCount() { g_blocks.released = 0; }

const DataBlock* BenchBlocks::OutputBlock(const ModuleRecord* record, int output) const {
  // Searches rather than using the cursor, so inspecting a block between cycles does not disturb
  // the order the timed lookups expect.
  const OutputSlot* slot =
      FindOutput(ModuleOutputChannel(record, static_cast<std::size_t>(output)));
  return slot ? reinterpret_cast<const DataBlock*>(slot->block.data()) : nullptr;
}

}  // namespace bench
