// What the engine's own files share and nobody else needs: bounds checks,
// the driver-code translations, the way back to Idle and the release of a
// run's driver handle and buffer.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "platform/win32.h"

inline bool IsUnitIndex(int32_t unit) { return unit >= 0 && unit < kMaxUnits; }
inline bool IsModuleKindValue(ModuleKind kind) {
  return kind == ModuleKind::Analog || kind == ModuleKind::Digital || kind == ModuleKind::Counter;
}
// Keys index ScanMap; 0 marks a free module slot.
inline bool IsModuleKey(int32_t key) { return key > 0 && key < kMaxModuleKeys; }

// Where a driver code was met decides which codes have a message of their own.
enum class DriverCodeContext { ArmOrConfigure, Fetch };
int32_t TranslateDriverCode(int32_t code, DriverCodeContext context);

inline AcquisitionState CurrentState() { return EngineState.load(std::memory_order_acquire); }
inline void PublishState(AcquisitionState state) {
  EngineState.store(state, std::memory_order_release);
}

// The registry changes, SetAcquisitionParameters and most reports end a
// configured acquisition: a running one is stopped first. An arming one is
// left to its thread, which alone may end it; it publishes Running or Failed.
void ReturnToIdle();
// The stronger way back, for stops asked for and for most reports: an arming
// acquisition is stopped too, which waits for its thread.
void StopAndReturnToIdle();

// Shows the error a failed acquisition left, with the mode its origin needs.
void ReportPendingError();
// For a run the driver ended with "not found", after its release: the first
// unit record whose device is no longer attached becomes CurrentDeviceName,
// so the message names the unit that went, not the one a module checked
// last. A name stays when every unit is attached. Leaves the state Idle.
void NameUnitGoneFromRun();

// Disarm, stop the transfer, give the scan buffer back and close the handle.
// Used by the arming thread on failure and by the host thread on a stop or a
// fetch failure; the buffer is taken out of ScanBuffer atomically, so it goes
// back to the host once whoever releases.
void ReleaseRun(int32_t handle);

// The worker StartAcquisition creates; its parameter is the driver handle.
DWORD WINAPI ArmingThread(LPVOID parameter);

// Held around every use of the run's driver handle that may meet the other
// thread: the host thread's digital writes while arming and the arming
// thread's release of a failed run. A write thus never reaches the driver
// while the handle is being closed, and sees Failed once it is. Short holds
// only: never across DrvArm or a message box.
class HandleUseLock {
 public:
  HandleUseLock();
  ~HandleUseLock();
  HandleUseLock(const HandleUseLock&) = delete;
  HandleUseLock& operator=(const HandleUseLock&) = delete;
};

// Set on the host thread when the registry, the parameters or a unit's
// attachment change while the units arm: the run that arming ends in would
// scan what was configured before, so its first fetch refuses it.
extern bool RunConfigurationStale;

// Whether AcquisitionHandle is still open: a stop or a failure closes it, and
// the next configuration must not close it a second time.
extern std::atomic<bool> AcquisitionHandleOpen;

// Registry and configuration state back to load time (ResetEngineForTests).
void ResetRegistry();
void ResetRun();
