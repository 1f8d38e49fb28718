// The driver's operations over the simulated units. Every call is logged with
// its arguments, may be answered by an armed fault, and otherwise checks its
// handle and arguments as the units' driver would.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

#include "sim/driver/sim_signals.h"
#include "sim/driver/sim_simulated_operations.h"
#include "sim/driver/sim_state.h"
#include "trace/trace_operations.h"

namespace {

// Indexes of kDriverOperations.
using Operation = vrnxtrace::OperationIndex;
using enum vrnxtrace::OperationIndex;

// Each operation's index names it in the table the log and the faults use.
constexpr bool Names(Operation operation, std::string_view name) {
  // Being constexpr, this compares the names at compile time, so a mismatch in the assertion below
  // stops the build instead of logging a call under another operation's name.
  return name == kDriverOperations[operation].name;
}
// BeginCall and FaultFires are handed these indexes below, so an entry moved or renamed in
// kDriverOperations has to be matched in the OperationIndex enumerators before this compiles
// again.
static_assert(Names(kPreOpen, "DrvPreOpen") && Names(kOpen, "DrvOpen") &&
              Names(kClose, "DrvClose") && Names(kGetDeviceCount, "DrvGetDeviceCount") &&
              Names(kGetDeviceList, "DrvGetDeviceList") && Names(kAddDevice, "DrvAddDevice") &&
              Names(kSetAcquisitionMode, "DrvSetAcquisitionMode") &&
              Names(kSetOption, "DrvSetOption") && Names(kSetScanList, "DrvSetScanList") &&
              Names(kSetStartCondition, "DrvSetStartCondition") &&
              Names(kSetRunMode, "DrvSetRunMode") && Names(kSetScanPeriod, "DrvSetScanPeriod") &&
              Names(kQuery, "DrvQuery") && Names(kSetupTransfer, "DrvSetupTransfer") &&
              Names(kStartTransfer, "DrvStartTransfer") && Names(kArm, "DrvArm") &&
              Names(kGetTransferStatus, "DrvGetTransferStatus") &&
              Names(kReadScans, "DrvReadScans") && Names(kDisarm, "DrvDisarm") &&
              Names(kStopTransfer, "DrvStopTransfer") && Names(kWriteDigital, "DrvWriteDigital") &&
              Names(kGetErrorText, "DrvGetErrorText"));

double Flag(const void* pointer) { return pointer != nullptr ? 1.0 : 0.0; }

// Sums the overhead and the entry times of the current scan list, then rounds up to a tick. One
// analog entry of duration index 7 gives 1000000 + 125000 = 1125000 ns, answered as 1130000. An
// empty list still gives the overhead, 1000000.
int64_t MinimumPeriodNs(const SimHandle& handle) {
  int64_t total = kSimDrvScanOverheadNs;
  for (const SimEntry& e : handle.scan) {
    switch (e.kind) {
      case SimEntryKind::Analog:
        // The mask keeps the index within 0..7, the size of the table, whatever other flag bits
        // are set.
        total += kSimDrvAnalogEntryNs[(e.flags >> 20) & 7];
        break;
      case SimEntryKind::DigitalPort:
        total += kSimDrvDigitalEntryNs;
        break;
      case SimEntryKind::Counter:
        total += kSimDrvCounterEntryNs;
        break;
    }
  }
  // Adding one less than a tick before the integer division rounds up and leaves a whole number of
  // ticks as it is: 1125000 + 9999 = 1134999, which divides to 113 ticks.
  return (total + kSimDrvPeriodTickNs - 1) / kSimDrvPeriodTickNs * kSimDrvPeriodTickNs;
}

// The units count as calibrating side by side, so the longest time is taken and not the sum. With
// base 1000 and 10 per entry, units with 3 and 8 analog entries need 1030 and 1080 ms, and the
// answer is 1080. DrvQuery reports this figure and DrvArm waits by it, so the two agree.
int CalibrationTimeMs(SimDriverState& state, const SimHandle& handle) {
  int longest = 0;
  for (size_t ordinal = 0; ordinal < handle.devices.size(); ++ordinal) {
    const SimUnit* unit = FindUnit(state, handle.devices[ordinal]);
    // DrvAddDevice keeps the names of missing units, so a name without a unit can turn up here. It
    // adds no time, and a handle with no known unit gets 0.
    if (unit == nullptr) continue;
    int analogEntries = 0;
    for (const SimEntry& e : handle.scan) {
      if (e.kind == SimEntryKind::Analog && e.unitOrdinal == static_cast<int>(ordinal)) {
        ++analogEntries;
      }
    }
    longest =
        std::max(longest, unit->calibrationBaseMs + unit->calibrationPerEntryMs * analogEntries);
  }
  return longest;
}

// A size set in the driver state overrides the one DrvSetupTransfer stored; 0 or less leaves the
// handle's own in force.
int BufferScans(const SimDriverState& state, const SimHandle& handle) {
  return state.bufferScans > 0 ? state.bufferScans : handle.setupScans;
}

// Scans completed by nowNs (scan k is taken at run start + k x period and is
// there once its period has passed), none after a unit of the run is gone.
int64_t ScansDue(SimDriverState& state, const SimHandle& handle, int64_t nowNs) {
  // The period is the divisor below, so a handle without one must leave here.
  if (!handle.running || handle.periodNs <= 0) return 0;
  // Capping the time at the moment a unit goes freezes the count there, so that scans completed
  // before the loss can still be read however late the reader comes.
  const int64_t endNs = std::min(nowNs, HandleUnitsGoneAtNs(state, handle));
  if (endNs <= handle.runStartNs) return 0;
  // The division drops the scan still in progress. With a period of 1250000 ns, 3000000 ns into
  // the run gives 2: scans 0 and 1 are complete, and scan 2, taken at 2500000, counts from 3750000
  // on.
  return (endNs - handle.runStartNs) / handle.periodNs;
}

// Checks the run for a lost unit and for a reader fallen behind the buffer;
// the code to answer and the scans waiting.
int TransferCondition(SimDriverState& state, SimHandle& handle, int64_t nowNs, int64_t* available) {
  *available = 0;
  // A handle that is idle, arming or disarmed answers success with nothing waiting, so polling
  // before the run starts is no error.
  if (!handle.running) return 0;
  const int64_t waiting = ScansDue(state, handle, nowNs) - handle.scansRead;
  // The lost unit is checked before the buffer, so a late reader gets the not-found code and this
  // call does not mark an overrun. The scans left over are cut to what the buffer holds.
  if (nowNs >= HandleUnitsGoneAtNs(state, handle)) {
    *available = std::clamp<int64_t>(waiting, 0, BufferScans(state, handle));
    return state.notFoundCode;
  }
  // A buffer that is exactly full is still good: with room for 100 scans, 100 waiting pass and 101
  // overrun. The flag stays set on later calls, until DrvStartTransfer or DrvStopTransfer clears
  // it.
  if (waiting > BufferScans(state, handle)) handle.overrun = true;
  if (handle.overrun) {
    *available = BufferScans(state, handle);
    return state.overrunCode;
  }
  *available = waiting;
  return 0;
}

// Walks the history, which must be in ascending time, and keeps the last change at or before
// timeNs; when there is none, the base holds. The reference points into the unit and lasts only
// until its history or base changes.
const SimOutputChange& OutputsAt(const SimUnit& unit, int64_t timeNs) {
  const SimOutputChange* current = &unit.outputBase;
  for (const SimOutputChange& change : unit.outputHistory) {
    if (change.timeNs > timeNs) break;
    current = &change;
  }
  return *current;
}

// Output changes before timeNs fold into the base: no scan before it is read again.
void ForgetOutputsBefore(SimUnit& unit, int64_t timeNs) {
  // A change exactly at timeNs is folded too, since OutputsAt counts it as in force at that time.
  // With changes at 10, 20 and 30 and timeNs 20, the one at 20 becomes the base, 10 and 20 are
  // erased and 30 stays.
  auto firstKept = std::find_if(unit.outputHistory.begin(), unit.outputHistory.end(),
                                [&](const SimOutputChange& c) { return c.timeNs > timeNs; });
  if (firstKept == unit.outputHistory.begin()) return;
  unit.outputBase = *(firstKept - 1);
  unit.outputHistory.erase(unit.outputHistory.begin(), firstKept);
}

// Looks up by the whole entry word and then by option number, the keys DrvSetOption stores under.
// It uses find and not the index operator, so asking for an option never creates one.
float EntryOption(const SimHandle& handle, int32_t entry, int option, float fallback) {
  auto options = handle.entryOptions.find(entry);
  if (options == handle.entryOptions.end()) return fallback;
  auto value = options->second.find(option);
  return value == options->second.end() ? fallback : value->second;
}

// An analog entry's value at a scan, from its unit's signals and name hash.
float AnalogValue(const std::array<SimDrvSignal, 30 * 3>& analog, uint64_t nameHash,
                  int64_t periodNs, const SimEntry& e, int64_t scanIndex) {
  // The value is worked out from the arguments alone, without the driver state. That lets
  // SimDrvPrepareScansPiece call this without the lock and DrvReadScans call it for scans that
  // were not prepared.
  const int64_t offsetNs = scanIndex * periodNs;
  // Flag 0x8 selects configuration 0 and wins over 0x1000, which selects 2; with neither set the
  // entry reads configuration 1. The numbers match those of SimDrvSetAnalogSignal.
  const int configuration = (e.flags & 0x8) != 0 ? 0 : ((e.flags & 0x1000) != 0 ? 2 : 1);
  // Three configurations lie side by side for each row: channel 2 in configuration 1 is element 4,
  // and channel 30 in configuration 2 is element 89, the last. CheckEntry holds the channel to
  // 1..30, which keeps the index inside the array.
  const SimDrvSignal& signal = analog[static_cast<size_t>((e.channel - 1) * 3 + configuration)];
  const double value = SignalValue(signal, static_cast<double>(offsetNs) / 1e9, nameHash, e.channel,
                                   configuration, scanIndex);
  double low = 0.0;
  double high = 0.0;
  AnalogLimits(e.gain, e.flags, &low, &high);  // the scan list holds only valid ones
  // The signal is clipped in double precision before it is narrowed, so a signal beyond the range
  // reads as the limit itself.
  return static_cast<float>(std::clamp(value, low, high));
}

// unit: the unit at the entry's ordinal, or null when it is not known.
float EntryValue(const SimUnit* unit, const SimHandle& handle, const SimEntry& e,
                 int64_t scanIndex) {
  if (unit == nullptr) return 0.0f;
  const int64_t offsetNs = scanIndex * handle.periodNs;
  switch (e.kind) {
    case SimEntryKind::Analog:
      return AnalogValue(unit->analog, unit->nameHash, handle.periodNs, e, scanIndex);
    case SimEntryKind::DigitalPort: {
      // Output changes carry clock times, so the run's start is added to find the outputs in force
      // when the scan was taken. The line patterns below count from the start of the run and take
      // the bare offset.
      const SimOutputChange& outputs = OutputsAt(*unit, handle.runStartNs + offsetNs);
      int port = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int line = (e.channel - 1) * 8 + bit + 1;
        const uint32_t lineMask = 1u << (line - 1);
        // A line that had been written by the time of the scan reads back its output level; one
        // not yet written reads its input pattern. The mask comes from the same change as the
        // state, so a line turns into an output from its first write on and not before.
        const int level =
            (outputs.mask & lineMask) != 0
                ? ((outputs.state & lineMask) != 0 ? 1 : 0)
                : LineLevel(unit->lines[static_cast<size_t>(line - 1)], line, scanIndex, offsetNs);
        port |= level << bit;
      }
      return static_cast<float>(port);
    }
    case SimEntryKind::Counter: {
      // Options 0 and 1 are those stored for this entry through DrvSetOption with scope 0. When
      // unset they read 8 and 0, so the bit tested in the call below is set by default.
      const int edge = static_cast<int>(EntryOption(handle, e.entry, 0, 8.0f));
      const int debounce = static_cast<int>(EntryOption(handle, e.entry, 1, 0.0f));
      return static_cast<float>(CounterValue(unit->counters[static_cast<size_t>(e.channel - 1)],
                                             e.flags & kSimCounterTypeMask, (edge & 8) != 0,
                                             debounce, scanIndex, handle.periodNs));
    }
  }
  return 0.0f;
}

