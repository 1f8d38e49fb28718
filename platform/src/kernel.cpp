// Kernel services: threads, the tick count, sleeping, loading libraries, and
// the string routines of kernel32.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "automation_common.h"
#include "core.h"

namespace platform_internal {
namespace {

// Runs the thread, clock, sleep, module and string calls of the Win32 API on top of std::thread,
// the C++ clocks and the dynamic loader. Thread handles are map keys to shared objects that
// CreateThread fills and the wait, priority, exit code and close calls look up. Loaded modules are
// counted by base address, which doubles as the HMODULE. Lock() guards both maps, and where it is
// held together with a thread's own mutex, Lock() is taken first. The functions in namespace
// automation let a host program inject thread failures, count threads and replace the clock or the
// sleep.
struct ThreadObject {
  std::mutex mutex;
  std::condition_variable finishedSignal;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  std::thread thread;
};

// State shared by the calls below and guarded by Lock().
struct KernelState {
  std::map<uintptr_t, std::shared_ptr<ThreadObject>> threads;
  // How many of the next CreateThread calls still have to fail.
  int failThreadCreations = 0;
  struct LoadedModule {
    void* library = nullptr;
    // LoadLibraryA calls not yet matched by FreeLibrary. DllMain runs when this leaves 0 and when
    // it returns to 0.
    int references = 0;
  };
  std::map<HMODULE, LoadedModule> modules;
};

// Allocated once and never freed, so threads that outlive main can still reach it during static
// destruction.
KernelState& Kernel() {
  static auto* state = new KernelState;
  return *state;
}

std::function<void(DWORD)>& SleepHandler() {
  static auto* handler = new std::function<void(DWORD)>;
  return *handler;
}

// Threads created and not yet ended, their handles open or closed.
std::atomic<size_t> liveThreads{0};

// While set, GetTickCount answers manualTicks, and a Sleep that no handler takes adds to them
// instead of waiting.
std::atomic<bool> manualClock{false};
std::atomic<DWORD> manualTicks{0};
thread_local DWORD lastError = 0;

// Returns a shared reference, so the object stays usable after another thread closes the handle.
// An unknown handle, the pseudo handle of the current thread included, gives null.
std::shared_ptr<ThreadObject> FindThread(HANDLE handle) {
  std::lock_guard guard(Lock());
  auto& threads = Kernel().threads;
  auto found = threads.find(reinterpret_cast<uintptr_t>(handle));
  return found == threads.end() ? nullptr : found->second;
}

HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

// Turns a dlopen handle into the address where the object is mapped. The dynamic section (l_ld)
// lies inside the mapping, so dladdr on it yields the base. l_addr would not do, as it is a load
// bias and is 0 for a fixed-address executable.
HMODULE BaseOfLibrary(void* library) {
  link_map* map = nullptr;
  if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  Dl_info info{};
  if (!dladdr(map->l_ld, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

std::string ExecutableDirectory() {
  char path[4096];
  // readlink does not terminate the text, hence the one byte kept back for the zero.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  std::string full(path);
  size_t slash = full.rfind('/');
  // For "/tool" this is the empty string, and the caller's added slash still gives a path in the
  // root directory.
  return slash == std::string::npos ? "." : full.substr(0, slash);
}

// "NAME.DLL" and "NAME" become libNAME.so beside the executable, then the
// normal library search.
std::vector<std::string> CandidateFiles(const std::string& name) {
  std::vector<std::string> candidates;
  // A path or a native library name is used as given, with no fallback.
  if (name.find('/') != std::string::npos || name.find(".so") != std::string::npos) {
    candidates.push_back(name);
    return candidates;
  }
  std::string base = name;
  // "HOST.DLL" gives "libHOST.so", its case kept. The size test leaves a name that is nothing but
  // ".dll" uncut.
  if (base.size() > 4 && EqualsNoCase(std::string_view(base).substr(base.size() - 4), ".dll"))
    base.resize(base.size() - 4);
  std::string file = "lib" + base + ".so";
  candidates.push_back(ExecutableDirectory() + "/" + file);
  candidates.push_back(file);
  return candidates;
}

struct PathSearch {
  HMODULE base;
  std::string path;
  bool found;
};

// The path of the loaded object whose first mapped byte is the module base.
std::string PathOfModule(HMODULE module) {
  // Walks the loaded objects until one starts at the wanted base. The main program has an empty
  // name in this list, so "not found" needs a value of its own: "\x01", which callers compare
  // against before they use the path.
  PathSearch search{module, {}, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* wanted = static_cast<PathSearch*>(data);
        ElfW(Addr) lowest = ~static_cast<ElfW(Addr)>(0);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
        }
        if (lowest == ~static_cast<ElfW(Addr)>(0)) return 0;
        // The first segment need not start on a page boundary, but the mapping does. With a load
        // address of 0 and a lowest segment at 0x400040, the start is 0x400000.
        auto start = (info->dlpi_addr + lowest) & ~static_cast<ElfW(Addr)>(0xFFF);
        if (reinterpret_cast<HMODULE>(start) != wanted->base) return 0;
        wanted->path = info->dlpi_name ? info->dlpi_name : "";
        wanted->found = true;
        // A nonzero answer ends the walk.
        return 1;
      },
      &search);
  return search.found ? search.path : std::string("\x01");
}

}  // namespace
}  // namespace platform_internal

namespace automation {

// Replaces the remaining count rather than adding to it, so 0 cancels failures not yet used.
void FailThreadCreations(int count) {
  std::lock_guard guard(platform_internal::Lock());
  platform_internal::Kernel().failThreadCreations = count;
}

// Counts unfinished threads whose handles are still open. A thread whose handle was closed early
// has left the map and shows up in LiveThreads alone.
size_t RunningThreads() {
  std::lock_guard guard(platform_internal::Lock());
  size_t running = 0;
  for (auto& [key, thread] : platform_internal::Kernel().threads) {
    std::lock_guard threadGuard(thread->mutex);
    if (!thread->finished) ++running;
  }
  return running;
}

size_t LiveThreads() { return platform_internal::liveThreads.load(); }

void UseManualClock(DWORD startTicks) {
  // The ticks are set before the switch, so a reader that sees the manual clock on also sees its
  // start value.
  platform_internal::manualTicks = startTicks;
  platform_internal::manualClock = true;
}

// Unsigned addition wraps like the real tick count: 0xFFFFFFF0 advanced by 0x20 gives 0x10.
void AdvanceClock(DWORD milliseconds) { platform_internal::manualTicks += milliseconds; }

void UseRealClock() { platform_internal::manualClock = false; }

// An empty function removes the handler and brings back the built-in sleeping.
void SetSleepHandler(std::function<void(DWORD milliseconds)> handler) {
  std::lock_guard guard(platform_internal::Lock());
  platform_internal::SleepHandler() = std::move(handler);
}

}  // namespace automation

using namespace platform_internal;

extern "C" {

// Registers the object under a new handle, then starts a std::thread that runs the routine and
// publishes its exit code. Security attributes, stack size and creation flags are ignored, so the
// thread starts at once.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start,
                           LPVOID param, DWORD, LPDWORD threadId) {
  // Checked before the injected failures, so a null routine does not use one up.
  if (!start) return nullptr;
  {
    std::lock_guard guard(Lock());
    if (Kernel().failThreadCreations > 0) {
      --Kernel().failThreadCreations;
      lastError = 8;  // ERROR_NOT_ENOUGH_MEMORY
      return nullptr;
    }
  }
  auto object = std::make_shared<ThreadObject>();
  auto handle = reinterpret_cast<HANDLE>(NewHandleValue());
  {
    std::lock_guard guard(Lock());
    Kernel().threads[reinterpret_cast<uintptr_t>(handle)] = object;
  }
  // Counted before the start, because a short thread may reach its own decrement before this
  // function goes on.
  ++liveThreads;
  try {
    // The lambda owns a reference to the object, so the mutex and the signal outlive a CloseHandle
    // made while the routine runs.
    object->thread = std::thread([object, start, param] {
      DWORD code = start(param);
      {
        std::lock_guard guard(object->mutex);
        // Flag and code change under one lock, so a waiter that wakes on finished reads the final
        // code.
        object->finished = true;
        object->exitCode = code;
        object->finishedSignal.notify_all();
      }
      --liveThreads;
    });
  } catch (const std::system_error&) {
    // No thread came into being, so the count and the map entry are taken back before the failure
    // is reported.
    --liveThreads;
    std::lock_guard guard(Lock());
    Kernel().threads.erase(reinterpret_cast<uintptr_t>(handle));
    lastError = 8;
    return nullptr;
  }
  // Handles are 16 apart, so the shift gives consecutive ids: handle 0x10000 has id 0x1000 and
  // 0x10010 has 0x1001.
  if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle) >> 4);
  return handle;
}

