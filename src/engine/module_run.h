// The run values all modules of all classes share, which the engine's stop
// reads too; the module classes (src/modules/) keep them.
#pragma once

#include <cstdint>

#include "config/abi.h"

enum class ModuleRun : uint32_t {
  Idle = 0,
  Configured = 2,
  Running = 4,
  ErrorPending = 8,
  Failed = 16,
};

// Module run values, one set for the whole extension (host thread only).
extern VRNX_INTERNAL ModuleRun ModuleRunState;
extern uint32_t ModuleError;
extern VRNX_INTERNAL uint32_t ModuleBlockSize;
extern VRNX_INTERNAL float ActualPeriodMs;
extern VRNX_INTERNAL float ScanOffsetMs;
extern VRNX_INTERNAL float* SharedScanBuffer;
