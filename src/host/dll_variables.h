// The seven variables the extension declares to the host with
// "DefineDllVariable"; the host keeps their values current.
#pragma once

#include <cstdint>

#include "config/abi.h"

extern double fGlobalMilliSecondsPerSample;
extern uint32_t uiGlobalBlockSize;        // host's block size; 0 settings stand for it
extern VRNX_INTERNAL int32_t bAnimation;  // 1: animate the module boxes
extern int32_t bExperimentIsRunning;      // non-zero: dialogs lock their inputs
extern int32_t bExperimentIsPaused;
extern uint32_t dwExperimentStartTimeTicks;
extern int32_t BBoxModul;