// Stores and records the value without changing how the system schedules the thread. For the
// current thread's pseudo handle there is no object to store it in, so it is recorded only, and
// GetThreadPriority goes on answering normal.
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  std::shared_ptr<ThreadObject> object = FindThread(thread);
  if (!object && thread != CurrentThreadPseudoHandle()) return FALSE;
  if (object) {
    std::lock_guard guard(object->mutex);
    object->priority = priority;
  }
  std::lock_guard guard(Lock());
  automation_common::Recorded().priorities.push_back(automation::PriorityChange{thread, priority});
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE thread) {
  std::shared_ptr<ThreadObject> object = FindThread(thread);
  if (!object) return THREAD_PRIORITY_NORMAL;
  std::lock_guard guard(object->mutex);
  return object->priority;
}

// Answers STILL_ACTIVE until the routine has returned.
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  std::shared_ptr<ThreadObject> object = FindThread(thread);
  if (!object || !exitCode) return FALSE;
  std::lock_guard guard(object->mutex);
  *exitCode = object->exitCode;
  return TRUE;
}

HANDLE WINAPI GetCurrentThread(void) { return CurrentThreadPseudoHandle(); }

DWORD WINAPI GetCurrentThreadId(void) {
  return static_cast<DWORD>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

// Removes the handle from the map under Lock(), then settles the std::thread outside it. A
// joinable std::thread must be joined or detached before its destructor runs, or the process is
// terminated.
BOOL WINAPI CloseHandle(HANDLE handle) {
  std::shared_ptr<ThreadObject> object;
  {
    std::lock_guard guard(Lock());
    auto& threads = Kernel().threads;
    auto found = threads.find(reinterpret_cast<uintptr_t>(handle));
    if (found == threads.end()) return FALSE;
    object = found->second;
    threads.erase(found);
  }
  bool finished;
  {
    std::lock_guard guard(object->mutex);
    finished = object->finished;
  }
  // A thread still running when its handle closes goes on by itself, as on
  // Windows.
  if (object->thread.joinable()) {
    // Once finished is set, join waits just for the thread's last steps, among them the decrement
    // of liveThreads.
    if (finished)
      object->thread.join();
    else
      object->thread.detach();
  }
  return TRUE;
}

// Knows thread handles only. The timeout runs in real time even under the manual clock, and 0 asks
// for the state without waiting.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::shared_ptr<ThreadObject> object = FindThread(handle);
  if (!object) return WAIT_FAILED;
  std::unique_lock lock(object->mutex);
  // Tested before waiting and after each wakeup, so a thread that ended earlier or a spurious
  // wakeup does no harm.
  auto isFinished = [&] { return object->finished; };
  if (milliseconds == INFINITE) {
    object->finishedSignal.wait(lock, isFinished);
  } else if (!object->finishedSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                              isFinished)) {
    return WAIT_TIMEOUT;
  }
  return WAIT_OBJECT_0;
}

