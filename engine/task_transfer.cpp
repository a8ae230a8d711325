#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/part_file.h"
#include "engine/task_run.h"
#include "text/errno_words.h"

namespace gedan::engine {
namespace {

using Clock = std::chrono::steady_clock;

// How often the control file catches up with the parts, and so how old it may get.
constexpr auto kControlInterval = std::chrono::seconds(1);
// How many bytes a connection writes before it starts their write-back to the disk: the flush
// before the rename then finds little left to do, as the disk worked while the bytes came.
constexpr std::int64_t kWriteBackBytes = std::int64_t{1} << 20;
// A resumed part is asked for from this far before its kept end, and the answer's first bytes are
// compared with the kept ones: a file that changed without telling is not continued.
constexpr std::int64_t kResumeOverlapBytes = 64 * 1024;
// curl refuses a header line longer than this and calls it running out of memory.
constexpr std::int64_t kCurlHeaderLineLimit = 100 * 1024;

std::string BytesText(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

void TaskRun::Transfer() {
  d_.Sample(true);
  lastControl_ = Clock::now();
  Connection& first = Conn(0);
  for (const auto& c : d_.connections_) {
    c->run = this;
    c->part = -1;
    c->waiting = false;
    c->reportedFirstPart = false;
    c->everStarted = false;
    c->failures = 0;
    c->reachedAtFailure = -1;
  }
  StartRequest(first);
  while (!failed_) {
    if (d_.StopRequested(setup_.id)) {
      stopped_ = true;
      break;
    }
    int running = 0;
    curl_multi_perform(d_.multi_, &running);
    int left = 0;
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
    if (decided_ && splitAt_ > now && !pending_.empty()) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                splitAt_ - now + std::chrono::milliseconds(1)));
    }
    if (failed_) break;
    if (AllComplete()) break;
    bool anyActive = false;
    bool anyWaiting = false;
    for (const auto& c : d_.connections_) {
      anyActive = anyActive || c->active;
      anyWaiting = anyWaiting || c->waiting;
    }
    if (!anyActive && !anyWaiting) {
      if (pending_.empty() && decided_) break;
      Connection& idle = Conn(0);
      Report(kStateConnectionStarts, idle.index, 0);
      StartRequest(idle);
      if (!idle.active && !failed_) Fail(TaskError::kBadResponse, "nothing left to ask for");
      continue;
    }
    if (now - lastControl_ >= kControlInterval) {
      SaveControl();
    }
    if (Stalled()) break;
    d_.Sample(false);
    curl_multi_poll(d_.multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  // Whatever still runs stops here: a stop, or another connection's failure.
  for (const auto& c : d_.connections_) {
    if (c->active) {
      curl_multi_remove_handle(d_.multi_, c->easy);
      c->active = false;
      if (c->abort != Abort::kCancelled) {
        // What a stopped or failed connection gathered is written first: a resume then misses
        // nothing.
        Flush(*c);
        EndConnection(*c, false);
      }
    }
    c->waiting = false;
  }
}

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

int TaskRun::Planned() const {
  if (wholeFile_) return 1;
  return std::max(1, std::min(setup_.connections, static_cast<int>(parts_.size())));
}

void TaskRun::StartRequest(Connection& c) {
  if (c.part < 0) {
    if (!TakePendingPart(c)) return;
  }
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  CURL* easy = c.easy;
  curl_easy_reset(easy);
  ApplyCommonOptions(
      easy, {.connectTimeoutMs = setup_.connectTimeout, .stallTimeoutMs = setup_.stallTimeout},
      &c.guard);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(easy, CURLOPT_URL, setup_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, c.errorText);
  c.errorText[0] = '\0';
  // Under a speed limit the connection receives no more than a read at a time, so that curl can
  // pace it evenly.
  const int receive = setup_.speedLimit > 0
                          ? setup_.receiveBlock
                          : std::max(setup_.receiveBlock, kConnectionReceiveBytes);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(receive));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TaskRun::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TaskRun::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &c);
  if (c.freshConnect) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  c.freshConnect = false;
  if (c.requestHeaders != nullptr) curl_slist_free_all(c.requestHeaders);
  c.requestHeaders = nullptr;
  c.requestHeaders = curl_slist_append(c.requestHeaders, std::string(kUserAgentLine).c_str());
  c.requestHeaders = curl_slist_append(c.requestHeaders, std::string(kAcceptLanguageLine).c_str());
  if ((decided_ || resuming_) && !version_.IfRange().empty()) {
    // Every request after the first names the version the kept bytes belong to: a file that
    // changed meanwhile comes back whole (200), not as a range of the new one.
    c.requestHeaders =
        curl_slist_append(c.requestHeaders, ("If-Range: " + version_.IfRange()).c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, c.requestHeaders);
  if (!setup_.referer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, setup_.referer.c_str());
  if (!setup_.httpProxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, setup_.httpProxy.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }
  if (setup_.scheme == "ftp" && !setup_.ftpUser.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, setup_.ftpUser.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, setup_.ftpPassword.c_str());
  }
  if (setup_.speedLimit > 0) {
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(std::max(1, setup_.speedLimit / Planned())));
  }
  if (setup_.lowestSpeed > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(setup_.lowestSpeed));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(setup_.lowestSpeedTime));
  }
  c.requestStart = part.reached;
  c.requestEnd = -1;
  c.verifyUntil = -1;
  const auto partIndex = static_cast<std::size_t>(c.part);
  if (partIndex < unverified_.size() && unverified_[partIndex] && setup_.scheme != "ftp") {
    // The kept end of a resumed part is confirmed by the bytes before it.
    c.requestStart = std::max(part.start, part.reached - kResumeOverlapBytes);
    c.verifyUntil = part.reached;
    c.verifyAt = c.requestStart;
  }
  c.sendRange = !(probeWithoutRange_ && c.requestStart == 0);
  if (c.sendRange && !(setup_.scheme == "ftp" && c.requestStart == 0)) {
    std::int64_t end = part.end;
    // While the size is unknown a bounded piece is asked for when the file may be split: an
    // answer cut off at the first part's end would cost the connection and the bytes already on
    // their way. A file fetched over one connection is asked for whole at once; a second request
    // would cost a round trip for nothing.
    if (end < 0 && !decided_ && setup_.connections > 1) end = part.reached + kFirstRangeBytes;
    std::string range = std::to_string(c.requestStart) + "-";
    if (end >= 0) {
      range += std::to_string(end - 1);
      c.requestEnd = end;
    }
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  }
  c.decided = false;
  c.writtenBack = 0;
  c.abort = Abort::kNone;
  c.response = ResponseHeaders{};
  c.waiting = false;
  c.everStarted = true;
  if (curl_multi_add_handle(d_.multi_, easy) != CURLM_OK) {
    Fail(TaskError::kConnect, "cannot start a transfer");
    return;
  }
  c.active = true;
}

