// Control of the simulated VRNXX driver: what tests, the simulated host and
// vrnx-sim use to set up units, signals, the clock and faults, and to read
// back what the extension asked of the driver. Not part of the driver
// interface; exported by name from the same library.
//
// State after SimDrvReset (and at load): no units, the real clock, time
// factor 1, buffer size as DrvSetupTransfer asks, overrun code 44, not-found
// code 100, digital writes accepted while scanning, the device list bounded
// by its capacity, no close window, no faults, default error texts, an empty
// call log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(VRNX_SIM_DRIVER_BUILD)
#define SIMDRV_API __declspec(dllexport)
#else
#define SIMDRV_API __declspec(dllimport)
#endif
#else
#define SIMDRV_API __attribute__((visibility("default")))
#endif

// The timing model, so callers can work out the periods the units answer.
// Minimum period = overhead + the sum of the entry times of the scan list,
// rounded up to a whole tick; a requested period is rounded to the nearest
// tick and answered no shorter than that minimum.
inline constexpr int64_t kSimDrvPeriodTickNs = 10000;             // 10 us
inline constexpr int64_t kSimDrvScanOverheadNs = 1000000;         // 1 ms per scan
inline constexpr int64_t kSimDrvDigitalEntryNs = 10000;           // a port entry
inline constexpr int64_t kSimDrvCounterEntryNs = 10000;           // a counter entry
inline constexpr int64_t kSimDrvMaximumPeriodNs = 3600000000000;  // one hour
// Analog entry time by the sample duration index (flag bits 20..22): the
// index's nominal "mSec" figure taken as tens of microseconds.
inline constexpr int64_t kSimDrvAnalogEntryNs[8] = {6100000, 3700000, 3100000, 1300000,
                                                    1100000, 400000,  200000,  125000};

// Codes the simulated driver answers besides the fixed ones of the driver
// interface (2/100/115 not found, 17/134 invalid channel, 5/44 overrun, 99).
// An entry for a unit ordinal that was not added answers 134; a channel
// number, gain or flag word the unit cannot take answers 17.
inline constexpr int kSimDrvInvalidHandle = 1;
inline constexpr int kSimDrvInvalidArgument = 3;
inline constexpr int kSimDrvNotConfigured = 4;  // arm or transfer before set-up
inline constexpr int kSimDrvBusy = 6;           // a setting changed while transferring
inline constexpr int kSimDrvArmAborted = 7;     // handle closed or driver reset while arming

// Bits of DrvGetTransferStatus's status word.
inline constexpr int kSimDrvStatusTransferStarted = 0x1;
inline constexpr int kSimDrvStatusArming = 0x2;
inline constexpr int kSimDrvStatusRunning = 0x4;
inline constexpr int kSimDrvStatusOverrun = 0x8;

