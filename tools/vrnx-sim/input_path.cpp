/*
 * Sorts a path by what stat reports, which follows symbolic links, so a link to a folder counts as
 * a folder.
 */
#include "input_path.h"

#include <sys/stat.h>

namespace vrnxsim {

std::string InputPathProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a file";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a file";
  return "";
}

}  // namespace vrnxsim
