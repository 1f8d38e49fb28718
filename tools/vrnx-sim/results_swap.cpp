#include "results_swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "durable_file.h"
#include "output_file.h"

namespace vrnxsim {
namespace fs = std::filesystem;

bool PutResultsInPlace(const std::string& staging, const std::string& target,
                       const std::string& aside, bool replacing, std::string& previous) {
  std::error_code ec;
  previous.clear();
  // Every file was synced as it was closed; their names in the staging
  // folder are synced before it takes the target's place.
  if (!SyncFolder(staging)) return NoteWriteFailure(staging, std::strerror(errno));
  const std::string parent = FolderOf(target);
  Swap swap = Swap::NotSupported;
  if (replacing) {
    if (!MayWriteOutput(target)) return false;
    swap = ExchangeFolders(staging, target);
    if (swap == Swap::Failed) return NoteWriteFailure(target, std::strerror(errno));
  }
  if (swap == Swap::Exchanged) {
    if (!SyncFolder(parent)) {
      const int reason = errno;
      ExchangeFolders(staging, target);
      return NoteWriteFailure(target, std::strerror(reason));
    }
    // Named as set aside; a kill before this leaves them under the staging
    // name, which the next run removes as well.
    fs::rename(staging, aside, ec);
    previous = ec ? staging : aside;
    return true;
  }
  // The file system cannot exchange: the previous results step aside first,
  // and a run killed between the two renames leaves them for the next run
  // to put back.
  if (replacing && !RenameOutput(target, aside)) return false;
  if (!RenameOutput(staging, target)) {
    if (replacing) fs::rename(aside, target, ec);
    return false;
  }
  if (replacing) previous = aside;
  return true;
}

Swap ExchangeFolders(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return Swap::Exchanged;
  }
  return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP ? Swap::NotSupported : Swap::Failed;
}

std::string RemoveFolderMarkedLast(const std::string& folder, const std::string& lastName) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename() == lastName) continue;
    fs::remove_all(e.path(), ec);
    if (ec) return ec.message();
  }
  if (ec) return ec.message();
  fs::remove(fs::path(folder) / lastName, ec);
  if (!ec) fs::remove(folder, ec);
  return ec ? ec.message() : "";
}

}  // namespace vrnxsim