// The four-iterator form of std::equal also compares the lengths, so a list that is merely the
// beginning of the other differs. The order of the entries counts, because prepared values are
// laid out in it.
bool SameEntries(const std::vector<SimEntry>& a, const std::vector<SimEntry>& b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const SimEntry& x, const SimEntry& y) {
        return x.entry == y.entry && x.gain == y.gain && x.flags == y.flags && x.kind == y.kind &&
               x.unitOrdinal == y.unitOrdinal && x.channel == y.channel;
      });
}

// The values worked out ahead for the handle's next scan, if they are still
// good; stale ones are dropped.
const SimPreparedScans* PreparedFor(SimDriverState& s, int handle, const SimHandle& h) {
  auto found = s.prepared.find(handle);
  if (found == s.prepared.end()) return nullptr;
  const SimPreparedScans& p = found->second;
  // Everything the analog values were worked out from must still be the same, and the next scan
  // must lie within the prepared ones. Values for 50 scans from scan 100 serve while scansRead is
  // 100..149; at 150 they are dropped.
  if (p.signalsVersion != s.signalsVersion || p.runStartNs != h.runStartNs ||
      p.periodNs != h.periodNs || h.scansRead < p.firstScan ||
      h.scansRead >= p.firstScan + p.scans || !SameEntries(p.scan, h.scan)) {
    s.prepared.erase(found);
    return nullptr;
  }
  // The pointer leads into s.prepared, so it holds only under the lock and until the handle's
  // element is erased or replaced.
  return &p;
}

