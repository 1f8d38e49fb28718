#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "durable_file.h"
#include "results_swap.h"

namespace vrnxsim {
namespace {

std::optional<WriteFailure> gFailure;
std::vector<std::pair<std::string, std::string>> gShownAs;  // actual path, name shown

// VRNX_SIM_FAIL_WRITE=N makes the N-th call of this layer fail as a full
// disk would, so the failure paths can be tried without filling a disk.
bool InjectedFailure() {
  static const long failAt = [] {
    const char* v = std::getenv("VRNX_SIM_FAIL_WRITE");
    return v ? std::strtol(v, nullptr, 10) : 0L;
  }();
  static long calls = 0;
  if (failAt <= 0) return false;
  if (++calls != failAt) return false;
  errno = ENOSPC;
  return true;
}

bool Fail(const std::string& path) {
  if (!gFailure) gFailure = WriteFailure{path, std::strerror(errno)};
  return false;
}

// Before each call: false when an earlier write failed or this one is to.
bool MayWrite(const std::string& path) {
  if (gFailure) return false;
  if (InjectedFailure()) return Fail(path);
  return true;
}

}  // namespace

const std::optional<WriteFailure>& FirstWriteFailure() { return gFailure; }

bool NoteWriteFailure(const std::string& path, const std::string& reason) {
  if (!gFailure) gFailure = WriteFailure{path, reason};
  return false;
}

bool MayWriteOutput(const std::string& path) { return MayWrite(path); }

void ShowPathAs(const std::string& actual, const std::string& shown) {
  gShownAs.emplace_back(actual, shown);
}

std::string WriteFailureText(const WriteFailure& f) {
  for (const auto& [actual, shown] : gShownAs) {
    if (f.path == actual) return shown + ": " + f.reason;
    if (f.path.rfind(actual + "/", 0) == 0) {
      return (std::filesystem::path(shown) / f.path.substr(actual.size() + 1)).string() + ": " +
             f.reason;
    }
  }
  return f.path + ": " + f.reason;
}

bool OpenOutput(OutputFile& f, const std::string& path) {
  f.path = path == "-" ? kStandardOutputName : path;
  if (!MayWrite(f.path)) return false;
  if (path == "-") {
    f.file = stdout;
    return true;
  }
  f.file = std::fopen(path.c_str(), "wb");
  return f.file != nullptr || Fail(path);
}

bool WriteOutput(OutputFile& f, std::string_view bytes) {
  if (!f.file || !MayWrite(f.path)) return false;
  if (bytes.empty()) return true;
  return std::fwrite(bytes.data(), 1, bytes.size(), f.file) == bytes.size() || Fail(f.path);
}

bool FlushOutput(OutputFile& f) {
  if (!f.file || !MayWrite(f.path)) return false;
  return std::fflush(f.file) == 0 || Fail(f.path);
}

bool CloseOutput(OutputFile& f) {
  if (!f.file) return false;
  bool ok = MayWrite(f.path);
  // fclose flushes what is buffered: a full disk often shows only here.
  // Standard output stays open for whatever the process says last. A file
  // is synced before it is called written, so a power cut cannot empty it.
  bool closed = std::fflush(f.file) == 0 && !std::ferror(f.file);
  if (f.file != stdout) {
    closed = closed && SyncOpenFile(f.file);
    const int reason = errno;  // of the first call that failed
    const bool fclosed = std::fclose(f.file) == 0;
    if (!closed) errno = reason;
    closed = closed && fclosed;
  }
  ok = (closed || Fail(f.path)) && ok;
  f.file = nullptr;
  return ok;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  OutputFile f;
  if (!OpenOutput(f, path)) return false;
  bool ok = WriteOutput(f, bytes);
  return CloseOutput(f) && ok;
}

bool RenameOutput(const std::string& from, const std::string& to) {
  if (!MayWrite(to)) return false;
  return RenameDurably(from, to) || Fail(to);
}

bool PlaceOfReplacedFile(const std::string& path, std::string& place) {
  namespace fs = std::filesystem;
  std::error_code ec;
  place = path;
  const fs::file_status target = fs::status(path, ec);
  if (!fs::exists(target)) return true;
  if (!fs::is_regular_file(target)) {
    return NoteWriteFailure(path, "is not a regular file, and is not replaced");
  }
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec) place = resolved.string();
  }
  return true;
}

bool MakeOutputFolder(const std::string& path) {
  if (!MayWrite(path)) return false;
  return mkdir(path.c_str(), 0777) == 0 || Fail(path);
}

std::string RemoveOutputFolder(const std::string& path) {
  std::error_code ec;
  // A folder never made (its parent is a file, say) is no failure to remove it.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return "";
  // An injected failure here is a folder the system will not let go of.
  if (InjectedFailure()) return std::strerror(EBUSY);
  return RemoveFolderMarkedLast(path, kResultsMarker);
}

}  // namespace vrnxsim
