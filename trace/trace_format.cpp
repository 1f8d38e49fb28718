// Reading and writing the trace bytes, little-endian on every build. The
// reader takes nothing on trust: each length is checked against what is left
// of the record, and the record against what is left of the trace.
#include "trace/trace_format.h"

#include <cstring>

#include "trace/trace_operations.h"

namespace vrnxtrace {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A cursor over a range of the trace; every read is checked against its end.
struct Cursor {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  size_t end = 0;

  size_t Left() const { return end - at; }
  uint64_t Get(int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    at += static_cast<size_t>(size);
    return v;
  }
  uint16_t U16() { return static_cast<uint16_t>(Get(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Get(4)); }
  uint64_t U64() { return Get(8); }
};

TraceReadResult Refuse(size_t offset, std::string what) {
  TraceReadResult r;
  r.errorOffset = offset;
  r.error = std::move(what);
  return r;
}

bool KnownPartTag(uint16_t tag) { return tag == 1 || tag == 2 || (tag >= 16 && tag <= 19); }

// The body of a call record, from after its head to end. Empty on success,
// else the refusal (its offset in refusal.errorOffset).
std::optional<TraceReadResult> ReadCall(Cursor c, TraceCall& call) {
  const size_t start = c.at;
  if (c.Left() < kCallFixedSize) {
    return Refuse(start, "a call record of at least " +
                             std::to_string(kRecordHeadSize + kCallFixedSize) + " bytes");
  }
  call.ordinal = c.U16();
  const uint16_t argCount = c.U16();
  call.threadId = c.U32();
  call.timeUs = c.U64();
  call.durationUs = c.U32();
  call.result = static_cast<int32_t>(c.U32());
  const OperationSignature* op = FindOperation(call.ordinal);
  if (op == nullptr) {
    return Refuse(start, "the ordinal of a driver operation, not " + std::to_string(call.ordinal));
  }
  if (argCount != op->argCount) {
    return Refuse(start + 2, std::to_string(op->argCount) + " arguments of " + op->name + ", not " +
                                 std::to_string(argCount));
  }
  if (c.Left() < size_t{argCount} * 4) {
    return Refuse(c.at, std::to_string(argCount) + " argument words within the record");
  }
  call.args.resize(argCount);
  for (uint32_t& a : call.args) a = c.U32();
  while (c.Left() > 0) {
    const size_t partAt = c.at;
    if (c.Left() < kPartHeadSize) return Refuse(partAt, "a part head of 8 bytes");
    const uint16_t tag = c.U16();
    c.U16();
    const uint32_t length = c.U32();
    if (length > c.Left()) {
      return Refuse(partAt + 4, "a part length within the record (" + std::to_string(c.Left()) +
                                    " bytes left), not " + std::to_string(length));
    }
    const bool words = tag == uint16_t(PartTag::InWords) || tag == uint16_t(PartTag::OutWords) ||
                       tag == uint16_t(PartTag::OutScans) || tag == uint16_t(PartTag::OutScanCount);
    if (words && length % 4 != 0) {
      return Refuse(partAt + 4,
                    "a part length in whole 4-byte words, not " + std::to_string(length));
    }
    if (KnownPartTag(tag)) {
      TracePart part;
      part.tag = static_cast<PartTag>(tag);
      part.bytes.assign(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.at),
                        c.bytes.begin() + static_cast<std::ptrdiff_t>(c.at + length));
      call.parts.push_back(std::move(part));
    }
    c.at += length;  // a part of a later minor version is skipped
  }
  return std::nullopt;
}

}  // namespace