bool TaskRun::TakePendingPart(Connection& c, bool fromBack) {
  if (pending_.empty()) return false;
  if (fromBack) {
    c.part = pending_.back();
    pending_.pop_back();
  } else {
    c.part = pending_.front();
    pending_.pop_front();
  }
  return true;
}

bool TaskRun::WriteOut(Connection& c, const char* data, std::size_t size, std::int64_t offset) {
  if (!WriteAt(fd_, data, size, offset)) {
    Fail(TaskError::kFile, std::string("cannot write the part file: ") + ErrnoWords(errno));
    return false;
  }
  Written(c, offset, size);
  return true;
}

void TaskRun::Written(Connection& c, std::int64_t offset, std::size_t size) {
  c.writtenBack += static_cast<std::int64_t>(size);
  if (c.writtenBack >= kWriteBackBytes) {
    StartWriteBack(fd_, offset + static_cast<std::int64_t>(size) - c.writtenBack, c.writtenBack);
    c.writtenBack = 0;
  }
}

// Bytes of a part at `offset`: written at once, or gathered until writeBlock of them are there. A
// piece of a quarter block or more, with nothing gathered before it, goes out as it is: copying it
// would cost more than the write it saves.
bool TaskRun::Store(Connection& c, const char* data, std::size_t size, std::int64_t offset) {
  const auto block = static_cast<std::size_t>(setup_.writeBlock);
  if (block == 0) return WriteOut(c, data, size, offset);
  const bool follows = c.gatheredAt + static_cast<std::int64_t>(c.gathered.size()) == offset;
  if (!c.gathered.empty() && (!follows || c.gathered.size() + size > block)) {
    if (!Flush(c)) return false;
  }
  if (c.gathered.empty() && size >= block / 4) return WriteOut(c, data, size, offset);
  if (c.gathered.empty()) {
    c.gatheredAt = offset;
    c.gathered.reserve(block);
  }
  c.gathered.insert(c.gathered.end(), data, data + size);
  return true;
}

