#include "results_swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>

namespace vrnxsim {

Swap ExchangeFolders(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return Swap::Exchanged;
  }
  return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP ? Swap::NotSupported : Swap::Failed;
}

std::string RemoveFolderMarkedLast(const std::string& folder, const std::string& lastName) {
  namespace fs = std::filesystem;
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
