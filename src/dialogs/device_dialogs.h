// State of the device list and selection dialogs that callers and tests see.
#pragma once

#include <cstdint>

#include "engine/engine.h"

inline constexpr int kListedUnitNames = 16;

// Names the second list of a selection dialog shows, by list position.
extern char ListedUnitNames[kListedUnitNames][kDeviceNameSize];
// The replacement dialog's copy of the missing unit's name.
extern char RequestedDeviceName[kDeviceNameSize];
// The unit record whose name the replacement dialog may overwrite.
extern int32_t ReplacedUnitIndex;

// A name of the family: its first four characters are "VRNX".
bool IsValidDeviceName(const char* name);
// The first number 1..16 no unit record's name holds (17 when all are
// taken), as "VRNX%06d" into CurrentDeviceName.
void MakeNewDeviceName();
