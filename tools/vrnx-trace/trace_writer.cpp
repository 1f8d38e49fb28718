// The writer thread of the tracing library, on the Win32 kernel API (the
// cross compiler's thread model has no std::thread).
#include "trace_writer.h"

#include <windows.h>

#include <chrono>
#include <deque>

#include "trace/trace_format.h"

namespace vrnxtrace {
namespace {

// How far the thread may fall behind before records are dropped.
constexpr size_t kMaxPendingBytes = 8u << 20;
constexpr DWORD kWritePeriodMs = 100;

// A run of encoded records that goes to one file. With newFileFirst set, bytes open with a fresh
// trace header, and the current file is closed and moved aside before they are written.
struct Segment {
  bool newFileFirst = false;
  std::vector<uint8_t> bytes;
};

// Once the thread runs, callers and the thread share pending and pendingBytes under lock, while
// file writes normally stay on the thread's side, outside the lock.
struct Writer {
  CRITICAL_SECTION lock;
  bool started = false;
  WriterSettings settings;
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE wake = nullptr;
  HANDLE drained = nullptr;
  HANDLE thread = nullptr;
  std::deque<Segment> pending;
  size_t pendingBytes = 0;
  uint64_t fileBytes = 0;  // in the current file, written or queued
  uint64_t dropped = 0;
  bool cut = false;
  volatile LONG writing = 0;
  volatile LONG stop = 0;
};

Writer& W() {
  static Writer* writer = [] {
    auto* w = new Writer;  // lives as long as the process
    InitializeCriticalSection(&w->lock);
    return w;
  }();
  return *writer;
}

std::vector<uint8_t> Header() {
  TraceHeader h;
  h.flags = W().settings.keepScans ? kFlagScanDataKept : 0;
  h.source = TraceSource::TracingLibrary;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  h.startUnixUs =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
  std::vector<uint8_t> out;
  AppendHeader(out, h);
  return out;
}

// WriteFile may accept less than asked, so the loop advances by what was written. Pieces are at
// most 1 MiB: 2.5 MiB goes out as 1, 1 and 0.5. On an error the remaining bytes are given up
// without a report.
void WriteAll(HANDLE file, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20));
    if (!WriteFile(file, bytes.data() + at, chunk, &written, nullptr) || written == 0) return;
    at += written;
  }
}

HANDLE CreateTrace(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs on the writer's thread, or at unload on the caller's.
void WriteSegments(std::deque<Segment>& segments) {
  Writer& w = W();
  for (Segment& s : segments) {
    if (s.newFileFirst && w.file != INVALID_HANDLE_VALUE) {
      // The handle was opened without delete sharing, so the rename needs it closed first.
      // Replacing an existing .old file means only one earlier trace is kept.
      CloseHandle(w.file);
      const std::string old = w.settings.path + ".old";
      MoveFileExA(w.settings.path.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING);
      w.file = CreateTrace(w.settings.path);
    }
    if (w.file != INVALID_HANDLE_VALUE) WriteAll(w.file, s.bytes);
  }
  segments.clear();
}

DWORD WINAPI WriterThread(void*) {
  Writer& w = W();
  while (InterlockedCompareExchange(&w.stop, 0, 0) == 0) {
    WaitForSingleObject(w.wake, kWritePeriodMs);
    std::deque<Segment> taken;
    EnterCriticalSection(&w.lock);
    // Set under the same lock as the swap, so whoever holds the lock finds untaken records in
    // pending or sees writing at 1 while taken ones are on their way to the file.
    InterlockedExchange(&w.writing, 1);
    taken.swap(w.pending);
    w.pendingBytes = 0;
    LeaveCriticalSection(&w.lock);
    WriteSegments(taken);
    InterlockedExchange(&w.writing, 0);
    SetEvent(w.drained);
  }
  return 0;
}

// Call with the lock held. Small records are joined to the last segment until it exceeds 1 MiB; a
// new file always needs its own segment, and later records may then join that one.
void Queue(std::vector<uint8_t> bytes, bool newFileFirst) {
  Writer& w = W();
  w.pendingBytes += bytes.size();
  if (newFileFirst || w.pending.empty() || w.pending.back().bytes.size() > (1u << 20)) {
    w.pending.push_back({newFileFirst, std::move(bytes)});
  } else {
    std::vector<uint8_t>& tail = w.pending.back().bytes;
    tail.insert(tail.end(), bytes.begin(), bytes.end());
  }
}

}  // namespace

bool StartWriter(const WriterSettings& settings) {
  Writer& w = W();
  w.settings = settings;
  w.file = CreateTrace(settings.path);
  if (w.file == INVALID_HANDLE_VALUE) return false;
  const std::vector<uint8_t> header = Header();
  // Written directly, before the thread exists, so the header precedes every record and needs no
  // lock.
  WriteAll(w.file, header);
  w.fileBytes = header.size();
  w.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  w.drained = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  w.thread = CreateThread(nullptr, 0, &WriterThread, nullptr, 0, nullptr);
  w.started = w.thread != nullptr;
  return w.started;
}

void WriteRecord(const std::vector<uint8_t>& record, bool startsSession) {
  Writer& w = W();
  if (!w.started) return;
  EnterCriticalSection(&w.lock);
  if (w.pendingBytes + record.size() > kMaxPendingBytes) {
    ++w.dropped;
  } else if (w.fileBytes + record.size() <= w.settings.capBytes) {
    w.fileBytes += record.size();
    Queue(record, false);
  } else if (startsSession) {
    std::vector<uint8_t> fresh = Header();
    fresh.insert(fresh.end(), record.begin(), record.end());
    w.fileBytes = fresh.size();
    w.cut = false;
    Queue(std::move(fresh), true);
  } else {
    ++w.dropped;
    if (!w.cut) {
      w.cut = true;
      std::vector<uint8_t> note;
      AppendNote(note, {"cut", "the size cap of " + std::to_string(w.settings.capBytes) +
                                   " bytes ended the recording of this session"});
      Queue(std::move(note), false);
    }
  }
  LeaveCriticalSection(&w.lock);
}

void FlushWriter(int waitMs) {
  Writer& w = W();
  if (!w.started) return;
  // The thread sets drained after every round, even an empty one, so a leftover signal would end
  // the wait at once.
  ResetEvent(w.drained);
  SetEvent(w.wake);
  WaitForSingleObject(w.drained, static_cast<DWORD>(waitMs));
}

void StopWriter() {
  Writer& w = W();
  if (!w.started) return;
  // Set before the wake, so the thread finds it when it next tests its loop condition.
  InterlockedExchange(&w.stop, 1);
  SetEvent(w.wake);
  // The thread cannot be waited for under the loader lock; what it has not
  // taken yet is written here, unless it is in the middle of a write.
  EnterCriticalSection(&w.lock);
  if (InterlockedCompareExchange(&w.writing, 0, 0) == 0) WriteSegments(w.pending);
  LeaveCriticalSection(&w.lock);
  if (w.file != INVALID_HANDLE_VALUE) FlushFileBuffers(w.file);
}

}  // namespace vrnxtrace
