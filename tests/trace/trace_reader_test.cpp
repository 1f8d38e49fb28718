// The trace reader: what the writer wrote comes back whole; a truncated,
// damaged or newer trace is refused at the offset where it goes wrong.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "trace/trace_format.h"
#include "trace/trace_operations.h"

namespace {

using namespace vrnxtrace;

// The thread, time and duration are the same in each call built here, so the reader tests can
// check them against 7, 1234 and 56 whichever record they pick.
TraceCall Call(uint16_t ordinal, std::vector<uint32_t> args, int32_t result) {
  TraceCall c;
  c.ordinal = ordinal;
  c.args = std::move(args);
  c.result = result;
  c.threadId = 7;
  c.timeUs = 1234;
  c.durationUs = 56;
  return c;
}

void AddPart(TraceCall& c, PartTag tag, std::vector<uint8_t> bytes) {
  c.parts.push_back({tag, std::move(bytes)});
}

// A small session: open, a scan period, an error text.
std::vector<uint8_t> SampleTrace() {
  // The order matters to the tests: the open call has to come first, as the damage cases patch its
  // bytes, and the note sits between the second and third call to show that it does not disturb
  // the call numbering.
  std::vector<uint8_t> out;
  TraceHeader h;
  h.flags = kFlagScanDataKept;
  h.source = TraceSource::SimulatedDriver;
  h.startUnixUs = 99;
  AppendHeader(out, h);
  // In the recorded words a pointer argument is just 1, not an address. What it pointed to travels
  // in a part, so the text VRNX and the achieved period below are parts.
  TraceCall open = Call(2, {1}, 1);
  AddPart(open, PartTag::InText, {'V', 'R', 'N', 'X'});
  AppendCall(out, open);
  TraceCall period = Call(85, {1, 0, 1, std::bit_cast<uint32_t>(1000.0f), 1}, 0);
  const uint32_t achieved = std::bit_cast<uint32_t>(1.0e7f);
  // Low byte first: 1.0e7f has the bits 0x4B189680 and is stored as 80 96 18 4B. Another byte
  // order would no longer read back as 10000000.
  AddPart(period, PartTag::OutWords,
          {uint8_t(achieved), uint8_t(achieved >> 8), uint8_t(achieved >> 16),
           uint8_t(achieved >> 24)});
  AppendCall(out, period);
  AppendNote(out, {"experiment", "{\"seed\": 3}"});
  TraceCall text = Call(16, {44, 1}, 0);
  AddPart(text, PartTag::OutBytes, {'B', 'u', 'f', 0});
  AppendCall(out, text);
  return out;
}

TEST(TraceReader, WhatTheWriterWroteComesBackWhole) {
  const std::vector<uint8_t> bytes = SampleTrace();
  const TraceReadResult r = ReadTrace(bytes);
  ASSERT_TRUE(r.trace) << r.errorOffset << ": " << r.error;
  EXPECT_EQ(r.trace->header.flags, kFlagScanDataKept);
  EXPECT_EQ(r.trace->header.source, TraceSource::SimulatedDriver);
  EXPECT_EQ(r.trace->header.startUnixUs, 99u);
  ASSERT_EQ(r.trace->calls.size(), 3u);
  const TraceCall& period = r.trace->calls[1];
  EXPECT_EQ(period.ordinal, 85);
  EXPECT_EQ(period.threadId, 7u);
  EXPECT_EQ(period.timeUs, 1234u);
  EXPECT_EQ(period.durationUs, 56u);
  // The first record starts right behind the header, so the second starts one encoded call later.
  // The offset counts from the start of the trace, not from the first record.
  EXPECT_EQ(period.offset, kHeaderSize + EncodedCallSize(r.trace->calls[0]));
  EXPECT_EQ(DescribeCall(period),
            "DrvSetScanPeriod(handle 1, a 0, b 1, period 1000, achieved *) = 0; achieved 10000000");
  EXPECT_EQ(DescribeCall(r.trace->calls[0]), "DrvOpen(name \"VRNX\") = 1 (handle)");
  EXPECT_EQ(DescribeCall(r.trace->calls[2]), "DrvGetErrorText(code 44, text *) = 0; text \"Buf\"");
  EXPECT_EQ(NoteValue(*r.trace, "experiment"), "{\"seed\": 3}");
}

// Every cut of a good trace inside a record is refused, at the record.
TEST(TraceReader, ATruncatedTraceIsRefusedAtTheRecordItEndsIn) {
  const std::vector<uint8_t> bytes = SampleTrace();
  std::vector<size_t> recordStarts;
  // A record's leading size counts the whole record, its own four bytes included, so adding it
  // lands on the next record.
  for (size_t at = kHeaderSize; at < bytes.size();) {
    recordStarts.push_back(at);
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at, 4);
    at += size;
  }
  // Tries each length from the empty trace to one byte short of the whole.
  for (size_t length = 0; length < bytes.size(); ++length) {
    const bool atBoundary =
        length >= kHeaderSize &&
        (length == kHeaderSize || std::count(recordStarts.begin(), recordStarts.end(), length));
    const TraceReadResult r = ReadTrace(std::span<const uint8_t>(bytes.data(), length));
    // A cut between records leaves a valid trace with fewer records, and a header alone is a valid
    // trace without calls. The reader cannot tell these from a session that ended there.
    if (atBoundary) {
      EXPECT_TRUE(r.trace) << "cut at " << length << ": " << r.error;
      continue;
    }
    ASSERT_FALSE(r.trace) << "cut at " << length;
    EXPECT_FALSE(r.error.empty());
    // Below the header size no record has begun, so only the refusal and a non-empty error text
    // are checked.
    if (length >= kHeaderSize) {
      size_t expectedRecord = 0;
      for (size_t s : recordStarts) {
        // Ends on the last record that starts before the cut. With starts at 100 and 150, a cut at
        // 160 is expected to be reported at 150, not at 160.
        if (s < length) expectedRecord = s;
      }
      EXPECT_EQ(r.errorOffset, expectedRecord) << "cut at " << length << ": " << r.error;
    }
  }
}

