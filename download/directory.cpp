#include "download/directory.h"

#include <cerrno>

#include <sys/stat.h>

#include "text/encoding.h"

namespace gedan {

MakeDirectoryResult MakeDirectory(TextView path) {
  if (path.empty()) return MakeDirectoryResult::kFailed;
  const std::string name = AnsiToUtf8(path);
  if (::mkdir(name.c_str(), 0777) == 0) return MakeDirectoryResult::kMade;
  struct stat info {};
  if (errno == EEXIST && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return MakeDirectoryResult::kExists;
  return MakeDirectoryResult::kFailed;
}

}  // namespace gedan
