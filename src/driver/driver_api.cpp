// The driver's operations, bound once. On Windows the linker resolves them by
// ordinal through the import library made from VRNXX_import.def.
#include "driver/driver_api.h"

const DriverApi Driver = {
    .PreOpen = &DrvPreOpen,
    .Open = &DrvOpen,
    .Close = &DrvClose,
    .GetDeviceCount = &DrvGetDeviceCount,
    .GetDeviceList = &DrvGetDeviceList,
    .AddDevice = &DrvAddDevice,
    .SetAcquisitionMode = &DrvSetAcquisitionMode,
    .SetOption = &DrvSetOption,
    .SetScanList = &DrvSetScanList,
    .SetStartCondition = &DrvSetStartCondition,
    .SetRunMode = &DrvSetRunMode,
    .SetScanPeriod = &DrvSetScanPeriod,
    .Query = &DrvQuery,
    .SetupTransfer = &DrvSetupTransfer,
    .StartTransfer = &DrvStartTransfer,
    .Arm = &DrvArm,
    .GetTransferStatus = &DrvGetTransferStatus,
    .ReadScans = &DrvReadScans,
    .Disarm = &DrvDisarm,
    .StopTransfer = &DrvStopTransfer,
    .WriteDigital = &DrvWriteDigital,
    .GetErrorText = &DrvGetErrorText,
};