bool TaskRun::Flush(Connection& c) {
  if (c.gathered.empty()) return true;
  const bool wrote = fd_ >= 0 && WriteOut(c, c.gathered.data(), c.gathered.size(), c.gatheredAt);
  c.gathered.clear();
  if (!wrote && c.part >= 0) {
    // Bytes that never reached the file are not counted: a later task asks for them again.
    Part& part = parts_[static_cast<std::size_t>(c.part)];
    if (part.start <= c.gatheredAt && c.gatheredAt < part.reached) part.reached = c.gatheredAt;
  }
  return wrote;
}

void TaskRun::FlushAll() {
  for (const auto& c : d_.connections_) {
    if (c->run == this) Flush(*c);
  }
}

std::size_t TaskRun::OnHeader(char* data, std::size_t, std::size_t count, void* self) {
  auto& c = *static_cast<Connection*>(self);
  ReadHeaderLine(std::string_view(data, count), &c.response);
  return count;
}

std::size_t TaskRun::OnBody(char* data, std::size_t, std::size_t count, void* self) {
  auto& c = *static_cast<Connection*>(self);
  TaskRun& run = *c.run;
  const auto block = static_cast<std::size_t>(run.setup_.receiveBlock);
  std::size_t at = 0;
  do {
    const std::size_t size = std::min(block, count - at);
    if (!run.ReadBlock(c, data + at, size)) return CURL_WRITEFUNC_ERROR;
    run.pacer_.Took(run.setup_.speedLimit, size);
    at += size;
  } while (at < count);
  return count;
}

// One read of at most receiveBlock bytes from what the connection received; false ends its
// transfer (c.abort says why).
bool TaskRun::ReadBlock(Connection& c, const char* data, std::size_t count) {
  if (c.abort != Abort::kNone) return false;
  if (!c.decided) {
    if (!Decide(c)) return false;
  }
  if (c.verifyUntil > c.verifyAt) {
    if (!Verify(c, data, count)) return false;
    if (count == 0) return true;
  }
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  std::int64_t position = part.reached;
  if (part.end < 0 && position + static_cast<std::int64_t>(count) > kMaxUnsizedBytes) {
    Fail(TaskError::kBadResponse, "an answer without a size went on beyond " +
                                      std::to_string(kMaxUnsizedBytes >> 30) + " GiB");
    c.abort = Abort::kTaskFailed;
    return false;
  }
  std::size_t take = count;
  if (part.end >= 0 && position + static_cast<std::int64_t>(count) > part.end) {
    take = static_cast<std::size_t>(std::max<std::int64_t>(0, part.end - position));
  }
  if (take > 0 && !Store(c, data, take, part.reached)) {
    c.abort = Abort::kTaskFailed;
    return false;
  }
  part.reached += static_cast<std::int64_t>(take);
  d_.done_.fetch_add(static_cast<std::int64_t>(take), std::memory_order_relaxed);
  d_.received_.fetch_add(static_cast<std::int64_t>(take), std::memory_order_relaxed);
  const std::int64_t answered = part.reached - c.requestStart;
  if (take < count || (part.Complete() && c.response.contentLength > answered)) {
    // The part is complete; what follows (or what the answer still promises) belongs to another
    // part, or to no file at all.
    c.abort = Abort::kPartComplete;
    return false;
  }
  return true;
}

