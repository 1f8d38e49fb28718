// The simulated driver's exported operations: each call goes to the replay
// when one runs, else to the simulated units, and is recorded when a
// recording runs.
#include <cstring>
#include <initializer_list>

#include "sim/driver/sim_simulated_operations.h"
#include "sim/driver/sim_state.h"
#include "sim/driver/sim_trace.h"

namespace {

using namespace vrnxtrace;

const DriverApi kSimulated = {
    &DrvPreOpen,
    &DrvOpen,
    &DrvClose,
    &DrvGetDeviceCount,
    &DrvGetDeviceList,
    &DrvAddDevice,
    &DrvSetAcquisitionMode,
    &DrvSetOption,
    &DrvSetScanList,
    &DrvSetStartCondition,
    &DrvSetRunMode,
    &DrvSetScanPeriod,
    &DrvQuery,
    &DrvSetupTransfer,
    &DrvStartTransfer,
    &DrvArm,
    &DrvGetTransferStatus,
    &DrvReadScans,
    &DrvDisarm,
    &DrvStopTransfer,
    &DrvWriteDigital,
    &DrvGetErrorText,
};

template <typename Fn>
Fn Simulated(vrnxtrace::OperationIndex index) {
  // DriverApi's fields are the operations in index order, each a plain
  // function pointer.
  static_assert(sizeof(DriverApi) == kOperationCount * sizeof(Fn));
  Fn fields[kOperationCount];
  std::memcpy(fields, &kSimulated, sizeof kSimulated);
  return fields[index];
}

template <typename Fn, typename Call>
int RouteCall(vrnxtrace::OperationIndex index, std::initializer_list<ArgSlot> slots, Call call) {
  const std::span<const ArgSlot> args(slots.begin(), slots.size());
  if (ReplayActive()) return ReplayCall(index, args);
  const Fn simulated = Simulated<Fn>(index);
  if (!RecordingActive()) return call(simulated);
  TraceCall record;
  CaptureInputs(Operations()[index], args, record);
  record.threadId = CallingThread();
  record.timeUs = DriverClockUs();
  const int result = call(simulated);
  RecordCall(index, args, record, result);
  return result;
}

}  // namespace

#include "sim/driver/sim_exported_operations.h"

// After the renaming ends: these are the exported operations.
#include "trace/driver_entry_points.h"
