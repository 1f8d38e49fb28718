// Replay mode: every driver call is answered from a trace, in order, instead
// of by the simulated units.
//
// Calls fall into streams that may interleave differently from one run to
// the next: the calls of the first thread, those of any other thread (the
// arming thread), and on each the digital writes, which follow the host's
// clock rather than the units'. Within a stream a call must ask what the
// trace's next call asked. A status poll the trace does not have (the host
// polled more often) repeats the last answer. The first other difference
// ends the replay.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "sim/driver/sim_state.h"
#include "sim/driver/sim_trace.h"
#include "sim/driver/sim_trace_control.h"

namespace {

using namespace vrnxtrace;

constexpr int kStreamCount = 4;
constexpr char kEndedText[] = "Replay ended: a call differs from the trace";

struct Replay {
  SimMutex mutex;
  bool diverged = false;
  Trace trace;
  std::vector<uint8_t> answered;
  uint32_t recordedMainThread = 0;
  uint32_t liveMainThread = 0;
  std::array<size_t, kStreamCount> cursor{};
  std::array<int, kStreamCount> lastAnswered{};
  int liveCalls = 0;
  int callsAnswered = 0;
  std::map<int, int> scanLengths;    // per live handle, from its accepted scan list
  std::vector<std::string> devices;  // added to the handle opened last, by unit ordinal
  int calibrationMs = 0;             // the driver's last answer to the calibration query
  int64_t originNs = 0;              // the driver's clock when the replay began
  SimDrvReplayReport report{};
};

std::atomic<bool> gReplaying{false};

Replay& P() {
  static Replay* replay = new Replay;  // lives as long as the library
  return *replay;
}

int StreamOf(bool firstThread, uint16_t ordinal) {
  return (firstThread ? 0 : 2) + (ordinal == kOrdinalWriteDigital ? 1 : 0);
}

int RecordedStream(const Replay& r, size_t i) {
  const TraceCall& c = r.trace.calls[i];
  return StreamOf(c.threadId == r.recordedMainThread, c.ordinal);
}

// The trace's next unanswered call of the stream, or the number of calls.
size_t NextIn(Replay& r, int stream) {
  size_t& at = r.cursor[static_cast<size_t>(stream)];
  const size_t n = r.trace.calls.size();
  while (at < n && (r.answered[at] != 0 || RecordedStream(r, at) != stream)) ++at;
  return at;
}

void CopyText(char* dst, size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

// The side effects of an answered call that later calls depend on.
void Follow(Replay& r, vrnxtrace::OperationIndex index, std::span<const ArgSlot> args,
            const TraceCall& c) {
  const int handle = static_cast<int>(args[0].word);
  switch (index) {
    case kOpen:
      if (c.result != 0) r.devices.clear();
      break;
    case kAddDevice:
      if (const TracePart* name = FindPart(c, PartTag::InText))
        r.devices.push_back(PartText(*name));
      break;
    case kQuery:
      if (const TracePart* value = FindPart(c, PartTag::OutWords); value && c.result == 0) {
        r.calibrationMs = std::max<int32_t>(0, static_cast<int32_t>(WordAt(*value, 0)));
      }
      break;
    case kSetScanList:
      if (c.result == 0) r.scanLengths[handle] = static_cast<int>(args[4].word);
      break;
    case kWriteDigital: {
      // The unit's lines as the write left them, for whoever reads them back.
      const int port = static_cast<int>(args[2].word);
      const auto ordinal = static_cast<size_t>(args[3].word);
      if (c.result != 0 || port < 0 || port > 3 || ordinal >= r.devices.size()) break;
      SimDriverState& s = SimState();
      SimLock lock(s.mutex);
      if (SimUnit* unit = FindUnit(s, r.devices[ordinal])) {
        const uint32_t portMask = (args[6].word & 0xFFu) << (port * 8);
        unit->outputState =
            (unit->outputState & ~portMask) | ((args[5].word << (port * 8)) & portMask);
        unit->outputMask |= portMask;
      }
      break;
    }
    default:
      break;
  }
}

// A recorded arm took its time calibrating: so does its replay, on the
// driver's clock, where the host can see it waiting.
void WaitForCalibration(uint32_t durationUs) {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  const int64_t start = NowNs(s);
  const int64_t armedAtNs = start + static_cast<int64_t>(durationUs) * 1000;
  if (armedAtNs <= start) return;
  const uint64_t generation = s.generation;
  ++s.armsWaiting;
  s.replayArmedAtNs = armedAtNs;
  s.changed.NotifyAll();
  while (s.generation == generation && NowNs(s) < armedAtNs) {
    if (s.virtualClock) {
      s.changed.Wait(lock);
    } else {
      s.changed.WaitMs(
          lock, static_cast<int>(std::min<int64_t>((armedAtNs - NowNs(s)) / 1000000 + 1, 1000)));
    }
  }
  --s.armsWaiting;
  s.replayArmedAtNs = kSimNever;
}

// How long a replayed arm calibrates. The simulated driver's trace has the
// time on the clock the host runs on; the tracing library's has real time,
// and a host on a simulated clock may have let the real arm end sooner than
// the calibration the driver stated: that is the least it takes.
uint32_t ArmDurationUs(const Replay& r, const TraceCall& arm) {
  if (r.trace.header.source == TraceSource::SimulatedDriver || arm.result != 0) {
    return arm.durationUs;
  }
  return std::max<uint32_t>(arm.durationUs, static_cast<uint32_t>(r.calibrationMs) * 1000u);
}

int AnswerEnded(vrnxtrace::OperationIndex index, std::span<const ArgSlot> args) {
  if (index == kGetErrorText && args[1].pointer != nullptr) {
    std::memcpy(args[1].pointer, kEndedText, sizeof kEndedText);
    return 0;
  }
  return kSimDrvReplayEnded;
}

}  // namespace

bool ReplayActive() { return gReplaying.load(); }

int ReplayCall(vrnxtrace::OperationIndex index, std::span<const ArgSlot> args) {
  const OperationSignature& op = Operations()[index];
  uint32_t armDurationUs = 0;
  int result = 0;
  {
    Replay& r = P();
    SimLock lock(r.mutex);
    if (!gReplaying.load()) return kSimDrvReplayEnded;
    ++r.liveCalls;
    if (r.diverged) return AnswerEnded(index, args);
    const uint32_t thread = CallingThread();
    if (r.liveMainThread == 0) r.liveMainThread = thread;
    const int stream = StreamOf(thread == r.liveMainThread, op.ordinal);
    const size_t next = NextIn(r, stream);
    const size_t n = r.trace.calls.size();
    const int last = r.lastAnswered[static_cast<size_t>(stream)];
    const int handle = static_cast<int>(args[0].word);
    const auto length = r.scanLengths.find(handle);
    const int scanLength = length != r.scanLengths.end() ? length->second : 0;
    std::string difference = next < n ? DifferenceFrom(op, args, r.trace.calls[next]) : "";
    if (next < n && difference.empty()) {
      const TraceCall& c = r.trace.calls[next];
      r.answered[next] = 1;
      r.lastAnswered[static_cast<size_t>(stream)] = static_cast<int>(next);
      ++r.callsAnswered;
      HandOutOutputs(op, args, c, scanLength);
      Follow(r, index, args, c);
      if (index == kArm) armDurationUs = ArmDurationUs(r, c);
      result = c.result;
    } else if (index == kGetTransferStatus && last >= 0 &&
               r.trace.calls[size_t(last)].ordinal == op.ordinal &&
               DifferenceFrom(op, args, r.trace.calls[size_t(last)]).empty() &&
               (next == n || r.trace.calls[next].ordinal != op.ordinal)) {
      HandOutOutputs(op, args, r.trace.calls[size_t(last)], scanLength);
      return r.trace.calls[size_t(last)].result;
    } else {
      TraceCall live;
      CaptureInputs(op, args, live);
      r.diverged = true;
      r.report.diverged = 1;
      r.report.callIndex = r.liveCalls;
      r.report.traceIndex = next < n ? static_cast<int>(next) + 1 : 0;
      CopyText(r.report.call, sizeof r.report.call, DescribeRequest(live));
      CopyText(r.report.traced, sizeof r.report.traced,
               next < n ? DescribeCall(r.trace.calls[next])
                        : std::string("none: the trace has no further call on this thread"));
      CopyText(r.report.difference, sizeof r.report.difference,
               next < n ? difference : std::string("the trace ends before it"));
      return AnswerEnded(index, args);
    }
  }
  if (armDurationUs > 0) WaitForCalibration(armDurationUs);
  return result;
}

extern "C" {

int SimDrvStartReplay(const uint8_t* bytes, size_t size, char* error, int errorSize) {
  TraceReadResult read = ReadTrace(std::span<const uint8_t>(bytes, bytes != nullptr ? size : 0));
  if (!read.trace) {
    if (error != nullptr && errorSize > 0) {
      std::snprintf(error, static_cast<size_t>(errorSize), "offset %zu: expected %s",
                    read.errorOffset, read.error.c_str());
    }
    return -1;
  }
  int64_t originNs = 0;
  {
    SimDriverState& s = SimState();
    SimLock lock(s.mutex);
    originNs = NowNs(s);
  }
  Replay& r = P();
  SimLock lock(r.mutex);
  r.trace = std::move(*read.trace);
  r.originNs = originNs;
  r.calibrationMs = 0;
  r.answered.assign(r.trace.calls.size(), 0);
  r.recordedMainThread = r.trace.calls.empty() ? 0 : r.trace.calls.front().threadId;
  r.liveMainThread = 0;
  r.cursor.fill(0);
  r.lastAnswered.fill(-1);
  r.liveCalls = 0;
  r.callsAnswered = 0;
  r.diverged = false;
  r.scanLengths.clear();
  r.devices.clear();
  r.report = {};
  r.report.active = 1;
  gReplaying.store(true);
  return 0;
}

void SimDrvStopReplay(void) {
  Replay& r = P();
  SimLock lock(r.mutex);
  gReplaying.store(false);
  r.report.active = 0;
}

void SimDrvGetReplayReport(SimDrvReplayReport* report) {
  if (report == nullptr) return;
  Replay& r = P();
  SimLock lock(r.mutex);
  *report = r.report;
  report->callsAnswered = r.callsAnswered;
}

double SimDrvReplayNextCallMs(void) {
  Replay& r = P();
  SimLock lock(r.mutex);
  if (!gReplaying.load() || r.diverged) return -1.0;
  const size_t next = NextIn(r, 0);
  if (next >= r.trace.calls.size()) return -1.0;
  return static_cast<double>(r.originNs + static_cast<int64_t>(r.trace.calls[next].timeUs) * 1000) /
         1e6;
}

int SimDrvReplayRunEnded(void) {
  Replay& r = P();
  SimLock lock(r.mutex);
  if (!gReplaying.load()) return 0;
  if (r.diverged) return 1;
  const size_t next = NextIn(r, 0);
  if (next >= r.trace.calls.size()) return 1;
  const uint16_t ordinal = r.trace.calls[next].ordinal;
  return ordinal == kOrdinalDisarm || ordinal == kOrdinalStopTransfer || ordinal == kOrdinalClose
             ? 1
             : 0;
}

}  // extern "C"
