// The simulated host's own rules, driven by a small module class of the
// test's own (no extension is loaded here): the order of its messages in an
// experiment, the blocks it hands out and takes back, its accounts, and its
// worksheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/host_api.h"
#include "platform/automation.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"

namespace {

// One entry for each call into the fake class, whether message or process callback. Equality
// compares all four fields, so a whole run can be checked against a literal list, including the
// order of calls across modules.
struct Event {
  int module;
  int message;  // 0: a process callback
  int32_t p3;
  int32_t running;  // bExperimentIsRunning as the module saw it
  bool operator==(const Event&) const = default;
};

// What the test class does; reset for every test.
struct FakeClass {
  // Appended by both FakeHandler and FakeCallback in call order. Creating modules adds entries
  // too, so tests that compare the whole list clear it after their setup.
  std::vector<Event> events;
  int createAnswer = 1;
  // The count stated in a block, which may exceed what is written: 9 with a capacity of 8 states
  // nine samples but stores eight.
  uint16_t samplesPerBlock = 3;
  // Writes one sample more than the capacity, whatever samplesPerBlock says; the stated count
  // stays samplesPerBlock.
  bool writePastBlock = false;
  uint32_t blockCapacity = 8;  // the block-size word of every output
  // Zero means no stop, because the counter is raised before the comparison and so is at least 1
  // there.
  int stopAtCallback = 0;      // calls StopExperiment at this callback (1-based)
  int stopAtMessage = 0;       // ... or when this message arrives
  int callbacks = 0;
  int32_t running = 0;  // declared to the host as bExperimentIsRunning
  std::vector<uint8_t> settingsAt105;
  uint32_t blockSize = 0;  // declared as uiGlobalBlockSize by a started extension
  // 106 starts a thread that reads the experiment time and borrows memory,
  // as the extension's worker thread does; the callbacks borrow memory too.
  bool hostFromThread = false;
  // Must be joined before the next test resets this struct: assigning over a std::thread that is
  // still joinable ends the program.
  std::thread worker;
  // Stays negative until the worker has read the clock, so a value of zero or more proves that the
  // thread ran.
  double timeSeen = -1.0;
} fake;

// Asks the host window for the function's address by name, through a window message, and casts the
// answer. Nothing checks that Fn matches the name, so the caller must pair them correctly. The
// window is fetched anew at each call, so the lookup still works after a test has replaced its
// host.
template <typename Fn>
Fn HostFunctionNamed(const char* name) {
  return reinterpret_cast<Fn>(
      SendMessageA(simhost::Window(), kHostLookupFunction, 0, reinterpret_cast<LPARAM>(name)));
}

// Logs the message before acting on it, so a message that triggers a stop or a refusal is still in
// the list. The answer is createAnswer for 101, the host's default action for 999, and 1
// otherwise.
int VRNX_CDECL FakeHandler(ModuleRecord* record, int message, int32_t p3, int32_t) {
  fake.events.push_back({ModuleNumber(record), message, p3, fake.running});
  if (message == fake.stopAtMessage) {
    HostFunctionNamed<HostStopExperimentFn>("StopExperiment")();
  }
  // Message 106 comes once per module, but one worker serves them all: starting a second over a
  // joinable thread would end the program.
  if (message == 106 && fake.hostFromThread && !fake.worker.joinable()) {
    // The lookups are done here and not in the worker, because a message sent from another thread
    // waits until the window's own thread handles it. That thread may be blocked in the join at
    // 107, and neither would go on.
    const auto time = HostFunctionNamed<HostCurrentExperimentTimeFn>("CurrentExperimentTime");
    const auto alloc = HostFunctionNamed<HostMemAllocFn>("MemAlloc");
    const auto free = HostFunctionNamed<HostDoMemFreeFn>("DoMemFree");
    fake.worker = std::thread([=] {
      for (int k = 0; k < 200; ++k) {
        fake.timeSeen = time(0);
        free(alloc(16));
      }
    });
  }
  // The first 107 waits for the worker, so the thread is finished before the test reads timeSeen
  // and the memory accounts.
  if (message == 107 && fake.worker.joinable()) fake.worker.join();
  // Each 105 overwrites the copy, so after a load it holds the settings of the module restored
  // last.
  if (message == 105) {
    const uint8_t* block = ModuleSettingsBlock(record);
    fake.settingsAt105.assign(block, block + 100);
  }
  if (message == 101) {
    // Fills the block with a byte derived from the module number, 0x11 for module 1 and 0x22 for
    // module 2, so that swapped or lost settings show up after a load. This happens even when
    // createAnswer then refuses the module.
    std::memset(ModuleSettingsBlock(record), 0x11 * ModuleNumber(record), 100);
    return fake.createAnswer;
  }
  return message == 999 ? HostFunctionNamed<HostPerformDefaultActionFn>("PerformDefaultAction")(
                              record, message, p3, 0)
                        : 1;
}

// Plays a module's processing step: for each output it sets the block size, borrows a block, fills
// it and gives it back. The callback counter is shared by all modules, so with two modules the
// first one sees counts 1, 3, 5 and the second 2, 4, 6.
int VRNX_CDECL FakeCallback(ModuleRecord* record) {
  ++fake.callbacks;
  fake.events.push_back({ModuleNumber(record), 0, 0, fake.running});
  if (fake.hostFromThread) {
    HostFunctionNamed<HostDoMemFreeFn>("DoMemFree")(
        HostFunctionNamed<HostMemAllocFn>("MemAlloc")(8));
  }
  const auto get = HostFunctionNamed<HostGetCurrentOutputBlockFn>("GetCurrentOutputBlock");
  const auto release = HostFunctionNamed<HostReleaseOutputBlockFn>("ReleaseOutputBlock");
  for (int i = 0; i < ModuleOutputCount(record); ++i) {
    OutputChannelRecord* output = ModuleOutputChannel(record, i);
    // As a module does when its outputs are prepared.
    SetOutputBlockSize(output, fake.blockCapacity);
    // The block-size word set just above decides how much this block holds, so it has to be
    // written before the request. Null means that the output gets no block this time, for instance
    // when it is marked unavailable or asks for more than the host's limit; the remaining outputs
    // are still served.
    DataBlock* b = get(output);
    if (b == nullptr) continue;
    // Makes each start time predictable: output 1 in the third callback starts at 3 + 1 = 4.0.
    SetBlockStartTime(b, fake.callbacks * 1.0 + i);
    SetBlockSampleDistance(b, 0.25);
    const size_t capacity = fake.blockCapacity;
    // With 9 samples asked for and a capacity of 8, this is 8, so only the stated count is too
    // high. With writePastBlock it is 9, and index 8 lands just behind the block.
    const size_t n =
        fake.writePastBlock ? capacity + 1 : std::min<size_t>(fake.samplesPerBlock, capacity);
    SetBlockSampleCount(b, fake.samplesPerBlock);
    // The value names its origin: sample 2 of output 1 is 12.
    for (size_t j = 0; j < n; ++j) SetBlockSample(b, j, float(10 * i + j));
    release(output);
  }
  // Compared for equality after the outputs are released, so the stop is requested once and the
  // stopping callback finishes its own work first.
  if (fake.callbacks == fake.stopAtCallback) {
    HostFunctionNamed<HostStopExperimentFn>("StopExperiment")();
  }
  return 1;
}

int WINAPI SetupDeclaringBlockSize(HWND) {
  return HostFunctionNamed<HostDefineDllVariableFn>("DefineDllVariable")("uiGlobalBlockSize",
                                                                         &fake.blockSize, 4);
}

int WINAPI FinishDoingNothing(int) { return 1; }

char fakeShort[13] = "Fake";
char fakeLong[39] = "Fake Module Class";

// Gives each test a fresh host with the class FAKE registered and a fake in its default state.
// Tests change the fields of fake to steer the module, then read the host's record and
// fake.events.
class HostRules : public ::testing::Test {
 protected:
  void SetUp() override {
    automation::Reset();
    SimDrvReset();
    // Resets the object in place, so its address does not change. It comes before StartHost
    // because that hands the host the address of fake.running.
    fake = FakeClass{};
    StartHost({});
  }

