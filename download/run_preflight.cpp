#include "download/run_preflight.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/directory.h"
#include "download/helper_handover.h"
#include "text/encoding.h"
#include "text/errno_words.h"

namespace gedan {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The folder of the running program, with a trailing "/"; empty when it cannot be told.
std::string ProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

bool PrepareFolder(TextView directory, std::string* why) {
  if (MakeDirectories(directory, why) == MakeDirectoryResult::kFailed) return false;
  std::string folder = AnsiToUtf8(directory);
  if (!folder.ends_with('/')) folder += '/';
  // A folder the user may not write to (or a full or read-only disk) is found out now, by the
  // one thing every song will do in it, rather than by each song failing in turn.
  std::string probe = folder + ".gedan-write-test-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    if (why != nullptr)
      *why = "cannot write in the folder " + folder.substr(0, folder.size() - 1) + ": " +
             ErrnoWords(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string FindExternalHelper() {
  const std::string_view name = kExternalProgram;
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view folders = path;
    for (;;) {
      const std::size_t colon = folders.find(':');
      const std::string_view folder = folders.substr(0, colon);
      // An empty entry is the working folder, as for the shell.
      const std::string candidate =
          (folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(name);
      if (IsExecutableFile(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      folders.remove_prefix(colon + 1);
    }
  }
  const std::string beside = ProgramFolder();
  if (!beside.empty() && IsExecutableFile(beside + std::string(name)))
    return beside + std::string(name);
  return {};
}

std::string ExternalHelperMissing() {
  return std::string(kExternalProgram) + " was found neither on the PATH nor beside gedan";
}

}  // namespace gedan
