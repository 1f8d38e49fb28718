// Ends the renaming of sim_simulated_operations.h, so the operations that
// follow are the exported ones.
#pragma once

#undef DrvPreOpen
#undef DrvOpen
#undef DrvClose
#undef DrvGetDeviceCount
#undef DrvGetDeviceList
#undef DrvAddDevice
#undef DrvSetAcquisitionMode
#undef DrvSetOption
#undef DrvSetScanList
#undef DrvSetStartCondition
#undef DrvSetRunMode
#undef DrvSetScanPeriod
#undef DrvQuery
#undef DrvSetupTransfer
#undef DrvStartTransfer
#undef DrvArm
#undef DrvGetTransferStatus
#undef DrvReadScans
#undef DrvDisarm
#undef DrvStopTransfer
#undef DrvWriteDigital
#undef DrvGetErrorText
