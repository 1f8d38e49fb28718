// Preloaded into vrnx-sim by the tests (LD_PRELOAD) to see and cut short the
// calls that make its files last: fsync, rename, the folder exchange and
// removal. Settings, from the environment:
//   VRNX_SHIM_LOG=FILE     each call appended to FILE: "fsync PATH",
//                          "rename FROM TO", "exchange A B", "remove PATH"
//   VRNX_SHIM_KILL=KIND:PATTERN:N:WHEN
//                          SIGKILL before or after (WHEN) the N-th call of
//                          KIND (fsync, rename, exchange, remove) whose path's
//                          last part matches the shell pattern PATTERN
//   VRNX_SHIM_NO_EXCHANGE=1  the exchange is refused (EINVAL), as on a file
//                          system without it
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string PathOfDescriptor(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "?";
}

std::string LastPart(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

void Log(const std::string& line) {
  const char* file = std::getenv("VRNX_SHIM_LOG");
  if (!file) return;
  const int saved = errno;
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string text = line + "\n";
    const ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
  }
  errno = saved;
}

struct KillPoint {
  std::string kind, pattern, when;
  long n = 0;
};

const KillPoint& Kill() {
  static const KillPoint k = [] {
    KillPoint p;
    const char* v = std::getenv("VRNX_SHIM_KILL");
    if (!v) return p;
    const std::string s = v;
    const std::size_t a = s.find(':'), b = s.find(':', a + 1), c = s.find(':', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return p;
    p.kind = s.substr(0, a);
    p.pattern = s.substr(a + 1, b - a - 1);
    p.n = std::strtol(s.substr(b + 1, c - b - 1).c_str(), nullptr, 10);
    p.when = s.substr(c + 1);
    return p;
  }();
  return k;
}

// True when this call is the one to be killed at; counts matching calls.
bool IsKillPoint(const char* kind, const std::string& path) {
  static long seen = 0;
  const KillPoint& k = Kill();
  if (k.n <= 0 || k.kind != kind) return false;
  if (fnmatch(k.pattern.c_str(), LastPart(path).c_str(), 0) != 0) return false;
  return ++seen == k.n;
}

// Runs call between the log line and the kill point's two moments.
template <typename Call>
int Around(const char* kind, const std::string& path, const std::string& line, Call call) {
  const bool here = IsKillPoint(kind, path);
  if (here && Kill().when == "before") raise(SIGKILL);
  const int result = call();
  const int saved = errno;
  if (result == 0) Log(line);
  if (here) raise(SIGKILL);
  errno = saved;
  return result;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  const std::string path = PathOfDescriptor(fd);
  return Around("fsync", path, "fsync " + path, [&] { return real(fd); });
}

int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  return Around("rename", from, std::string("rename ") + from + " " + to,
                [&] { return real(from, to); });
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const bool exchange = (flags & RENAME_EXCHANGE) != 0;
  if (exchange && std::getenv("VRNX_SHIM_NO_EXCHANGE")) {
    errno = EINVAL;
    return -1;
  }
  return Around(exchange ? "exchange" : "rename", from,
                std::string(exchange ? "exchange " : "rename ") + from + " " + to,
                [&] { return real(fromDir, from, toDir, to, flags); });
}

int remove(const char* path) {
  static auto real = Next<int (*)(const char*)>("remove");
  return Around("remove", path, std::string("remove ") + path, [&] { return real(path); });
}

int unlink(const char* path) {
  static auto real = Next<int (*)(const char*)>("unlink");
  return Around("remove", path, std::string("remove ") + path, [&] { return real(path); });
}

int unlinkat(int dir, const char* path, int flags) {
  static auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  return Around("remove", path, std::string("remove ") + path,
                [&] { return real(dir, path, flags); });
}

int rmdir(const char* path) {
  static auto real = Next<int (*)(const char*)>("rmdir");
  return Around("remove", path, std::string("remove ") + path, [&] { return real(path); });
}

}  // extern "C"