// Classifies one scan entry; 0 or the invalid-channel code.
int CheckEntry(const SimHandle& handle, int32_t entry, int32_t gain, int32_t flags, SimEntry* out) {
  // An entry word carries the unit ordinal in its upper 16 bits and the channel in its lower 16:
  // 0x00020005 is channel 5 of ordinal 2. The unsigned shift turns a word with its top bit set
  // into a large ordinal, which the range check refuses, and not into a negative one.
  const auto ordinal = static_cast<int>(static_cast<uint32_t>(entry) >> 16);
  const int channel = entry & 0xFFFF;
  if (ordinal >= static_cast<int>(handle.devices.size())) return kDrvInvalidChannelB;
  *out = {entry, gain, flags, SimEntryKind::Analog, ordinal, channel};
  // Bit 0 parts ports and counters from analog entries. Flags of exactly 1 with gain 0 make a
  // port. A counter needs exactly one of the type bits, which type & (type - 1) tests, and no flag
  // outside those bits and bit 0.
  if ((flags & 1) != 0) {
    const int32_t type = flags & kSimCounterTypeMask;
    if (flags == 1 && gain == 0) {
      out->kind = SimEntryKind::DigitalPort;
    } else if (type != 0 && (type & (type - 1)) == 0 && (flags & ~(kSimCounterTypeMask | 1)) == 0 &&
               gain == 0) {
      out->kind = SimEntryKind::Counter;
    } else {
      return kDrvInvalidChannelA;
    }
    return channel >= 1 && channel <= 4 ? 0 : kDrvInvalidChannelA;
  }
  // This range is what lets AnalogValue index its signals without a check of its own.
  if (channel < 1 || channel > 30) return kDrvInvalidChannelA;
  double low = 0.0;
  double high = 0.0;
  // The limits themselves are thrown away; the question is whether this gain and these flags have
  // any. AnalogValue relies on the answer and ignores the result of its own call.
  return AnalogLimits(gain, flags, &low, &high) ? 0 : kDrvInvalidChannelA;
}

// The whole fixed-size slot is cleared first and at most one byte less than its size copied, so
// the name is terminated even when it is cut. The destination must have room for
// kDrvDeviceNameSize bytes.
void CopyName(char* dst, const std::string& name) {
  std::memset(dst, 0, kDrvDeviceNameSize);
  std::memcpy(dst, name.data(), std::min<size_t>(name.size(), kDrvDeviceNameSize - 1));
}

// Gives the text for codes without one of their own in errorTexts. Codes that mean the same share
// a text, and an unlisted one still tells its number: 42 becomes "Driver error 42".
std::string DefaultErrorText(int code) {
  switch (code) {
    case kSimDrvInvalidHandle:
      return "Invalid handle";
    case kDrvDeviceNotFoundA:
    case kDrvDeviceNotFoundB:
    case kDrvDeviceNotFoundC:
      return "Device not found";
    case kSimDrvInvalidArgument:
      return "Invalid argument";
    case kSimDrvNotConfigured:
      return "Acquisition not configured";
    case kDrvBufferOverrunA:
    case kDrvBufferOverrunB:
      return "Buffer overrun";
    case kSimDrvBusy:
      return "Transfer in progress";
    case kSimDrvArmAborted:
      return "Arming aborted";
    case kDrvInvalidChannelA:
    case kDrvInvalidChannelB:
      return "Invalid channel";
    case kDrvNoOutputChangeWhileScanning:
      return "Output change not supported while scanning";
    default:
      return "Driver error " + std::to_string(code);
  }
}

}  // namespace

extern "C" {

// The operations below share this frame. They take the lock, log the arguments before anything can
// fail, let an armed fault answer first, and return through FinishCall with the number BeginCall
// gave, which ties the answer to the logged call.
int VRNX_STDCALL DrvPreOpen(int zero) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kPreOpen, {double(zero)});
  return FinishCall(s, call, FaultFires(s, kPreOpen));
}

// The answer is the new handle and not an error code, so success is nonzero here, unlike in the
// other operations. A null name is logged as empty text and opens nothing.
int VRNX_STDCALL DrvOpen(const char* name) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kOpen, {Flag(name)}, name != nullptr ? name : "");
  if (const int fault = FaultFires(s, kOpen)) return FinishCall(s, call, fault);
  // Only the family's generic name opens a handle; 0 is no handle.
  if (name == nullptr || std::strcmp(name, "VRNX") != 0) return FinishCall(s, call, 0);
  // The counter moves on with each open, so closing a handle does not free its number for the next
  // one.
  const int handle = s.nextHandle++;
  s.handles[handle] = SimHandle{};
  // DrvAddDevice takes no handle and adds to this one, so units must be added before another
  // handle is opened.
  s.lastOpened = handle;
  return FinishCall(s, call, handle);
}