  // A host with the fake class registered.
  static void StartHost(const simhost::HostOptions& options) {
    // In gtest a failed ASSERT leaves only the function it stands in, so on failure this returns
    // to the caller without registering the class.
    ASSERT_TRUE(simhost::Create(options));
    HostFunctionNamed<HostDefineDllVariableFn>("DefineDllVariable")("bExperimentIsRunning",
                                                                    &fake.running, 4);
    ModuleClassDescriptor d{};
    d.ClassName = "FAKE";
    // Must match the 100 bytes that FakeHandler fills at 101 and copies at 105, and the sizes that
    // the worksheet tests expect.
    d.InstanceSize = 100;
    d.ShortClassName = fakeShort;
    d.LongClassName = fakeLong;
    d.MessageHandler = FakeHandler;
    d.ProcessCallback = FakeCallback;
    HostFunctionNamed<HostRegisterModuleClassFn>("RegisterModuleClass")(&d);
  }

  void TearDown() override { simhost::Destroy(); }

  // Picks the entries with this number and keeps their order; 0 would pick the process callbacks.
  static std::vector<Event> Messages(int message) {
    std::vector<Event> picked;
    for (const Event& e : fake.events) {
      if (e.message == message) picked.push_back(e);
    }
    return picked;
  }
};

TEST_F(HostRules, RunsAnExperimentInTheHostsOrder) {
  const int a = simhost::CreateModule("FAKE", 0, 2).number;
  const int b = simhost::CreateModule("FAKE", 0, 1).number;
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 2);
  // Drops what module creation logged, so the list below starts with the experiment itself.
  fake.events.clear();
  simhost::ExperimentOptions run;
  run.cycles = 2;
  const simhost::ExperimentResult r = simhost::RunExperiment(run);
  // Message 201 goes out once per output, with the output's index in p3, so module 1 gets two and
  // module 2 one. Then each module gets 106, the two cycles call both modules in number order, and
  // 107 closes the run. The running flag is already 1 at the first 201 and still 1 at the last
  // 107.
  const std::vector<Event> expected = {
      {1, 201, 0, 1}, {1, 201, 1, 1}, {2, 201, 0, 1}, {1, 106, 0, 1}, {2, 106, 0, 1}, {1, 0, 0, 1},
      {2, 0, 0, 1},   {1, 0, 0, 1},   {2, 0, 0, 1},   {1, 107, 0, 1}, {2, 107, 0, 1},
  };
  EXPECT_EQ(fake.events, expected);
  EXPECT_EQ(r.cycles, 2u);
  EXPECT_FALSE(r.stopRequested);
  EXPECT_EQ(fake.running, 0);  // cleared after the last 107
  EXPECT_TRUE(simhost::Record().violations.empty());

