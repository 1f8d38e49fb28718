// One run at a time per results folder: a second run into the same --out
// would swap its results in under the first one's. The lock is an flock on
// ".NAME.lock" beside the folder, held until the process ends; the file
// names the pid holding it, for the refusal of the second run.
#pragma once

#include <string>

namespace vrnxsim {

// Takes the lock of the results folder NAME in parent. "" when taken (or
// already held by this process); else the refusal, naming the running pid.
// A lock file that cannot be made is a failed write (FirstWriteFailure),
// shown under `shown`.
std::string LockResultsFolder(const std::string& parent, const std::string& name,
                              const std::string& shown);
// The lock file removed and the lock let go; at exit, or earlier.
void UnlockResultsFolder();

}  // namespace vrnxsim
