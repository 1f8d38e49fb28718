// The trace of a driver session: a header with the format's version, then
// one record per driver call (operation, arguments, result, the bytes that
// went in and came back through pointers, thread, time) and notes. Written by
// the tracing VRNXX.dll and by the simulated driver's record mode, read by its
// replay mode and by vrnx-sim. docs/trace-format.md describes the bytes.
//
// The reader checks every length against the bytes it was given before it
// reads them: a trace never makes it read outside its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vrnxtrace {

// Version rule: a reader takes every minor version of its own major version
// (it skips record types and parts it does not know) and refuses any other
// major version.
inline constexpr uint16_t kFormatMajor = 1;
inline constexpr uint16_t kFormatMinor = 0;
inline constexpr char kMagic[8] = {'V', 'R', 'N', 'X', 'T', 'R', 'C', 'E'};
inline constexpr uint32_t kHeaderSize = 32;
inline constexpr uint32_t kRecordHeadSize = 8;
inline constexpr uint32_t kCallFixedSize = 24;  // after the record head, before the arguments
inline constexpr uint32_t kPartHeadSize = 8;
// No operation takes more arguments; no record is larger (a block of scans
// of 1536 entries at 10000 scans is 61 MB, far beyond what a read asks).
inline constexpr uint32_t kMaxArguments = 16;
inline constexpr uint32_t kMaxRecordSize = 256u << 20;

// Header flags.
inline constexpr uint32_t kFlagScanDataKept = 0x1;

// Who wrote the trace.
enum class TraceSource : uint32_t { TracingLibrary = 1, SimulatedDriver = 2 };

enum class RecordType : uint16_t { Call = 1, Note = 2 };

// What a part of a call record holds.
enum class PartTag : uint16_t {
  InText = 1,         // a text argument, without its terminating NUL
  InWords = 2,        // an array argument or a cell read by the driver, 32-bit words
  OutWords = 16,      // a word written through an int* or float*
  OutBytes = 17,      // bytes written: device names, an error text with its NUL
  OutScans = 18,      // scan values written, 4-byte floats
  OutScanCount = 19,  // one word: the number of scan values written, not kept
};

struct TraceHeader {
  uint16_t major = kFormatMajor;
  uint16_t minor = kFormatMinor;
  uint32_t flags = 0;
  TraceSource source = TraceSource::TracingLibrary;
  uint64_t startUnixUs = 0;  // wall clock when the trace began; only shown
};

struct TracePart {
  PartTag tag = PartTag::InText;
  std::vector<uint8_t> bytes;
};

struct TraceCall {
  uint16_t ordinal = 0;
  uint32_t threadId = 0;
  uint64_t timeUs = 0;      // start of the call, since the trace began
  uint32_t durationUs = 0;  // until it returned
  int32_t result = 0;
  // Every argument as its 32-bit word: ints as they are, floats by their
  // bits, pointers 1 (non-null) or 0 (null) except the count DrvGetDeviceList
  // reads, recorded as its value on the way in.
  std::vector<uint32_t> args;
  std::vector<TracePart> parts;
  size_t offset = 0;  // of the record in the trace; set by the reader
};

struct TraceNote {
  std::string key;
  std::string value;
};

struct Trace {
  TraceHeader header;
  std::vector<TraceCall> calls;
  std::vector<TraceNote> notes;
};

struct TraceReadResult {
  std::optional<Trace> trace;
  size_t errorOffset = 0;
  std::string error;  // what was expected there
};

TraceReadResult ReadTrace(std::span<const uint8_t> bytes);

// The writer appends to a byte vector; the caller decides when it goes out.
void AppendHeader(std::vector<uint8_t>& out, const TraceHeader& header);
void AppendCall(std::vector<uint8_t>& out, const TraceCall& call);
void AppendNote(std::vector<uint8_t>& out, const TraceNote& note);
size_t EncodedCallSize(const TraceCall& call);

// The first part of a call with tag, counting from skip; null when absent.
const TracePart* FindPart(const TraceCall& call, PartTag tag, int skip = 0);
uint32_t WordAt(const TracePart& part, size_t index);  // 0 beyond its end
std::string PartText(const TracePart& part);           // up to a NUL or its end

// A note of the trace, or empty.
std::string NoteValue(const Trace& trace, const std::string& key);

}  // namespace vrnxtrace