  // The blocks arrive as the module filled them.
  const auto& second = simhost::Delivered(a, 1);
  // The first module makes callbacks 1 and 3, so its output 1 starts at 1 + 1 = 2 and 3 + 1 = 4.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].startTime, 2.0);
  EXPECT_EQ(second[1].startTime, 4.0);
  EXPECT_EQ(second[1].sampleDistance, 0.25);
  EXPECT_EQ(second[1].samples, (std::vector<float>{10, 11, 12}));
  EXPECT_EQ(simhost::Delivered(b, 0).size(), 2u);
}

// One way to stop a run: at a message or at a callback, with 0 for the one not used, and the
// number of process callbacks that should have run by the end.
struct StopAt {
  int message;
  int callback;
  int callbacksRun;
};
// Test names show the case, not its bytes.
void PrintTo(const StopAt& s, std::ostream* os) {
  *os << "message " << s.message << " callback " << s.callback;
}

class HostRulesStop : public HostRules, public ::testing::WithParamInterface<StopAt> {};

// Two modules over 100 cycles would make 200 callbacks, so the small expected counts show that the
// stop took effect. Stopping at callback 3 falls on module 1 in the second cycle, and module 2 is
// not called again: the count is 3, not 4. Both modules get their 107 even when the stop came at
// 201, before any 106.
TEST_P(HostRulesStop, StopExperimentEndsTheRunAndStillStopsEveryModule) {
  simhost::CreateModule("FAKE", 0, 1);
  simhost::CreateModule("FAKE", 0, 1);
  fake.stopAtMessage = GetParam().message;
  fake.stopAtCallback = GetParam().callback;
  simhost::ExperimentOptions run;
  run.cycles = 100;
  const simhost::ExperimentResult r = simhost::RunExperiment(run);
  EXPECT_TRUE(r.stopRequested);
  EXPECT_EQ(fake.callbacks, GetParam().callbacksRun);
  EXPECT_EQ(Messages(107).size(), 2u);
}