// Tries the handler, then the manual clock, then a real sleep. Sleep(0) bypasses the handler and
// just yields.
void WINAPI Sleep(DWORD milliseconds) {
  std::function<void(DWORD)> handler;
  if (milliseconds > 0) {
    std::lock_guard guard(Lock());
    // Copied under the lock and called without it, so a handler may block or replace itself
    // without holding up other threads.
    handler = SleepHandler();
  }
  if (handler) {
    // The manual clock does not move here. A handler that wants time to pass calls AdvanceClock
    // itself.
    handler(milliseconds);
    return;
  }
  if (manualClock) {
    manualTicks += milliseconds;
    std::this_thread::yield();
    return;
  }
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD WINAPI GetTickCount(void) {
  if (manualClock) return manualTicks;
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Cut to 32 bits, the count wraps after about 49.7 days, so callers should compare differences.
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Opens the first candidate that loads, counts the reference under the module base, and runs
// DllMain on the first load.
HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) return nullptr;
  void* library = nullptr;
  for (const auto& candidate : CandidateFiles(fileName)) {
    library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) break;
  }
  if (!library) {
    lastError = 126;  // ERROR_MOD_NOT_FOUND
    return nullptr;
  }
  HMODULE base = BaseOfLibrary(library);
  bool first;
  {
    std::lock_guard guard(Lock());
    // The entry exists before DllMain runs, so a GetProcAddress made from there already finds the
    // module.
    auto& loaded = Kernel().modules[base];
    loaded.library = library;
    first = loaded.references++ == 0;
  }
  if (first) {
    using DllMainFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    // Called without Lock() held, so DllMain may wait for another thread that needs it. A library
    // without a DllMain counts as attached.
    if (auto dllMain = reinterpret_cast<DllMainFn>(dlsym(library, "DllMain"))) {
      if (!dllMain(base, DLL_PROCESS_ATTACH, nullptr)) {
        {
          std::lock_guard guard(Lock());
          Kernel().modules.erase(base);
        }
        dlclose(library);
        lastError = 1114;  // ERROR_DLL_INIT_FAILED
        return nullptr;
      }
    }
  }
  return base;
}

