// Record and replay modes of the simulated driver, part of its control API.
//
// Recording: every driver call is kept, with what the simulated units
// answered, in the trace format (trace/trace_format.h), and
// written out when the recording stops. Replay: every call is answered from
// a trace instead of by the units; the first call that differs from the
// trace ends the replay, and every call after it answers
// kSimDrvReplayEnded. SimDrvReset ends either mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/driver/sim_driver_control.h"

// What every call answers once a replay has ended on a difference.
inline constexpr int kSimDrvReplayEnded = 9;

extern "C" {

// Starts keeping calls; keepScans: the scan values, or only their number.
SIMDRV_API void SimDrvStartRecording(int keepScans);
// A note kept with the recording ("experiment", "worksheet", ...).
SIMDRV_API void SimDrvRecordNote(const char* key, const char* value, size_t valueSize);
// Ends the recording and writes it to path; 0, or -1 when nothing was being
// recorded or the file could not be written.
SIMDRV_API int SimDrvStopRecording(const char* path);

// Starts answering from the trace in bytes (copied). 0, or -1 for a trace
// that cannot be read: error (errorSize bytes) then names the offset and
// what was expected there.
SIMDRV_API int SimDrvStartReplay(const uint8_t* bytes, size_t size, char* error, int errorSize);
SIMDRV_API void SimDrvStopReplay(void);

typedef struct SimDrvReplayReport {
  int active;
  int diverged;
  int callsAnswered;     // calls answered from the trace so far
  int callIndex;         // diverged: the differing call, counted from 1 over the replay
  int traceIndex;        // diverged: the trace's call it was held against, from 1; 0: none
  char call[512];        // diverged: the call as the extension made it
  char traced[512];      // diverged: the trace's call, or why there is none
  char difference[512];  // diverged: what differs
} SimDrvReplayReport;

SIMDRV_API void SimDrvGetReplayReport(SimDrvReplayReport* report);
// 1 when the replay has nothing left to answer before the recorded run was
// stopped (the trace's next call on the first thread ends the transfer, or
// there is none) or it diverged; the host stops its experiment then.
SIMDRV_API int SimDrvReplayRunEnded(void);
// The time on the driver's clock the trace has for the next call on the first
// thread (counted from the start of the replay); -1 when there is none.
SIMDRV_API double SimDrvReplayNextCallMs(void);
}