bool TaskRun::Verify(Connection& c, const char*& data, std::size_t& count) {
  const auto size = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(count), c.verifyUntil - c.verifyAt));
  std::string kept(size, '\0');
  const ssize_t got = pread(fd_, kept.data(), size, c.verifyAt);
  if (got != static_cast<ssize_t>(size) || kept.compare(0, size, data, size) != 0)
    return NewVersion(
        c, "the bytes before " + std::to_string(c.verifyUntil) + " differ from those kept");
  c.verifyAt += static_cast<std::int64_t>(size);
  data += size;
  count -= size;
  if (c.verifyAt == c.verifyUntil) {
    unverified_[static_cast<std::size_t>(c.part)] = false;
    c.verifyUntil = -1;
  }
  return true;
}

bool TaskRun::Stalled() {
  if (setup_.lowestSpeed <= 0) return false;
  const auto now = Clock::now();
  const std::int64_t received = d_.received_.load(std::memory_order_relaxed);
  if (paceSamples_.empty() || now - paceSamples_.back().first >= std::chrono::seconds(1))
    paceSamples_.emplace_back(now, received);
  const int seconds = 2 * setup_.lowestSpeedTime;
  const auto window = std::chrono::seconds(seconds);
  // The newest sample at least a window old tells what the whole window brought.
  while (paceSamples_.size() > 1 && now - paceSamples_[1].first >= window) paceSamples_.pop_front();
  if (now - paceSamples_.front().first < window) return false;
  const std::int64_t brought = received - paceSamples_.front().second;
  if (brought >= static_cast<std::int64_t>(setup_.lowestSpeed) * seconds) return false;
  Fail(TaskError::kTransfer, "stalled: " + BytesText(brought) + " in " +
                                 (seconds % 60 == 0 ? std::to_string(seconds / 60) + " min"
                                                    : std::to_string(seconds) + " s") +
                                 (lastTry_.empty() ? std::string() : "; last try: " + lastTry_));
  return true;
}