extern "C" {

// Analog signal shapes. t is the scan time since the run started (scan k at
// k x period), x = frac(frequencyHz x t + phaseCycles).
enum SimDrvWaveform {
  SIMDRV_CONSTANT = 0,  // offset
  SIMDRV_SINE = 1,      // offset + amplitude x sin(2 pi x)
  SIMDRV_SQUARE = 2,    // offset + amplitude for x < 0.5, offset - amplitude after
  SIMDRV_TRIANGLE = 3,  // offset + amplitude x (0 -> 1 -> -1 -> 0 over a cycle)
  SIMDRV_SAWTOOTH = 4,  // offset + amplitude x (2x - 1)
  SIMDRV_NOISE = 5,     // offset + amplitude x uniform [-1, 1), from (seed, unit, row, input, k)
  // A heating curve: offset + amplitude x (1 - exp(-frequencyHz x t)); on a
  // thermocouple range the value is degrees Celsius, like any other signal.
  SIMDRV_THERMOCOUPLE = 6,
};

typedef struct SimDrvSignal {
  int waveform;  // SimDrvWaveform
  double amplitude;
  double offset;
  double frequencyHz;
  double phaseCycles;
  uint32_t seed;
} SimDrvSignal;

// Digital line input patterns.
enum SimDrvLineKind {
  SIMDRV_LINE_CONSTANT = 0,  // level
  SIMDRV_LINE_SQUARE = 1,    // level for the first half of every periodMs, then the other
  SIMDRV_LINE_COUNTING = 2,  // bit (line - 1) mod 8 of the scan index: a port of them counts
};

typedef struct SimDrvLinePattern {
  int kind;   // SimDrvLineKind
  int level;  // 0 or 1
  double periodMs;
} SimDrvLinePattern;

// A pulse train on a counter input: rising edges at (n - phaseCycles) /
// frequencyHz, high for dutyCycle of each cycle.
typedef struct SimDrvCounterInput {
  double frequencyHz;
  double dutyCycle;  // 0..1, fraction of the cycle the input is high
  double phaseCycles;
} SimDrvCounterInput;

// One recorded driver call. args holds every argument in order as a number;
// pointer arguments are 1 (non-null) or 0 (null), except the capacity that
// DrvGetDeviceList reads from *count, which is recorded as its value. text is
// the string argument (DrvOpen, DrvAddDevice, the slope of
// DrvSetStartCondition). Arrays (the three lists of DrvSetScanList, the seven
// cells of DrvSetStartCondition as "entries") come through SimDrvGetCallArray.
typedef struct SimDrvCall {
  char operation[32];
  int argCount;
  double args[10];
  char text[64];
  int arrayLength;
  int result;
} SimDrvCall;

enum SimDrvCallArray { SIMDRV_ARRAY_ENTRIES = 0, SIMDRV_ARRAY_GAINS = 1, SIMDRV_ARRAY_FLAGS = 2 };

SIMDRV_API void SimDrvReset(void);

// Units. Names are compared byte by byte; at most 63 characters. The device
// list reports attached units in the order they were added. Each returns 0,
// or -1 for an unknown (or, when adding, duplicate or over-long) name.
SIMDRV_API int SimDrvAddUnit(const char* name, int attached);
SIMDRV_API int SimDrvRemoveUnit(const char* name);
SIMDRV_API int SimDrvAttachUnit(const char* name);
SIMDRV_API int SimDrvDetachUnit(const char* name);  // unplugged at once
// Unplugged when the clock reaches timeMs: scans stop there and the transfer
// status answers the not-found code from then on.
SIMDRV_API int SimDrvUnplugUnitAt(const char* name, double timeMs);

// Inputs. row 1..30 with configuration 0 differential, 1 single-ended low,
// 2 single-ended high; line 1..32; counter 1..4. Unset inputs read 0.
SIMDRV_API int SimDrvSetAnalogSignal(const char* unit, int row, int configuration,
                                     const SimDrvSignal* signal);
SIMDRV_API int SimDrvSetLinePattern(const char* unit, int line, const SimDrvLinePattern* pattern);
SIMDRV_API int SimDrvSetCounterInput(const char* unit, int counter,
                                     const SimDrvCounterInput* input);

// The limits an analog entry of this gain code and flag word reads between,
// where the units clip it (volts, or degrees Celsius on a thermocouple). 0,
// or -1 for an entry the units cannot take.
SIMDRV_API int SimDrvAnalogLimits(int32_t gainCode, int32_t flags, double* low, double* high);

// Calibration: DrvQuery(h, 1, 50) answers, over the handle's units, the
// largest baseMs + perAnalogEntryMs x that unit's analog entries (defaults
// 1000 and 10). DrvArm waits that long times the time factor (0: no wait).
SIMDRV_API int SimDrvSetCalibrationTime(const char* unit, int baseMs, int perAnalogEntryMs);
SIMDRV_API void SimDrvSetTimeFactor(double factor);

// Clock. The virtual clock starts at 0 and moves only by SimDrvAdvanceClock;
// a DrvArm waiting for calibration waits on it too.
SIMDRV_API void SimDrvUseVirtualClock(int on);
SIMDRV_API void SimDrvAdvanceClock(double ms);
SIMDRV_API double SimDrvNowMs(void);
// Moves the virtual clock forward to timeMs (never back).
SIMDRV_API void SimDrvAdvanceClockToMs(double timeMs);
// The earliest end of a calibration a DrvArm waits for; -1 when none waits.
SIMDRV_API double SimDrvCalibrationEndMs(void);
// The next time the transfer changes by the clock alone, so a clock can be
// moved from event to event as a real one passes them: a calibration ends,
// blockScans scans are waiting (or, when they already are, the next scan
// completes), a unit of the run is gone. -1 when no handle arms or runs.
SIMDRV_API double SimDrvNextTransferEventMs(int blockScans);
// Blocks until a DrvArm call waits for its calibration time, or until
// timeoutMs of real time passed; 1 when one waits, 0 otherwise.
SIMDRV_API int SimDrvWaitForArming(int timeoutMs);

// Transfer. Buffer size in scans (0: as DrvSetupTransfer asks); codes for
// overrun (5 or 44) and for a unit gone (2, 100 or 115).
SIMDRV_API void SimDrvSetBufferScans(int scans);
SIMDRV_API void SimDrvSetOverrunCode(int code);
SIMDRV_API void SimDrvSetNotFoundCode(int code);
SIMDRV_API void SimDrvSetRejectWritesWhileScanning(int on);

// Device list and count. By default DrvGetDeviceList writes no more entries
// than the capacity *count brings in; with honour 0 it writes every attached
// device, as a driver that takes *count only as an output does.
// DrvGetDeviceCount answers count instead of the attached units (-1: them).
SIMDRV_API void SimDrvSetDeviceListHonoursCapacity(int honour);
SIMDRV_API void SimDrvSetDeviceCountAnswer(int count);

// A call on a handle while another thread closes it is the caller's fault.
// DrvClose keeps its handle closing for windowMs of real time (0, the
// default: no window), letting other calls in meanwhile; every call that
// meets a closing handle is counted, and the count reads back here.
SIMDRV_API void SimDrvSetCloseWindow(int windowMs);
SIMDRV_API int SimDrvCallsOnClosingHandle(void);
// Handles opened and not closed yet: what a caller that is done with the
// driver has left open.
SIMDRV_API int SimDrvOpenHandleCount(void);

// Faults: operation ("DrvArm", ...) answers code at its nth call counted from
// now (1 = the next call), without doing its work; with persistent set, every
// call from the nth on. -1 for an unknown operation name.
SIMDRV_API int SimDrvSetFault(const char* operation, int nthCall, int code, int persistent);
// As a fault, but the operation does its work first and then answers code
// (DrvSetScanList so far): a driver whose answer to a call the extension
// does not examine means nothing. -1 for another operation.
SIMDRV_API int SimDrvSetAnswerAfterWork(const char* operation, int nthCall, int code);
SIMDRV_API void SimDrvClearFaults(void);
// The text DrvGetErrorText gives for code; any length (the driver hands out
// at most 255 characters).
SIMDRV_API void SimDrvSetErrorText(int code, const char* text);

// Call log, oldest first; 0 on success, -1 for an index out of range.
SIMDRV_API int SimDrvCallCount(void);
SIMDRV_API int SimDrvGetCall(int index, SimDrvCall* call);
// Copies up to capacity values of the call's array; returns its full length.
SIMDRV_API int SimDrvGetCallArray(int index, int which, int32_t* values, int capacity);
SIMDRV_API void SimDrvClearCallLog(void);

// The unit's output lines: state (bit n = line n + 1) and which lines were
// ever written. 0, or -1 for an unknown unit.
SIMDRV_API int SimDrvGetDigitalOutputs(const char* unit, uint32_t* state, uint32_t* mask);

// The analog values of the next scans of every running transfer (those
// waiting, at least scans of them, at most its buffer), worked out ahead on
// the caller's threads so that DrvReadScans then only copies them; a value
// read is the same either way. A transfer whose values ready fall short of
// those gets ahead scans worked out, or those waiting when more are, so that
// the work comes seldom and in large pieces. SimDrvPrepareScans returns the
// number of pieces (0 when the values are ready already); SimDrvPrepareScansPiece(k)
// works out piece k without the driver's lock, side by side with the other
// pieces; SimDrvPrepareScansDone hands them to the reads. One caller at a
// time, which calls no other driver function between the first and the last.
SIMDRV_API int SimDrvPrepareScans(int scans, int ahead);
SIMDRV_API void SimDrvPrepareScansPiece(int piece);
SIMDRV_API void SimDrvPrepareScansDone(void);
}