int VRNX_STDCALL DrvClose(int handle) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kClose, {double(handle)});
  if (const int fault = FaultFires(s, kClose)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  // The waits let the lock go, so other calls can meet the handle while it is marked as closing.
  // The pointer h must not be used after them, as a reset may have dropped the handle; the erase
  // below goes by number for that reason.
  if (s.closeWindowMs > 0) {
    h->closing = true;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(s.closeWindowMs);
    // Any notification wakes the wait early, so the loop goes by the deadline and not by the
    // number of wakes.
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
      // The cast drops fractions of a millisecond. With 0.4 ms left it gives 0, and adding 1 makes
      // that a real wait instead of a busy loop.
      const auto leftMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
      s.changed.WaitMs(lock, static_cast<int>(leftMs));
    }
  }
  // A reset meanwhile has dropped the handle already.
  s.handles.erase(handle);
  // 0 stands for no handle. An older handle that is still open does not become the last opened one
  // again.
  if (s.lastOpened == handle) s.lastOpened = 0;
  s.changed.NotifyAll();  // an arm waiting on this handle gives up
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvGetDeviceCount(int* count) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kGetDeviceCount, {Flag(count)});
  if (const int fault = FaultFires(s, kGetDeviceCount)) {
    if (count != nullptr) *count = 0;
    return FinishCall(s, call, fault);
  }
  if (count == nullptr) return FinishCall(s, call, kSimDrvInvalidArgument);
  // A fixed answer of 0 counts as one too; a negative value leads to the real count.
  if (s.deviceCountAnswer >= 0) {
    *count = s.deviceCountAnswer;
    return FinishCall(s, call, 0);
  }
  // The time is read once, so all units are judged at the same instant.
  const int64_t now = NowNs(s);
  *count = static_cast<int>(std::count_if(s.units.begin(), s.units.end(),
                                          [&](const SimUnit& u) { return UnitAttached(u, now); }));
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvGetDeviceList(char* names, int* count) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  // The capacity is logged as the number the caller brought in, and it must be read here because
  // *count is overwritten below.
  const int64_t call =
      BeginCall(s, kGetDeviceList, {Flag(names), count != nullptr ? double(*count) : 0.0});
  if (const int fault = FaultFires(s, kGetDeviceList)) {
    if (count != nullptr) *count = 0;
    return FinishCall(s, call, fault);
  }
  if (names == nullptr || count == nullptr) return FinishCall(s, call, kSimDrvInvalidArgument);
  // 0 or less, or a driver that does not honour it: unbounded.
  const int capacity = s.deviceListHonoursCapacity ? *count : 0;
  const int64_t now = NowNs(s);
  int written = 0;
  for (const SimUnit& unit : s.units) {
    // With capacity 2 and three attached units, the first two are written and *count becomes 2. A
    // capacity of 0 sets no bound, so the caller's buffer must then hold a slot for each attached
    // unit.
    if (capacity > 0 && written >= capacity) break;
    if (!UnitAttached(unit, now)) continue;
    CopyName(names + static_cast<size_t>(written) * kDrvDeviceNameSize, unit.name);
    ++written;
  }
  *count = written;
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvAddDevice(const char* deviceName) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call =
      BeginCall(s, kAddDevice, {Flag(deviceName)}, deviceName != nullptr ? deviceName : "");
  if (const int fault = FaultFires(s, kAddDevice)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, s.lastOpened);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (deviceName == nullptr || h->transferStarted) {
    return FinishCall(s, call, deviceName == nullptr ? kSimDrvInvalidArgument : kSimDrvBusy);
  }
  // The name is cut at the length CopyName can write, and the duplicate check below compares the
  // cut name.
  const std::string name(deviceName, strnlen(deviceName, kDrvDeviceNameSize - 1));
  if (static_cast<int>(h->devices.size()) >= kSimMaxUnitsPerHandle ||
      std::find(h->devices.begin(), h->devices.end(), name) != h->devices.end()) {
    return FinishCall(s, call, kSimDrvInvalidArgument);
  }
  // A missing unit still takes its ordinal, so the caller's numbering holds;
  // arming then answers that it is not found.
  h->devices.push_back(name);
  const SimUnit* unit = FindUnit(s, name);
  // The name stays in the list although the answer is an error, so adding it a second time meets
  // the duplicate check and answers invalid argument.
  if (unit == nullptr || !UnitAttached(*unit, NowNs(s))) return FinishCall(s, call, s.notFoundCode);
  return FinishCall(s, call, 0);
}

// The two modes go into the log and nowhere else; no later operation depends on them. The call
// still answers busy once a transfer has started, as the other settings do.
int VRNX_STDCALL DrvSetAcquisitionMode(int handle, int mode, int subMode) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call =
      BeginCall(s, kSetAcquisitionMode, {double(handle), double(mode), double(subMode)});
  if (const int fault = FaultFires(s, kSetAcquisitionMode)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  return FinishCall(s, call, h->transferStarted ? kSimDrvBusy : 0);
}

