#pragma once

// File system faults for download tests, made real rather than faked: a small tmpfs that fills
// up or is mounted read-only, a per-process limit on file size, a directory path deeper than the
// system takes, and the counts of open descriptors and threads that show a leak.
//
//   TmpfsMount disk(dir, "size=256k");
//   if (!disk.mounted()) GTEST_SKIP() << disk.why();
//   { FileSizeLimit limit(300000); ...start the child or the downloads... }
//
// Mounting needs root (or CAP_SYS_ADMIN); callers skip when it fails.
//
// A table of DiskCase runs the same faults through the download button's work and through
// gedan-cli: DiskCaseDirectory makes each case's directory the same way for both.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>

namespace gedan::testing {

class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& at, const std::string& options) : at_(at) {
    std::filesystem::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = "cannot mount a tmpfs here: " + std::string(std::strerror(errno));
    }
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// Files of this process (and of children started meanwhile) cannot grow past `bytes`: a write
// beyond fails with EFBIG, as SIGXFSZ is ignored while the limit holds.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

// A folder below `root`, made, whose path is `length` bytes long (give or take a few): folders of
// 200 bytes each, as no single name may exceed 255.
inline std::filesystem::path DeepDirectory(const std::filesystem::path& root, std::size_t length) {
  std::filesystem::path path = root;
  while (path.string().size() + 201 < length) path /= std::string(200, 'd');
  const std::size_t left = length - path.string().size() - 1;
  if (left > 0) path /= std::string(left, 'e');
  std::filesystem::create_directories(path);
  return path;
}

inline int CountEntries(const char* folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

inline int OpenDescriptors() {
  return CountEntries("/proc/self/fd");
}

inline int Threads() {
  return CountEntries("/proc/self/task");
}

// Songs saved into a directory that a fault of the disk has been arranged for.
struct DiskCase {
  const char* name;
  // Songs: name and size.
  std::vector<std::pair<std::string, std::size_t>> songs;
  // Which of them are saved.
  std::set<int> saved;
  // The directory to save into, made below the test's root; or, with `mountOptions`, a tmpfs
  // mounted with them.
  std::function<std::filesystem::path(const std::filesystem::path& root)> prepare = nullptr;
  std::string mountOptions = "";
  std::size_t fileSizeLimit = 0;  // bytes a file may grow to, 0 = no limit

  // The file size limit of the case, for as long as the result lives (none without one).
  std::unique_ptr<FileSizeLimit> LimitFileSize() const {
    return fileSizeLimit > 0 ? std::make_unique<FileSizeLimit>(fileSizeLimit) : nullptr;
  }
};

inline void PrintTo(const DiskCase& c, std::ostream* out) {
  *out << c.name;
}

// `prepare` of a case: a directory path that runs through a plain file.
inline std::filesystem::path PathThroughAFile(const std::filesystem::path& root) {
  std::ofstream(root / "plain") << "a file, not a folder";
  return root / "plain" / "songs";
}

// `prepare` of a case: a directory whose path is a little shorter than the system takes, so that
// only a long song name makes a file path too long.
inline std::filesystem::path NearlyTooLongPath(const std::filesystem::path& root) {
  return DeepDirectory(root, 3950);
}

// A case's directory below `root`, made ready for as long as this lives: the tmpfs mounted, or
// what `prepare` made, or plainly root/disk. Skip the test when !ready().
class DiskCaseDirectory {
 public:
  DiskCaseDirectory(const DiskCase& c, const std::filesystem::path& root) : path_(root / "disk") {
    if (!c.mountOptions.empty()) {
      mount_ = std::make_unique<TmpfsMount>(path_, c.mountOptions);
    } else if (c.prepare) {
      path_ = c.prepare(root);
    }
  }

  bool ready() const { return !mount_ || mount_->mounted(); }
  std::string why() const { return mount_ ? mount_->why() : std::string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<TmpfsMount> mount_;
};

}  // namespace gedan::testing
