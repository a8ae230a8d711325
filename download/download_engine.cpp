/*
 * Fetches one URL at a time into a local file on its own worker thread, splitting a sized answer
 * into byte ranges read by several curl easy handles under one multi handle. Add hands a TaskSpec
 * to Work through mutex_ and changed_. Work builds a TaskRun, which picks a free target name,
 * opens or resumes a ".part" file guided by a control record, drives the transfer loop, and in
 * Finish renames the file into place and publishes the TaskResult. Other threads read progress
 * through atomics and stop a task through stopUpTo_ and a multi wakeup. The first answer sets the
 * size and the part layout; a whole-file answer or a changed file starts over from byte 0.
 */
#include "download/download_engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "http/curl_setup.h"
#include "text/encoding.h"

namespace gedan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultBufferSize = 20480;
constexpr int kDefaultRetryIntervalMs = 5000;
constexpr int kDefaultRetryCount = 999;
constexpr int kDefaultTimeoutMs = 20000;
// How often the control file catches up with the parts, and how old it may get.
constexpr auto kControlInterval = std::chrono::seconds(1);
// Progress samples are taken at most this often unless forced.
constexpr auto kSampleInterval = std::chrono::milliseconds(200);
// A server that keeps answering in ways that force a fresh start gives up after this many.
constexpr int kMaxRestarts = 3;
// After this many target-exists questions, the callback is no longer asked and its answer is taken
// as 0.
constexpr int kMaxPathQuestions = 10;

// Set by SetNetworkOptions and copied into each TaskSpec in AddTask, so a change only reaches
// tasks added later.
std::atomic<int> gBufferSize{kDefaultBufferSize};
std::atomic<int> gRetryIntervalMs{kDefaultRetryIntervalMs};
std::atomic<int> gRetryCount{kDefaultRetryCount};

// Only the characters of text are lowered, so prefix must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

// The scheme in lower case when it is one the engine fetches, and whether a host follows it.
std::optional<std::string> SchemeWithHost(std::string_view url) {
  std::string scheme;
  for (std::string_view known : {"http", "https", "ftp"}) {
    std::string prefix = std::string(known) + "://";
    if (StartsWithNoCase(url, prefix)) {
      scheme = known;
      url.remove_prefix(prefix.size());
      break;
    }
  }
  if (scheme.empty()) return std::nullopt;
  // The authority ends at the first '/', '?' or '#', and any user info up to the last '@' is
  // dropped.
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed literal keeps what lies between the brackets, otherwise the port after ':' is cut:
  // "u@[::1]:8080" leaves "::1", "h:80" leaves "h".
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']'));
    host.remove_prefix(1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return scheme;
}

// Spaces and tabs around the number are trimmed, and the rest must be one non-negative decimal
// with nothing after it; from_chars accepts no '+', and a parsed negative fails the sign check.
bool ParseInt64(std::string_view text, std::int64_t* value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && *value >= 0;
}

// The three numbers of a Content-Range answer; total stays -1 when the server wrote "*".
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;  // "*"
};

// "bytes first-last/total"
bool ParseContentRange(std::string_view text, ContentRange* range) {
  // Example: "bytes 100-199/1000" gives first 100, last 199 and total 1000; last below first, or a
  // total not above last, is refused.
  if (!StartsWithNoCase(text, "bytes ")) return false;
  text.remove_prefix(6);
  auto dash = text.find('-');
  auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return false;
  }
  if (!ParseInt64(text.substr(0, dash), &range->first) ||
      !ParseInt64(text.substr(dash + 1, slash - dash - 1), &range->last) ||
      range->last < range->first) {
    return false;
  }
  std::string_view total = text.substr(slash + 1);
  if (total == "*") {
    range->total = -1;
    return true;
  }
  return ParseInt64(total, &range->total) && range->total > range->last;
}

// "name(n).ext", the number before the extension of the last path element.
Text NumberedPath(const Text& path, int n) {
  // Example: "/d/song.mp3" with 2 gives "/d/song(2).mp3"; "/d/.x" and "/d.y/song" have no usable
  // extension and become "/d/.x(2)" and "/d.y/song(2)".
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  std::string number = "(" + std::to_string(n) + ")";
  if (dot == Text::npos || (slash != Text::npos && dot < slash) ||
      dot == (slash == Text::npos ? 0 : slash + 1)) {
    return path + number;
  }
  return path.substr(0, dot) + number + path.substr(dot);
}

// Any stat failure, not only a missing file, reads as not there.
bool Exists(const std::string& path, std::int64_t* size = nullptr) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  if (size != nullptr) *size = info.st_size;
  return true;
}

// A short write moves data, size and offset on, and EINTR retries. pwrite leaves the descriptor's
// offset alone, so all connections write their parts through one descriptor.
bool WriteAll(int fd, const char* data, std::size_t size, std::int64_t offset) {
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

// Gives the finished file its name without ever replacing a file of that name.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  // With RENAME_NOREPLACE, a taken name makes the call fail with EEXIST and return false.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only EINVAL or ENOSYS, a flag or call the system lacks, lead to the fallback; any other error
  // fails.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails just as well when the name is taken.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // The file already has its new name through the link; removing the old name's result is not
  // checked.
  unlink(from.c_str());
  return true;
}

// A byte range [start, end) of the file; OnBody moves reached from start toward end.
struct Part {
  std::int64_t start = 0;
  std::int64_t reached = 0;  // bytes written up to here
  std::int64_t end = -1;     // exclusive, -1 when the size is unknown
  // A part of unknown size is never complete.
  bool Complete() const { return end >= 0 && reached >= end; }
};

// The control file: what a later task needs to go on where this one stopped.
struct ControlRecord {
  std::int64_t total = -1;
  std::string validator;
  std::vector<Part> parts;
};

// Example for two parts of a 1000-byte file: "gedan-parts 1", "total 1000", "validator <value>",
// "part 0 300 500", "part 500 500 1000", "end", each on its own line.
std::string FormatControl(const ControlRecord& record) {
  std::string text = "gedan-parts 1\ntotal " + std::to_string(record.total) + "\nvalidator " +
                     record.validator + "\n";
  for (const Part& part : record.parts) {
    text += "part " + std::to_string(part.start) + " " + std::to_string(part.reached) + " " +
            std::to_string(part.end) + "\n";
  }
  text += "end\n";
  return text;
}

// Only a record that covers the file from 0 to its total without a gap or overlap counts.
bool ParseControl(const std::string& text, ControlRecord* record) {
  // Every line must end in '\n', so text cut off before its last newline is refused.
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto newline = rest.find('\n');
    if (newline == std::string_view::npos) return false;
    lines.push_back(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
  }
  // A header, total, validator, at least one part and "end" make at least five lines.
  if (lines.size() < 5 || lines[0] != "gedan-parts 1" || lines.back() != "end") return false;
  if (!StartsWithNoCase(lines[1], "total ") || !ParseInt64(lines[1].substr(6), &record->total)) {
    return false;
  }
  if (!StartsWithNoCase(lines[2], "validator ")) return false;
  record->validator = std::string(lines[2].substr(10));
  // expected follows the parts: each must start where the previous one ended. For total 1000,
  // "0-500, 500-1000" passes, while "0-400, 500-1000" fails. ParseInt64 refuses negatives, so an
  // end of -1 never parses.
  std::int64_t expected = 0;
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!StartsWithNoCase(line, "part ")) return false;
    line.remove_prefix(5);
    auto first = line.find(' ');
    auto second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    Part part;
    if (!ParseInt64(line.substr(0, first), &part.start) ||
        !ParseInt64(line.substr(first + 1, second - first - 1), &part.reached) ||
        !ParseInt64(line.substr(second + 1), &part.end)) {
      return false;
    }
    // reached must lie within its own part.
    if (part.start != expected || part.reached < part.start || part.reached > part.end) {
      return false;
    }
    expected = part.end;
    record->parts.push_back(part);
  }
  // The last end must equal the total, and an empty file is never resumed.
  return expected == record->total && record->total > 0;
}

