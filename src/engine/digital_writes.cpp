// Single digital output lines, written straight to the driver on the open
// acquisition handle; they are not part of the scan.
#include "driver/driver_api.h"
#include "engine/engine.h"
#include "engine/engine_internal.h"

namespace {
constexpr int kDigitalWriteTarget = 12;
constexpr int kLinesPerPort = 8;
}  // namespace

// A unit or line outside its table is answered with the driver's own
// "invalid channel" code, without a driver call; callers show 2104 for it.
// While arming, the write may meet the arming thread releasing a failed run:
// the handle lock keeps the two apart, and the state read under it tells
// whether the handle is still open.
int WriteDigitalLine(int32_t unit, ModuleKind, int32_t, int32_t line, int32_t value) {
  AcquisitionState state;
  {
    const HandleUseLock handleUse;
    state = CurrentState();
    if (state != AcquisitionState::Idle && state != AcquisitionState::Failed) {
      if (!IsUnitIndex(unit) || line < 1 || line > kDigitalLines) return kDrvInvalidChannelA;
      const int n = line - 1;
      const int port = n / kLinesPerPort;
      const int mask = 1 << (n % kLinesPerPort);
      return Driver.WriteDigital(AcquisitionHandle, kDigitalWriteTarget, port,
                                 UnitTable.Units[unit].DriverOrdinal, 0, value != 0 ? mask : 0,
                                 mask);
    }
  }
  // Reported outside the lock: the box is modal and the report may stop.
  if (state == AcquisitionState::Failed) ReportPendingError();
  return -1;
}
