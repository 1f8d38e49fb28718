// The control API: setting up the simulated units and reading back what the
// driver was asked.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/driver/sim_driver_control.h"
#include "sim/driver/sim_signals.h"
#include "sim/driver/sim_state.h"
#include "sim/driver/sim_trace.h"

namespace {

// The null check here lets the setters below answer -1 for a null name instead of handing it to
// FindUnit. The pointer leads into the shared state, so call this with the mutex held and drop the
// result before releasing it.
SimUnit* UnitNamed(SimDriverState& s, const char* name) {
  return name != nullptr ? FindUnit(s, name) : nullptr;
}

}  // namespace

extern "C" {

// The trace modes are ended before the mutex is taken, so EndTraceModes does not run with this
// function's lock held.
void SimDrvReset(void) {
  EndTraceModes();
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  ResetSimState(s);
}

// Returns -1 and adds nothing for a null name, a name already present, or one of 64 or more
// characters; 63 is the longest accepted.
int SimDrvAddUnit(const char* name, int attached) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  if (name == nullptr || std::strlen(name) >= 64 || FindUnit(s, name) != nullptr) return -1;
  SimUnit unit;
  unit.name = name;
  unit.nameHash = HashUnitName(unit.name);
  // Presence is stored as the time at which the unit goes. A unit added unattached gets the
  // earliest possible time, so it is already gone at whatever the clock reads, until
  // SimDrvAttachUnit sets kSimNever.
  unit.goneAtNs = attached != 0 ? kSimNever : std::numeric_limits<int64_t>::min();
  s.units.push_back(std::move(unit));
  // The version goes up when a unit is added or removed or an analog signal is set. The line
  // pattern and counter setters leave it alone.
  ++s.signalsVersion;
  return 0;
}

int SimDrvRemoveUnit(const char* name) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  auto found = std::find_if(s.units.begin(), s.units.end(),
                            [&](const SimUnit& u) { return name != nullptr && u.name == name; });
  if (found == s.units.end()) return -1;
  s.units.erase(found);
  ++s.signalsVersion;
  return 0;
}

int SimDrvAttachUnit(const char* name) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  SimUnit* unit = UnitNamed(s, name);
  if (unit == nullptr) return -1;
  unit->goneAtNs = kSimNever;
  return 0;
}

int SimDrvDetachUnit(const char* name) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  SimUnit* unit = UnitNamed(s, name);
  if (unit == nullptr) return -1;
  // The minimum keeps an earlier departure. At 8 ms, a unit that went at 5 ms stays gone since 5
  // ms, while one due to go at 20 ms goes now.
  unit->goneAtNs = std::min(unit->goneAtNs, NowNs(s));
  return 0;
}

// Replaces whatever departure time the unit had, and the time may already have passed. NaN and
// infinities are refused because llround has no meaningful result for them. 2.5 ms is stored as
// 2500000 ns.
int SimDrvUnplugUnitAt(const char* name, double timeMs) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  SimUnit* unit = UnitNamed(s, name);
  if (unit == nullptr || !std::isfinite(timeMs)) return -1;
  unit->goneAtNs = static_cast<int64_t>(std::llround(timeMs * 1e6));
  return 0;
}

int SimDrvSetAnalogSignal(const char* unit, int row, int configuration,
                          const SimDrvSignal* signal) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  SimUnit* u = UnitNamed(s, unit);
  if (u == nullptr || signal == nullptr || row < 1 || row > 30 || configuration < 0 ||
      configuration > 2) {
    return -1;
  }
  // Three configurations lie side by side for each row, and rows count from 1: row 2 with
  // configuration 1 is element 4, and row 30 with configuration 2 is element 89, the last one
  // reachable.
  u->analog[static_cast<size_t>((row - 1) * 3 + configuration)] = *signal;
  ++s.signalsVersion;
  return 0;
}

int SimDrvSetLinePattern(const char* unit, int line, const SimDrvLinePattern* pattern) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  SimUnit* u = UnitNamed(s, unit);
  if (u == nullptr || pattern == nullptr || line < 1 || line > 32) return -1;
  u->lines[static_cast<size_t>(line - 1)] = *pattern;
  return 0;
}

int SimDrvSetCounterInput(const char* unit, int counter, const SimDrvCounterInput* input) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  SimUnit* u = UnitNamed(s, unit);
  if (u == nullptr || input == nullptr || counter < 1 || counter > 4) return -1;
  u->counters[static_cast<size_t>(counter - 1)] = *input;
  return 0;
}