// One overwrite of a good trace. The expected text is only searched for within the error, so the
// wording around it may change.
struct Damage {
  const char* what;
  size_t offset;  // from the first call record
  std::vector<uint8_t> bytes;
  size_t refusedAt;  // from the first call record
  const char* expected;
};

TEST(TraceReader, DamagedRecordsAreRefusedNamingTheOffsetAndWhatWasExpected) {
  // The size cases fail at the start of the record, the others at the damaged field itself. The
  // last one announces 0x40, that is 64 bytes, for a part that holds the 4 bytes of VRNX.
  const Damage cases[] = {
      {"record size below its head", 0, {4, 0, 0, 0}, 0, "a record size from 8"},
      {"record size past the end", 0, {0xFF, 0xFF, 0, 0}, 0, "the trace ends"},
      {"unknown ordinal", 8, {200, 0}, 8, "the ordinal of a driver operation, not 200"},
      {"argument count", 10, {3, 0}, 10, "1 arguments of DrvOpen, not 3"},
      {"part length past the record", 40, {0x40, 0, 0, 0}, 40, "a part length within the record"},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> bytes = SampleTrace();
    // Overwrites in place without changing the length, so the fields behind the damage keep their
    // offsets. The trace is built anew for each case to keep damage from adding up.
    std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + long(kHeaderSize + d.offset));
    const TraceReadResult r = ReadTrace(bytes);
    ASSERT_FALSE(r.trace) << d.what;
    EXPECT_EQ(r.errorOffset, kHeaderSize + d.refusedAt) << d.what << ": " << r.error;
    EXPECT_NE(r.error.find(d.expected), std::string::npos) << d.what << ": " << r.error;
  }
}