int VRNX_STDCALL DrvSetOption(int handle, int target, int scope, int option, float value) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call =
      BeginCall(s, kSetOption,
                {double(handle), double(target), double(scope), double(option), double(value)});
  if (const int fault = FaultFires(s, kSetOption)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (h->transferStarted) return FinishCall(s, call, kSimDrvBusy);
  // Scope 1 with target 1 sets an option of the handle as a whole. With scope 0, target is a scan
  // entry word, whose upper half must name a unit already added, so DrvAddDevice comes first.
  // Setting an option again replaces its value.
  if (scope == 1 && target == 1) {
    h->options[option] = value;
  } else if (scope == 0) {
    // Options of a scan entry may come before the scan list itself.
    if ((static_cast<uint32_t>(target) >> 16) >= h->devices.size()) {
      return FinishCall(s, call, kDrvInvalidChannelB);
    }
    h->entryOptions[target][option] = value;
  } else {
    return FinishCall(s, call, kSimDrvInvalidArgument);
  }
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvSetScanList(int handle, const int32_t* entries, const int32_t* gains,
                                const int32_t* flags, int count) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(
      s, kSetScanList, {double(handle), Flag(entries), Flag(gains), Flag(flags), double(count)});
  // A count of 0 is valid even with null arrays and empties the list, after which DrvStartTransfer
  // answers that nothing is configured.
  const bool arraysValid =
      count >= 0 && count <= kSimMaxScanEntries &&
      (count == 0 || (entries != nullptr && gains != nullptr && flags != nullptr));
  // The arrays are logged before the fault check, so the log shows what was asked even when a
  // fault answers. Arrays that failed the check above are not read at all.
  if (arraysValid) {
    SimLoggedCall* logged = LoggedCall(s, call);
    const int32_t* lists[] = {entries, gains, flags};
    for (size_t i = 0; i < 3 && logged != nullptr && count > 0; ++i) {
      logged->arrays[i].assign(lists[i], lists[i] + count);
    }
  }
  if (const int fault = FaultFires(s, kSetScanList)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (h->transferStarted) return FinishCall(s, call, kSimDrvBusy);
  if (!arraysValid) return FinishCall(s, call, kSimDrvInvalidArgument);
  // The new list is built apart and moved in once all its entries have passed, so a bad entry in
  // the middle leaves no half-changed list.
  std::vector<SimEntry> scan(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (const int bad =
            CheckEntry(*h, entries[i], gains[i], flags[i], &scan[static_cast<size_t>(i)])) {
      return FinishCall(s, call, bad);  // the list stays as it was
    }
  }
  // The period is not worked out again here. The minimum for the new list takes effect with the
  // next DrvSetScanPeriod, so the list has to be set first.
  h->scan = std::move(scan);
  return FinishCall(s, call, AnswerAfterWork(s, kSetScanList));
}

int VRNX_STDCALL DrvSetStartCondition(int handle, int* c1, int* c2, int* c3, int* c4, int* c5,
                                      int* c6, int* c7, int mode, const char* slope) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  int* cells[] = {c1, c2, c3, c4, c5, c6, c7};
  const bool cellsValid =
      std::none_of(std::begin(cells), std::end(cells), [](int* c) { return c == nullptr; });
  // The handle, seven cells, mode and slope make ten arguments, which is exactly what SimDrvCall's
  // args array holds.
  std::vector<double> args{double(handle)};
  for (int* cell : cells) args.push_back(Flag(cell));
  args.push_back(double(mode));
  args.push_back(Flag(slope));
  const int64_t call =
      BeginCall(s, kSetStartCondition, std::move(args), slope != nullptr ? slope : "");
  // The cells are read for the log only when none of the seven is null. They are not written back,
  // and nothing about the condition is kept on the handle.
  if (cellsValid) {
    if (SimLoggedCall* logged = LoggedCall(s, call)) {
      for (int* cell : cells) logged->arrays[SIMDRV_ARRAY_ENTRIES].push_back(*cell);
    }
  }
  if (const int fault = FaultFires(s, kSetStartCondition)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (!cellsValid || slope == nullptr) return FinishCall(s, call, kSimDrvInvalidArgument);
  return FinishCall(s, call, h->transferStarted ? kSimDrvBusy : 0);
}

int VRNX_STDCALL DrvSetRunMode(int handle, int mode, int a, int b) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call =
      BeginCall(s, kSetRunMode, {double(handle), double(mode), double(a), double(b)});
  if (const int fault = FaultFires(s, kSetRunMode)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  return FinishCall(s, call, h->transferStarted ? kSimDrvBusy : 0);
}

int VRNX_STDCALL DrvSetScanPeriod(int handle, int a, int b, float period, float* achieved) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(
      s, kSetScanPeriod, {double(handle), double(a), double(b), double(period), Flag(achieved)});
  if (const int fault = FaultFires(s, kSetScanPeriod)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (achieved == nullptr) return FinishCall(s, call, kSimDrvInvalidArgument);
  if (h->transferStarted) return FinishCall(s, call, kSimDrvBusy);
  if (NowNs(s) >= HandleUnitsGoneAtNs(s, *h)) return FinishCall(s, call, s.notFoundCode);
  // The nearest whole tick, no shorter than the scan list needs; anything
  // that is not a positive number asks for the shortest.
  const int64_t minimum = MinimumPeriodNs(*h);
  int64_t answer = minimum;
  // Infinity and NaN fail the first test, zero and negative numbers the second, and all of them
  // keep the minimum.
  if (std::isfinite(period) && period > 0.0f) {
    // A request for 1234567 ns is 123.4567 ticks and becomes 123, or 1230000 ns.
    const double ticks = std::round(static_cast<double>(period) / kSimDrvPeriodTickNs);
    // The cap of 360000000 ticks is applied while the value is still a double, because a huge
    // float would not fit the integer it is cast to.
    answer = static_cast<int64_t>(
                 std::min(ticks, double(kSimDrvMaximumPeriodNs / kSimDrvPeriodTickNs))) *
             kSimDrvPeriodTickNs;
    answer = std::max(answer, minimum);
  }
  // The run paces by exactly the period the caller was told.
  *achieved = static_cast<float>(answer);
  // A float cannot hold every large whole number, so the period is read back from the answer.
  // 30001 ticks are 300010000 ns, but the nearest float is 300009984, and the run uses that
  // figure; otherwise reader and driver would drift apart over many scans.
  h->periodNs = static_cast<int64_t>(*achieved);
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvQuery(int handle, int what, int item, int* value) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call =
      BeginCall(s, kQuery, {double(handle), double(what), double(item), Flag(value)});
  if (const int fault = FaultFires(s, kQuery)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  // The calibration time is the one item this answers. It comes in milliseconds for the scan list
  // as it stands, without the time factor that DrvArm applies to its wait.
  if (value == nullptr || what != 1 || item != 50)
    return FinishCall(s, call, kSimDrvInvalidArgument);
  *value = CalibrationTimeMs(s, *h);
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvSetupTransfer(int handle, int a, int scans, int flags) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call =
      BeginCall(s, kSetupTransfer, {double(handle), double(a), double(scans), double(flags)});
  if (const int fault = FaultFires(s, kSetupTransfer)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (h->transferStarted) return FinishCall(s, call, kSimDrvBusy);
  if (scans <= 0) return FinishCall(s, call, kSimDrvInvalidArgument);
  // BufferScans uses this size while the driver state sets none of its own.
  h->setupScans = scans;
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvStartTransfer(int handle) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kStartTransfer, {double(handle)});
  if (const int fault = FaultFires(s, kStartTransfer)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (h->transferStarted) return FinishCall(s, call, kSimDrvBusy);
  // Needs a scan list and a period, so DrvSetScanList and DrvSetScanPeriod must both have
  // succeeded before.
  if (h->scan.empty() || h->periodNs <= 0) return FinishCall(s, call, kSimDrvNotConfigured);
  // From here on the settings answer busy, but no scans are taken yet: running stays false until
  // DrvArm has finished.
  h->transferStarted = true;
  h->running = false;
  h->overrun = false;
  h->scansRead = 0;
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvArm(int handle) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kArm, {double(handle)});
  if (const int fault = FaultFires(s, kArm)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (!h->transferStarted) return FinishCall(s, call, kSimDrvNotConfigured);
  if (h->arming || h->running) return FinishCall(s, call, kSimDrvBusy);
  if (NowNs(s) >= HandleUnitsGoneAtNs(s, *h)) return FinishCall(s, call, s.notFoundCode);

  // Calibration: the lock is let go while waiting, so the other thread can
  // poll the status and write outputs meanwhile.
  const double waitMs = CalibrationTimeMs(s, *h) * std::max(0.0, s.timeFactor);
  // The wait turns from milliseconds into nanoseconds: 1080 ms at factor 0.5 is 540 ms, or
  // 540000000 ns. A factor of 0 or less ends the calibration at once.
  const int64_t armedAtNs = NowNs(s) + static_cast<int64_t>(std::llround(waitMs * 1e6));
  // Kept to notice a reset during the wait. The handle number alone would not tell, as the same
  // number could belong to a handle opened after the reset.
  const uint64_t generation = s.generation;
  h->arming = true;
  h->armedAtNs = armedAtNs;
  h->abortArm = false;
  int result = 0;
  if (armedAtNs > NowNs(s)) {
    // The notification lets a thread that is waiting for an arm to begin see the new count.
    ++s.armsWaiting;
    s.changed.NotifyAll();
    for (;;) {
      // Other calls may erase the handle while the lock is let go, so it is looked up afresh after
      // each wait. The abort is tested before the clock, so a disarm wins even when the
      // calibration time has passed as well.
      h = FindHandle(s, handle);
      if (s.generation != generation || h == nullptr || h->abortArm) {
        result = kSimDrvArmAborted;
        break;
      }
      const int64_t now = NowNs(s);
      if (now >= armedAtNs) break;
      // Real time says nothing about the virtual clock, so this wait has no timeout and ends by
      // notification alone.
      if (s.virtualClock) {
        s.changed.Wait(lock);
      } else {
        // Rounded up so that the last fraction of a millisecond is still waited for, and held to a
        // second at a time: 2.4 ms left waits 3, and 5000 ms left waits 1000 and looks again.
        s.changed.WaitMs(
            lock, static_cast<int>(std::min<int64_t>((armedAtNs - now) / 1000000 + 1, 1000)));
      }
    }
    --s.armsWaiting;
  }
  // The loop may have ended because the handle is gone. If it is still there, arming must be
  // cleared even after an abort, or the next DrvArm would answer busy.
  h = FindHandle(s, handle);
  if (s.generation != generation || h == nullptr) return FinishCall(s, call, kSimDrvArmAborted);
  h->arming = false;
  // A unit that goes during the calibration keeps the run from starting, though it was there when
  // the call began.
  if (result == 0 && armedAtNs >= HandleUnitsGoneAtNs(s, *h)) result = s.notFoundCode;
  if (result == 0) {
    h->running = true;
    // On the virtual clock the run starts exactly when calibration ends.
    h->runStartNs = s.virtualClock ? armedAtNs : NowNs(s);
    h->scansRead = 0;
    // Scan 0 is taken at the run's start, so writes up to then matter only through the state they
    // left.
    for (const std::string& name : h->devices) {
      if (SimUnit* unit = FindUnit(s, name)) ForgetOutputsBefore(*unit, h->runStartNs);
    }
  }
  return FinishCall(s, call, result);
}

int VRNX_STDCALL DrvGetTransferStatus(int handle, int* status, int* available) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call =
      BeginCall(s, kGetTransferStatus, {double(handle), Flag(status), Flag(available)});
  if (const int fault = FaultFires(s, kGetTransferStatus)) {
    if (status != nullptr) *status = 0;
    if (available != nullptr) *available = 0;
    return FinishCall(s, call, fault);
  }
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (status == nullptr || available == nullptr) return FinishCall(s, call, kSimDrvInvalidArgument);
  int64_t waiting = 0;
  // This may mark an overrun, so it has to come before the status word is put together. Both
  // outputs are filled in even when the result is an error, which lets the caller see how many
  // scans remain after a unit is lost.
  const int result = TransferCondition(s, *h, NowNs(s), &waiting);
  *available = static_cast<int>(waiting);
  *status = (h->transferStarted ? kSimDrvStatusTransferStarted : 0) |
            (h->arming ? kSimDrvStatusArming : 0) | (h->running ? kSimDrvStatusRunning : 0) |
            (h->overrun ? kSimDrvStatusOverrun : 0);
  return FinishCall(s, call, result);
}

int VRNX_STDCALL DrvReadScans(int handle, float* buffer, int scans, int bytesPerValue, int* read) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call =
      BeginCall(s, kReadScans,
                {double(handle), Flag(buffer), double(scans), double(bytesPerValue), Flag(read)});
  // Cleared before the first way out, so a call that fails reports no scans.
  if (read != nullptr) *read = 0;
  if (const int fault = FaultFires(s, kReadScans)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  // Values are written as floats, so 4 bytes is the one size accepted. The buffer must hold scans
  // times the number of entries.
  if (read == nullptr || bytesPerValue != 4 || scans < 0 || (scans > 0 && buffer == nullptr)) {
    return FinishCall(s, call, kSimDrvInvalidArgument);
  }
  if (!h->transferStarted) return FinishCall(s, call, kSimDrvNotConfigured);
  int64_t waiting = 0;
  const int condition = TransferCondition(s, *h, NowNs(s), &waiting);
  // Scans taken before a unit went are still good; after an overrun nothing is.
  if (h->overrun) return FinishCall(s, call, condition);
  // Takes what is there and does not wait for more; fewer scans than asked for, even none, is a
  // success.
  const int64_t count = std::min<int64_t>(scans, waiting);
  const size_t length = h->scan.size();
  std::vector<const SimUnit*> units;
  // Looked up once for the whole read and kept in ordinal order, with null for a missing unit, so
  // that an entry's ordinal is its index here.
  for (const std::string& name : h->devices) units.push_back(FindUnit(s, name));
  const SimPreparedScans* ready = PreparedFor(s, handle, *h);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t scanIndex = h->scansRead + i;
    // Prepared values may cover just part of the read. With 50 prepared from scan 100, a read of
    // 60 scans from there copies the first 50 and works out the other 10.
    const bool prepared = ready != nullptr && scanIndex >= ready->firstScan &&
                          scanIndex < ready->firstScan + ready->scans;
    const float* known =
        prepared ? ready->values.data() + static_cast<size_t>(scanIndex - ready->firstScan) * length
                 : nullptr;
    // Prepared rows hold good values for analog entries alone. A port depends on outputs that may
    // be written after the preparation, so ports and counters are worked out here at each read.
    for (size_t p = 0; p < length; ++p) {
      const SimEntry& e = h->scan[p];
      buffer[static_cast<size_t>(i) * length + p] =
          known != nullptr && e.kind == SimEntryKind::Analog
              ? known[p]
              : EntryValue(units[static_cast<size_t>(e.unitOrdinal)], *h, e, scanIndex);
    }
  }
  h->scansRead += count;
  // The prepared values go once they are used up, and ready points to nothing from then on.
  if (ready != nullptr && h->scansRead >= ready->firstScan + ready->scans) s.prepared.erase(handle);
  *read = static_cast<int>(count);
  // This is when the next unread scan is taken. Changes up to that moment fold into the base,
  // where OutputsAt still finds them for that scan.
  const int64_t readUpToNs = h->runStartNs + h->scansRead * h->periodNs;
  for (const std::string& name : h->devices) {
    if (SimUnit* unit = FindUnit(s, name)) ForgetOutputsBefore(*unit, readUpToNs);
  }
  // A lost unit is not reported here: the scans from before the loss are delivered with 0, and
  // DrvGetTransferStatus gives the not-found code.
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvDisarm(int handle) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kDisarm, {double(handle)});
  if (const int fault = FaultFires(s, kDisarm)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  // The transfer stays started, so DrvArm can begin a new run without DrvStartTransfer. Scans not
  // yet read are lost to the reader, since TransferCondition reports none while nothing runs.
  h->running = false;
  // Set only when a DrvArm is under way; the notification wakes that call, which finds the flag
  // and answers that it was aborted.
  h->abortArm = h->arming;
  s.changed.NotifyAll();
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvStopTransfer(int handle) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kStopTransfer, {double(handle)});
  if (const int fault = FaultFires(s, kStopTransfer)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  // Unlike DrvDisarm this ends the transfer itself, so settings are accepted again and the next
  // run needs DrvStartTransfer. Stopping a handle that was never started also answers 0.
  h->transferStarted = false;
  h->running = false;
  h->overrun = false;
  h->abortArm = h->arming;
  s.changed.NotifyAll();
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvWriteDigital(int handle, int what, int port, int unitOrdinal, int zero,
                                 int bits, int mask) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kWriteDigital,
                                 {double(handle), double(what), double(port), double(unitOrdinal),
                                  double(zero), double(bits), double(mask)});
  if (const int fault = FaultFires(s, kWriteDigital)) return FinishCall(s, call, fault);
  SimHandle* h = FindHandle(s, handle);
  if (h == nullptr) return FinishCall(s, call, kSimDrvInvalidHandle);
  if (what != 12 || (mask & ~0xFF) != 0) return FinishCall(s, call, kSimDrvInvalidArgument);
  // Ports count from 0 here, while the port entries of a scan list count from 1.
  if (port < 0 || port > 3) return FinishCall(s, call, kDrvInvalidChannelA);
  if (unitOrdinal < 0 || unitOrdinal >= static_cast<int>(h->devices.size())) {
    return FinishCall(s, call, kDrvInvalidChannelB);
  }
  const int64_t now = NowNs(s);
  SimUnit* unit = FindUnit(s, h->devices[static_cast<size_t>(unitOrdinal)]);
  if (unit == nullptr || !UnitAttached(*unit, now)) return FinishCall(s, call, s.notFoundCode);
  if (s.rejectWritesWhileScanning && h->transferStarted) {
    return FinishCall(s, call, kDrvNoOutputChangeWhileScanning);
  }
  // Port 1 with bits 0x05 and mask 0x0F gives a port mask of 0x0F00 and sets those four lines to
  // 0x0500. Lines outside the mask keep their level, and bits outside it are dropped.
  const int shift = port * 8;
  const uint32_t portMask = static_cast<uint32_t>(mask) << shift;
  unit->outputState =
      (unit->outputState & ~portMask) | ((static_cast<uint32_t>(bits) << shift) & portMask);
  // The mask only gathers lines here, so one that was written once keeps reading as an output.
  unit->outputMask |= portMask;
  // The time is kept with the change because scans are worked out when they are read: a scan taken
  // before this write but read after it must still show the old level.
  unit->outputHistory.push_back({now, unit->outputState, unit->outputMask});
  if (!h->running) ForgetOutputsBefore(*unit, now);  // only a run reads back in time
  return FinishCall(s, call, 0);
}