// What a task needs of its TaskParam and of the engine-wide options at the time it was added.
struct TaskSpec {
  // Numbers tasks in the order Add took them; StopRequested compares it with stopUpTo_.
  std::uint64_t id = 0;
  std::string scheme;
  Text url;
  Text localPath;
  Text ftpUser;
  Text ftpPassword;
  int connections = 1;
  int speedLimit = 0;
  int connectTimeout = kDefaultTimeoutMs;
  int stallTimeout = kDefaultTimeoutMs;
  int receiveBlock = kDefaultBufferSize;
  int bufferSize = kDefaultBufferSize;
  int retryIntervalMs = kDefaultRetryIntervalMs;
  int retryCount = kDefaultRetryCount;
  MessageCallback messageCallback;
  StateCallback stateCallback;
  BeforeRename beforeRename;
  Text httpProxy;
  Text referer;
};

// Why a transfer ended early on the engine's own request.
enum class Abort { kNone, kPartComplete, kRestart, kTaskFailed, kCancelled };

class TaskRun;

// A reusable easy handle plus the state of its current request. It lives in Download::connections_
// across tasks and belongs to whichever TaskRun last set run.
struct Connection {
  int index = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  StallGuard guard;
  char errorText[CURL_ERROR_SIZE] = {};
  TaskRun* run = nullptr;

  // Index into the run's parts_, or -1 when the connection holds no part.
  int part = -1;
  bool active = false;   // in the multi handle
  bool waiting = false;  // failed, waiting for its retry
  bool decided = false;  // the current answer has been checked
  bool reportedFirstPart = false;
  bool everStarted = false;
  bool sendRange = true;
  // The offset asked for; a 206 answer must start exactly here.
  std::int64_t requestStart = 0;
  Clock::time_point retryAt{};
  int failures = 0;
  // failures counts consecutive failures at the same reached offset; progress between two failures
  // starts the count again.
  std::int64_t reachedAtFailure = -1;
  bool freshConnect = false;  // the next request must not reuse a kept-alive connection
  Abort abort = Abort::kNone;

  // The last response's header block.
  long status = 0;
  // These fields are cleared at every status line, so only the final header block of a request is
  // kept.
  std::string contentRange;
  std::int64_t contentLength = -1;
  std::string etag;
  std::string lastModified;

  // ~Download removes handles from the multi handle before the connections are destroyed here.
  ~Connection() {
    if (headers != nullptr) curl_slist_free_all(headers);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

}  // namespace

// Owns the worker thread, the multi handle and the connections. Add refuses while a task is queued
// or running, so at most one task exists at a time.
class Download {
 public:
  Download();
  ~Download();

  bool Add(TaskSpec spec);
  void Stop();
  bool Wait(int timeoutMs);
  void SetPath(TextView path);
  ProgressSnapshot Progress();
  // Bytes received since the previous call: the exchange moves the mark, so with 5000 received and
  // a mark of 3000 the call returns 2000 and the mark becomes 5000.
  std::int64_t Speed() {
    std::int64_t now = received_.load(std::memory_order_relaxed);
    return now - speedMark_.exchange(now);
  }

  // The rest belongs to the worker thread and the task it runs, except where a member is atomic
  // or guarded by a mutex of its own.
  void Work();
  void Sample(bool force);
  // Stop raises stopUpTo_ to the newest accepted id, which covers the running task and every
  // earlier one.
  bool StopRequested(std::uint64_t id) const { return stopUpTo_.load() >= id; }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<TaskSpec> queued_;
  // Wait and Stop compare finished_, the id of the last task Work completed, with accepted_.
  std::uint64_t accepted_ = 0;
  std::uint64_t finished_ = 0;
  bool quit_ = false;
  // Set by Add under mutex_; Finish clears it after publishing the result.
  std::atomic<bool> busy_{false};
  std::atomic<std::uint64_t> stopUpTo_{0};
  std::thread worker_;

  CURLM* multi_ = nullptr;
  std::vector<std::unique_ptr<Connection>> connections_;
  Text* taskPath_ = nullptr;  // the running task's path, for SetTaskPath (worker thread only)

  // Bytes of the current layout written so far; a restart sets it back to 0.
  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> total_{-1};
  // All bytes written during the task, never reduced by a restart; Speed and Progress measure with
  // it.
  std::atomic<std::int64_t> received_{0};
  std::atomic<std::int64_t> speedMark_{0};

  std::mutex resultMutex_;
  // Copied out by GetTaskResult under resultMutex_.
  TaskResult result_;

  std::mutex sampleMutex_;
  struct SpeedSample {
    Clock::time_point at;
    std::int64_t received;
  };
  // Holds at most twelve recent samples of received_.
  std::deque<SpeedSample> samples_;
  Clock::time_point lastSample_{};
};

namespace {

// One task from its first report to its last, on the worker thread.
class TaskRun {
 public:
  // spec is the TaskSpec local to Work, which outlives the run; ChooseTarget writes the chosen
  // path back into it.
  TaskRun(Download& owner, TaskSpec& spec) : d_(owner), spec_(spec) {}
  void Run();

  static std::size_t OnHeader(char* data, std::size_t, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t, std::size_t count, void* self);

 private:
  // Returns the callback's answer, or 0 without a callback; the Download pointer it passes is what
  // SetTaskPath takes.
  int Report(int state, int connection, std::int64_t value, std::int64_t value2 = 0) {
    if (!spec_.stateCallback) return 0;
    return spec_.stateCallback(state, connection, value, value2, &d_);
  }
  void Log(const std::string& line) {
    // The callback gets the line converted from UTF-8 by Utf8ToAnsi.
    if (spec_.messageCallback) spec_.messageCallback(Utf8ToAnsi(line));
  }

  bool ChooseTarget();
  bool OpenPartFile();
  void Transfer();
  void Finish();

  Connection& Conn(int index);
  void StartRequest(Connection& c);
  void HandleDone(Connection& c, CURLcode code);
  void ConnectionFailed(Connection& c, CURLcode code);
  bool Decide(Connection& c);
  bool AdoptWholeFile(Connection& c);
  void PlanParts(std::int64_t total);
  void StartMoreConnections();
  bool TakePendingPart(Connection& c);
  void EndConnection(Connection& c, bool failed);
  void Cancel(Connection& c);
  void ResetFresh();
  void Fail(TaskError error, const std::string& detail, long status = 0);
  void SaveControl();
  bool AllComplete() const;
  std::int64_t PartBytes() const;
  int Planned() const;

