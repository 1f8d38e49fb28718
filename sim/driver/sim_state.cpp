/*
 * Builds and resets the one state object the simulated driver shares, and gives driver calls their
 * clock, lookups, log and faults. A call is logged by BeginCall, whose sequence number later finds
 * the entry again for FinishCall. Faults share the operation index with the log's name table and
 * are asked for either before the work or after it. Apart from SimState, the functions declared in
 * the header rely on the caller holding the state's mutex.
 */
#include "sim/driver/sim_state.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "driver/driver_api.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// Operation indices are used on both this table and state.faults without bounds checks, so the
// sizes must agree.
static_assert(std::size(kDriverOperations) == kSimOperationCount);

namespace {

int64_t RealNowNs() {
#if defined(_WIN32)
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  // The product is taken in double because a 10 MHz counter times 1e9 would overflow int64_t after
  // about 15 minutes.
  return static_cast<int64_t>(static_cast<double>(counter.QuadPart) * 1e9 /
                              static_cast<double>(frequency.QuadPart));
#else
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

}  // namespace

SimDriverState& SimState() {
  static SimDriverState* state = [] {
    auto* fresh = new SimDriverState;  // lives as long as the library
    ResetSimState(*fresh);
    return fresh;
  }();
  return *state;
}

void ResetSimState(SimDriverState& state) {
  state.units.clear();
  state.handles.clear();
  state.lastOpened = 0;
  state.virtualClock = false;
  state.virtualNowNs = 0;
  state.realEpochNs = RealNowNs();
  state.timeFactor = 1.0;
  // Waiting arms compare this with the value they started with, so it must change before NotifyAll
  // wakes them. armsWaiting is not reset, as each waiter takes itself off the count.
  ++state.generation;
  state.bufferScans = 0;
  state.overrunCode = 44;
  state.notFoundCode = 100;
  state.rejectWritesWhileScanning = false;
  state.deviceListHonoursCapacity = true;
  state.deviceCountAnswer = -1;
  state.closeWindowMs = 0;
  state.callsOnClosingHandle = 0;
  state.faults = {};
  state.errorTexts.clear();
  state.log.clear();
  ++state.signalsVersion;
  state.preparing.clear();
  state.pieces.clear();
  state.prepared.clear();
  state.changed.NotifyAll();
}

int64_t NowNs(const SimDriverState& state) {
  return state.virtualClock ? state.virtualNowNs : RealNowNs() - state.realEpochNs;
}

SimUnit* FindUnit(SimDriverState& state, const std::string& name) {
  for (SimUnit& unit : state.units) {
    if (unit.name == name) return &unit;
  }
  return nullptr;
}

bool UnitAttached(const SimUnit& unit, int64_t nowNs) { return nowNs < unit.goneAtNs; }

int64_t HandleUnitsGoneAtNs(SimDriverState& state, const SimHandle& handle) {
  // A handle without devices keeps kSimNever; one unknown name pulls the minimum down to the
  // lowest int64_t.
  int64_t goneAt = kSimNever;
  for (const std::string& name : handle.devices) {
    const SimUnit* unit = FindUnit(state, name);
    goneAt =
        std::min(goneAt, unit != nullptr ? unit->goneAtNs : std::numeric_limits<int64_t>::min());
  }
  return goneAt;
}

SimHandle* FindHandle(SimDriverState& state, int handle) {
  auto found = state.handles.find(handle);
  if (found == state.handles.end()) return nullptr;
  if (found->second.closing) ++state.callsOnClosingHandle;
  return &found->second;
}

int OperationIndex(const char* operation) {
  if (operation == nullptr) return -1;
  for (size_t i = 0; i < kSimOperationCount; ++i) {
    if (std::strcmp(kDriverOperations[i].name, operation) == 0) return static_cast<int>(i);
  }
  return -1;
}

int64_t BeginCall(SimDriverState& state, int operation, std::vector<double> args,
                  std::string text) {
  // Dropping only from the front keeps sequence numbers contiguous, which LoggedCall's index
  // arithmetic needs.
  if (state.log.size() >= kSimCallLogLimit) state.log.pop_front();
  SimLoggedCall call;
  call.sequence = state.nextSequence++;
  call.operation = kDriverOperations[static_cast<size_t>(operation)].name;
  call.args = std::move(args);
  call.text = std::move(text);
  state.log.push_back(std::move(call));
  return state.log.back().sequence;
}

SimLoggedCall* LoggedCall(SimDriverState& state, int64_t sequence) {
  if (state.log.empty()) return nullptr;
  // With 5 at the front, sequence 7 is index 2. Entries dropped or cleared by a reset give a
  // negative index, since numbering continues across resets.
  const int64_t index = sequence - state.log.front().sequence;
  if (index < 0 || index >= static_cast<int64_t>(state.log.size())) return nullptr;
  return &state.log[static_cast<size_t>(index)];
}

int FinishCall(SimDriverState& state, int64_t sequence, int result) {
  if (SimLoggedCall* call = LoggedCall(state, sequence)) call->result = result;
  return result;
}

namespace {

int Fires(SimFault& fault) {
  if (!fault.active) return 0;
  // With callsLeft 3, two calls pass and the third fires. A persistent fault stays at 1 and fires
  // from then on.
  if (fault.callsLeft > 1) {
    --fault.callsLeft;
    return 0;
  }
  if (!fault.persistent) fault.active = false;
  return fault.code;
}

}  // namespace

int FaultFires(SimDriverState& state, int operation) {
  SimFault& fault = state.faults[static_cast<size_t>(operation)];
  // An after-work fault is not counted down here, so a call asking both functions uses up one
  // count.
  return fault.afterWork ? 0 : Fires(fault);
}

int AnswerAfterWork(SimDriverState& state, int operation) {
  SimFault& fault = state.faults[static_cast<size_t>(operation)];
  return fault.afterWork ? Fires(fault) : 0;
}
