#include "engine/part_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gedan::engine {
namespace {

// A control record of a few parts is well below this; a file of this size is someone else's.
constexpr std::size_t kControlFileLimit = 4096;

}  // namespace

bool FileExists(const std::string& path, std::int64_t* size) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  if (size != nullptr) *size = info.st_size;
  return true;
}

PathKind KindAt(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return PathKind::kNone;
  if (S_ISLNK(info.st_mode)) return PathKind::kLink;
  return S_ISREG(info.st_mode) ? PathKind::kFile : PathKind::kOther;
}

int OpenPartForWriting(const std::string& path, bool keep) {
  // Never created through a link, never written when it has other names (hard links): what is
  // written is a file of gedan's own, and stays one while the descriptor is held.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    int error = S_ISREG(info.st_mode) ? EMLINK : EINVAL;
    close(fd);
    errno = error;
    return -1;
  }
  // One writer per file: a second gedan (or a second task of this one) wanting the same file
  // fails instead of mixing two downloads into one. The lock goes with the descriptor, so a
  // crashed writer leaves none behind. Nothing is truncated before the lock is held.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (!keep && ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SyncFileAt(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fdatasync(fd) == 0;
  int error = errno;
  close(fd);
  errno = error;
  return synced;
}

void SyncFolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void StartWriteBack(int fd, std::int64_t offset, std::int64_t size) {
  sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
}

bool WriteAt(int fd, const char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    ssize_t wrote = pwrite(fd, data, size, offset);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
    offset += wrote;
  }
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails just as well when the name is taken.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

Text NumberedPath(const Text& path, int n) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // Appended piece by piece: GCC 12 in Release warns falsely (-Wrestrict) about "(" + a temporary.
  std::string number = "(";
  number += std::to_string(n);
  number += ')';
  if (dot == Text::npos || (slash != Text::npos && dot < slash) ||
      dot == (slash == Text::npos ? 0 : slash + 1)) {
    return path + number;
  }
  return path.substr(0, dot) + number + path.substr(dot);
}

std::optional<std::string> ReadControlFile(const std::string& path) {
  int control = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (control < 0) return std::nullopt;
  std::string text(kControlFileLimit, '\0');
  ssize_t got = read(control, text.data(), text.size());
  close(control);
  if (got <= 0 || static_cast<std::size_t>(got) >= text.size()) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  return text;
}

void WriteControlFile(const std::string& path, const std::string& text) {
  int control = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (control < 0) return;
  struct stat info {};
  if (fstat(control, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    // Not a record of ours: the record only saves work, and nothing is written through it.
    close(control);
    return;
  }
  if (WriteAt(control, text.data(), text.size(), 0)) {
    if (ftruncate(control, static_cast<off_t>(text.size())) != 0) {
      // A longer old record leaves lines after the new "end" line: the record then fails to parse
      // and is not resumed from, which costs only the work it would have saved.
    }
  }
  close(control);
}

}  // namespace gedan::engine