// A stop asked for while preparing or starting leaves no process callback.
INSTANTIATE_TEST_SUITE_P(Stops, HostRulesStop,
                         ::testing::Values(StopAt{0, 3, 3}, StopAt{201, 0, 0}, StopAt{106, 0, 0}));

// As a worker thread of the extension does while the host's thread goes on
// calling the host.
TEST_F(HostRules, TheTimeAndMemoryMayBeUsedFromAnotherThread) {
  simhost::CreateModule("FAKE", 0, 2);
  fake.hostFromThread = true;
  simhost::ExperimentOptions run;
  run.cycles = 200;
  simhost::RunExperiment(run);
  EXPECT_GE(fake.timeSeen, 0.0);
  // 200 from the worker's loop and 200 from the callbacks of one module over 200 cycles. An update
  // lost between the two threads would make the sum smaller.
  EXPECT_EQ(simhost::Memory().allocations, 400u);
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u);
  EXPECT_TRUE(simhost::Record().violations.empty());
}

TEST_F(HostRules, ABlockWithOutputUnavailableIsNotHandedOut) {
  const int n = simhost::CreateModule("FAKE", 0, 2).number;
  simhost::SetOutputBlockAvailable(n, 0, false);
  simhost::ExperimentOptions run;
  run.cycles = 3;
  simhost::RunExperiment(run);
  EXPECT_TRUE(simhost::Delivered(n, 0).empty());
  // Output 1 gets its block in each of the three cycles, although output 0 got none.
  EXPECT_EQ(simhost::Delivered(n, 1).size(), 3u);
}

TEST_F(HostRules, WritingPastAnOutputBlockIsCaught) {
  const int n = simhost::CreateModule("FAKE", 0, 1).number;
  // The stated count stays at 3, within the capacity of 8, so the overrun is the one rule broken.
  fake.writePastBlock = true;
  simhost::ExperimentOptions run;
  run.cycles = 1;
  simhost::RunExperiment(run);
  ASSERT_EQ(simhost::Record().violations.size(), 1u);
  EXPECT_EQ(simhost::Record().violations[0],
            "written past the output block of module " + std::to_string(n) + " output 0");
}

TEST_F(HostRules, ACountAboveTheCapacityIsCaughtAndCut) {
  const int n = simhost::CreateModule("FAKE", 0, 1).number;
  fake.samplesPerBlock = 9;  // capacity 8; the samples themselves stay inside
  fake.writePastBlock = false;
  simhost::ExperimentOptions run;
  run.cycles = 1;
  simhost::RunExperiment(run);
  ASSERT_EQ(simhost::Record().violations.size(), 1u);
  EXPECT_EQ(simhost::Record().violations[0],
            "sample count above the block capacity at module " + std::to_string(n) + " output 0");
  // The host keeps the eight samples that fit and drops the ninth that was only stated.
  EXPECT_EQ(simhost::Delivered(n, 0).at(0).samples.size(), 8u);
}

