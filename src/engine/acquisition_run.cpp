// Running the configured acquisition: the start with its arming thread, the
// hand-out of one block of scans per host cycle, and the stop.
#include <cmath>
#include <cstdint>

#include "driver/driver_api.h"
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/module_run.h"
#include "host/host_api.h"
#include "platform/win32.h"

std::atomic<int32_t> StartTimeMs{0};
std::atomic<float*> ScanBuffer{nullptr};
int32_t LeadModuleKey = 0;
int32_t LastFetchCount = 0;
// Reads of the current block the driver refused one after the other (host
// thread only), and how many end the run.
static uint32_t ReadsRefusedInARow = 0;
constexpr uint32_t kReadsRefusedBeforeTheRunEnds = 3;
int32_t RunBlockSize = 0;
bool RunConfigurationStale = false;
uint32_t RunNumber = 0;
uint32_t BlocksFetched = 0;
uint32_t RunFirstBlock = 0;

namespace {

std::atomic_flag HandleInUse = ATOMIC_FLAG_INIT;
// The arming thread of the latest start, kept so that unloading can wait for
// it: its code lives in this library. Host thread only.
HANDLE ArmingThreadHandle = nullptr;

constexpr int kTransferMode = 0;
constexpr int kTransferScans = 10000;
constexpr int kTransferFlags = 15;
constexpr DWORD kArmingPollMs = 100;
constexpr int kBytesPerValue = 4;
// The host's allocator takes a 32-bit size; keep well inside it.
constexpr int64_t kMaxScanBufferBytes = INT32_MAX;

int32_t Fail(int32_t pending, int32_t result) {
  PendingError.store(pending, std::memory_order_relaxed);
  PublishState(AcquisitionState::Failed);
  return result;
}

// Bytes of BlockSize scans of ScanLength floats; 0 when that is empty,
// negative or too large to allocate.
uint32_t ScanBufferBytes() {
  const int64_t scans = Acquisition.BlockSize;
  const int64_t length = ScanLength;
  if (scans <= 0 || length <= 0) return 0;
  const int64_t bytes = scans * length * kBytesPerValue;
  if (bytes > kMaxScanBufferBytes) return 0;
  return static_cast<uint32_t>(bytes);
}

// Waits for the thread of an earlier run, which has published its last state
// and may only be on its way out.
void ForgetArmingThread() {
  if (ArmingThreadHandle == nullptr) return;
  WaitForSingleObject(ArmingThreadHandle, INFINITE);
  CloseHandle(ArmingThreadHandle);
  ArmingThreadHandle = nullptr;
}

}  // namespace

// Sleep(1) rather than a bare spin: the holder may be the arming thread at
// the lowest priority, which a spinning host thread must let run.
HandleUseLock::HandleUseLock() {
  while (HandleInUse.test_and_set(std::memory_order_acquire)) Sleep(1);
}
HandleUseLock::~HandleUseLock() { HandleInUse.clear(std::memory_order_release); }

// The handle comes as the thread's parameter, so the thread reads nothing
// that the host thread may write while it runs.
DWORD WINAPI ArmingThread(LPVOID parameter) {
  const int handle = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
  const int r = Driver.Arm(handle);
  if (r == 0) {
    StartTimeMs.store(static_cast<int32_t>(std::ceil(HostCurrentExperimentTime() * 1000.0)),
                      std::memory_order_relaxed);
    PublishState(AcquisitionState::Running);
    return 0;
  }
  PendingError.store(TranslateDriverCode(r, DriverCodeContext::ArmOrConfigure),
                     std::memory_order_relaxed);
  const HandleUseLock handleUse;
  ReleaseRun(handle);
  PublishState(AcquisitionState::Failed);
  return 0;
}

void ReleaseRun(int32_t handle) {
  Driver.Disarm(handle);
  Driver.StopTransfer(handle);
  if (float* buffer = ScanBuffer.exchange(nullptr, std::memory_order_acq_rel)) {
    HostDoMemFree(buffer);
  }
  Driver.Close(handle);
  AcquisitionHandleOpen.store(false, std::memory_order_release);
}

int StartAcquisition(int32_t, ModuleKind, int32_t key, float** bufferOut) {
  const AcquisitionState state = CurrentState();
  if (state == AcquisitionState::Running || state == AcquisitionState::Arming) {
    if (bufferOut != nullptr) *bufferOut = ScanBuffer.load(std::memory_order_relaxed);
    return 0;
  }
  // The lead's key indexes ScanMap when it fetches.
  if (state != AcquisitionState::ReadyToRun || !IsModuleKey(key)) {
    return Fail(kMsgUnexpectedError, kMsgImproperSetup);
  }
  const uint32_t bytes = ScanBufferBytes();
  if (bytes == 0) {
    ScanBuffer.store(nullptr, std::memory_order_relaxed);
    return Fail(kMsgUnexpectedError, kMsgImproperSetup);
  }
  PendingError.store(0, std::memory_order_relaxed);
  auto* buffer = static_cast<float*>(HostMemAlloc(bytes));
  ScanBuffer.store(buffer, std::memory_order_relaxed);
  if (bufferOut != nullptr) *bufferOut = buffer;
  if (buffer == nullptr) return Fail(kMsgUnexpectedError, kMsgImproperSetup);

  const int h = AcquisitionHandle;
  Driver.SetupTransfer(h, kTransferMode, kTransferScans, kTransferFlags);
  Driver.StartTransfer(h);
  LeadModuleKey = key;
  LastFetchCount = 0;
  ReadsRefusedInARow = 0;
  RunBlockSize = Acquisition.BlockSize;
  RunConfigurationStale = false;
  ForgetArmingThread();
  ++RunNumber;
  RunFirstBlock = BlocksFetched;

  // Arming is published before the thread exists, so no stop or second start
  // can see ReadyToRun while the thread runs.
  StartTimeMs.store(0, std::memory_order_relaxed);
  PublishState(AcquisitionState::Arming);
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, ArmingThread,
                               reinterpret_cast<LPVOID>(static_cast<intptr_t>(h)), 0, &threadId);
  if (thread == nullptr) {
    ReleaseRun(h);
    // The buffer handed out above has gone back to the host.
    if (bufferOut != nullptr) *bufferOut = nullptr;
    return Fail(kMsgUnexpectedError, kMsgUnexpectedError);
  }
  SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
  ArmingThreadHandle = thread;
  return 0;
}