TEST(TraceReader, AnotherMajorVersionIsRefusedALaterMinorIsRead) {
  std::vector<uint8_t> bytes = SampleTrace();
  bytes[8] = 2;
  TraceReadResult r = ReadTrace(bytes);
  ASSERT_FALSE(r.trace);
  EXPECT_EQ(r.errorOffset, 8u);
  EXPECT_EQ(r.error, "format version 1.x, not 2.0 (written by a newer tracer)");

  bytes = SampleTrace();
  std::memcpy(bytes.data(), "NOTATRCE", 8);
  r = ReadTrace(bytes);
  ASSERT_FALSE(r.trace);
  EXPECT_EQ(r.errorOffset, 0u);

  // Minor 5: a longer header, an unknown record type and an unknown part
  // are all skipped.
  bytes = SampleTrace();
  bytes[10] = 5;
  // The header states its own size, and the four bytes inserted next make that true. The records
  // move by four, so a reader that used its own header size would start in the middle of the
  // filler.
  bytes[12] = kHeaderSize + 4;
  bytes.insert(bytes.begin() + kHeaderSize, {1, 2, 3, 4});
  // A record of 12 bytes with type 9: its size field is all a reader needs to step over it. The
  // close call behind it proves that reading goes on afterwards.
  const std::vector<uint8_t> unknownRecord = {12, 0, 0, 0, 9, 0, 0, 0, 'x', 'y', 'z', 'w'};
  bytes.insert(bytes.end(), unknownRecord.begin(), unknownRecord.end());
  TraceCall close = Call(3, {1}, 0);
  AddPart(close, static_cast<PartTag>(77), {1, 2, 3});
  AppendCall(bytes, close);
  r = ReadTrace(bytes);
  ASSERT_TRUE(r.trace) << r.errorOffset << ": " << r.error;
  EXPECT_EQ(r.trace->header.minor, 5);
  ASSERT_EQ(r.trace->calls.size(), 4u);
  EXPECT_EQ(r.trace->calls[3].ordinal, 3);
  // The unknown part is dropped, not kept with its raw tag, while the call that carried it stays.
  EXPECT_TRUE(r.trace->calls[3].parts.empty());
}

}  // namespace

namespace {

// A refused read kept with scan values has an empty part: nothing is
// handed out, and nothing is copied from nowhere.
TEST(TraceHandOut, AnEmptyOrOversizedPartStaysWithinTheCallersBuffers) {
  const OperationSignature& read = *FindOperation(kOrdinalReadScans);
  TraceCall refused = Call(84, {1, 1, 10, 4, 1}, 31);
  AddPart(refused, PartTag::OutScans, {});
  AddPart(refused, PartTag::OutWords, {0, 0, 0, 0});
  float buffer[4] = {7, 7, 7, 7};
  int count = 5;
  // These are the caller's own arguments, which set the limits. The recorded call asked for 10
  // scans, this caller has asked for 2. The last argument of HandOutOutputs is the number of
  // values per scan.
  const ArgSlot args[] = {IntArg(1), PointerArg(buffer), IntArg(2), IntArg(4), PointerArg(&count)};
  HandOutOutputs(read, args, refused, 2);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buffer[0], 7.0f);

  // Scan values beyond what the caller asked for, a text past 256 bytes
  // and more names than the caller has room for are cut at its buffers.
  TraceCall longRead = Call(84, {1, 1, 10, 4, 1}, 0);
  // 64 bytes are 16 floats, of which 2 scans of 1 value take two. The 7 in the third element shows
  // where the copy stopped.
  AddPart(longRead, PartTag::OutScans, std::vector<uint8_t>(64, 0x41));
  HandOutOutputs(read, args, longRead, 1);  // room for 2 scans of 1 value
  EXPECT_EQ(buffer[2], 7.0f);
  EXPECT_NE(buffer[1], 7.0f);

  TraceCall text = Call(16, {5, 1}, 0);
  AddPart(text, PartTag::OutBytes, std::vector<uint8_t>(1000, 'x'));
  // Four bytes longer than the 256 the text may fill, so a write past the limit shows as a lost
  // question mark. Of the 1000 characters 255 fit, followed by the terminating zero.
  std::vector<char> textBuffer(260, '?');
  const ArgSlot textArgs[] = {IntArg(5), PointerArg(textBuffer.data())};
  HandOutOutputs(*FindOperation(16), textArgs, text, 0);
  EXPECT_EQ(std::string(textBuffer.data()), std::string(255, 'x'));
  EXPECT_EQ(textBuffer[256], '?');

  TraceCall names = Call(14, {1, 2}, 0);
  AddPart(names, PartTag::OutBytes, std::vector<uint8_t>(64 * 5, 'n'));
  AddPart(names, PartTag::OutWords, {5, 0, 0, 0});
  // Room for two names of 64 bytes and one guard byte at index 128.
  std::vector<char> nameBuffer(64 * 2 + 1, '?');
  // Goes in as the room and comes out as the count, so the 2 has to be used as the limit before
  // the 5 replaces it.
  int capacity = 2;
  const ArgSlot nameArgs[] = {PointerArg(nameBuffer.data()), PointerArg(&capacity)};
  HandOutOutputs(*FindOperation(14), nameArgs, names, 0);
  EXPECT_EQ(nameBuffer[127], 'n');
  EXPECT_EQ(nameBuffer[128], '?');
  EXPECT_EQ(capacity, 5);  // the count the driver answered, whatever it wrote
}

}  // namespace
