/*
 * Makes a directory, alone or with its missing parents, after converting the internal text path to
 * UTF-8 for the system calls. It reports whether the directory was made, was already there, or
 * could not be made.
 */
#include "download/directory.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>

#include "text/encoding.h"
#include "text/errno_words.h"

namespace gedan {

MakeDirectoryResult MakeDirectory(TextView path) {
  if (path.empty()) return MakeDirectoryResult::kFailed;
  const std::string name = AnsiToUtf8(path);
  if (::mkdir(name.c_str(), 0777) == 0) return MakeDirectoryResult::kMade;
  struct stat info {};
  // A failed mkdir counts as kExists only when the error is EEXIST and stat shows a directory; a
  // plain file of that name gives kFailed.
  if (errno == EEXIST && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return MakeDirectoryResult::kExists;
  return MakeDirectoryResult::kFailed;
}

MakeDirectoryResult MakeDirectories(TextView path, std::string* why) {
  if (path.empty()) {
    if (why != nullptr) *why = "no folder given";
    return MakeDirectoryResult::kFailed;
  }
  const std::string name = AnsiToUtf8(path);
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return MakeDirectoryResult::kExists;
  // Each missing level from the top down; one that is there already is fine.
  for (std::size_t slash = name.find('/', 1);; slash = name.find('/', slash + 1)) {
    // The search starts at index 1, so "/a/b" yields the levels "/a" and then "/a/b"; the last
    // pass has slash at npos, and substr then takes the whole path.
    const std::string level = name.substr(0, slash);
    if (!level.empty() && ::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
      if (why != nullptr) *why = "cannot make the folder " + level + ": " + ErrnoWords(errno);
      return MakeDirectoryResult::kFailed;
    }
    if (slash == std::string::npos) break;
  }
  // The loop accepts EEXIST at every level, so a file holding the last name is only caught here.
  if (::stat(name.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    if (why != nullptr) *why = "cannot make the folder " + name + ": " + ErrnoWords(ENOTDIR);
    return MakeDirectoryResult::kFailed;
  }
  return MakeDirectoryResult::kMade;
}

}  // namespace gedan
