// What makes a written file survive a power cut: its bytes and its name
// both reach the disk before vrnx-sim calls the write done. A file that
// replaces another is written beside it under a temporary name, synced,
// renamed over it, and the folder synced, so the place holds the earlier
// file or the whole new one, never a part.
#pragma once

#include <cstdio>
#include <string>

namespace vrnxsim {

// fsync of an open file; standard output, a pipe or a terminal (which
// cannot be synced) count as synced. False with errno set.
bool SyncOpenFile(std::FILE* file);
// The file at path synced (opened again to do so). False with errno set.
bool SyncFileAt(const std::string& path);
// The folder's entries (names made, renamed, removed) synced.
bool SyncFolder(const std::string& folder);
// The folder that holds path ("." for a bare name).
std::string FolderOf(const std::string& path);
// Renames from over to and syncs the folder of `to` (and of `from`, when
// that is another one), so the new name outlives a power cut. False with
// errno set.
bool RenameDurably(const std::string& from, const std::string& to);

}  // namespace vrnxsim