TEST_F(HostRules, AnOutputBlockHoldsWhatItsBlockSizeWordSays) {
  const int n = simhost::CreateModule("FAKE", 0, 1).number;
  // One row per block-size word: what the module states and writes, how many samples should
  // arrive, and how many rules the run breaks.
  struct Case {
    uint32_t word;
    uint16_t written;
    size_t delivered;
    size_t violations;
  };
  // Past the old fixed 4096 samples.
  // Past the 65535 samples a block can state, the block holds those: the
  // module writes no more.
  const Case cases[] = {
      {1, 1, 1, 0}, {5000, 5000, 5000, 0}, {65535, 65535, 65535, 0}, {70000, 65535, 65535, 0}};
  for (const Case& c : cases) {
    // Empties the record so that each case counts its own violations.
    simhost::ClearRecording();
    fake.blockCapacity = c.word;
    fake.samplesPerBlock = c.written;
    // Blocks are counted as a difference, so the check does not depend on what earlier cases
    // delivered to this output.
    const size_t before = simhost::Delivered(n, 0).size();
    simhost::ExperimentOptions run;
    run.cycles = 1;
    simhost::RunExperiment(run);
    const auto& delivered = simhost::Delivered(n, 0);
    ASSERT_EQ(delivered.size() - before, c.delivered ? 1u : 0u) << c.word;
    if (c.delivered) {
      EXPECT_EQ(delivered.back().samples.size(), c.delivered) << c.word;
      // On output 0 each sample equals its index, so the last one is the count less one. Even
      // 65534 is exact in a float.
      EXPECT_EQ(delivered.back().samples.back(), float(c.written - 1)) << c.word;
    }
    EXPECT_EQ(simhost::Record().violations.size(), c.violations) << c.word;
  }
}

TEST_F(HostRules, ABlockLargerThanTheHostTakesIsRefused) {
  // SetUp has already made a host with default options. It is replaced before any module exists,
  // and StartHost registers the class again with the new one.
  simhost::Destroy();
  simhost::HostOptions options;
  options.maxBlockSamples = 100;
  StartHost(options);
  const int n = simhost::CreateModule("FAKE", 0, 1).number;
  // One sample above the limit of 100, the smallest size that must be refused.
  fake.blockCapacity = 101;
  simhost::ExperimentOptions run;
  run.cycles = 1;
  simhost::RunExperiment(run);
  EXPECT_TRUE(simhost::Delivered(n, 0).empty());
  ASSERT_EQ(simhost::Record().violations.size(), 1u);
  EXPECT_EQ(simhost::Record().violations[0],
            "block size 101 of module " + std::to_string(n) +
                " output 0 is above the 100 samples a host block holds");
}

TEST_F(HostRules, InputBlocksComeFromTheSourceUntilItIsUsedUp) {
  const int n = simhost::CreateModule("FAKE", 2, 0).number;
  simhost::InputSource source;
  // 25 samples in blocks of 10 give blocks of 10, 10 and 5. At 0.5 per sample they start at 0, 10
  // × 0.5 = 5 and 20 × 0.5 = 10.
  for (int k = 0; k < 25; ++k) source.samples.push_back(float(k));
  source.blockSamples = 10;
  source.sampleDistance = 0.5;
  simhost::SetInputSource(n, 1, source);
  const auto get = HostFunctionNamed<HostGetInputBlockFn>("GetInputBlock");
  const auto release = HostFunctionNamed<HostReleaseInputBlockFn>("ReleaseInputBlock");
  ModuleRecord* record = simhost::Module(n);

  EXPECT_EQ(get(record, 0), nullptr);  // an input without a source
  std::vector<uint16_t> counts;
  std::vector<double> starts;
  std::vector<float> last;
  // Ends when the source is used up and the host answers null. Without the release at the end of
  // the body the same block would come back forever.
  while (DataBlock* b = get(record, 1)) {
    EXPECT_EQ(get(record, 1), b);  // the same block until it is released
    counts.push_back(BlockSampleCount(b));
    starts.push_back(BlockStartTime(b));
    EXPECT_EQ(BlockSampleDistance(b), 0.5);
    // Cleared for each block, so after the loop it holds the short final block alone.
    last.clear();
    for (size_t j = 0; j < BlockSampleCount(b); ++j) last.push_back(BlockSample(b, j));
    release(record, 1);
  }
  EXPECT_EQ(counts, (std::vector<uint16_t>{10, 10, 5}));
  EXPECT_EQ(starts, (std::vector<double>{0.0, 5.0, 10.0}));
  EXPECT_EQ(last, (std::vector<float>{20, 21, 22, 23, 24}));
  EXPECT_EQ(simhost::InputSamplesConsumed(n, 1), 25u);

  EXPECT_EQ(get(record, 2), nullptr);  // beyond the module's inputs
  EXPECT_EQ(release(record, 1), 0);    // nothing handed out
  // One for the input number out of range and one for the release without a block. Asking an input
  // without a source, or one that is used up, breaks no rule.
  EXPECT_EQ(simhost::Record().violations.size(), 2u);
}

