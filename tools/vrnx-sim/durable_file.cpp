#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace vrnxsim {
namespace {

// A file kind fsync does not apply to: its bytes are not kept on a disk.
bool NothingToSync(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool SyncDescriptor(int fd) {
  if (fsync(fd) == 0) return true;
  // Some file systems refuse fsync of a folder; that refusal loses nothing.
  return errno == EINVAL || errno == EROFS || NothingToSync(fd);
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = SyncDescriptor(fd);
  const int reason = errno;
  close(fd);
  errno = reason;
  return synced;
}

}  // namespace

bool SyncOpenFile(std::FILE* file) {
  const int fd = fileno(file);
  if (fd < 0) return true;
  return NothingToSync(fd) || SyncDescriptor(fd);
}

bool SyncFileAt(const std::string& path) { return SyncPath(path, O_RDONLY); }

bool SyncFolder(const std::string& folder) { return SyncPath(folder, O_RDONLY | O_DIRECTORY); }

std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

bool RenameDurably(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  const std::string folder = FolderOf(to);
  if (!SyncFolder(folder)) return false;
  return FolderOf(from) == folder || SyncFolder(FolderOf(from));
}

}  // namespace vrnxsim
