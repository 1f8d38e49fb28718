// The two steps of putting new results in place of old ones that must not
// leave a moment without the folder, or a set-aside folder the next run can
// no longer tell for its own.
#pragma once

#include <string>

namespace vrnxsim {

// The file that marks a folder as vrnx-sim results.
inline constexpr const char* kResultsMarker = ".vrnx-sim";

// The complete staging folder put in the target's place: its entries
// synced, then exchanged with the target in one step (two renames, the old
// results stepping aside to `aside` first, where the file system cannot
// exchange), and the folder holding both synced. `previous` is then where
// the earlier results are ("" when there were none). False on a failure,
// kept as a failed write, with the earlier results in place.
bool PutResultsInPlace(const std::string& staging, const std::string& target,
                       const std::string& aside, bool replacing, std::string& previous);

enum class Swap { Exchanged, NotSupported, Failed };
// Exchanges the two folders' names in one step (renameat2 RENAME_EXCHANGE),
// so `b` always exists; NotSupported where the file system or the kernel
// refuses the exchange (the caller renames twice). Failed with errno set.
Swap ExchangeFolders(const std::string& a, const std::string& b);
// Removes a folder and all it holds, the file `lastName` last, so that a
// removal cut short (a kill, a power cut) still leaves the mark that lets the
// next run recognise the rest as its own. The system's reason, or "".
std::string RemoveFolderMarkedLast(const std::string& folder, const std::string& lastName);

}  // namespace vrnxsim
