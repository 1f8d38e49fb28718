// Record mode: the simulated driver keeps every call with what its units
// answered, in the trace format the tracing library writes, so native tests
// can record a run and replay it without Windows.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>

#include "sim/driver/sim_state.h"
#include "sim/driver/sim_trace.h"
#include "sim/driver/sim_trace_control.h"

namespace {

using namespace vrnxtrace;

// The whole trace grows in memory until the recording stops. This mutex is separate from the
// driver state's, and the code here never holds both at once.
struct Recording {
  SimMutex mutex;
  std::vector<uint8_t> bytes;
  bool keepScans = false;
  uint64_t startUs = 0;
  std::map<int, int> scanLengths;  // per handle, from its last accepted scan list
};

std::atomic<bool> gRecording{false};
std::atomic<uint32_t> gThreadsSeen{0};

Recording& R() {
  static Recording* recording = new Recording;  // lives as long as the library
  return *recording;
}

uint64_t ClockNowUs() {
  SimDriverState& s = SimState();
  SimLock lock(s.mutex);
  // Clamped at zero before the unsigned cast, which would turn a negative time into a huge one.
  return static_cast<uint64_t>(std::max<int64_t>(NowNs(s), 0) / 1000);
}

}  // namespace

uint32_t CallingThread() {
  // Drawn once on a thread's first call and kept across recordings. Numbering starts at 1, which
  // leaves 0 free for the replay to mean no thread yet.
  thread_local uint32_t id = ++gThreadsSeen;
  return id;
}

uint64_t DriverClockUs() {
  const uint64_t now = ClockNowUs();
  Recording& r = R();
  SimLock lock(r.mutex);
  // A reset can set the clock back behind the recording's start; that reads as 0 instead of
  // wrapping.
  return now >= r.startUs ? now - r.startUs : 0;
}

bool RecordingActive() { return gRecording.load(); }

void RecordCall(vrnxtrace::OperationIndex index, std::span<const ArgSlot> args, TraceCall& call,
                int result) {
  // Read before the lock is taken, because DriverClockUs locks the same non-recursive mutex.
  const uint64_t endUs = DriverClockUs();
  call.durationUs = static_cast<uint32_t>(endUs >= call.timeUs ? endUs - call.timeUs : 0);
  call.result = result;
  Recording& r = R();
  SimLock lock(r.mutex);
  // Checked again under the lock: the recording may have stopped since the caller looked, and
  // nothing may be appended after that.
  if (!gRecording.load()) return;
  const int handle = static_cast<int>(args[0].word);
  if (index == kSetScanList && result == 0) r.scanLengths[handle] = static_cast<int>(args[4].word);
  const auto length = r.scanLengths.find(handle);
  // A read's length comes from the last scan list accepted on its handle during this recording, or
  // is 0 without one.
  const int scanLength = index == kReadScans && length != r.scanLengths.end() ? length->second : 0;
  CaptureOutputs(Operations()[index], args, call, scanLength, r.keepScans);
  AppendCall(r.bytes, call);
}

void EndTraceModes() {
  {
    Recording& r = R();
    SimLock lock(r.mutex);
    gRecording.store(false);
    r.bytes.clear();
  }
  // Called after the block has released the recording's lock, as it takes the replay's own.
  SimDrvStopReplay();
}

extern "C" {

void SimDrvStartRecording(int keepScans) {
  const uint64_t now = ClockNowUs();
  Recording& r = R();
  SimLock lock(r.mutex);
  r.bytes.clear();
  r.scanLengths.clear();
  r.keepScans = keepScans != 0;
  r.startUs = now;
  TraceHeader header;
  header.flags = r.keepScans ? kFlagScanDataKept : 0;
  header.source = TraceSource::SimulatedDriver;
  header.startUnixUs =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
  AppendHeader(r.bytes, header);
  // Set last, so calls are appended only behind a complete header.
  gRecording.store(true);
}

void SimDrvRecordNote(const char* key, const char* value, size_t valueSize) {
  Recording& r = R();
  SimLock lock(r.mutex);
  if (!gRecording.load() || key == nullptr) return;
  AppendNote(r.bytes, {key, value != nullptr ? std::string(value, valueSize) : std::string()});
}

int SimDrvStopRecording(const char* path) {
  Recording& r = R();
  SimLock lock(r.mutex);
  // The exchange ends the recording even when the path is null or the file cannot be opened; a
  // second stop returns -1.
  if (!gRecording.exchange(false) || path == nullptr) return -1;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return -1;
  const bool whole = std::fwrite(r.bytes.data(), 1, r.bytes.size(), file) == r.bytes.size();
  // Buffered bytes may fail to reach the disk only at closing, so that result counts too.
  const bool closed = std::fclose(file) == 0;
  r.bytes.clear();
  return whole && closed ? 0 : -1;
}

}  // extern "C"