// Works from the arguments alone, without the state or its lock. The limits go through locals so
// that either output may be null, and neither is written when the call returns -1.
int SimDrvAnalogLimits(int32_t gainCode, int32_t flags, double* low, double* high) {
  double l = 0.0;
  double h = 0.0;
  if (!AnalogLimits(gainCode, flags, &l, &h)) return -1;
  if (low != nullptr) *low = l;
  if (high != nullptr) *high = h;
  return 0;
}

int SimDrvSetCalibrationTime(const char* unit, int baseMs, int perAnalogEntryMs) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  SimUnit* u = UnitNamed(s, unit);
  if (u == nullptr || baseMs < 0 || perAnalogEntryMs < 0) return -1;
  u->calibrationBaseMs = baseMs;
  u->calibrationPerEntryMs = perAnalogEntryMs;
  return 0;
}

void SimDrvSetTimeFactor(double factor) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  // Zero, negative and non-finite factors are all stored as 0.
  s.timeFactor = std::isfinite(factor) && factor > 0.0 ? factor : 0.0;
}

void SimDrvUseVirtualClock(int on) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.virtualClock = on != 0;
  // Waiters are woken because the clock they measure against may just have changed.
  s.changed.NotifyAll();
}

// Does nothing unless the virtual clock is on. Steps of zero or less are ignored, so the virtual
// time cannot be moved back from here.
void SimDrvAdvanceClock(double ms) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  if (!s.virtualClock || !std::isfinite(ms) || ms <= 0.0) return;
  s.virtualNowNs += static_cast<int64_t>(std::llround(ms * 1e6));
  s.changed.NotifyAll();
}

void SimDrvAdvanceClockToMs(double timeMs) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  if (!s.virtualClock || !std::isfinite(timeMs)) return;
  const int64_t target = static_cast<int64_t>(std::llround(timeMs * 1e6));
  // A target already reached changes nothing and wakes nobody.
  if (target <= s.virtualNowNs) return;
  s.virtualNowNs = target;
  s.changed.NotifyAll();
}

// The earliest arming end among the replay and the arming handles, or -1 when nothing waits for
// arming or no end is set. With handles ending at 40 and 25 ms and no replay, the answer is 25.
double SimDrvCalibrationEndMs(void) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  if (s.armsWaiting == 0) return -1.0;
  int64_t end = s.replayArmedAtNs;
  for (const auto& [number, h] : s.handles) {
    if (h.arming) end = std::min(end, h.armedAtNs);
  }
  return end == kSimNever ? -1.0 : static_cast<double>(end) / 1e6;
}

// The soonest time after now at which an arming ends, a running handle's unit goes, or a block of
// scans is complete; -1 if there is none. A virtual clock can be moved straight to it with
// SimDrvAdvanceClockToMs.
double SimDrvNextTransferEventMs(int blockScans) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t now = NowNs(s);
  int64_t next = s.replayArmedAtNs > now ? s.replayArmedAtNs : kSimNever;
  for (const auto& [number, h] : s.handles) {
    if (h.arming && h.armedAtNs > now) next = std::min(next, h.armedAtNs);
    // This test follows the arming one so that a handle not yet running still contributes its
    // arming end.
    if (!h.running || h.periodNs <= 0) continue;
    const int64_t gone = HandleUnitsGoneAtNs(s, h);
    if (gone <= now) continue;
    next = std::min(next, gone);
    // In double: scans times an hour's period passes what 64 bits hold.
    const double period = static_cast<double>(h.periodNs);
    const double start = static_cast<double>(h.runStartNs);
    // When the block after the scans already read is full. With a start of 0, a 10 ms period, 20
    // scans read and blocks of 5, that is 250 ms. A block size below 1 counts as 1.
    double due = start + static_cast<double>(h.scansRead + std::max(blockScans, 1)) * period;
    if (due <= static_cast<double>(now)) {
      // The block is already complete, so the next scan boundary strictly after now is taken
      // instead: at 267 ms with a 10 ms period that is 270, and at exactly 270 it is 280.
      due = start + (std::floor((static_cast<double>(now) - start) / period) + 1.0) * period;
    }
    // Compared as doubles first, so a due time too large for 64 bits is never converted.
    if (due < static_cast<double>(next)) next = static_cast<int64_t>(due);
  }
  return next == kSimNever ? -1.0 : static_cast<double>(next) / 1e6;
}

double SimDrvNowMs(void) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  return static_cast<double>(NowNs(s)) / 1e6;
}

int SimDrvWaitForArming(int timeoutMs) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  // Real time, in short steps: only a bound against a caller that never arms.
  for (int waitedMs = 0; s.armsWaiting == 0; waitedMs += 10) {
    // The bound is checked before each step: a timeout of 25 allows three steps and gives up at
    // 30, and one of 0 only looks at the present state.
    if (waitedMs >= timeoutMs) return 0;
    s.changed.WaitMs(lock, 10);
  }
  return 1;
}