// C++ view of the call log, built in the caller from the C accessors.
struct SimDrvCallRecord {
  std::string operation;
  std::vector<double> args;
  std::string text;
  std::vector<int32_t> entries;
  std::vector<int32_t> gains;
  std::vector<int32_t> flags;
  int result = 0;
};

inline std::vector<SimDrvCallRecord> SimDrvCalls(const char* operation = nullptr) {
  std::vector<SimDrvCallRecord> calls;
  const int count = SimDrvCallCount();
  for (int i = 0; i < count; ++i) {
    SimDrvCall call{};
    if (SimDrvGetCall(i, &call) != 0) break;
    if (operation != nullptr && std::string(operation) != call.operation) continue;
    SimDrvCallRecord record;
    record.operation = call.operation;
    record.args.assign(call.args, call.args + call.argCount);
    record.text = call.text;
    record.result = call.result;
    std::vector<int32_t>* arrays[] = {&record.entries, &record.gains, &record.flags};
    for (int which = 0; which < 3; ++which) {
      const int length = SimDrvGetCallArray(i, which, nullptr, 0);
      if (length <= 0) continue;
      arrays[which]->resize(static_cast<size_t>(length));
      SimDrvGetCallArray(i, which, arrays[which]->data(), length);
    }
    calls.push_back(std::move(record));
  }
  return calls;
}
