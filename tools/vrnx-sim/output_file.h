// Every byte vrnx-sim writes into its results goes through here, so that a
// failed write is never taken for success: the first failure is kept with
// the file's name and the system's reason, and the run ends on it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vrnxsim {

struct WriteFailure {
  std::string path;
  std::string reason;  // strerror of the failed call
};
// The first write of this process that failed, if any.
const std::optional<WriteFailure>& FirstWriteFailure();
// Keeps a failure found by other means (a drawing that could not be made);
// false, for the caller to return.
bool NoteWriteFailure(const std::string& path, const std::string& reason);
// "PATH: REASON", as the run reports it; a path under a name given to
// ShowPathAs is shown under the name the user knows.
std::string WriteFailureText(const WriteFailure& f);
// A file or folder written under a temporary name (the staging folder, a
// worksheet's temporary file) is named in a failure as `shown`.
void ShowPathAs(const std::string& actual, const std::string& shown);

// The check before each write of another writer (the HDF5 file): false when
// an earlier write failed or an injected failure falls on this call.
bool MayWriteOutput(const std::string& path);

struct OutputFile {
  std::FILE* file = nullptr;
  std::string path;
};
// Each of these is false when the call failed (the failure is kept) or an
// earlier write had already failed.
// "-" is standard output, named so in a failure.
inline constexpr const char* kStandardOutputName = "standard output";
bool OpenOutput(OutputFile& f, const std::string& path);
bool WriteOutput(OutputFile& f, std::string_view bytes);
// Hands the buffered bytes to the system, so a reader sees whole rows.
bool FlushOutput(OutputFile& f);
bool CloseOutput(OutputFile& f);
bool WriteWholeFile(const std::string& path, std::string_view bytes);
bool RenameOutput(const std::string& from, const std::string& to);
// Where a file written under a temporary name and renamed into place goes:
// the file a symbolic link points to (the link stays), or path itself.
// False, the failure kept, when path is there but no regular file (a
// device such as /dev/null, a folder): renaming over it would replace it.
bool PlaceOfReplacedFile(const std::string& path, std::string& place);
bool MakeOutputFolder(const std::string& path);
// Removes a folder and all it holds; the system's reason when that failed,
// else "". Not a write of the results: a failure here is not kept in
// FirstWriteFailure(), the caller says what was left behind.
std::string RemoveOutputFolder(const std::string& path);

}  // namespace vrnxsim