TEST_F(HostRules, DeclaredValuesAreKeptCurrentOnlyWhileTheExtensionIsLoaded) {
  // The declaration has to be made from the start function, so that the host ties the variable to
  // the extension and forgets it at unload.
  ASSERT_EQ(simhost::StartLinkedExtension(SetupDeclaringBlockSize, FinishDoingNothing), 1);
  EXPECT_EQ(fake.blockSize, 10u);  // the host's value, written at the declaration
  simhost::SetGlobalBlockSize(64);
  EXPECT_EQ(fake.blockSize, 64u);
  ASSERT_EQ(simhost::UnloadExtension(), 1);
  // The storage went with the extension; the host no longer writes there.
  simhost::SetGlobalBlockSize(32);
  EXPECT_EQ(fake.blockSize, 64u);
}

TEST_F(HostRules, AccountsForMemoryAndFontsAndCatchesABadFree) {
  const auto alloc = HostFunctionNamed<HostMemAllocFn>("MemAlloc");
  const auto free = HostFunctionNamed<HostDoMemFreeFn>("DoMemFree");
  const auto makeFont =
      HostFunctionNamed<HostCreateStackedFontIndirectFn>("CreateStackedFontIndirect");
  const auto release = HostFunctionNamed<HostDeleteStackedObjectFn>("DeleteStackedObject");
  void* a = alloc(100);
  void* b = alloc(28);
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 2u);
  EXPECT_EQ(simhost::Memory().outstandingBytes, 128u);
  free(a);
  EXPECT_EQ(simhost::Memory().outstandingBytes, 28u);
  // A second free of the same pointer is reported as a broken rule and leaves the other block's
  // account untouched.
  free(a);
  EXPECT_EQ(simhost::Record().violations,
            std::vector<std::string>{"DoMemFree of a block the host did not hand out"});
  free(b);
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u);

  LOGFONTA lf{};
  lf.lfHeight = -8;
  HFONT font = makeFont(&lf);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(simhost::Memory().outstandingFonts, 1u);
  EXPECT_EQ(release(font), 1);
  EXPECT_EQ(simhost::Memory().outstandingFonts, 0u);
  EXPECT_EQ(simhost::Record().deletedObjects, std::vector<HGDIOBJ>{font});
}

