// What each driver operation takes in and hands back, as one table, and the
// procedures built on it that every recorder and the replay share: capture a
// call's arguments and inputs before it runs and its outputs after, compare a
// live call with a recorded one, hand a recorded call's outputs to the caller,
// and describe a call for people.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "trace/trace_format.h"

namespace vrnxtrace {

// One letter per argument:
//   i int          f float          p pointer, only whether it is null
//   t text read    a int32 array read, as long as the last argument says
//   c int cell read (one word)      k count read and written (its value is the argument)
//   o word written (int* or float*) N device names written, 64 bytes each, as many as k says
//   E error text written (256 bytes) S scan values written, as many as the last o says
//     times the length of the scan list
struct OperationSignature {
  uint16_t ordinal;
  const char* name;
  const char* kinds;
  const char* argNames;  // comma-separated, one per letter
  int argCount;
};

// Indexes of Operations() and of kDriverOperations, the order of DriverApi's fields.
enum OperationIndex {
  kPreOpen,
  kOpen,
  kClose,
  kGetDeviceCount,
  kGetDeviceList,
  kAddDevice,
  kSetAcquisitionMode,
  kSetOption,
  kSetScanList,
  kSetStartCondition,
  kSetRunMode,
  kSetScanPeriod,
  kQuery,
  kSetupTransfer,
  kStartTransfer,
  kArm,
  kGetTransferStatus,
  kReadScans,
  kDisarm,
  kStopTransfer,
  kWriteDigital,
  kGetErrorText,
};

const OperationSignature* FindOperation(uint16_t ordinal);
std::span<const OperationSignature> Operations();
inline constexpr int kOperationCount = 22;

inline constexpr uint16_t kOrdinalOpen = 2;
inline constexpr uint16_t kOrdinalClose = 3;
inline constexpr uint16_t kOrdinalQuery = 15;
inline constexpr uint16_t kOrdinalSetScanList = 64;
inline constexpr uint16_t kOrdinalArm = 75;
inline constexpr uint16_t kOrdinalDisarm = 76;
inline constexpr uint16_t kOrdinalStopTransfer = 79;
inline constexpr uint16_t kOrdinalGetTransferStatus = 80;
inline constexpr uint16_t kOrdinalReadScans = 84;
inline constexpr uint16_t kOrdinalWriteDigital = 42;

// A live argument: its word, and for a pointer the pointer itself.
struct ArgSlot {
  uint32_t word = 0;
  void* pointer = nullptr;
};
ArgSlot IntArg(int value);
ArgSlot FloatArg(float value);
ArgSlot PointerArg(const void* pointer);

// Fills call's ordinal, arguments and input parts from the live arguments.
void CaptureInputs(const OperationSignature& op, std::span<const ArgSlot> args, TraceCall& call);
// Adds the parts the call wrote, after it returned. scanLength: entries per
// scan of the handle's list, for DrvReadScans; keepScans: the values
// themselves, or only their number.
void CaptureOutputs(const OperationSignature& op, std::span<const ArgSlot> args, TraceCall& call,
                    int scanLength, bool keepScans);

// Empty when the live call asks what the recorded one asked; else what
// differs, e.g. "argument 4 (period) is 2e+08, the trace has 1e+08".
std::string DifferenceFrom(const OperationSignature& op, std::span<const ArgSlot> args,
                           const TraceCall& recorded);
// Writes the recorded outputs through the live pointers, never past what
// the live arguments say the caller's buffers hold. Scan values the trace
// only counted are given as 0.
void HandOutOutputs(const OperationSignature& op, std::span<const ArgSlot> args,
                    const TraceCall& recorded, int scanLength);

// "DrvSetScanPeriod(handle 1, a 0, b 1, period 1e+08, achieved *) = 0; achieved 1e+07"
std::string DescribeCall(const TraceCall& call);
// The arguments and inputs alone: "DrvSetScanPeriod(handle 1, ...)".
std::string DescribeRequest(const TraceCall& call);
// The fixed meaning of a driver code, or empty.
const char* CodeMeaning(int code);

}  // namespace vrnxtrace