// Modules from LoadLibraryA use their stored handle. Others, such as the main program or a linked
// library, are reopened by path for the lookup.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) return nullptr;  // ordinals do not exist natively
  void* library = nullptr;
  {
    std::lock_guard guard(Lock());
    auto found = Kernel().modules.find(module ? module : MainModule());
    if (found != Kernel().modules.end()) library = found->second.library;
  }
  bool opened = false;
  if (!library) {
    HMODULE wanted = module ? module : MainModule();
    std::string path = wanted == MainModule() ? std::string() : PathOfModule(wanted);
    if (path == "\x01") return nullptr;
    // RTLD_NOLOAD finds the object only if it is already in memory. It still adds a reference,
    // which the dlclose after the lookup gives back.
    library = dlopen(path.empty() ? nullptr : path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library && path.empty()) library = dlopen(nullptr, RTLD_LAZY);
    if (!library) return nullptr;
    opened = true;
  }
  void* symbol = dlsym(library, name);
  if (opened) dlclose(library);
  return reinterpret_cast<FARPROC>(symbol);
}

// Gives back one LoadLibraryA reference. Each such call made its own dlopen, so each FreeLibrary
// makes one dlclose, whether or not it is the last.
BOOL WINAPI FreeLibrary(HMODULE module) {
  void* library = nullptr;
  bool last = false;
  {
    std::lock_guard guard(Lock());
    auto found = Kernel().modules.find(module);
    if (found == Kernel().modules.end()) return FALSE;
    library = found->second.library;
    last = --found->second.references == 0;
    if (last) Kernel().modules.erase(found);
  }
  // Read while the object is still mapped, since after dlclose it can no longer be found by its
  // base.
  std::string path = PathOfModule(module);
  if (last) {
    using DllMainFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    if (auto dllMain = reinterpret_cast<DllMainFn>(dlsym(library, "DllMain")))
      dllMain(module, DLL_PROCESS_DETACH, nullptr);
  }
  dlclose(library);
  // Once the code is gone, so are its resources.
  if (last && path != "\x01") {
    // Another user may keep the library in memory. Its resource entries, which point into its
    // data, are dropped only when this probe finds it gone.
    void* still = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (still)
      dlclose(still);
    else
      ForgetModuleResources(module);
  }
  return TRUE;
}

// Looks without loading. The probe's reference is returned at once, so the handle does not keep
// the module in memory.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (!moduleName) return MainModule();
  for (const auto& candidate : CandidateFiles(moduleName)) {
    if (void* library = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      HMODULE base = BaseOfLibrary(library);
      dlclose(library);
      return base;
    }
  }
  return nullptr;
}

// Returns the number of characters copied, cut to size - 1, or 0 when the path is unknown.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  if (!module || module == MainModule()) {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) path.assign(self, static_cast<size_t>(length));
  } else {
    path = PathOfModule(module);
    if (path == "\x01") path.clear();
  }
  if (path.empty()) return 0;
  return static_cast<DWORD>(CopyText(path, buffer, static_cast<int>(size)));
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  // Read as unsigned char because tolower is undefined for negative values. Null counts as the
  // empty string.
  const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++x, ++y) {
    int cx = std::tolower(*x), cy = std::tolower(*y);
    // A shorter string meets its zero first and sorts lower: "ab" against "ABC" compares 0 with
    // 'c' and gives -1.
    if (cx != cy) return cx < cy ? -1 : 1;
    if (!cx) return 0;
  }
}

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
  int result = std::strcmp(a ? a : "", b ? b : "");
  // strcmp promises no more than a sign, so it is reduced to -1, 0 or 1.
  return (result > 0) - (result < 0);
}

int WINAPI lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

LPSTR WINAPI lstrcpyA(LPSTR dest, LPCSTR source) {
  if (!dest) return nullptr;
  return std::strcpy(dest, source ? source : "");
}

// The size includes the terminator: "Hello" with size 4 becomes "Hel". With size 0 or less dest is
// left as it was.
LPSTR WINAPI lstrcpynA(LPSTR dest, LPCSTR source, int size) {
  if (!dest || size <= 0) return dest;
  CopyText(source ? source : "", dest, size);
  return dest;
}

int WINAPI wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  if (!buffer || !format) return 0;
  va_list arguments;
  va_start(arguments, format);
  // wsprintf never writes more than 1024 bytes.
  int written = std::vsnprintf(buffer, 1024, format, arguments);
  va_end(arguments);
  // vsnprintf answers the length it would have liked to write. For a 1500-character result 1023
  // characters and a zero are stored, so 1023 is returned.
  return written < 0 ? 0 : (written > 1023 ? 1023 : written);
}

DWORD WINAPI GetLastError(void) { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }
void WINAPI OutputDebugStringA(LPCSTR) {}

}  // extern "C"