int VRNX_STDCALL DrvGetErrorText(int code, char* text) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t call = BeginCall(s, kGetErrorText, {double(code), Flag(text)});
  if (const int fault = FaultFires(s, kGetErrorText)) {
    if (text != nullptr) text[0] = '\0';
    return FinishCall(s, call, fault);
  }
  if (text == nullptr) return FinishCall(s, call, kSimDrvInvalidArgument);
  // A text set for the code wins over the default. Either is cut to leave room for the terminator,
  // and the caller's buffer must hold kDrvErrorTextSize bytes.
  auto custom = s.errorTexts.find(code);
  const std::string message =
      custom != s.errorTexts.end() ? custom->second : DefaultErrorText(code);
  const size_t length = std::min<size_t>(message.size(), kDrvErrorTextSize - 1);
  std::memcpy(text, message.data(), length);
  text[length] = '\0';
  return FinishCall(s, call, 0);
}

int SimDrvPrepareScans(int scans, int ahead) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  // Drops whatever an earlier round left unfinished, so the piece numbers start from 0 again.
  s.preparing.clear();
  s.pieces.clear();
  // Values of handles closed since are never read.
  std::erase_if(s.prepared, [&](const auto& p) { return !s.handles.contains(p.first); });
  const int64_t now = NowNs(s);
  for (const auto& [number, h] : s.handles) {
    if (!h.transferStarted || !h.running || h.overrun || h.closing) continue;
    // The scans waiting, or the next ones when too few are: a scan's values
    // do not depend on when it is read. Short of them, as many again as
    // asked ahead, so that the work comes in a few large pieces.
    const int64_t due = ScansDue(s, h, now) - h.scansRead;
    // With 20 scans due, 100 asked for and a buffer of 5000, 100 are needed. If the values ready
    // reach that far the handle is skipped; if not, an ahead of 1000 has 1000 worked out at once.
    const int64_t needed = std::min<int64_t>(std::max<int64_t>(due, scans), BufferScans(s, h));
    if (needed <= 0) continue;
    const SimPreparedScans* ready = PreparedFor(s, number, h);
    if (ready != nullptr && ready->firstScan + ready->scans >= h.scansRead + needed) continue;
    const int64_t waiting =
        std::min<int64_t>(std::max<int64_t>({due, scans, ahead}), BufferScans(s, h));
    // DrvReadScans takes nothing but analog values from the prepared ones, so a list without any
    // gives no work. This also keeps an empty list from reaching the division by its size below.
    if (std::none_of(h.scan.begin(), h.scan.end(),
                     [](const SimEntry& e) { return e.kind == SimEntryKind::Analog; })) {
      continue;
    }
    // The job gets its own copy of the scan list and signals, so the pieces can run without the
    // lock. The version, start and period go along for PreparedFor to tell later whether the copy
    // still matches.
    SimPreparedScans p;
    p.handle = number;
    p.signalsVersion = s.signalsVersion;
    p.runStartNs = h.runStartNs;
    p.periodNs = h.periodNs;
    p.scan = h.scan;
    // A missing unit still gets a place, marked as not known, so that the ordinals of the entries
    // fit this list as well.
    for (const std::string& name : h.devices) {
      SimPreparedUnit u;
      if (const SimUnit* unit = FindUnit(s, name)) {
        u.known = true;
        u.nameHash = unit->nameHash;
        u.analog = unit->analog;
      }
      p.units.push_back(u);
    }
    p.firstScan = h.scansRead;
    p.scans = waiting;
    // Sized in full before any piece runs, so the pieces write to separate ranges and the storage
    // never moves under them.
    p.values.assign(static_cast<size_t>(waiting) * h.scan.size(), 0.0f);
    // Pieces of about a thousand values: enough to be worth a thread.
    const int64_t step = std::max<int64_t>(1, 1024 / static_cast<int64_t>(h.scan.size()));
    // With 8 entries a piece is 128 scans, so 1000 scans make 8 pieces, the last of 104.
    for (int64_t first = 0; first < waiting; first += step) {
      // The current size of preparing is the index this job gets when it is appended below, so the
      // pieces must be listed before that. Their first scan counts from the start of the job and
      // not of the run.
      s.pieces.push_back({s.preparing.size(), first, std::min(step, waiting - first)});
    }
    s.preparing.push_back(std::move(p));
  }
  return static_cast<int>(s.pieces.size());
}

