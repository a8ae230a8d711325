#include "engine/task_run.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/part_file.h"
#include "engine/web_page.h"
#include "text/errno_words.h"

namespace gedan::engine {
namespace {

// A callback that keeps answering kPathChanged with names that are taken as well is asked this
// often; then the name is numbered, so that a task always ends.
constexpr int kMaxPathQuestions = 10;

}  // namespace

std::int64_t TaskRun::PartBytes() const {
  std::int64_t sum = 0;
  for (const Part& part : parts_) sum += part.reached - part.start;
  return sum;
}

bool TaskRun::AllComplete() const {
  if (!decided_) return false;
  if (total_ < 0) return unknownDone_;
  for (const Part& part : parts_) {
    if (!part.Complete()) return false;
  }
  for (const auto& c : d_.connections_) {
    if (c->active) return false;
  }
  return true;
}

void TaskRun::Fail(TaskError error, const std::string& detail, long status) {
  if (failed_) return;
  failed_ = true;
  result_.outcome = TaskOutcome::kFailed;
  result_.error = error;
  if (status != 0) result_.httpStatus = status;
  result_.detail = Utf8ToAnsi(detail);
  Log("task failed: " + detail);
}

void TaskRun::Run() {
  result_.total = -1;
  Report(kStateConnectionStarts, 0, 0);
  if (d_.StopRequested(setup_.id)) {
    stopped_ = true;
    Report(kStateConnectionEnded, 0, 0);
    Finish();
    return;
  }
  if (!ChooseTarget()) {
    Finish();
    return;
  }
  if (!OpenPartFile()) {
    Report(kStateConnectionFailed, 0, 0);
    Finish();
    return;
  }
  if (finishedBefore_) {
    Report(kStateTotalSize, 0, total_);
  } else {
    Transfer();
  }
  Finish();
}

// The target must not exist; state 18 asks what to do when it does.
bool TaskRun::ChooseTarget() {
  Text path = setup_.localPath;
  d_.taskPath_ = &path;
  for (int asked = 0;; ++asked) {
    std::int64_t size = 0;
    const std::string utf8 = AnsiToUtf8(path);
    if (!FileExists(utf8, &size)) break;
    struct stat info {};
    if (stat(utf8.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      // A folder (or a device) under the name is no file that was saved before.
      d_.taskPath_ = nullptr;
      Fail(TaskError::kFile, utf8 + " is there but is not a file");
      Report(kStateConnectionFailed, 0, 0);
      return false;
    }
    int answer = asked < kMaxPathQuestions ? Report(kStateTargetExists, 0, size, size) : 0;
    if (answer == kGiveUp) {
      result_.outcome = TaskOutcome::kPresent;
      result_.finalPath = path;
      result_.total = size;
      result_.done = size;
      Report(kStateConnectionFailed, 0, 0);
      d_.taskPath_ = nullptr;
      return false;
    }
    if (answer == kPathChanged) continue;  // `path` now holds the new one
    bool found = false;
    for (int n = 1; n <= 99 && !found; ++n) {
      Text numbered = NumberedPath(path, n);
      if (!FileExists(AnsiToUtf8(numbered))) {
        path = numbered;
        found = true;
      }
    }
    if (!found) {
      d_.taskPath_ = nullptr;
      Fail(TaskError::kNoFreeName, "no free numbered name");
      Report(kStateConnectionFailed, 0, 0);
      return false;
    }
    break;
  }
  d_.taskPath_ = nullptr;
  setup_.localPath = path;
  result_.finalPath = path;
  finalPath_ = AnsiToUtf8(path);
  partPath_ = finalPath_ + std::string(kPartSuffix);
  controlPath_ = partPath_ + std::string(kControlSuffix);
  return true;
}

bool TaskRun::OpenPartFile() {
  // A consistent control file of the same file beside an existing ".part" lets the parts go on
  // where they were.
  std::optional<ControlRecord> record;
  std::int64_t partSize = 0;
  const PathKind kind = KindAt(partPath_);
  if (kind == PathKind::kFile && FileExists(partPath_, &partSize)) {
    if (auto text = ReadControlFile(controlPath_))
      record = ResumableRecord(*text, partSize, setup_.identity);
  }
  bool resume = record.has_value();
  fd_ = kind == PathKind::kOther ? -1 : OpenPartForWriting(partPath_, resume);
  if (fd_ < 0) {
    if (kind == PathKind::kOther) {
      Fail(TaskError::kFile, partPath_ + " is there but is not a file");
    } else if (errno == EWOULDBLOCK) {
      Fail(TaskError::kFile, partPath_ + " is in use by another gedan");
    } else if (errno == ELOOP || errno == EMLINK) {
      Fail(TaskError::kFile, partPath_ +
                                 (errno == ELOOP ? " is a symbolic link" : " has other names") +
                                 "; gedan writes only files of its own");
    } else {
      Fail(TaskError::kFile, "cannot create " + partPath_ + ": " + ErrnoWords(errno));
    }
    return false;
  }
  if (resume && record->complete >= 0) {
    // Every byte came in an earlier task, which died before the file took its name.
    finishedBefore_ = true;
    decided_ = true;
    total_ = record->total;
    version_ = record->version;
    parts_ = record->parts;
    d_.done_ = total_;
    d_.total_ = total_;
    result_.total = total_;
    Log("finishing " + partPath_ + ", complete since an earlier run");
    return true;
  }
  if (resume) {
    resuming_ = true;
    resumeRecord_ = *record;
    version_ = record->version;
    parts_ = record->parts;
    unverified_.assign(parts_.size(), false);
    for (int i = 0; i < static_cast<int>(parts_.size()); ++i) {
      const Part& part = parts_[static_cast<std::size_t>(i)];
      if (!part.Complete()) pending_.push_back(i);
      unverified_[static_cast<std::size_t>(i)] = part.reached > part.start;
    }
    d_.done_ = PartBytes();
    Log("resuming " + partPath_ + " at " + std::to_string(PartBytes()) + " bytes");
  } else {
    unlink(controlPath_.c_str());
    parts_ = {Part{0, 0, -1}};
    pending_ = {0};
  }
  return true;
}

bool TaskRun::DropKeptBytes(const Connection* keep) {
  for (const auto& c : d_.connections_) {
    if (c->run != this || c.get() == keep) continue;
    if (c->active || c->waiting) {
      Cancel(*c);
    } else {
      c->gathered.clear();
      c->part = -1;
    }
  }
  if (ftruncate(fd_, 0) == 0) return true;
  Fail(TaskError::kFile, std::string("cannot truncate the part file: ") + ErrnoWords(errno));
  return false;
}

void TaskRun::ResetFresh(const Connection* keep) {
  DropKeptBytes(keep);
  unlink(controlPath_.c_str());
  parts_ = {Part{0, 0, -1}};
  pending_ = {0};
  unverified_.clear();
  decided_ = false;
  wholeFile_ = false;
  resuming_ = false;
  total_ = -1;
  version_ = {};
  d_.done_ = 0;
}

ControlRecord TaskRun::Record() const {
  return ControlRecord{setup_.identity, total_, version_, parts_};
}

// Called every second or so while the parts fill, and when a task ends without its file.
void TaskRun::SaveControl() {
  lastControl_ = std::chrono::steady_clock::now();
  if (fd_ < 0 || !decided_ || total_ <= 0 || finishedBefore_) return;
  // The record counts every byte received: those gathered must be in the file first.
  FlushAll();
  WriteControlFile(controlPath_, FormatControl(Record()));
}

bool TaskRun::LooksLikeWebPage() {
  if (total_ == 0) return true;
  std::string head(kHtmlSniffBytes, '\0');
  ssize_t got = pread(fd_, head.data(), head.size(), 0);
  if (got <= 0) return false;
  head.resize(static_cast<std::size_t>(got));
  return StartsAsHtml(head);
}

// Every byte is in: a task that dies from here on is finished by the next one from the file as
// it stands, without a transfer. The record names the file's present size, which a hook changes.
void TaskRun::WriteCompleteRecord() {
  if (total_ <= 0) return;
  struct stat info {};
  if (fstat(fd_, &info) != 0) return;
  ControlRecord record = Record();
  for (Part& part : record.parts) part.reached = part.end;
  record.complete = info.st_size;
  WriteControlFile(controlPath_, FormatControl(record));
}

// The complete ".part" file becomes the song: made durable, handed to the hook and renamed, with
// its descriptor and lock held throughout, so that no other writer can open it meanwhile. False
// (the task failed or was stopped) keeps the file and its complete record for a later task.
bool TaskRun::FinishComplete() {
  WriteCompleteRecord();
  if (setup_.bytesIn) setup_.bytesIn();
  if (setup_.beforeRename) {
    Text detail;
    int fd = fd_;
    const FinishAnswer answer = setup_.beforeRename(fd, partPath_, detail);
    fd_ = fd;
    if (answer != FinishAnswer::kRename) {
      if (answer == FinishAnswer::kStop || d_.StopRequested(setup_.id)) {
        stopped_ = true;
      } else {
        Fail(TaskError::kFile,
             detail.empty() ? std::string("the finished file was refused") : AnsiToUtf8(detail));
      }
      if (fd_ >= 0) WriteCompleteRecord();
      return false;
    }
    if (fd_ < 0) {
      Fail(TaskError::kFile, "the finished file was lost");
      return false;
    }
    WriteCompleteRecord();
  }
  // Durable before named: after a power cut, a file under its final name holds its bytes.
  if (fdatasync(fd_) != 0) {
    Fail(TaskError::kFile, std::string("cannot flush the part file: ") + ErrnoWords(errno));
    return false;
  }
  if (!RenameNoReplace(partPath_, finalPath_)) {
    Fail(TaskError::kFile,
         "cannot rename " + partPath_ + " to " + finalPath_ + ": " + ErrnoWords(errno));
    return false;
  }
  SyncFolderOf(finalPath_);
  unlink(controlPath_.c_str());
  return true;
}

void TaskRun::Finish() {
  d_.Sample(true);
  if (fd_ >= 0) FlushAll();
  bool complete = !failed_ && !stopped_ && fd_ >= 0 && AllComplete();
  if (fd_ >= 0 && complete && setup_.audioOnly && !finishedBefore_ && LooksLikeWebPage()) {
    Fail(TaskError::kBadResponse, std::string(kWebPageNotAudio));
    complete = false;
    close(fd_);
    fd_ = -1;
    // A page is no part of the song: nothing of it is resumed from, nor said to be kept.
    unlink(partPath_.c_str());
    unlink(controlPath_.c_str());
    parts_.clear();
  }
  if (fd_ >= 0) {
    if (complete) {
      complete = FinishComplete();
    } else if (!finishedBefore_) {
      SaveControl();
      bool keep = PartBytes() > 0 && (total_ > 0 || resuming_);
      if (!keep) {
        close(fd_);
        fd_ = -1;
        unlink(partPath_.c_str());
        unlink(controlPath_.c_str());
        parts_.clear();
      }
    }
  }
  if (complete) {
    result_.outcome = TaskOutcome::kSaved;
    result_.error = TaskError::kNone;
    result_.total = total_;
  } else if (stopped_ && !failed_) {
    result_.outcome = TaskOutcome::kStopped;
    result_.detail = "stopped";
  } else if (result_.outcome == TaskOutcome::kNone) {
    Fail(TaskError::kTransfer, "the transfer ended before the file was complete");
  }
  if (!complete && result_.outcome != TaskOutcome::kPresent) {
    result_.done = PartBytes();
  } else if (complete) {
    result_.done = total_;
  }
  for (const auto& c : d_.connections_) {
    if (c->run == this) {
      c->run = nullptr;
      c->part = -1;
    }
  }
  {
    std::lock_guard lock(d_.resultMutex_);
    d_.result_ = result_;
  }
  d_.busy_ = false;
  std::int64_t value = result_.outcome == TaskOutcome::kSaved ? result_.total : result_.done;
  if (result_.outcome == TaskOutcome::kPresent) value = result_.total;
  Report(kStateTaskOver, 0, value);
  // The lock is held until the song is named and its report (which records it) is over.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace gedan::engine