  Download& d_;
  TaskSpec& spec_;
  TaskResult result_;
  std::string finalPath_;  // UTF-8
  std::string partPath_;
  std::string controlPath_;
  int fd_ = -1;

  std::vector<Part> parts_;
  std::deque<int> pending_;  // parts no connection has taken
  bool decided_ = false;     // the first answer told the size (or that there is none)
  bool reportedTotal_ = false;
  bool wholeFile_ = false;    // no ranges: one connection reads the file from 0
  bool unknownDone_ = false;  // the answer without a size has ended
  std::int64_t total_ = -1;
  std::string validator_;
  bool resuming_ = false;  // the parts came from a control file, not yet confirmed
  ControlRecord resumeRecord_;
  bool probeWithoutRange_ = false;
  int restarts_ = 0;
  bool failed_ = false;
  bool stopped_ = false;
  Clock::time_point lastControl_{};
};

// Connections are created up to index as needed, each with a new easy handle, and the one asked
// for is claimed for this run.
Connection& TaskRun::Conn(int index) {
  auto& all = d_.connections_;
  while (static_cast<int>(all.size()) <= index) {
    auto c = std::make_unique<Connection>();
    c->index = static_cast<int>(all.size());
    c->easy = curl_easy_init();
    all.push_back(std::move(c));
  }
  Connection& c = *all[static_cast<std::size_t>(index)];
  c.run = this;
  return c;
}

// The number of connections to keep busy: one for a whole-file read, otherwise the configured
// count capped by the number of parts. For example, 4 connections and 3 parts give 3.
int TaskRun::Planned() const {
  if (wholeFile_) return 1;
  return std::max(1, std::min(spec_.connections, static_cast<int>(parts_.size())));
}

std::int64_t TaskRun::PartBytes() const {
  std::int64_t sum = 0;
  for (const Part& part : parts_) sum += part.reached - part.start;
  return sum;
}

// With a known size, every part must be complete and no connection may still be in the multi
// handle. Without a size, the sizeless answer must have ended.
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

// Only the first failure is recorded; later calls change nothing.
void TaskRun::Fail(TaskError error, const std::string& detail, long status) {
  if (failed_) return;
  failed_ = true;
  result_.outcome = TaskOutcome::kFailed;
  result_.error = error;
  if (status != 0) result_.httpStatus = status;
  result_.detail = Utf8ToAnsi(detail);
  Log("task failed: " + detail);
}

// Finish runs on every path and sends the last report, including a stop that came before any work.
void TaskRun::Run() {
  result_.total = -1;
  Report(kStateConnectionStarts, 0, 0);
  if (d_.StopRequested(spec_.id)) {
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
  Transfer();
  Finish();
}

// The target must not exist; state 18 asks what to do when it does.
bool TaskRun::ChooseTarget() {
  // While the callback is asked, taskPath_ points at this local so SetTaskPath can replace the
  // name.
  Text path = spec_.localPath;
  d_.taskPath_ = &path;
  for (int asked = 0;; ++asked) {
    std::int64_t size = 0;
    if (!Exists(AnsiToUtf8(path), &size)) break;
    // The callback receives the existing file's size in both values.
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
    // The callback changed path through SetTaskPath; the loop checks the new name.
    if (answer == kPathChanged) continue;  // `path` now holds the new one
    bool found = false;
    // Numbers 1 to 99 are tried on the same base: "song.mp3" gives "song(1).mp3", then
    // "song(2).mp3", and the first free one is taken.
    for (int n = 1; n <= 99 && !found; ++n) {
      Text numbered = NumberedPath(path, n);
      if (!Exists(AnsiToUtf8(numbered))) {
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
  // Cleared before returning, so a later SetPath changes nothing.
  d_.taskPath_ = nullptr;
  spec_.localPath = path;
  result_.finalPath = path;
  finalPath_ = AnsiToUtf8(path);
  // The data goes to finalPath_ plus kPartSuffix, and its control record to that name plus
  // kControlSuffix.
  partPath_ = finalPath_ + std::string(kPartSuffix);
  controlPath_ = partPath_ + std::string(kControlSuffix);
  return true;
}

bool TaskRun::OpenPartFile() {
  // A consistent control file beside an existing ".part" lets the parts go on where they were.
  ControlRecord record;
  std::int64_t partSize = 0;
  bool resume = false;
  if (Exists(partPath_, &partSize)) {
    int control = open(controlPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (control >= 0) {
      // A read that fills all 4096 bytes is taken as too long, so a record resumes only when it is
      // shorter than that.
      std::string text(4096, '\0');
      ssize_t got = read(control, text.data(), text.size());
      close(control);
      if (got > 0 && static_cast<std::size_t>(got) < text.size()) {
        text.resize(static_cast<std::size_t>(got));
        resume = ParseControl(text, &record);
        bool anyLeft = false;
        for (const Part& part : record.parts) {
          // A part that claims more bytes than the part file holds makes the whole record
          // untrusted.
          if (part.reached > part.start && part.reached > partSize) resume = false;
          anyLeft = anyLeft || !part.Complete();
        }
        // A record without a missing byte may be from a task that died just before the rename;
        // its bytes are not trusted without asking the server.
        if (!anyLeft) resume = false;
      }
    }
  }
  // Without a resume, O_TRUNC empties any old part file.
  fd_ = open(partPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (resume ? 0 : O_TRUNC), 0644);
  if (fd_ < 0) {
    Fail(TaskError::kFile, "cannot create " + partPath_ + ": " + std::strerror(errno));
    return false;
  }
  if (resume) {
    resuming_ = true;
    resumeRecord_ = record;
    parts_ = record.parts;
    // Incomplete parts wait in file order for connections.
    for (int i = 0; i < static_cast<int>(parts_.size()); ++i) {
      if (!parts_[static_cast<std::size_t>(i)].Complete()) pending_.push_back(i);
    }
    // Progress starts from the bytes already on disk.
    d_.done_ = PartBytes();
    Log("resuming " + partPath_ + " at " + std::to_string(PartBytes()) + " bytes");
  } else {
    unlink(controlPath_.c_str());
    // A fresh task starts with one part of unknown size from byte 0; the first answer lays out the
    // rest.
    parts_ = {Part{0, 0, -1}};
    pending_ = {0};
  }
  return true;
}

// Returns the run to the state of a new task: parts held by connections are dropped, the file and
// record are emptied, and the next answer decides the size again. restarts_ and probeWithoutRange_
// are kept.
void TaskRun::ResetFresh() {
  for (const auto& c : d_.connections_) {
    if (c->run == this && c->part >= 0) c->part = -1;
  }
  // A failed truncate fails the task, but the reset still runs to the end.
  if (ftruncate(fd_, 0) != 0) {
    Fail(TaskError::kFile, std::string("cannot truncate the part file: ") + std::strerror(errno));
  }
  unlink(controlPath_.c_str());
  parts_ = {Part{0, 0, -1}};
  pending_ = {0};
  decided_ = false;
  wholeFile_ = false;
  resuming_ = false;
  total_ = -1;
  validator_.clear();
  d_.done_ = 0;
}

void TaskRun::StartRequest(Connection& c) {
  // A connection without a part takes the next pending one; with none left it does not start.
  if (c.part < 0) {
    if (!TakePendingPart(c)) return;
  }
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  CURL* easy = c.easy;
  // The reset clears every earlier option, so each request sets all of them again.
  curl_easy_reset(easy);
  ApplyCommonOptions(
      easy, {.connectTimeoutMs = spec_.connectTimeout, .stallTimeoutMs = spec_.stallTimeout},
      &c.guard);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(easy, CURLOPT_URL, spec_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, c.errorText);
  c.errorText[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(spec_.receiveBlock));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TaskRun::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TaskRun::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &c);
  // A fresh connection is asked for once; the flag is cleared for the request after this one.
  if (c.freshConnect) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  c.freshConnect = false;
  if (c.headers != nullptr) curl_slist_free_all(c.headers);
  c.headers = nullptr;
  c.headers = curl_slist_append(c.headers, std::string(kUserAgentLine).c_str());
  c.headers = curl_slist_append(c.headers, std::string(kAcceptLanguageLine).c_str());
  if (resuming_ && !resumeRecord_.validator.empty()) {
    // A file that changed meanwhile comes back whole (200), not as a range of the new one.
    c.headers = curl_slist_append(c.headers, ("If-Range: " + resumeRecord_.validator).c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, c.headers);
  if (!spec_.referer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, spec_.referer.c_str());
  if (!spec_.httpProxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, spec_.httpProxy.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }
  if (spec_.scheme == "ftp" && !spec_.ftpUser.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, spec_.ftpUser.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, spec_.ftpPassword.c_str());
  }
  if (spec_.speedLimit > 0) {
    // The limit is shared among the planned connections, at least 1 each: a limit of 100000 over 3
    // connections gives 33333 per connection.
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(std::max(1, spec_.speedLimit / Planned())));
  }
  c.requestStart = part.reached;
  // After a 416, a request from byte 0 is sent without a Range so the answer can give the whole
  // size.
  c.sendRange = !(probeWithoutRange_ && part.reached == 0);
  // Example: a part [500, 1000) reached to 600 asks for "600-999", and an unknown end asks for
  // "600-". FTP from byte 0 sends no range.
  if (c.sendRange && !(spec_.scheme == "ftp" && part.reached == 0)) {
    std::string range = std::to_string(part.reached) + "-";
    if (part.end >= 0) range += std::to_string(part.end - 1);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  }
  // The per-answer state is cleared before the handle joins the multi handle, because callbacks
  // may run on the next perform.
  c.decided = false;
  c.abort = Abort::kNone;
  c.status = 0;
  c.contentRange.clear();
  c.contentLength = -1;
  c.etag.clear();
  c.lastModified.clear();
  c.waiting = false;
  c.everStarted = true;
  // If adding fails, active stays false and the task is failed.
  if (curl_multi_add_handle(d_.multi_, easy) != CURLM_OK) {
    Fail(TaskError::kConnect, "cannot start a transfer");
    return;
  }
  c.active = true;
}

bool TaskRun::TakePendingPart(Connection& c) {
  if (pending_.empty()) return false;
  c.part = pending_.front();
  pending_.pop_front();
  return true;
}

// curl passes one header line per call. A status line, such as "HTTP/1.1 206 Partial Content" or
// "HTTP/2 200", starts a new block, so redirects and interim answers leave only the last block's
// fields.
std::size_t TaskRun::OnHeader(char* data, std::size_t, std::size_t count, void* self) {
  auto& c = *static_cast<Connection*>(self);
  std::string_view line(data, count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (StartsWithNoCase(line, "http/")) {
    c.status = 0;
    c.contentRange.clear();
    c.contentLength = -1;
    c.etag.clear();
    c.lastModified.clear();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // The three characters after the first space are the code; anything unparsable leaves status
      // at 0.
      std::string_view code = line.substr(space + 1, 3);
      std::int64_t value = 0;
      if (ParseInt64(code, &value)) c.status = static_cast<long>(value);
    }
    return count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return count;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  auto is = [name](std::string_view wanted) {
    return name.size() == wanted.size() && StartsWithNoCase(name, wanted);
  };
  // Names match case-insensitively and only at their full length, so "etag-x" is not "etag".
  if (is("content-range")) {
    c.contentRange = value;
  } else if (is("content-length")) {
    if (!ParseInt64(value, &c.contentLength)) c.contentLength = -1;
  } else if (is("etag")) {
    c.etag = value;
  } else if (is("last-modified")) {
    c.lastModified = value;
  }
  return count;
}

// Runs inside curl_multi_perform. Returning CURL_WRITEFUNC_ERROR ends the transfer with a write
// error, and c.abort tells HandleDone why.
std::size_t TaskRun::OnBody(char* data, std::size_t, std::size_t count, void* self) {
  auto& c = *static_cast<Connection*>(self);
  TaskRun& run = *c.run;
  // A cancelled or otherwise aborted connection refuses every further byte.
  if (c.abort != Abort::kNone) return CURL_WRITEFUNC_ERROR;
  // The answer's headers are checked once, at its first body bytes.
  if (!c.decided) {
    if (!run.Decide(c)) return CURL_WRITEFUNC_ERROR;
  }
  Part& part = run.parts_[static_cast<std::size_t>(c.part)];
  std::int64_t position = part.reached;
  std::size_t take = count;
  // Bytes past the part's end are cut: with end 1000, reached 990 and 20 bytes arriving, 10 are
  // written and the transfer ends as kPartComplete.
  if (part.end >= 0 && position + static_cast<std::int64_t>(count) > part.end) {
    take = static_cast<std::size_t>(std::max<std::int64_t>(0, part.end - position));
  }
  // Each piece goes to the file as it comes, straight from curl's buffer: measured, this is
  // cheaper than gathering pieces into a larger buffer that no longer fits the processor's cache.
  if (take > 0 && !WriteAll(run.fd_, data, take, part.reached)) {
    run.Fail(TaskError::kFile, std::string("cannot write the part file: ") + std::strerror(errno));
    c.abort = Abort::kTaskFailed;
    return CURL_WRITEFUNC_ERROR;
  }
  part.reached += static_cast<std::int64_t>(take);
  // done_ and received_ both grow by the bytes written.
  run.d_.done_.fetch_add(static_cast<std::int64_t>(take), std::memory_order_relaxed);
  run.d_.received_.fetch_add(static_cast<std::int64_t>(take), std::memory_order_relaxed);
  if (take < count) {
    // The part is complete; what follows belongs to another connection's part.
    c.abort = Abort::kPartComplete;
    return CURL_WRITEFUNC_ERROR;
  }
  return count;
}

void TaskRun::SaveControl() {
  // The time is taken even when nothing is written, which restarts the one-second timer in
  // Transfer.
  lastControl_ = Clock::now();
  // Only a decided, positive size has a record worth keeping.
  if (fd_ < 0 || !decided_ || total_ <= 0) return;
  ControlRecord record{total_, validator_, parts_};
  std::string text = FormatControl(record);
  // There is no O_TRUNC: the record is written from 0 and then cut to its length.
  int control = open(controlPath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (control < 0) return;
  if (WriteAll(control, text.data(), text.size(), 0)) {
    if (ftruncate(control, static_cast<off_t>(text.size())) != 0) {
      // A longer old record stays behind its "end" line and is ignored by its length check.
    }
  }
  close(control);
}

// Checks an answer before its first byte is written. False stops the transfer (its reason in
// c.abort).
bool TaskRun::Decide(Connection& c) {
  // Set first, so this answer is never checked twice, even when the check fails.
  c.decided = true;
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  bool http = spec_.scheme != "ftp";
  long status = c.status;
  // ETag is preferred over Last-Modified as the validator.
  std::string validator = !c.etag.empty() ? c.etag : c.lastModified;
  // FTP has no status line. When the request started past byte 0, curl's length becomes a 206 with
  // a made-up Content-Range: start 500 with 500 bytes gives "bytes 500-999/1000". Otherwise it
  // counts as a whole 200 answer.
  if (!http) {
    curl_off_t length = -1;
    curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (c.requestStart > 0 && length >= 0) {
      c.contentRange = "bytes " + std::to_string(c.requestStart) + "-" +
                       std::to_string(c.requestStart + length - 1) + "/" +
                       std::to_string(c.requestStart + length);
      status = 206;
    } else {
      c.contentLength = length;
      status = 200;
    }
  }
  // A 416 leads to one retry without a Range, and only before the size is known; later it falls
  // through to the status check and fails.
  if (status == 416 && !probeWithoutRange_ && !decided_) {
    // The range lies beyond the file (it shrank, or it is empty): start again without one.
    Log("range not satisfiable; starting again from 0");
    probeWithoutRange_ = true;
    c.abort = Abort::kRestart;
    return false;
  }
  // Only codes 200 to 299 pass, since 206 is one of them; no status at all reads as 0 and fails.
  if (status >= 400 || status < 200 || (status >= 300 && status != 206)) {
    Fail(TaskError::kHttpStatus, "HTTP " + std::to_string(status), status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  // Every 2xx other than 206 is treated as the whole file.
  if (status != 206) return AdoptWholeFile(c);

  ContentRange range;
  if (!ParseContentRange(c.contentRange, &range)) {
    Fail(TaskError::kBadResponse, "206 without a usable Content-Range", status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  // An answer starting elsewhere would put bytes at the wrong offset.
  if (range.first != c.requestStart) {
    Fail(TaskError::kBadResponse,
         "asked for bytes from " + std::to_string(c.requestStart) + ", got " + c.contentRange,
         status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  if (!decided_) {
    // A different total, or a different validator when both sides have one, means the file on the
    // server changed since the record was written.
    if (resuming_) {
      bool changed = range.total != resumeRecord_.total ||
                     (!resumeRecord_.validator.empty() && !validator.empty() &&
                      validator != resumeRecord_.validator);
      if (changed) {
        Log("the file changed on the server; starting again from 0");
        c.abort = Abort::kRestart;
        return false;
      }
      resuming_ = false;
      total_ = range.total;
      // The record's validator is kept when it has one, so later If-Range headers stay the same.
      validator_ = resumeRecord_.validator.empty() ? validator : resumeRecord_.validator;
      wholeFile_ = false;
    } else {
      // A "*" total leaves the size unknown, and this connection reads on until the answer ends.
      if (range.total < 0) {
        // No size: read the rest of it over this connection.
        total_ = -1;
        wholeFile_ = true;
      } else {
        total_ = range.total;
        validator_ = validator;
        // This connection asked from byte 0 and keeps part 0, now cut at its planned end; the
        // other parts become pending for StartMoreConnections.
        PlanParts(total_);
      }
    }
    decided_ = true;
    d_.total_ = total_;
    result_.total = total_;
    // The first-part and total-size reports go out once per task.
    c.reportedFirstPart = true;
    const Part& planned = parts_[static_cast<std::size_t>(c.part)];
    Report(kStateFirstPart, c.index, planned.reached, planned.end);
    if (!reportedTotal_) {
      reportedTotal_ = true;
      Report(kStateTotalSize, c.index, total_);
    }
    // The record is written at once, so a stop right after this point can still resume.
    SaveControl();
    return true;
  }
  // A sizeless read that is retried may come back as a 206 with a total; that total then ends the
  // part.
  if (total_ < 0 && range.total >= 0 && wholeFile_) {
    // The answer without a size has one now: the rest of the file is known.
    total_ = range.total;
    part.end = total_;
    d_.total_ = total_;
    result_.total = total_;
  }
  // Every later answer must report the same total as the first.
  if (range.total != total_) {
    Fail(TaskError::kBadResponse, "the size changed during the transfer (" + c.contentRange + ")",
         status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  Report(c.reportedFirstPart ? kStateLaterPart : kStateFirstPart, c.index, part.reached, part.end);
  c.reportedFirstPart = true;
  return true;
}

// A whole answer (200) is the file from its first byte: it is never written at a part's offset.
// Whatever other connections fetched is dropped, and this one reads the file alone.
bool TaskRun::AdoptWholeFile(Connection& c) {
  // restarts_ is shared with the 416 and changed-file restarts in HandleDone.
  if (restarts_ >= kMaxRestarts) {
    Fail(TaskError::kBadResponse, "the server keeps sending the whole file", c.status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  // Data is lost when any part holds bytes, this request started past 0, or a size was already
  // decided; a first 200 on a fresh task needs no reset.
  bool hadData = PartBytes() > 0 || c.requestStart > 0 || decided_;
  if (hadData) {
    ++restarts_;
    Log("the server sent the whole file; reading it from 0 over one connection");
    for (const auto& other : d_.connections_) {
      // Other connections of this run are only marked here; active ones leave the multi handle in
      // Transfer or HandleDone, outside this callback.
      if (other.get() != &c && other->run == this && (other->active || other->waiting)) {
        Cancel(*other);
      }
    }
    if (ftruncate(fd_, 0) != 0) {
      Fail(TaskError::kFile, std::string("cannot truncate the part file: ") + std::strerror(errno));
      c.abort = Abort::kTaskFailed;
      return false;
    }
  }
  wholeFile_ = true;
  resuming_ = false;
  std::int64_t length = c.contentLength;
  if (spec_.scheme == "ftp") {
    curl_off_t ftpLength = -1;
    curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &ftpLength);
    length = ftpLength;
  }
  // Without a length, the single part has no end and finishes when the answer ends.
  total_ = length >= 0 ? length : -1;
  validator_ = !c.etag.empty() ? c.etag : c.lastModified;
  // One part owned by this connection, with nothing pending. OnBody writes at its reached, 0,
  // because a whole answer begins at the file's first byte whatever range was asked for.
  parts_ = {Part{0, 0, total_}};
  pending_.clear();
  c.part = 0;
  d_.done_ = 0;
  d_.total_ = total_;
  result_.total = total_;
  bool first = !decided_;
  decided_ = true;
  Report(c.reportedFirstPart ? kStateLaterPart : kStateFirstPart, c.index, 0, total_);
  c.reportedFirstPart = true;
  if (first && !reportedTotal_) {
    reportedTotal_ = true;
    Report(kStateTotalSize, c.index, total_);
  }
  SaveControl();
  return true;
}

// Example: total 100000 with 3 connections and buffers of 20480 gives a size of 33333 and the
// parts [0,33333), [33333,66666) and [66666,100000); the last one takes the remainder.
void TaskRun::PlanParts(std::int64_t total) {
  int count = std::max(1, spec_.connections);
  // A file smaller than either buffer size gets one part.
  if (total < spec_.bufferSize || total < spec_.receiveBlock) count = 1;
  // There are never more parts than bytes, so every part holds at least one byte.
  count = static_cast<int>(std::min<std::int64_t>(count, std::max<std::int64_t>(1, total)));
  parts_.clear();
  pending_.clear();
  std::int64_t size = total / count;
  for (int i = 0; i < count; ++i) {
    std::int64_t start = size * i;
    std::int64_t end = i + 1 == count ? total : size * (i + 1);
    parts_.push_back(Part{start, start, end});
    if (i > 0) pending_.push_back(i);
  }
}

// Busy connections of this run are counted, then free connection slots from index 0 upward get
// pending parts until Planned() are busy; Conn creates missing slots.
void TaskRun::StartMoreConnections() {
  if (!decided_ || wholeFile_ || failed_) return;
  int busy = 0;
  for (const auto& c : d_.connections_) {
    if (c->run == this && (c->active || c->waiting)) ++busy;
  }
  for (int index = 0; busy < Planned() && !pending_.empty(); ++index) {
    Connection& c = Conn(index);
    if (c.active || c.waiting) continue;
    c.part = -1;
    Report(kStateConnectionStarts, c.index, 0);
    StartRequest(c);
    ++busy;
  }
}

// A waiting connection is outside the multi handle and ends now. An active one refuses its next
// bytes in OnBody and is removed in HandleDone or in the Transfer loop.
void TaskRun::Cancel(Connection& c) {
  c.abort = Abort::kCancelled;
  c.part = -1;
  if (c.waiting) {
    c.waiting = false;
    Report(kStateConnectionEnded, c.index, 0);
  }
}

void TaskRun::EndConnection(Connection& c, bool failedConnection) {
  std::int64_t reached = 0;
  if (c.part >= 0) {
    const Part& part = parts_[static_cast<std::size_t>(c.part)];
    reached = part.reached;
  }
  Report(failedConnection ? kStateConnectionFailed : kStateConnectionEnded, c.index, reached);
}

void TaskRun::ConnectionFailed(Connection& c, CURLcode code) {
  // Index 0 keeps the reference valid when the connection holds no part; reached is then 0.
  Part& part = parts_[static_cast<std::size_t>(std::max(0, c.part))];
  std::int64_t reached = c.part >= 0 ? part.reached : 0;
  // Failing at 5000 twice makes failures 2; a next failure at 8000 starts again at 1.
  if (reached != c.reachedAtFailure) c.failures = 0;
  c.reachedAtFailure = reached;
  ++c.failures;
  // The reason comes from the stall guard if it fired, else curl's error buffer, else the text of
  // the code.
  std::string detail = c.guard.fired()
                           ? "no data for " + std::to_string(spec_.stallTimeout) + " ms"
                           : (c.errorText[0] != '\0' ? std::string(c.errorText)
                                                     : std::string(curl_easy_strerror(code)));
  long connectCode = 0;
  curl_easy_getinfo(c.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_off_t connectTime = 0;
  curl_easy_getinfo(c.easy, CURLINFO_CONNECT_TIME_T, &connectTime);
  // A timeout with a connect time of 0 never connected and counts as a connect failure.
  bool connectFailure = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                        code == CURLE_COULDNT_RESOLVE_PROXY ||
                        (code == CURLE_OPERATION_TIMEDOUT && connectTime == 0);
  // Bytes a server sent after an earlier answer's end stay on a kept-alive connection and read as
  // an answer of another protocol; only a new connection tells whether the server speaks none.
  long newConnections = 0;
  curl_easy_getinfo(c.easy, CURLINFO_NUM_CONNECTS, &newConnections);
  // An unsupported-protocol error on a reused connection gets one retry over a new connection; the
  // same error on a new connection is hopeless.
  c.freshConnect = code == CURLE_UNSUPPORTED_PROTOCOL && newConnections == 0;
  bool hopeless = code == CURLE_TOO_MANY_REDIRECTS ||
                  (code == CURLE_UNSUPPORTED_PROTOCOL && !c.freshConnect) ||
                  code == CURLE_URL_MALFORMAT || code == CURLE_PEER_FAILED_VERIFICATION ||
                  code == CURLE_LOGIN_DENIED || code == CURLE_REMOTE_FILE_NOT_FOUND ||
                  code == CURLE_REMOTE_ACCESS_DENIED;
  Log("connection " + std::to_string(c.index) + " failed at " + std::to_string(reached) + ": " +
      detail);
  Report(kStateConnectionFailed, c.index, reached);
  // With retryCount 3, the fourth consecutive failure at the same offset fails the task.
  if (hopeless || c.failures > spec_.retryCount) {
    Fail(connectFailure ? TaskError::kConnect : TaskError::kTransfer, detail);
    return;
  }
  // The connection keeps its part, so the retry in Transfer asks again from the part's reached
  // offset.
  c.waiting = true;
  c.retryAt = Clock::now() + std::chrono::milliseconds(spec_.retryIntervalMs);
}

// The handle always leaves the multi handle first, so it can be reused or restarted here.
void TaskRun::HandleDone(Connection& c, CURLcode code) {
  curl_multi_remove_handle(d_.multi_, c.easy);
  c.active = false;
  if (c.abort == Abort::kCancelled) {
    Report(kStateConnectionEnded, c.index, 0);
    return;
  }
  // An empty body is checked here, as it never reaches OnBody.
  if (!failed_ && code == CURLE_OK && !c.decided) Decide(c);
  // When the task has failed, the connection that failed it reports a failure and the others
  // report an ended connection.
  if (failed_) {
    bool mine = c.abort == Abort::kTaskFailed;
    EndConnection(c, mine);
    return;
  }
  if (c.abort == Abort::kRestart) {
    // Over the limit the task fails; ResetFresh and the new request are skipped.
    if (++restarts_ > kMaxRestarts) {
      Fail(TaskError::kBadResponse, "the server's answers keep contradicting each other");
      return;
    }
    // This connection starts again from byte 0; after a 416, probeWithoutRange_ makes that request
    // go without a Range.
    ResetFresh();
    c.part = -1;
    StartRequest(c);
    return;
  }
  // A kPartComplete write error is the engine's own cut at the part's end and counts as success.
  bool finished = code == CURLE_OK || c.abort == Abort::kPartComplete;
  if (!finished) {
    ConnectionFailed(c, code);
    return;
  }
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  // Known-size parts continue below.
  if (part.end < 0) {
    // The answer without a size ended: that was the file.
    total_ = part.reached;
    part.end = part.reached;
    unknownDone_ = true;
    d_.total_ = total_;
    result_.total = total_;
    EndConnection(c, false);
    c.part = -1;
    return;
  }
  if (!part.Complete()) {
    // A shorter answer than asked for: ask for the rest.
    ConnectionFailed(c, CURLE_PARTIAL_FILE);
    return;
  }
  // A complete part clears the failure count.
  c.failures = 0;
  // The same handle moves on to the next pending part.
  if (!pending_.empty()) {
    c.part = -1;
    TakePendingPart(c);
    StartRequest(c);
    return;
  }
  EndConnection(c, false);
  c.part = -1;
}

void TaskRun::Transfer() {
  // The forced sample marks the start for the speed average.
  d_.Sample(true);
  lastControl_ = Clock::now();
  Connection& first = Conn(0);
  // Every connection is claimed for this run and its per-task counters are cleared; StartRequest
  // clears abort and the answer fields.
  for (const auto& c : d_.connections_) {
    c->run = this;
    c->part = -1;
    c->waiting = false;
    c->reportedFirstPart = false;
    c->everStarted = false;
    c->failures = 0;
    c->reachedAtFailure = -1;
  }
  // Only connection 0 starts; the others wait until its first answer has laid out the parts.
  StartRequest(first);
  while (!failed_) {
    // The stop is checked on every pass; Stop's curl_multi_wakeup cuts the poll short.
    if (d_.StopRequested(spec_.id)) {
      stopped_ = true;
      break;
    }
    int running = 0;
    curl_multi_perform(d_.multi_, &running);
    int left = 0;
    // Finished transfers are matched to connections by their easy handle.
    while (CURLMsg* message = curl_multi_info_read(d_.multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Connection* done = nullptr;
      for (const auto& c : d_.connections_) {
        if (c->easy == message->easy_handle) done = c.get();
      }
      if (done != nullptr) HandleDone(*done, message->data.result);
    }
    if (failed_) break;
    // Connections cancelled by a whole answer leave the multi handle here, outside curl's
    // callbacks.
    for (const auto& c : d_.connections_) {
      if (c->active && c->abort == Abort::kCancelled) {
        curl_multi_remove_handle(d_.multi_, c->easy);
        c->active = false;
        Report(kStateConnectionEnded, c->index, 0);
      }
    }
    auto now = Clock::now();
    auto wait = std::chrono::milliseconds(1000);
    // Retries that are due start now; the others shorten the poll so it wakes 1 ms after the
    // earliest one, and it waits at most one second.
    for (const auto& c : d_.connections_) {
      if (!c->waiting) continue;
      if (c->retryAt <= now) {
        Report(kStateConnectionStarts, c->index, 0);
        StartRequest(*c);
      } else {
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  c->retryAt - now + std::chrono::milliseconds(1)));
      }
    }
    StartMoreConnections();
    if (failed_) break;
    if (AllComplete()) break;
    bool anyActive = false;
    bool anyWaiting = false;
    for (const auto& c : d_.connections_) {
      anyActive = anyActive || c->active;
      anyWaiting = anyWaiting || c->waiting;
    }
    // With nothing running or waiting, the loop ends when the size is decided and no part is
    // pending. Otherwise connection 0 asks again.
    if (!anyActive && !anyWaiting) {
      if (pending_.empty() && decided_) break;
      Connection& idle = Conn(0);
      Report(kStateConnectionStarts, idle.index, 0);
      StartRequest(idle);
      // A request that could not even start leaves the loop nothing to wait for.
      if (!idle.active && !failed_) Fail(TaskError::kBadResponse, "nothing left to ask for");
      continue;
    }
    // The record on disk is at most about a second behind the parts.
    if (now - lastControl_ >= kControlInterval) {
      SaveControl();
    }
    d_.Sample(false);
    // Sleeps until curl has socket activity, the wait runs out, or a wakeup arrives.
    curl_multi_poll(d_.multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  // Whatever still runs stops here: a stop, or another connection's failure.
  for (const auto& c : d_.connections_) {
    if (c->active) {
      curl_multi_remove_handle(d_.multi_, c->easy);
      c->active = false;
      if (c->abort != Abort::kCancelled) {
        EndConnection(*c, false);
      }
    }
    c->waiting = false;
  }
}

void TaskRun::Finish() {
  // The forced sample records the last bytes before the result is read.
  d_.Sample(true);
  // Success needs no failure, no stop, an open file, and AllComplete.
  bool complete = !failed_ && !stopped_ && fd_ >= 0 && AllComplete();
  if (fd_ >= 0) {
    if (complete) {
      // A close error fails the task like any other file error.
      if (close(fd_) != 0) {
        Fail(TaskError::kFile, std::string("cannot close the part file: ") + std::strerror(errno));
        complete = false;
      }
      fd_ = -1;
      // The hook gets the part path and may refuse it; a refused file is deleted along with its
      // record.
      if (complete && spec_.beforeRename) {
        Text detail;
        if (!spec_.beforeRename(partPath_, detail)) {
          Fail(TaskError::kFile,
               detail.empty() ? std::string("the finished file was refused") : AnsiToUtf8(detail));
          complete = false;
          unlink(partPath_.c_str());
          unlink(controlPath_.c_str());
        }
      }
      // The rename never replaces a file: if the name was taken after ChooseTarget, the task fails
      // and the part file stays.
      if (complete && !RenameNoReplace(partPath_, finalPath_)) {
        Fail(TaskError::kFile,
             "cannot rename " + partPath_ + " to " + finalPath_ + ": " + std::strerror(errno));
        complete = false;
      }
      if (complete) unlink(controlPath_.c_str());
    } else {
      SaveControl();
      // The part is kept only if it has bytes and either a known size or a resume behind it, so a
      // stopped sizeless read is deleted.
      bool keep = PartBytes() > 0 && (total_ > 0 || resuming_);
      close(fd_);
      fd_ = -1;
      if (!keep) {
        unlink(partPath_.c_str());
        unlink(controlPath_.c_str());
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
  // kPresent keeps the existing file's size as done.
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
    // The result is stored before busy_ is cleared, so a caller that sees busy_ false can read it.
    d_.result_ = result_;
  }
  d_.busy_ = false;
  std::int64_t value = result_.outcome == TaskOutcome::kSaved ? result_.total : result_.done;
  if (result_.outcome == TaskOutcome::kPresent) value = result_.total;
  // The final value is the size for saved or present files, and the bytes written otherwise.
  Report(kStateTaskOver, 0, value);
}

}  // namespace

// The worker starts at once and sleeps until a task is queued.
Download::Download() {
  InitCurlOnce();
  multi_ = curl_multi_init();
  worker_ = std::thread([this] { Work(); });
}

// quit_ alone does not end a running transfer, and join waits for it; DestroyDownload therefore
// stops the task first.
Download::~Download() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
  worker_.join();
  // Handles still in the multi handle are removed before their easy handles are freed with the
  // connections.
  for (auto& c : connections_) {
    if (c->active) curl_multi_remove_handle(multi_, c->easy);
  }
  connections_.clear();
  curl_multi_cleanup(multi_);
}

bool Download::Add(TaskSpec spec) {
  std::lock_guard lock(mutex_);
  // Returns false while a task runs or waits, or once the engine is quitting; ids start at 1.
  if (busy_ || queued_ || quit_) return false;
  spec.id = ++accepted_;
  busy_ = true;
  queued_ = std::move(spec);
  changed_.notify_all();
  return true;
}

void Download::Work() {
  while (true) {
    TaskSpec spec;
    {
      std::unique_lock lock(mutex_);
      // A queued task is still taken after quit_; Work returns only when nothing is queued.
      changed_.wait(lock, [this] { return quit_ || queued_.has_value(); });
      if (!queued_) return;
      spec = std::move(*queued_);
      queued_.reset();
    }
    // The shared counters and samples are reset before each task, so readers never see the
    // previous task's numbers during it.
    done_ = 0;
    total_ = -1;
    received_ = 0;
    speedMark_ = 0;
    {
      std::lock_guard lock(sampleMutex_);
      samples_.clear();
    }
    {
      std::lock_guard lock(resultMutex_);
      result_ = TaskResult{};
    }
    TaskRun run(*this, spec);
    run.Run();
    {
      std::lock_guard lock(mutex_);
      // Wakes Wait and Stop, which compare finished_ with their target id.
      finished_ = spec.id;
    }
    changed_.notify_all();
  }
}

void Download::Stop() {
  std::uint64_t target = 0;
  {
    std::lock_guard lock(mutex_);
    target = accepted_;
    // Nothing to do when the last accepted task has already finished.
    if (finished_ >= target) return;
  }
  std::uint64_t previous = stopUpTo_.load();
  // stopUpTo_ only grows, so a concurrent Stop for a later id is never undone.
  while (previous < target && !stopUpTo_.compare_exchange_weak(previous, target)) {
  }
  curl_multi_wakeup(multi_);
  // On the worker thread, a callback calling Stop returns at once: waiting there for the task's
  // end would never finish.
  if (std::this_thread::get_id() == worker_.get_id()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, target] { return finished_ >= target; });
}

bool Download::Wait(int timeoutMs) {
  std::unique_lock lock(mutex_);
  std::uint64_t target = accepted_;
  auto ready = [this, target] { return finished_ >= target; };
  // A negative timeout waits without limit. The result tells whether the task accepted at call
  // time has finished, so Wait(0) only checks.
  if (timeoutMs < 0) {
    changed_.wait(lock, ready);
    return true;
  }
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

void Download::SetPath(TextView path) {
  // Only the worker thread runs the state callback, and only it reads the path.
  if (std::this_thread::get_id() == worker_.get_id() && taskPath_ != nullptr) {
    *taskPath_ = Text(path);
  }
}

void Download::Sample(bool force) {
  auto now = Clock::now();
  // Unforced calls within 200 ms of the last sample are dropped.
  if (!force && now - lastSample_ < kSampleInterval) return;
  lastSample_ = now;
  std::lock_guard lock(sampleMutex_);
  samples_.push_back({now, received_.load(std::memory_order_relaxed)});
  while (samples_.size() > 12) samples_.pop_front();
}

ProgressSnapshot Download::Progress() {
  ProgressSnapshot snapshot;
  snapshot.done = done_.load(std::memory_order_relaxed);
  snapshot.total = total_.load(std::memory_order_relaxed);
  snapshot.running = busy_.load();
  auto now = Clock::now();
  std::int64_t received = received_.load(std::memory_order_relaxed);
  std::lock_guard lock(sampleMutex_);
  // The oldest sample within the last second or so gives the average.
  for (const SpeedSample& sample : samples_) {
    auto age = now - sample.at;
    // Example: a sample 1000 ms old at 2,000,000 bytes with 3,000,000 received now gives 1,000,000
    // bytes per second. With no sample between 100 and 1200 ms old, the speed keeps its default.
    if (age <= std::chrono::milliseconds(1200) && age >= std::chrono::milliseconds(100)) {
      double seconds = std::chrono::duration<double>(age).count();
      snapshot.bytesPerSecond =
          static_cast<std::int64_t>(static_cast<double>(received - sample.received) / seconds);
      break;
    }
  }
  return snapshot;
}

void SetNetworkOptions(int bufferSize, int retryIntervalMs, int retryCount) {
  // Zero or negative values bring back the defaults.
  gBufferSize = bufferSize > 0 ? bufferSize : kDefaultBufferSize;
  gRetryIntervalMs = retryIntervalMs > 0 ? retryIntervalMs : kDefaultRetryIntervalMs;
  gRetryCount = retryCount > 0 ? retryCount : kDefaultRetryCount;
}

Download* CreateDownload() {
  return new Download();
}

bool AddTask(Download* download, const TaskParam& param) {
  if (download == nullptr) return false;
  // Only http, https and ftp URLs that name a host are accepted.
  std::optional<std::string> scheme = SchemeWithHost(param.url);
  if (!scheme) return false;
  TaskSpec spec;
  spec.scheme = *scheme;
  spec.url = param.url;
  spec.localPath = param.localPath;
  spec.ftpUser = param.ftpUser;
  spec.ftpPassword = param.ftpPassword;
  // The number of connections is kept between 1 and 16.
  spec.connections = std::clamp(param.connections, 1, 16);
  spec.speedLimit = std::max(0, param.speedLimit);
  spec.connectTimeout = param.connectTimeout > 0 ? param.connectTimeout : kDefaultTimeoutMs;
  // One clock watches both directions; the longer of the two limits applies.
  int receive = param.receiveTimeout > 0 ? param.receiveTimeout : kDefaultTimeoutMs;
  int send = param.sendTimeout > 0 ? param.sendTimeout : kDefaultTimeoutMs;
  spec.stallTimeout = std::max(receive, send);
  spec.bufferSize = gBufferSize.load();
  spec.retryIntervalMs = gRetryIntervalMs.load();
  spec.retryCount = gRetryCount.load();
  // curl reads at least 1 KiB and at most 512 KiB at a time.
  spec.receiveBlock =
      std::clamp(param.receiveBlock > 0 ? param.receiveBlock : spec.bufferSize, 1024, 512 * 1024);
  spec.messageCallback = param.messageCallback;
  spec.stateCallback = param.stateCallback;
  spec.beforeRename = param.beforeRename;
  spec.httpProxy = param.httpProxy;
  // A proxy given without a port gets ":80".
  if (!spec.httpProxy.empty() && spec.httpProxy.find(':') == Text::npos) spec.httpProxy += ":80";
  spec.referer = param.referer;
  if (spec.referer.empty()) {
    std::size_t slash = param.url.rfind('/');
    std::size_t hostStart = param.url.find("://");
    if (slash != Text::npos && hostStart != Text::npos && slash > hostStart + 2) {
      spec.referer = param.url.substr(0, slash);
    } else {
      spec.referer = param.url;
    }
  }
  return download->Add(std::move(spec));
}

std::int64_t GetDoneLength(Download* download) {
  return download == nullptr ? 0 : download->done_.load(std::memory_order_relaxed);
}

std::int64_t GetSpeed(Download* download) {
  return download == nullptr ? 0 : download->Speed();
}

ProgressSnapshot GetProgress(Download* download) {
  return download == nullptr ? ProgressSnapshot{} : download->Progress();
}

TaskResult GetTaskResult(Download* download) {
  if (download == nullptr) return {};
  std::lock_guard lock(download->resultMutex_);
  return download->result_;
}

bool IsBusy(Download* download) {
  return download != nullptr && download->busy_.load();
}

void SetTaskPath(Download* task, TextView newLocalPath) {
  if (task != nullptr) task->SetPath(newLocalPath);
}

void StopTask(Download* download) {
  if (download != nullptr) download->Stop();
}

bool WaitTask(Download* download, int timeoutMs) {
  // A null engine counts as finished.
  return download == nullptr || download->Wait(timeoutMs);
}

void DestroyDownload(Download* download) {
  if (download == nullptr) return;
  // Stop waits for a running task to end, so the destructor's join does not block on a transfer.
  download->Stop();
  delete download;
}

}  // namespace gedan
