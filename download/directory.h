#pragma once

// Creating the download directory as the user named it: one level, or with its parents.

#include <string>

#include "text/value.h"

namespace gedan {

enum class MakeDirectoryResult {
  kMade,    // it did not exist and was made
  kExists,  // a directory of that name is there already
  kFailed,  // it cannot be made (no parent, no permission, a file of that name, empty path)
};

// Creates that one directory (not its parents); `path` is internal text.
MakeDirectoryResult MakeDirectory(TextView path);

// Creates the directory with every missing parent. On kFailed, `why` (when given) says which
// level could not be made and why, in words for the user (UTF-8).
MakeDirectoryResult MakeDirectories(TextView path, std::string* why = nullptr);

}  // namespace gedan
