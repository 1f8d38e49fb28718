#include "results_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "output_file.h"

namespace vrnxsim {
namespace {

struct HeldLock {
  int fd = -1;
  std::string path;
  ~HeldLock() { UnlockResultsFolder(); }
};
HeldLock gLock;

// The pid the holder wrote into the lock file, as text ("" if none yet).
std::string HolderPid(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  std::string pid = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return pid.find_first_not_of("0123456789") == std::string::npos ? pid : "";
}

// The file locked is still the one at path: a run that ended removes its lock
// file while holding the lock, so a lock taken on a removed file is no lock.
bool StillAtPath(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

std::string LockResultsFolder(const std::string& parent, const std::string& name,
                              const std::string& shown) {
  const std::string path = (std::filesystem::path(parent) / ("." + name + ".lock")).string();
  if (gLock.fd >= 0 && gLock.path == path) return "";
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      NoteWriteFailure(shown, std::strerror(errno));
      return "";
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int reason = errno;
      const std::string pid = HolderPid(fd);
      close(fd);
      if (reason != EWOULDBLOCK) {
        NoteWriteFailure(shown, std::strerror(reason));
        return "";
      }
      return "another run" + (pid.empty() ? std::string() : " (pid " + pid + ")") + " is writing " +
             shown + "; wait for it to end or give --out another folder";
    }
    if (!StillAtPath(fd, path)) {
      close(fd);
      continue;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // The pid only informs a second run's refusal: a failure to write it
    // leaves the lock in force.
    const bool noted = ftruncate(fd, 0) == 0 &&
                       pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    (void)noted;
    gLock.fd = fd;
    gLock.path = path;
    return "";
  }
}

void UnlockResultsFolder() {
  if (gLock.fd < 0) return;
  // Removed while still held, so no run can lock this file after it is gone.
  unlink(gLock.path.c_str());
  close(gLock.fd);
  gLock.fd = -1;
}

}  // namespace vrnxsim