void SimDrvSetBufferScans(int scans) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.bufferScans = std::max(0, scans);
}

void SimDrvSetOverrunCode(int code) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.overrunCode = code;
}

void SimDrvSetNotFoundCode(int code) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.notFoundCode = code;
}

void SimDrvSetRejectWritesWhileScanning(int on) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.rejectWritesWhileScanning = on != 0;
}

int SimDrvSetFault(const char* operation, int nthCall, int code, int persistent) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int index = OperationIndex(operation);
  if (index < 0 || nthCall < 1 || code == 0) return -1;
  // Each operation has one fault slot, so this replaces an earlier fault, including one set by
  // SimDrvSetAnswerAfterWork. Calls count from 1, and code 0 is refused.
  s.faults[static_cast<size_t>(index)] = {true, nthCall, code, persistent != 0};
  return 0;
}

int SimDrvSetAnswerAfterWork(const char* operation, int nthCall, int code) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  // Only the scan list answers after its work so far.
  const int index = OperationIndex(operation);
  if (index != vrnxtrace::kSetScanList || nthCall < 1 || code == 0) return -1;
  // Uses the same slot as SimDrvSetFault; the last member marks the after-work kind, which is not
  // persistent here.
  s.faults[static_cast<size_t>(index)] = {true, nthCall, code, false, true};
  return 0;
}

void SimDrvClearFaults(void) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.faults = {};
}

void SimDrvSetErrorText(int code, const char* text) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  // Null removes the entry for the code, whereas an empty string is stored as its text.
  if (text == nullptr) {
    s.errorTexts.erase(code);
  } else {
    s.errorTexts[code] = text;
  }
}

int SimDrvCallCount(void) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  return static_cast<int>(s.log.size());
}

int SimDrvGetCall(int index, SimDrvCall* call) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  if (call == nullptr || index < 0 || index >= static_cast<int>(s.log.size())) return -1;
  const SimLoggedCall& logged = s.log[static_cast<size_t>(index)];
  *call = SimDrvCall{};
  // copy adds no terminator. Leaving the last byte of the freshly reset record untouched ends the
  // text, and longer texts are cut.
  logged.operation.copy(call->operation, sizeof call->operation - 1);
  // Counts the arguments copied, which is fewer than were logged when the record has no room for
  // them all.
  call->argCount = static_cast<int>(std::min(logged.args.size(), std::size(call->args)));
  std::copy_n(logged.args.begin(), call->argCount, call->args);
  logged.text.copy(call->text, sizeof call->text - 1);
  // Length of array 0 only; SimDrvGetCallArray returns the lengths of arrays 1 and 2.
  call->arrayLength = static_cast<int>(logged.arrays[0].size());
  call->result = logged.result;
  return 0;
}

int SimDrvGetCallArray(int index, int which, int32_t* values, int capacity) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  if (index < 0 || index >= static_cast<int>(s.log.size()) || which < 0 || which > 2) return -1;
  const std::vector<int32_t>& array =
      s.log[static_cast<size_t>(index)].arrays[static_cast<size_t>(which)];
  // The full length is returned whatever was copied, so a caller can ask with null values first,
  // then pass a buffer of that size.
  if (values != nullptr && capacity > 0) {
    std::copy_n(array.begin(), std::min(array.size(), static_cast<size_t>(capacity)), values);
  }
  return static_cast<int>(array.size());
}

void SimDrvClearCallLog(void) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.log.clear();
}

void SimDrvSetDeviceListHonoursCapacity(int on) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.deviceListHonoursCapacity = on != 0;
}

void SimDrvSetDeviceCountAnswer(int count) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  // Every negative count is stored as -1, while 0 stays a real answer.
  s.deviceCountAnswer = count < 0 ? -1 : count;
}

void SimDrvSetCloseWindow(int windowMs) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  s.closeWindowMs = windowMs > 0 ? windowMs : 0;
}

int SimDrvCallsOnClosingHandle(void) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  return s.callsOnClosingHandle;
}

int SimDrvOpenHandleCount(void) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  return static_cast<int>(s.handles.size());
}

int SimDrvGetDigitalOutputs(const char* unit, uint32_t* state, uint32_t* mask) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const SimUnit* u = UnitNamed(s, unit);
  if (u == nullptr) return -1;
  if (state != nullptr) *state = u->outputState;
  if (mask != nullptr) *mask = u->outputMask;
  return 0;
}

}  // extern "C"
