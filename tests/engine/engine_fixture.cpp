/*
 * Puts the engine's globals, the simulated driver and the host's function slots into a known state
 * before a test, and checks host memory after it. The engine reaches the fakes through plain
 * function pointers, so their records live in file-level variables, guarded by mutexes or atomic.
 * TearDown ends whatever run is left before it counts blocks, since a run owns host memory until
 * it stops.
 */
#include "engine_fixture.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "host/dll_variables.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "modules/modules.h"
#include "platform/automation.h"
#include "platform/win32.h"

namespace engine_test {
namespace {

// The arming thread returns the scan buffer on failure, so the accounting
// is shared between threads.
std::mutex memoryMutex;
// A block stays in this set from allocation to its first free, so a second free no longer finds it
// and counts as unknown.
std::set<void*> liveBlocks;
int unknownFrees = 0;
int allocations = 0;
std::atomic<int> stopRequests{0};
std::atomic<double> experimentTimeS{0.0};

void* VRNX_CDECL FakeMemAlloc(uint32_t size) {
  void* block = ::operator new(size == 0 ? 1 : size);
  std::lock_guard<std::mutex> lock(memoryMutex);
  liveBlocks.insert(block);
  ++allocations;
  return block;
}

// A pointer that is not in the set, null included, is counted and never deleted, so a double free
// ends as a failed expectation and not as heap damage.
void VRNX_CDECL FakeDoMemFree(void* block) {
  std::lock_guard<std::mutex> lock(memoryMutex);
  if (liveBlocks.erase(block) == 0) {
    ++unknownFrees;
    return;
  }
  ::operator delete(block);
}

int VRNX_CDECL FakeStopExperiment() {
  ++stopRequests;
  return 1;
}

double VRNX_CDECL FakeCurrentExperimentTime(int32_t) { return experimentTimeS.load(); }

std::mutex boxMutex;
std::vector<ShownBox> boxes;
std::function<void(const ShownBox&)> boxHandler;

}  // namespace

std::string Repeated(char c, size_t n) { return std::string(n, c); }

// Tests that loop over cases call SetUp and TearDown again themselves, so every counter and record
// used here is reset explicitly.
void EngineTest::SetUp() {
  SimDrvReset();
  SimDrvUseVirtualClock(1);
  // The factor scales how long an arm calibrates. At 0 it ends without the clock moving; a test
  // that must hold the engine in Arming sets 1.0 and advances the clock itself.
  SimDrvSetTimeFactor(0.0);
  ResetEngineForTests();
  ModuleRunState = ModuleRun::Idle;
  uiGlobalBlockSize = 1;
  Host = HostApi{};
  Host.functions[kFn_MemAlloc] = reinterpret_cast<void*>(&FakeMemAlloc);
  Host.functions[kFn_DoMemFree] = reinterpret_cast<void*>(&FakeDoMemFree);
  Host.functions[kFn_StopExperiment] = reinterpret_cast<void*>(&FakeStopExperiment);
  Host.functions[kFn_CurrentExperimentTime] = reinterpret_cast<void*>(&FakeCurrentExperimentTime);
  {
    std::lock_guard<std::mutex> lock(memoryMutex);
    liveBlocks.clear();
    unknownFrees = 0;
    allocations = 0;
  }
  stopRequests = 0;
  experimentTimeS = 0.0;
  {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxes.clear();
    boxHandler = nullptr;
  }
  automation::Reset();
  // The string table is linked into this program.
  ExtensionInstance = GetModuleHandleA(nullptr);
  HostWindow = CreateWindowExA(0, "STATIC", "Host", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
  automation::SetMessageBoxHandler([](const automation::MessageBoxRecord& box) {
    ShownBox shown{box.text, box.caption, box.type, box.owner};
    // The handler is copied under the lock but called outside it, because it may call Boxes(),
    // which takes the same non-recursive mutex. The box is recorded first, so the handler finds it
    // there.
    std::function<void(const ShownBox&)> handler;
    {
      std::lock_guard<std::mutex> lock(boxMutex);
      boxes.push_back(shown);
      handler = boxHandler;
    }
    if (handler) handler(shown);
    return IDOK;
  });
}

void EngineTest::TearDown() {
  // Nothing may run on into the next test.
  if (EngineState.load() == AcquisitionState::Arming) {
    // A test that ended early may leave a calibration waiting on the virtual clock; the jump lets
    // it finish.
    SimDrvSetTimeFactor(0.0);
    SimDrvAdvanceClock(1e9);
  }
  StopAcquisition(0, ModuleKind::Analog, 0);
  automation::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(OutstandingBlocks(), 0) << "host memory not returned";
  EXPECT_EQ(UnknownFrees(), 0) << "a block freed twice or never handed out";
}

std::vector<ShownBox> EngineTest::Boxes() const {
  std::lock_guard<std::mutex> lock(boxMutex);
  return boxes;
}

void EngineTest::OnBox(std::function<void(const ShownBox&)> handler) {
  std::lock_guard<std::mutex> lock(boxMutex);
  boxHandler = std::move(handler);
}

void EngineTest::ClearBoxes() {
  automation::ClearMessageBoxes();
  std::lock_guard<std::mutex> lock(boxMutex);
  boxes.clear();
}

int64_t EngineTest::OutstandingBlocks() {
  std::lock_guard<std::mutex> lock(memoryMutex);
  return static_cast<int64_t>(liveBlocks.size());
}

int EngineTest::UnknownFrees() {
  std::lock_guard<std::mutex> lock(memoryMutex);
  return unknownFrees;
}

int EngineTest::AllocationCount() {
  std::lock_guard<std::mutex> lock(memoryMutex);
  return allocations;
}

int EngineTest::StopRequests() { return stopRequests.load(); }

void EngineTest::SetExperimentTimeS(double seconds) { experimentTimeS = seconds; }

int32_t EngineTest::BindTo(const char* name, ModuleKind kind, int32_t key) {
  SimDrvAddUnit(name, 1);
  // BindModuleToUnit may write to the name it is given, so it gets a buffer and not the literal.
  char buffer[kDeviceNameSize] = {};
  std::snprintf(buffer, sizeof buffer, "%s", name);
  int32_t unit = -1;
  EXPECT_EQ(BindModuleToUnit(&unit, kind, key, buffer, 0), key) << name;
  return unit;
}

// A failed ASSERT here leaves only this helper; the calling test goes on.
void EngineTest::Configure(float periodMs) {
  float achieved = 0.0f;
  float minimum = 0.0f;
  ASSERT_EQ(ConfigureAcquisition(0, ModuleKind::Analog, 0, periodMs, &achieved, &minimum, 0), 0);
  ASSERT_EQ(EngineState.load(), AcquisitionState::ReadyToRun);
}

// On a timeout the result is still Arming. The virtual clock is not moved here, so callers advance
// it first.
AcquisitionState EngineTest::WaitWhileArming() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (EngineState.load() == AcquisitionState::Arming &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  return EngineState.load();
}

}  // namespace engine_test