TEST_F(HostRules, WritingPastAMemoryBlockBreaksARuleAtItsFreeOrAtUnload) {
  // An extension has to be started so that the unload further down can check the blocks still
  // held.
  ASSERT_EQ(simhost::StartLinkedExtension(SetupDeclaringBlockSize, FinishDoingNothing), 1);
  const auto alloc = HostFunctionNamed<HostMemAllocFn>("MemAlloc");
  const auto free = HostFunctionNamed<HostDoMemFreeFn>("DoMemFree");
  auto* filled = static_cast<uint8_t*>(alloc(12));
  auto* freed = static_cast<uint8_t*>(alloc(10));
  auto* held = static_cast<uint8_t*>(alloc(5));
  auto* empty = static_cast<uint8_t*>(alloc(0));
  ASSERT_TRUE(filled && freed && held && empty);
  std::memset(filled, 0xFF, 12);  // to its last byte: no overrun
  free(filled);
  EXPECT_TRUE(simhost::Record().violations.empty());

  // Index 10 is the first byte behind a block of 10.
  freed[10] = 0;
  free(freed);
  // Three bytes beyond the end, so the check has to cover more than the byte directly behind the
  // block.
  held[5 + 3] = 0x5A;
  // A request for 0 bytes still yields a pointer, but no byte of it may be written; even index 0
  // is an overrun.
  empty[0] = 1;
  free(empty);
  EXPECT_EQ(simhost::Record().violations,
            (std::vector<std::string>{"written past a memory block of 10 bytes (DoMemFree)",
                                      "written past a memory block of 0 bytes (DoMemFree)"}));
  ASSERT_EQ(simhost::UnloadExtension(), 1);
  // The two violations found at the frees are still in the record, so the one from the unload is
  // the last.
  EXPECT_EQ(simhost::Record().violations.back(),
            "written past a memory block of 5 bytes (held at unload)");
  // The unload reported this block but the test still holds it, so it is given back here.
  free(held);
  simhost::ClearRecording();
}