int StopAcquisition(int32_t, ModuleKind, int32_t) {
  while (CurrentState() == AcquisitionState::Arming) {
    // A failure the modules have shown already is not followed by 2110.
    if (ModuleRunState == ModuleRun::ErrorPending || ModuleRunState == ModuleRun::Failed) {
      Sleep(kArmingPollMs);
    } else {
      ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportMessageId, kMsgStopDuringCalibration);
    }
  }
  // Past Arming the thread has published its last state and released what
  // it had to; a failure it left is dropped here.
  RunConfigurationStale = false;
  ForgetArmingThread();
  if (CurrentState() != AcquisitionState::Running) {
    PublishState(AcquisitionState::Idle);
    return 0;
  }
  const HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  ReleaseRun(AcquisitionHandle);
  PublishState(AcquisitionState::Idle);
  SetCursor(previous);
  return 0;
}

namespace {

// A run whose registry or parameters changed while it armed is refused like
// a start that cannot be made; the next experiment configures afresh.
int RefuseStaleRun() {
  PendingError.store(kMsgImproperSetup, std::memory_order_relaxed);
  ReleaseRun(AcquisitionHandle);
  PublishState(AcquisitionState::Failed);
  ReportPendingError();
  return -1;
}

// A driver code of the fetch ends the run and is shown at once.
int EndRunWithFetchCode(int h, int code) {
  PendingError.store(TranslateDriverCode(code, DriverCodeContext::Fetch),
                     std::memory_order_relaxed);
  ReleaseRun(h);
  PublishState(AcquisitionState::Failed);
  ReportPendingError();
  return -1;
}

}  // namespace

// What follows the status when it is not "nothing waiting": the failure, or
// the read of one block. Out of line, so the idle poll has no frame to pay.
// A stale run is refused here, before its first block is read.
int ReadLeadBlock(int status) {
  if (RunConfigurationStale) return RefuseStaleRun();
  const int h = AcquisitionHandle;
  if (status != 0) return EndRunWithFetchCode(h, status);
  int read = 0;
  const int r = Driver.ReadScans(h, ScanBuffer.load(std::memory_order_relaxed), RunBlockSize,
                                 kBytesPerValue, &read);
  // A refused read that brought no block is read again at the next poll, as
  // a driver that missed once hands the block out then. One that keeps
  // refusing would measure nothing without a word: after a few refusals in
  // a row the run ends with its code, as a status code ends it. A whole
  // block read is used whatever the code.
  if (r != 0 && read != RunBlockSize) {
    if (++ReadsRefusedInARow >= kReadsRefusedBeforeTheRunEnds) return EndRunWithFetchCode(h, r);
  } else {
    ReadsRefusedInARow = 0;
  }
  LastFetchCount = read == RunBlockSize ? read : 0;
  if (LastFetchCount != 0) ++BlocksFetched;
  return LastFetchCount;
}

int FetchLeadBlock() {
  int result = 0;
  return LeadBlockWaiting(&result) ? ReadLeadBlock(result) : 0;
}

int FetchOutsideRun() {
  switch (CurrentState()) {
    case AcquisitionState::Idle:
      return -1;
    case AcquisitionState::Failed:
      ReportPendingError();
      return -1;
    default:
      return 0;
  }
}

int FetchScanBlock(int32_t, ModuleKind, int32_t key, int32_t* first, int32_t* count,
                   int32_t* scanLength, int32_t* startTimeMs) {
  if (CurrentState() != AcquisitionState::Running) return FetchOutsideRun();
  // A key outside ScanMap has no positions: nothing this module can show.
  if (!IsModuleKey(key)) return -1;
  if (RunConfigurationStale) return RefuseStaleRun();
  const int scans = key == LeadModuleKey ? FetchLeadBlock() : LastFetchCount;
  if (scans < 0) return scans;
  if (first != nullptr) *first = ScanMap[key].first;
  if (count != nullptr) *count = ScanMap[key].count;
  if (scanLength != nullptr) *scanLength = ScanLength;
  if (startTimeMs != nullptr) *startTimeMs = StartTimeMs.load(std::memory_order_relaxed);
  return scans;
}

void EndAcquisitionForUnload() {
  while (CurrentState() == AcquisitionState::Arming) Sleep(kArmingPollMs);
  ForgetArmingThread();
  if (CurrentState() == AcquisitionState::Running) ReleaseRun(AcquisitionHandle);
  // A configuration that never ran (digital outputs only, a refused start or
  // a failed step) keeps its handle for the next one; none comes now.
  if (AcquisitionHandleOpen.exchange(false)) Driver.Close(AcquisitionHandle);
  RunConfigurationStale = false;
  PublishState(AcquisitionState::Idle);
}

void ResetRun() {
  ForgetArmingThread();
  RunConfigurationStale = false;
  StartTimeMs.store(0);
  ScanBuffer.store(nullptr);
  LeadModuleKey = 0;
  LastFetchCount = 0;
  ReadsRefusedInARow = 0;
  RunBlockSize = 0;
  // RunNumber and BlocksFetched go on counting: the modules keep what they
  // worked out for a run against them.
}