void TaskRun::StartMoreConnections() {
  if (!decided_ || wholeFile_ || failed_ || Clock::now() < splitAt_) return;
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

void TaskRun::Cancel(Connection& c) {
  // Its bytes belong to a plan given up (the file is read again from 0).
  c.gathered.clear();
  c.abort = Abort::kCancelled;
  c.part = -1;
  if (c.waiting) {
    c.waiting = false;
    Report(kStateConnectionEnded, c.index, 0);
  }
}

void TaskRun::StartOver(Connection& c) {
  ResetFresh(&c);
  c.gathered.clear();
  c.part = -1;
  c.verifyUntil = -1;
  if (!failed_) StartRequest(c);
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
  Part& part = parts_[static_cast<std::size_t>(std::max(0, c.part))];
  std::int64_t reached = c.part >= 0 ? part.reached : 0;
  if (reached != c.reachedAtFailure) c.failures = 0;
  c.reachedAtFailure = reached;
  ++c.failures;
  const bool busy = c.abort == Abort::kRetryLater;
  // curl says a header line past its limit is a lack of memory; it is the server's doing.
  const bool longHeader = code == CURLE_OUT_OF_MEMORY && !c.decided;
  // curl undoes a transfer coding it knows and fails on one it cannot undo.
  const bool badCoding = code == CURLE_BAD_CONTENT_ENCODING;
  std::string detail;
  if (busy) {
    detail = "HTTP " + std::to_string(c.response.status);
  } else if (c.guard.fired()) {
    detail = "no data for " + std::to_string(setup_.stallTimeout) + " ms";
  } else if (longHeader) {
    detail = "the server sent a header line longer than " + BytesText(kCurlHeaderLineLimit);
  } else if (badCoding) {
    detail = "the server sent the file in a transfer coding gedan does not read (" +
             ContentCodings(c.response.transferEncoding + ", " + c.response.contentEncoding) + ")";
  } else if (code == CURLE_OPERATION_TIMEDOUT && setup_.lowestSpeed > 0 &&
             std::string_view(c.errorText).find("too slow") != std::string_view::npos) {
    // curl's low-speed limit, not a time-out of ours.
    detail = "slower than " + std::to_string(setup_.lowestSpeed) + " B/s for " +
             std::to_string(setup_.lowestSpeedTime) + " s";
  } else {
    detail = c.errorText[0] != '\0' ? std::string(c.errorText) : curl_easy_strerror(code);
  }
  lastTry_ = detail;
  long connectCode = 0;
  curl_easy_getinfo(c.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_off_t connectTime = 0;
  curl_easy_getinfo(c.easy, CURLINFO_CONNECT_TIME_T, &connectTime);
  bool connectFailure = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                        code == CURLE_COULDNT_RESOLVE_PROXY ||
                        (code == CURLE_OPERATION_TIMEDOUT && connectTime == 0);
  // Bytes a server sent after an earlier answer's end stay on a kept-alive connection and read as
  // an answer of another protocol; only a new connection tells whether the server speaks none.
  long newConnections = 0;
  curl_easy_getinfo(c.easy, CURLINFO_NUM_CONNECTS, &newConnections);
  c.freshConnect = code == CURLE_UNSUPPORTED_PROTOCOL && newConnections == 0;
  bool hopeless = code == CURLE_TOO_MANY_REDIRECTS || longHeader || badCoding ||
                  (code == CURLE_UNSUPPORTED_PROTOCOL && !c.freshConnect) ||
                  code == CURLE_URL_MALFORMAT || code == CURLE_PEER_FAILED_VERIFICATION ||
                  code == CURLE_LOGIN_DENIED || code == CURLE_REMOTE_FILE_NOT_FOUND ||
                  code == CURLE_REMOTE_ACCESS_DENIED;
  Log("connection " + std::to_string(c.index) + " failed at " + std::to_string(reached) + ": " +
      detail);
  Report(kStateConnectionFailed, c.index, reached);
  if (busy && c.failures > setup_.retryCount) {
    Fail(TaskError::kHttpStatus, detail, c.response.status);
    return;
  }
  if (hopeless || c.failures > setup_.retryCount) {
    Fail(longHeader || badCoding ? TaskError::kBadResponse
         : connectFailure        ? TaskError::kConnect
                                 : TaskError::kTransfer,
         detail);
    return;
  }
  c.waiting = true;
  c.retryAt = Clock::now() + std::chrono::milliseconds(setup_.retryIntervalMs);
}

void TaskRun::HandleDone(Connection& c, CURLcode code) {
  curl_multi_remove_handle(d_.multi_, c.easy);
  c.active = false;
  if (c.abort == Abort::kCancelled) {
    c.gathered.clear();
    Report(kStateConnectionEnded, c.index, 0);
    return;
  }
  // However the answer ended, what it brought is in the file before anything else is decided.
  if (!Flush(c) && c.abort == Abort::kNone) c.abort = Abort::kTaskFailed;
  // An empty body is checked here, as it never reaches OnBody.
  if (!failed_ && code == CURLE_OK && !c.decided) Decide(c);
  if (!failed_ && c.abort == Abort::kRetryLater) {
    ConnectionFailed(c, code);
    return;
  }
  if (failed_) {
    bool mine = c.abort == Abort::kTaskFailed;
    EndConnection(c, mine);
    return;
  }
  if (c.abort == Abort::kNewVersion) {
    ++versionChanges_;
    StartOver(c);
    return;
  }
  if (c.abort == Abort::kRestart) {
    if (++restarts_ > kMaxRestarts) {
      Fail(TaskError::kBadResponse, "the server's answers keep contradicting each other");
      return;
    }
    StartOver(c);
    return;
  }
  bool finished = code == CURLE_OK || c.abort == Abort::kPartComplete;
  if (!finished) {
    ConnectionFailed(c, code);
    return;
  }
  AnswerEnded(c);
}

// The answer on `c` ended as it should: what its part needs next.
void TaskRun::AnswerEnded(Connection& c) {
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  if (part.end < 0 && c.requestEnd >= 0 && part.reached == c.requestEnd) {
    // The bounded first piece of a file whose size the server does not tell: ask for the rest.
    StartRequest(c);
    return;
  }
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
  c.failures = 0;
  if (!pending_.empty()) {
    MaybeKeepOneConnection(c);
    // Whatever the rest is, its further connections may start now.
    splitAt_ = std::min(splitAt_, Clock::now());
    // From the back: the first connection's remaining share is planned last (see PlanParts).
    c.part = -1;
    TakePendingPart(c, true);
    StartRequest(c);
    return;
  }
  EndConnection(c, false);
  c.part = -1;
}

}  // namespace gedan::engine