TEST_F(HostRules, ModulesAreBuiltDeletedAndRefusedAsTheHostDoes) {
  const simhost::CreatedModule created = simhost::CreateModule("FAKE", 1, 3);
  ASSERT_EQ(created.number, 1);
  ModuleRecord* r = simhost::Module(1);
  EXPECT_EQ(ModuleNumber(r), 1);
  EXPECT_EQ(ModuleInputCount(r), 1);
  EXPECT_EQ(ModuleOutputCount(r), 3);
  EXPECT_TRUE(IsWindow(ModuleWindow(r)));
  // Index 99 is the last byte of the settings, which shows that the block has its full 100 bytes.
  EXPECT_EQ(ModuleSettingsBlock(r)[99], 0x11);  // the block the module wrote at 101
  // The table "&Module" points at holds the record under its number.
  auto table = *reinterpret_cast<ModuleRecord***>(
      SendMessageA(simhost::Window(), kHostLookupVariable, 0, LPARAM("&Module")));
  // The table is indexed by the module number itself, so module 1 is at index 1.
  EXPECT_EQ(table[1], r);

  EXPECT_EQ(HostFunctionNamed<HostChangeModuleSizeFn>("ChangeModuleSize")(r, 0, 5), 1);
  EXPECT_EQ(ModuleOutputCount(r), 5);
  // FakeHandler passes 999 on to PerformDefaultAction, so the 0 is the host's answer; the
  // handler's own would be 1.
  EXPECT_EQ(simhost::SendModuleMessage(1, 999, 7, 0), 0);  // the host's default answer
  ASSERT_EQ(simhost::Record().defaultActions.size(), 1u);
  EXPECT_EQ(simhost::Record().defaultActions[0].message, 999);
  EXPECT_EQ(simhost::Record().defaultActions[0].p3, 7);

  // From here on the class answers 101 with 0, which refuses the module: CreateModule reports
  // number 0 and module 1 remains alone.
  fake.createAnswer = 0;
  EXPECT_EQ(simhost::CreateModule("FAKE").number, 0);
  EXPECT_EQ(simhost::ModuleNumbers(), std::vector<int>{1});
  EXPECT_TRUE(Messages(102).empty());  // a refused module gets no 102

  // The handle is read before the deletion, because the record must not be used afterwards.
  HWND window = ModuleWindow(r);
  EXPECT_TRUE(simhost::DeleteModule(1));
  EXPECT_EQ(Messages(102), (std::vector<Event>{{1, 102, 0, 0}}));
  EXPECT_TRUE(simhost::ModuleNumbers().empty());
  EXPECT_EQ(table[1], nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(simhost::CreateModule("NO_SUCH_CLASS").number, 0);
}

class Worksheets : public HostRules {
 protected:
  // One file per test, since ctest runs tests side by side.
  std::string path = [] {
    // The name of a parameterized test contains a slash, which would read as a directory in the
    // path, so it becomes an underscore.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return ::testing::TempDir() + "host_rules_" + name + ".txt";
  }();

  // Binary mode keeps line ends as they are, so the damage cases can search for "END\\n". The
  // temporary stream closes at the end of the statement, and the text is in the file before the
  // next load.
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  std::string Read() {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Worksheets, SaveAndLoadRebuildTheModules) {
  simhost::CreateModule("FAKE", 0, 2);
  simhost::CreateModule("FAKE", 1, 0);
  std::strcpy(ModuleName(simhost::Module(2)), "Lines");
  fake.events.clear();
  ASSERT_EQ(simhost::SaveWorksheet(path), "");
  EXPECT_EQ(Messages(104).size(), 2u);
  const std::string saved = Read();
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // name is stored in hex: 46616B65 spells "Fake".
  EXPECT_EQ(saved.rfind("VRNX-WORKSHEET 1\nMODULE 1 FAKE 0 2\nNAME 46616B65", 0), 0u);

  std::vector<simhost::MessageAnswer> restored;
  ASSERT_EQ(simhost::LoadWorksheet(path, &restored), "");
  EXPECT_EQ(Messages(102).size(), 2u);  // the open worksheet went first
  EXPECT_EQ(simhost::ModuleNumbers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(restored.size(), 2u);
  EXPECT_EQ(fake.settingsAt105, std::vector<uint8_t>(100, 0x22));  // module 2 was last
  EXPECT_STREQ(ModuleName(simhost::Module(2)), "Lines");
  EXPECT_EQ(ModuleInputCount(simhost::Module(2)), 1);
  EXPECT_EQ(ModuleOutputCount(simhost::Module(1)), 2);
  EXPECT_EQ(simhost::SettingsBlock(1), std::vector<uint8_t>(100, 0x11));
}

// Describes one edit to a saved worksheet: the first occurrence of from becomes to, and the load's
// message must begin with error.
struct Damage {
  const char* what;
  std::string from;
  std::string to;
  const char* error;
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class DamagedWorksheets : public Worksheets, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedWorksheets, AreRefusedAndLeaveTheOpenWorksheetAlone) {
  simhost::CreateModule("FAKE", 0, 1);
  ASSERT_EQ(simhost::SaveWorksheet(path), "");
  std::string text = Read();
  const size_t at = text.find(GetParam().from);
  ASSERT_NE(at, std::string::npos);
  // "<again>": the module's lines once more after its END.
  const std::string to =
      GetParam().to == "<again>" ? "END\n" + text.substr(text.find("MODULE")) : GetParam().to;
  Write(text.replace(at, GetParam().from.size(), to));
  // Forgets the messages of creating and saving. An empty list after the load then shows that the
  // file was refused before the open module was told anything.
  fake.events.clear();
  const std::string error = simhost::LoadWorksheet(path);
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
  EXPECT_TRUE(fake.events.empty());
  EXPECT_EQ(simhost::ModuleNumbers(), std::vector<int>{1});
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedWorksheets,
    ::testing::Values(Damage{"header", "WORKSHEET 1", "WORKSHEET 9", "not a worksheet"},
                      Damage{"class", "1 FAKE", "1 GONE", "line 2: class GONE is not registered"},
                      Damage{"number", "MODULE 1", "MODULE 300",
                             "line 2: module number out of range"},
                      Damage{"size", "SETTINGS 100", "SETTINGS 99",
                             "line 5: class FAKE has 100-byte settings, not 99"},
                      Damage{"bytes", " 1111", " 11ZZ", "line 5: settings bytes are damaged"},
                      Damage{"name", "NAME 46", "NAME 4", "line 3: NAME needs 13 bytes in hex"},
                      Damage{"end", "END\n", "", "file ends inside module 1"},
                      Damage{"twice", "END\n", "<again>", "module 1 appears twice"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
