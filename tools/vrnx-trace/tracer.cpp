// The tracing VRNXX.dll: every operation is forwarded unchanged to the real
// driver library and recorded with what went in and what came back.
//
// The real library is VRNXX_REAL.DLL beside this one, or the file named by
// VRNXX_TRACE_REAL; it is loaded at the first call, not under the loader
// lock. docs/trace-format.md lists the settings.
#include <windows.h>

#include <array>
#include <cstdlib>
#include <string>

#include "driver/driver_api.h"
#include "trace/trace_format.h"
#include "trace/trace_operations.h"
#include "trace_writer.h"

namespace {

using namespace vrnxtrace;

// What every call answers when the real library is not there.
constexpr int kNoRealDriver = kDrvDeviceNotFoundB;
constexpr int kMaxHandles = 16;

HMODULE gSelf = nullptr;
INIT_ONCE gLoadOnce = INIT_ONCE_STATIC_INIT;
std::array<void*, kOperationCount> gReal{};
bool gKeepScans = false;
LARGE_INTEGER gFrequency{};
LARGE_INTEGER gStart{};

// Entries per scan of each handle's last accepted scan list, so a read's
// values can be counted; guarded by gHandlesLock.
struct HandleScan {
  int handle = 0;
  int length = 0;
};
std::array<HandleScan, kMaxHandles> gHandles{};
SRWLOCK gHandlesLock = SRWLOCK_INIT;

std::string Environment(const char* name) {
  char value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::string BesideSelf(const char* file) {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(gSelf, path, sizeof path);
  std::string dir(path, n);
  const size_t slash = dir.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : dir.substr(0, slash + 1)) + file;
}

BOOL CALLBACK LoadReal(INIT_ONCE*, void*, void**) {
  // The writer thread runs this library's code: it stays loaded until the
  // process ends (when the thread is gone before the last records are written).
  HMODULE pinned = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<const char*>(&LoadReal), &pinned);
  QueryPerformanceFrequency(&gFrequency);
  QueryPerformanceCounter(&gStart);
  std::string realPath = Environment("VRNXX_TRACE_REAL");
  if (realPath.empty()) realPath = BesideSelf("VRNXX_REAL.DLL");
  std::string tracePath = Environment("VRNXX_TRACE_FILE");
  if (tracePath.empty()) tracePath = BesideSelf("VRNXX.trace");
  gKeepScans = Environment("VRNXX_TRACE_SCANS") == "keep";
  WriterSettings settings;
  settings.path = tracePath;
  settings.keepScans = gKeepScans;
  const std::string cap = Environment("VRNXX_TRACE_MAX_MB");
  if (!cap.empty() && std::atoi(cap.c_str()) > 0) {
    settings.capBytes = static_cast<uint64_t>(std::atoi(cap.c_str())) << 20;
  }
  StartWriter(settings);

  HMODULE real = LoadLibraryA(realPath.c_str());
  if (real != nullptr) {
    for (size_t i = 0; i < gReal.size(); ++i) {
      gReal[i] = reinterpret_cast<void*>(
          GetProcAddress(real, MAKEINTRESOURCEA(kDriverOperations[i].ordinal)));
    }
  }
  if (real == nullptr) {
    std::vector<uint8_t> note;
    AppendNote(note, {"real-driver", "not loaded: " + realPath});
    WriteRecord(note, false);
  }
  return TRUE;
}

uint64_t NowUs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>((now.QuadPart - gStart.QuadPart) * 1000000 / gFrequency.QuadPart);
}

int ScanLengthOf(int handle) {
  AcquireSRWLockShared(&gHandlesLock);
  int length = 0;
  for (const HandleScan& h : gHandles) {
    if (h.handle == handle) length = h.length;
  }
  ReleaseSRWLockShared(&gHandlesLock);
  return length;
}

void SetScanLength(int handle, int length) {
  AcquireSRWLockExclusive(&gHandlesLock);
  HandleScan* slot = nullptr;
  for (HandleScan& h : gHandles) {
    if (h.handle == handle || (slot == nullptr && h.handle == 0)) slot = &h;
  }
  if (slot == nullptr) slot = &gHandles[static_cast<size_t>(handle) % gHandles.size()];
  *slot = {handle, length};
  ReleaseSRWLockExclusive(&gHandlesLock);
}

// Forwards one call: the real operation runs between capturing what goes
// in and what comes back; the record goes to the writer.
template <typename Fn, typename Call>
int RouteCall(OperationIndex index, std::initializer_list<ArgSlot> slots, Call call) {
  InitOnceExecuteOnce(&gLoadOnce, &LoadReal, nullptr, nullptr);
  const OperationSignature& op = Operations()[index];
  const std::span<const ArgSlot> args(slots.begin(), slots.size());
  TraceCall record;
  CaptureInputs(op, args, record);
  record.threadId = GetCurrentThreadId();
  record.timeUs = NowUs();
  auto* real = reinterpret_cast<Fn>(gReal[index]);
  const int result = real != nullptr ? call(real) : (index == kOpen ? 0 : kNoRealDriver);
  record.durationUs = static_cast<uint32_t>(NowUs() - record.timeUs);
  record.result = result;
  const int handle = op.kinds[0] == 'i' && index != kPreOpen && index != kGetErrorText
                         ? static_cast<int>(args[0].word)
                         : 0;
  if (index == kSetScanList && result == 0) {
    SetScanLength(handle, static_cast<int>(args[4].word));
  }
  CaptureOutputs(op, args, record, index == kReadScans ? ScanLengthOf(handle) : 0, gKeepScans);
  std::vector<uint8_t> bytes;
  bytes.reserve(EncodedCallSize(record));
  AppendCall(bytes, record);
  WriteRecord(bytes, index == kPreOpen);
  // The end of a session: what it recorded reaches the file soon.
  if (index == kClose) FlushWriter(200);
  return result;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    gSelf = instance;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    StopWriter();
  }
  return TRUE;
}

}  // extern "C"

#include "trace/driver_entry_points.h"