TraceReadResult ReadTrace(std::span<const uint8_t> bytes) {
  Cursor c{bytes, 0, bytes.size()};
  if (c.Left() < 12 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return Refuse(0, "the trace mark \"VRNXTRCE\" and a version");
  }
  c.at = sizeof kMagic;
  Trace trace;
  trace.header.major = c.U16();
  trace.header.minor = c.U16();
  if (trace.header.major != kFormatMajor) {
    const std::string version =
        std::to_string(trace.header.major) + "." + std::to_string(trace.header.minor);
    return Refuse(8, "format version " + std::to_string(kFormatMajor) + ".x, not " + version +
                         (trace.header.major > kFormatMajor ? " (written by a newer tracer)" : ""));
  }
  if (c.Left() < 4) return Refuse(c.at, "the header size");
  const uint32_t headerSize = c.U32();
  if (headerSize < kHeaderSize || headerSize > bytes.size()) {
    return Refuse(12, "a header of " + std::to_string(kHeaderSize) +
                          " bytes or more within the trace, not " + std::to_string(headerSize));
  }
  trace.header.flags = c.U32();
  const uint32_t source = c.U32();
  if (source != uint32_t(TraceSource::TracingLibrary) &&
      source != uint32_t(TraceSource::SimulatedDriver)) {
    return Refuse(20, "a source of 1 (tracing library) or 2 (simulated driver), not " +
                          std::to_string(source));
  }
  trace.header.source = static_cast<TraceSource>(source);
  trace.header.startUnixUs = c.U64();
  c.at = headerSize;

  while (c.Left() > 0) {
    const size_t recordAt = c.at;
    if (c.Left() < kRecordHeadSize) {
      return Refuse(recordAt, "a record head of 8 bytes (the trace ends after " +
                                  std::to_string(c.Left()) + ")");
    }
    const uint32_t size = c.U32();
    const uint16_t type = c.U16();
    c.U16();
    if (size < kRecordHeadSize || size > kMaxRecordSize) {
      return Refuse(recordAt, "a record size from 8 to " + std::to_string(kMaxRecordSize) +
                                  ", not " + std::to_string(size));
    }
    if (size > c.Left() + kRecordHeadSize) {
      return Refuse(recordAt, "a record of " + std::to_string(size) +
                                  " bytes, but the trace ends " +
                                  std::to_string(c.Left() + kRecordHeadSize) + " bytes on");
    }
    Cursor body{bytes, c.at, recordAt + size};
    if (type == uint16_t(RecordType::Call)) {
      TraceCall call;
      call.offset = recordAt;
      if (auto refused = ReadCall(body, call)) return *refused;
      trace.calls.push_back(std::move(call));
    } else if (type == uint16_t(RecordType::Note)) {
      if (body.Left() < 2) return Refuse(body.at, "the key length of a note");
      const uint16_t keyLength = body.U16();
      if (keyLength > body.Left()) {
        return Refuse(body.at - 2,
                      "a key length within the note, not " + std::to_string(keyLength));
      }
      TraceNote note;
      const auto* data = reinterpret_cast<const char*>(bytes.data());
      note.key.assign(data + body.at, keyLength);
      note.value.assign(data + body.at + keyLength, body.Left() - keyLength);
      trace.notes.push_back(std::move(note));
    }
    c.at = recordAt + size;  // a record type of a later minor version is skipped
  }
  TraceReadResult r;
  r.trace = std::move(trace);
  return r;
}

void AppendHeader(std::vector<uint8_t>& out, const TraceHeader& header) {
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  Put16(out, header.major);
  Put16(out, header.minor);
  Put32(out, kHeaderSize);
  Put32(out, header.flags);
  Put32(out, static_cast<uint32_t>(header.source));
  Put64(out, header.startUnixUs);
}

size_t EncodedCallSize(const TraceCall& call) {
  size_t size = kRecordHeadSize + kCallFixedSize + call.args.size() * 4;
  for (const TracePart& p : call.parts) size += kPartHeadSize + p.bytes.size();
  return size;
}

void AppendCall(std::vector<uint8_t>& out, const TraceCall& call) {
  Put32(out, static_cast<uint32_t>(EncodedCallSize(call)));
  Put16(out, uint16_t(RecordType::Call));
  Put16(out, 0);
  Put16(out, call.ordinal);
  Put16(out, static_cast<uint16_t>(call.args.size()));
  Put32(out, call.threadId);
  Put64(out, call.timeUs);
  Put32(out, call.durationUs);
  Put32(out, static_cast<uint32_t>(call.result));
  for (uint32_t a : call.args) Put32(out, a);
  for (const TracePart& p : call.parts) {
    Put16(out, static_cast<uint16_t>(p.tag));
    Put16(out, 0);
    Put32(out, static_cast<uint32_t>(p.bytes.size()));
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  }
}

void AppendNote(std::vector<uint8_t>& out, const TraceNote& note) {
  const size_t keyLength = std::min<size_t>(note.key.size(), 0xFFFF);
  Put32(out, static_cast<uint32_t>(kRecordHeadSize + 2 + keyLength + note.value.size()));
  Put16(out, uint16_t(RecordType::Note));
  Put16(out, 0);
  Put16(out, static_cast<uint16_t>(keyLength));
  out.insert(out.end(), note.key.begin(),
             note.key.begin() + static_cast<std::ptrdiff_t>(keyLength));
  out.insert(out.end(), note.value.begin(), note.value.end());
}

const TracePart* FindPart(const TraceCall& call, PartTag tag, int skip) {
  for (const TracePart& p : call.parts) {
    if (p.tag == tag && skip-- == 0) return &p;
  }
  return nullptr;
}

uint32_t WordAt(const TracePart& part, size_t index) {
  if ((index + 1) * 4 > part.bytes.size()) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(part.bytes[index * 4 + i]) << (8 * i);
  return v;
}

std::string PartText(const TracePart& part) {
  if (part.bytes.empty()) return {};
  const auto* data = reinterpret_cast<const char*>(part.bytes.data());
  return std::string(data, strnlen(data, part.bytes.size()));
}

std::string NoteValue(const Trace& trace, const std::string& key) {
  for (const TraceNote& n : trace.notes) {
    if (n.key == key) return n.value;
  }
  return {};
}

}  // namespace vrnxtrace
