#pragma once

// Creating the download directory, one level, as the user named it.

#include "text/value.h"

namespace gedan {

enum class MakeDirectoryResult {
  kMade,    // it did not exist and was made
  kExists,  // a directory of that name is there already
  kFailed,  // it cannot be made (no parent, no permission, a file of that name, empty path)
};

// Creates that one directory (not its parents); `path` is internal text.
MakeDirectoryResult MakeDirectory(TextView path);

}  // namespace gedan
