// Storage of the seven variables the extension declares to the host; the
// host writes the current values into it.
#include "host/dll_variables.h"

double fGlobalMilliSecondsPerSample = 0.0;
uint32_t uiGlobalBlockSize = 0;
int32_t bAnimation = 0;
int32_t bExperimentIsRunning = 0;
int32_t bExperimentIsPaused = 0;
uint32_t dwExperimentStartTimeTicks = 0;
int32_t BBoxModul = 0;