void SimDrvPrepareScansPiece(int piece) {
  // No lock: each piece writes only its own values, and the lists stay as
  // SimDrvPrepareScans left them until SimDrvPrepareScansDone.
  SimDriverState& s = SimState();
  if (piece < 0 || static_cast<size_t>(piece) >= s.pieces.size()) return;
  const SimPreparePiece& k = s.pieces[static_cast<size_t>(piece)];
  SimPreparedScans& p = s.preparing[k.job];
  const size_t length = p.scan.size();
  for (int64_t i = k.firstScan; i < k.firstScan + k.scans; ++i) {
    // The row is placed by the scan's position within the job, while the value itself needs its
    // index in the run, p.firstScan + i.
    float* row = p.values.data() + static_cast<size_t>(i) * length;
    for (size_t e = 0; e < length; ++e) {
      const SimEntry& entry = p.scan[e];
      // Ports and counters keep the 0 they were filled with, which DrvReadScans never copies.
      if (entry.kind != SimEntryKind::Analog) continue;
      const auto ordinal = static_cast<size_t>(entry.unitOrdinal);
      const bool known = ordinal < p.units.size() && p.units[ordinal].known;
      row[e] = known ? AnalogValue(p.units[ordinal].analog, p.units[ordinal].nameHash, p.periodNs,
                                   entry, p.firstScan + i)
                     : 0.0f;
    }
  }
}

void SimDrvPrepareScansDone(void) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  for (SimPreparedScans& p : s.preparing) {
    const int handle = p.handle;
    // Replaces whatever was prepared for the handle before. Nothing is checked here: PreparedFor
    // tests the values when they are next wanted, and those of a handle closed meanwhile go with
    // the next SimDrvPrepareScans.
    s.prepared[handle] = std::move(p);
  }
  s.preparing.clear();
  s.pieces.clear();
}

}  // extern "C"
