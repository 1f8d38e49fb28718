// What the simulated units measure: pure functions of the scan index, the
// scan period and the input's settings, so a scan reads the same whatever
// the block size it is read in.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/driver/sim_driver_control.h"

// Counter type bits of a counter entry's flag word.
inline constexpr int32_t kSimCounterPulsesPerScan = 0x020000;
inline constexpr int32_t kSimCounterTotalize = 0x040000;
inline constexpr int32_t kSimCounterFrequency = 0x080000;
inline constexpr int32_t kSimCounterPercentLow = 0x100000;
inline constexpr int32_t kSimCounterPercentHigh = 0x200000;
inline constexpr int32_t kSimCounterTypeMask = 0x3E0000;

// Full scale in volts of a voltage gain code; 0 when the unit has no such gain.
double FullScaleVolts(int32_t gainCode);

// Temperature span in degrees Celsius of a thermocouple code (flag bits 7..10,
// 1 J ... 9 B); false when the code names no thermocouple.
bool ThermocoupleSpan(int code, double* lowC, double* highC);

// The limits an analog entry reads between, where the units clip: degrees
// Celsius on a thermocouple code (flag bits 7..10), else the volts of the
// gain code; false when the units have no such range.
bool AnalogLimits(int32_t gainCode, int32_t flags, double* low, double* high);

uint64_t HashUnitName(std::string_view name);

// The signal's value (volts, or degrees Celsius on a thermocouple) at scan
// scanIndex, timeS seconds after the run started. The noise draws from the
// counter-based hash of (seed, unit, row, input configuration, scan index).
double SignalValue(const SimDrvSignal& signal, double timeS, uint64_t unitHash, int row,
                   int configuration, int64_t scanIndex);

// Level 0 or 1 of digital input line (1..32) at a scan.
int LineLevel(const SimDrvLinePattern& pattern, int line, int64_t scanIndex, int64_t timeNs);

// What a counter of the given type reads at a scan of periodNs, counting on
// the rising (or falling) edge with a debounce code 0..3.
double CounterValue(const SimDrvCounterInput& input, int32_t typeBit, bool risingEdge,
                    int debounceCode, int64_t scanIndex, int64_t periodNs);
