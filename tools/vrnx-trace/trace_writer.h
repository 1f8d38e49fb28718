// The tracing library's writer: callers hand it encoded records, a thread of
// its own puts them in the file. A caller only copies bytes under a short
// lock; when the thread falls behind, records are dropped and counted, never
// waited for. The size cap starts a new file at the next configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrnxtrace {

struct WriterSettings {
  std::string path;
  uint64_t capBytes = 64ull << 20;
  bool keepScans = false;
};

// Opens the file (replacing an earlier trace) and starts the thread; false
// when the file cannot be made, and nothing is recorded then.
bool StartWriter(const WriterSettings& settings);
// startsSession: the record begins a configuration, where a trace past its
// cap may be moved aside and a new one begun.
void WriteRecord(const std::vector<uint8_t>& record, bool startsSession);
// Lets the thread write what it holds and waits for it at most waitMs.
void FlushWriter(int waitMs);
// At unload: writes what is left on the caller's thread.
void StopWriter();

}  // namespace vrnxtrace
